# Per-generator settings, read by cpack for each package it builds. The .deb
# installs under /usr; the tarball holds bin/ and share/ for any prefix.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    # all but LICENSE: the copyright file holds the licence
    list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build)
    set(CPACK_INSTALL_CMAKE_PROJECTS "${build};ytools;Unspecified;/")
else()
    set(CPACK_PACKAGING_INSTALL_PREFIX /)
endif()

# The libc6 of a cross-compiled .deb: from the newest glibc symbol version
# that its programs link against, as each symbol of that version or an older
# one is in every glibc from that version on.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_YTOOLS_PROGRAMS)
    set(glibc 0)
    foreach(program IN LISTS CPACK_YTOOLS_PROGRAMS)
        execute_process(COMMAND ${CPACK_YTOOLS_OBJDUMP} -T ${program}
            OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
        string(REGEX MATCHALL "GLIBC_[0-9.]+" versions "${symbols}")
        foreach(version IN LISTS versions)
            string(REPLACE "GLIBC_" "" version ${version})
            if(version VERSION_GREATER glibc)
                set(glibc ${version})
            endif()
        endforeach()
    endforeach()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${glibc})")
endif()
