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

# What the packages ship is built first, and nothing else: none of the tests.
execute_process(COMMAND ${CPACK_YTOOLS_CMAKE} --build ${CPACK_YTOOLS_BINARY_DIR} --target programs
    COMMAND_ERROR_IS_FATAL ANY)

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

# Packages of one source are the same bytes whenever they are built, from a
# clone or from the source tarball: every file in them takes the time
# SOURCE_DATE_EPOCH, which cpack reads from the environment. Unless it is set,
# it is the time of the changelog's newest entry, which both hold, as Debian's
# own package builds take it.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    file(STRINGS ${CPACK_YTOOLS_SOURCE_DIR}/packaging/changelog trailer
        REGEX "^ -- .*>  " LIMIT_COUNT 1)
    string(REGEX REPLACE "^ -- .*>  " "" date "${trailer}")
    execute_process(COMMAND date -u -d "${date}" +%s
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
