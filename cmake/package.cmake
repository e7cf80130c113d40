# Install rules and the Debian package (`cpack -G DEB` in the build tree).
#
# `cmake --install` puts bin/jexodec, share/man/man1/jexodec.1 and
# share/doc/jexodec/LICENSE below the prefix (`--strip` strips the program).
# The package carries below /usr the program, stripped, the manual gzipped as
# Debian's policy asks, and in share/doc/jexodec the machine-readable
# copyright file (with the licence) and changelog.gz, CHANGELOG.md gzipped;
# it takes its dependencies from dpkg-shlibdeps (dpkg-dev and file must be
# installed). Two cpack runs on the same tree give the same bytes (see
# cpack-project-config.cmake.in).
include(GNUInstallDirs)

install(TARGETS jexodec RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES docs/jexodec.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
# Bash completion of the options, found by bash-completion on first use.
install(FILES scripts/jexodec-completion.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME jexodec COMPONENT program)

# The compressed manual and changelog, for the package only (-n: no name or
# time stamp in them, so the package's bytes depend only on the sources').
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/jexodec.1.gz
  COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/docs/jexodec.1 > ${CMAKE_CURRENT_BINARY_DIR}/jexodec.1.gz
  DEPENDS docs/jexodec.1
  VERBATIM)
add_custom_target(manual_gz ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/jexodec.1.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/jexodec.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT package_manual EXCLUDE_FROM_ALL)

add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md > ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DEPENDS CHANGELOG.md
  VERBATIM)
add_custom_target(changelog_gz ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)

# The Debian copyright file, from LICENSE: its copyright line gives the
# Copyright field, its text from "Permission" on the MIT licence's, indented
# by one space, with " ." for each empty line.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE CHANGELOG.md)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR HOLDERS\"")
endif()
set(JEXODEC_COPYRIGHT_HOLDERS "${CMAKE_MATCH_1}")
string(FIND "${licence}" "Permission is hereby granted" licence_start)
if(licence_start LESS 0)
  message(FATAL_ERROR "LICENSE has no \"Permission is hereby granted\"")
endif()
string(SUBSTRING "${licence}" ${licence_start} -1 licence)
string(STRIP "${licence}" licence)
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " JEXODEC_COPYRIGHT_TEXT " ${licence}")

set(JEXODEC_HOMEPAGE "" CACHE STRING "Homepage field of the Debian package, a URL (no field when empty)")
if(JEXODEC_HOMEPAGE)
  set(JEXODEC_COPYRIGHT_SOURCE "Source: ${JEXODEC_HOMEPAGE}\n")
else()
  set(JEXODEC_COPYRIGHT_SOURCE "")
endif()
configure_file(cmake/copyright.in copyright @ONLY NEWLINE_STYLE UNIX)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT package_doc EXCLUDE_FROM_ALL)

# The time stamp of the package when the sources are not a git checkout: the
# day of the newest CHANGELOG.md entry ("## VERSION - YYYY-MM-DD"), 00:00 UTC.
file(STRINGS CHANGELOG.md changelog_heading REGEX "^## [^ ]+ - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]" LIMIT_COUNT 1)
set(JEXODEC_CHANGELOG_EPOCH "")
if(changelog_heading MATCHES " - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])")
  # Days since 1970-01-01 of a date of the proleptic Gregorian calendar, with
  # March as the first month of the year so that a leap day ends it.
  math(EXPR y "${CMAKE_MATCH_1}")
  math(EXPR m "${CMAKE_MATCH_2}")
  math(EXPR d "${CMAKE_MATCH_3}")
  if(m LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
    math(EXPR m "${m} + 9")
  else()
    math(EXPR m "${m} - 3")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR yoe "${y} - ${era} * 400")
  math(EXPR doy "(153 * ${m} + 2) / 5 + ${d} - 1")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
  math(EXPR JEXODEC_CHANGELOG_EPOCH "(${era} * 146097 + ${doe} - 719468) * 86400")
endif()
find_package(Git QUIET)
configure_file(cmake/cpack-project-config.cmake.in CPackProjectConfig.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackProjectConfig.cmake)

# No address of the project's own exists yet: the default is a reserved
# domain's, which no one mistakes for a real one. Releases set theirs.
set(JEXODEC_DEB_MAINTAINER_DEFAULT "jexodec developers <jexodec@example.org>")
set(JEXODEC_DEB_MAINTAINER "${JEXODEC_DEB_MAINTAINER_DEFAULT}"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")
if(JEXODEC_DEB_MAINTAINER STREQUAL JEXODEC_DEB_MAINTAINER_DEFAULT)
  message(STATUS "Debian package maintainer: ${JEXODEC_DEB_MAINTAINER}, a stand-in"
                 " (-DJEXODEC_DEB_MAINTAINER=\"Name <address>\" sets a real one)")
endif()

# The package's revision of the upstream version (1.2-1), and its Debian
# changelog, changelog.Debian.gz, dated on the newest CHANGELOG.md entry's day.
set(JEXODEC_DEB_RELEASE 1)
set(jexodec_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${JEXODEC_CHANGELOG_EPOCH}")
string(TIMESTAMP JEXODEC_DEB_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${jexodec_saved_epoch}")
configure_file(cmake/changelog.Debian.in changelog.Debian @ONLY NEWLINE_STYLE UNIX)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz
  COMMAND gzip -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian > ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian
  VERBATIM)
add_custom_target(changelog_debian_gz ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT package_doc EXCLUDE_FROM_ALL)
# The library's packages are made from the same sources, with the same
# revision: each carries the same Debian changelog (library_package.cmake
# names their doc components).
foreach(package libjexo0 libjexo-dev)
  string(REPLACE "-" "_" component ${package})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component}_doc EXCLUDE_FROM_ALL)
endforeach()
install(FILES cmake/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME jexodec
        COMPONENT package_doc EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
# The package of the program, the compressed manual, the copyright file and
# the changelog (the library's packages beside it: library_package.cmake).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL program package_manual package_doc)
set(CPACK_PACKAGE_NAME jexodec)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${JEXODEC_DEB_RELEASE})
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
# Only when configured: no Homepage field otherwise.
if(JEXODEC_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${JEXODEC_HOMEPAGE}")
endif()

# libjexo0 and libjexo-dev.
include(cmake/library_package.cmake)

include(CPack)
