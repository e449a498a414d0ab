# SPDX-License-Identifier: GPL-3.0-or-later
# Installation and the Debian package.
include(GNUInstallDirs)
set(WQ_MAINTAINER "Wavequiver developers <wavequiver-devel@lists.wavequiver.org>")

# The package's changelog and its version go together.
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/deb/changelog wq_changelog_head LIMIT_COUNT 1)
if(NOT wq_changelog_head MATCHES "^wavequiver \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/deb/changelog starts with '${wq_changelog_head}', not version ${PROJECT_VERSION}")
endif()

# Compressed as Debian wants them: gzip -9, no name or time stamp inside.
find_program(WQ_GZIP gzip REQUIRED)
set(wq_gzipped)
foreach(pair "docs/wavequiver.1;wavequiver.1.gz" "cmake/deb/changelog;changelog.gz")
  list(GET pair 0 source)
  list(GET pair 1 target)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/${target}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
                     COMMAND ${WQ_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/${source} > ${CMAKE_BINARY_DIR}/doc/${target}
                     DEPENDS ${CMAKE_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND wq_gzipped ${CMAKE_BINARY_DIR}/doc/${target})
endforeach()
add_custom_target(wq_compressed_docs ALL DEPENDS ${wq_gzipped})

install(TARGETS wavequiver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package's) also drops the compilers' version notes
# in .comment, which nothing at run time reads.
find_program(WQ_OBJCOPY NAMES objcopy ${CMAKE_OBJCOPY} REQUIRED)
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${WQ_OBJCOPY}\" --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/wavequiver\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()")
install(FILES ${CMAKE_BINARY_DIR}/doc/wavequiver.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The README of the installed program (what to wire, the first session, the
# examples); the developers' README stays in the source tree.
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz ${CMAKE_SOURCE_DIR}/cmake/deb/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/README.installed.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README.md)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wavequiver)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Morse-code (CW) terminal for one radio operator")
# One paragraph: CPack indents each line by one space itself (two would make a verbatim line).
set(CPACK_PACKAGE_DESCRIPTION "Keys a transmitter through a serial port's DTR line, decodes Morse
timed on a serial port's carrier-detect line, sends typed text and canned
messages, and shows it all in overlapping text-mode windows on the terminal.")
set(CPACK_PACKAGE_CONTACT "${WQ_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${WQ_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)  # the package carries no debug information
configure_file(${CMAKE_SOURCE_DIR}/cmake/deb/package_times.cmake.in ${CMAKE_BINARY_DIR}/package_times.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package_times.cmake)
# Directories as Debian has them (CPack would take the build tree's umask).
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
