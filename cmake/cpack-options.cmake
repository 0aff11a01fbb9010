# Per-generator settings, read by cpack for each package it builds. The .deb
# installs under /usr; the tarball holds bin/ and share/ for any prefix.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
    set(CPACK_PACKAGING_INSTALL_PREFIX /)
endif()
