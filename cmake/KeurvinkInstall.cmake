# Installation and the Debian package: the programs in bin/, the manual
# pages made from their help texts, the desktop entry and icon, the bash
# completion, and the README (with the settings table) as documentation.
install(TARGETS keurvink-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
list(GET KEURVINK_GENERATED_DOCS 0 keurvink_cli_man)
list(GET KEURVINK_GENERATED_DOCS 1 keurvink_man)
list(GET KEURVINK_GENERATED_DOCS 2 keurvink_completion)
install(FILES ${keurvink_cli_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${keurvink_completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME keurvink-cli)
if(KEURVINK_WINDOW)
  install(TARGETS keurvink RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${keurvink_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/keurvink.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/keurvink.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/keurvink)

set(CPACK_PACKAGE_NAME keurvink)
set(CPACK_PACKAGE_VENDOR "Keurvink")
set(CPACK_PACKAGE_CONTACT "Keurvink <helpdesk@keurvink.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test a PKIoverheid services certificate for Digipoort")
set(CPACK_PACKAGE_DESCRIPTION
  "Keurvink answers whether a PKIoverheid services certificate is installed and can sign a Digipoort message, in a window and on the command line (keurvink-cli).")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The run-time libraries, as dpkg-shlibdeps finds them in the programs;
# those the programs load only when they first need them, which
# dpkg-shlibdeps cannot see: libcurl4 for a transfer, libxml2 and libxslt
# for XML, ICU for composing text (each at least the version built
# against); xdg-utils opens the information page and mail.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(LIBXML2_VERSION_STRING VERSION_GREATER_EQUAL 2.14)
  set(keurvink_libxml2_package libxml2-16)
else()
  set(keurvink_libxml2_package libxml2)
endif()
string(REGEX MATCH "^[0-9]+" keurvink_icu_major "${ICU_VERSION}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libcurl4, ${keurvink_libxml2_package} (>= ${LIBXML2_VERSION_STRING}), libxslt1.1 (>= ${LIBXSLT_VERSION_STRING}), libicu${keurvink_icu_major}, xdg-utils")
include(CPack)
