# Install rules and the Debian package (`cpack -G DEB` in the build tree).
#
# `cmake --install` puts bin/jexodec and share/man/man1/jexodec.1 below the
# prefix. The package carries the same two files below /usr, the manual
# gzipped as Debian's policy asks, and takes its dependencies from
# dpkg-shlibdeps (dpkg-dev and file must be installed).
include(GNUInstallDirs)

install(TARGETS jexodec RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES docs/jexodec.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)

# The compressed manual, for the package only (-n: no name or time stamp in
# it, so the package's bytes depend only on the manual's).
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/jexodec.1.gz
  COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/docs/jexodec.1 > ${CMAKE_CURRENT_BINARY_DIR}/jexodec.1.gz
  DEPENDS docs/jexodec.1
  VERBATIM)
add_custom_target(manual_gz ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/jexodec.1.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/jexodec.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT package_manual EXCLUDE_FROM_ALL)

set(JEXODEC_DEB_MAINTAINER "jexodec developers <jexodec@example.org>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")

set(CPACK_GENERATOR DEB)
# One package of the program and the compressed manual.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL program package_manual)
set(CPACK_PACKAGE_NAME jexodec)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "restore files carried in Jexo-encoded text messages")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "jexodec finds the Jexo-encoded files in saved text messages (news"
  "articles, mails), checks the size and CRC-32 of each, and gives it the"
  "announced name, never replacing an existing file. Files posted in parts"
  "are gathered over any number of messages and runs. It reads one file,"
  "the files that a pattern matches, or standard input.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${JEXODEC_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
