# Installation and the Debian package.
include(GNUInstallDirs)
install(TARGETS wavequiver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/wavequiver.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wavequiver)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Morse-code (CW) terminal for one radio operator")
# One paragraph: CPack indents each line by one space itself (two would make a verbatim line).
set(CPACK_PACKAGE_DESCRIPTION "Keys a transmitter through a serial port's DTR line, decodes Morse
timed on a serial port's carrier-detect line, sends typed text and canned
messages, and shows it all in overlapping text-mode windows on the terminal.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Wavequiver developers <wavequiver@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)  # the package carries no debug information
include(CPack)
