# Installing and packaging: what `cmake --install` puts where, and the
# packages `cpack` makes from it (scripts/package runs both platforms).
#
#   Linux:   bin/orlecta, share/man/man1/orlecta.1, and share/doc/orlecta/
#            with the copyright and changelog; cpack makes the Debian
#            package orlecta_<version>_amd64.deb.
#   Windows: orlecta.exe, README.txt (Chinese and English, CRLF) and
#            NOTICES.txt (the third-party software in the exe, with its
#            licences) side by side; cpack makes orlecta-<version>-win32.zip,
#            and the target `setup` the installer orlecta-<version>-setup.exe
#            (NSIS, packaging/windows/orlecta.nsi) in packaging/.
#
# The version is the project's (project() in the top CMakeLists.txt).

include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME orlecta)
set(CPACK_PACKAGE_VENDOR "The Orlecta authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "look up a phone's model and activation date by its IMEI")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
set(ORLECTA_MAINTAINER "Orlecta maintainers <maintainers@orlecta.example.org>"
  CACHE STRING "The Maintainer of the Debian package")

if(WIN32)
  install(TARGETS orlecta RUNTIME DESTINATION .)

  # Texts that Notepad shows in any Windows of the last fifteen years:
  # UTF-8 with a byte order mark, CRLF line ends.
  string(ASCII 239 187 191 byte_order_mark)
  foreach(text README NOTICES)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/${text}.txt.in
      ${CMAKE_BINARY_DIR}/packaging/${text}.lf.txt @ONLY)
    file(READ ${CMAKE_BINARY_DIR}/packaging/${text}.lf.txt content)
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${CMAKE_BINARY_DIR}/packaging/${text}.txt
      "${byte_order_mark}${content}")
    install(FILES ${CMAKE_BINARY_DIR}/packaging/${text}.txt DESTINATION .)
  endforeach()

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME orlecta-${PROJECT_VERSION}-win32)

  # The installer: makensis (Debian's nsis) builds it from the same files,
  # stripped, installed into a folder of their own.
  find_program(ORLECTA_MAKENSIS makensis)
  if(ORLECTA_MAKENSIS)
    set(ORLECTA_SETUP_STAGE ${CMAKE_BINARY_DIR}/packaging/setup-files)
    set(ORLECTA_SETUP
      ${CMAKE_BINARY_DIR}/packaging/orlecta-${PROJECT_VERSION}-setup.exe)
    add_custom_target(setup
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${ORLECTA_SETUP_STAGE}
      COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR}
        --prefix ${ORLECTA_SETUP_STAGE} --strip
      COMMAND ${ORLECTA_MAKENSIS} -V2 -INPUTCHARSET UTF8
        -DVERSION=${PROJECT_VERSION} "-DPUBLISHER=${CPACK_PACKAGE_VENDOR}"
        -DSTAGE=${ORLECTA_SETUP_STAGE} -DOUTFILE=${ORLECTA_SETUP}
        ${CMAKE_SOURCE_DIR}/packaging/windows/orlecta.nsi
      COMMENT "Making the installer orlecta-${PROJECT_VERSION}-setup.exe"
      VERBATIM)
    add_dependencies(setup orlecta)
  else()
    message(STATUS "Installer: off, no makensis (Debian package nsis)")
  endif()
else()
  install(TARGETS orlecta RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  configure_file(${CMAKE_SOURCE_DIR}/doc/orlecta.1.in
    ${CMAKE_BINARY_DIR}/doc/orlecta.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/doc/orlecta.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # Debian wants both in /usr/share/doc/orlecta; the changelog of a package
  # without a Debian revision (a "native" one) is called changelog.
  configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in
    ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
    ${CMAKE_BINARY_DIR}/packaging/changelog
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORLECTA_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The synopsis line is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the rest.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Orlecta asks the maker's Hong Kong store, over HTTPS, for the model and
the activation date of a phone by its IMEI. Typed at a prompt, or many at
once from a file or the command line, with the answers as text, CSV,
JSON Lines or an Excel workbook.")
  # The C and C++ libraries come from dpkg-shlibdeps. libcurl is not linked:
  # the program loads libcurl.so.4 (libcurl4, OpenSSL flavour) by name at its
  # first lookup, so dpkg-shlibdeps cannot see it; 7.85 brought
  # CURLOPT_PROTOCOLS_STR, the newest option it sets. Nor is libxlsxwriter:
  # libxlsxwriter.so.4 is loaded by name when --format xlsx begins a
  # workbook, with the headers of the pinned version. The store's certificate
  # is checked against the system's trust store (ca-certificates).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  string(CONCAT CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0), "
    "libxlsxwriter4 (>= ${ORLECTA_XLSXWRITER_VERSION}), ca-certificates")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # Debian compresses manual pages and changelogs (gzip -9n) and strips
  # the comment sections from binaries, as dh_strip does; `cmake --install`
  # leaves them as they are.
  set(CPACK_ORLECTA_STRIP "${CMAKE_STRIP}")
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/debian_staged_files.cmake)
endif()

include(CPack)
