# `cpack -G DEB` in the build folder: a Debian package of what cmake --install
# puts in place, under /usr, with the Debian packages it needs as dependencies
# (the libraries found by dpkg-shlibdeps, and what the program starts or
# loads at run time) and the documentation files Debian asks of every package.

set(SORVALIN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/sorvalin)
configure_file(${CMAKE_SOURCE_DIR}/resources/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
# Debian wants it compressed at the highest level, without a time stamp.
execute_process(COMMAND gzip -9nc
                INPUT_FILE ${CMAKE_BINARY_DIR}/packaging/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/changelog.gz
                RESULT_VARIABLE gzipResult)
if(NOT gzipResult EQUAL 0)
  message(FATAL_ERROR "Could not compress the package changelog")
endif()
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz resources/packaging/copyright
        DESTINATION ${SORVALIN_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvalin)
set(CPACK_PACKAGE_VENDOR Sorvalin)
set(CPACK_PACKAGE_CONTACT "Sorvalin <support@sorvalin.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "practice management for psychotherapists")
set(CPACK_PACKAGE_DESCRIPTION
    "Sorvalin keeps the records of a psychotherapeutic practice of one's own in
Austria or Germany: clients, sessions with their protocols and change
history, appointments, invoices and the practice's finances. Sensitive data
are stored encrypted, documents lie in an encrypted disk image, and
everything can be backed up and restored. The program speaks German.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# Loaded or started at run time, so no library dependency names them: Qt's
# German texts for its own dialogs, xdg-open and xdg-email for documents and
# invoice mails.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, xdg-utils")

include(CPack)
