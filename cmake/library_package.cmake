# The library's Debian packages beside the program's, as Debian packs a
# library (included by package.cmake before CPack):
#   libjexo0     the shared library libjexo.so.0 (section libs), with the
#                control files that let dpkg-shlibdeps find it (symbols, and
#                shlibs for tools that read only those) and the ldconfig
#                trigger; named after its SONAME, so that a libjexo1 can one
#                day be installed beside it;
#   libjexo-dev  jexo.h, libjexo.so, libjexo.a, jexo.pc and the CMake package
#                (section libdevel), depending on libjexo0 of the same version.
# Each carries the copyright file and the changelog in its own
# share/doc/PACKAGE. The program links the library statically and needs
# neither.
include(CPackComponent)

foreach(package libjexo0 libjexo-dev)
  string(REPLACE "-" "_" component ${package})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component}_doc EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
list(APPEND CPACK_COMPONENTS_ALL library libjexo0_doc library_dev libjexo_dev_doc)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  if(component MATCHES "^(library|libjexo0_doc)$")
    cpack_add_component(${component} GROUP libjexo0)
  elseif(component MATCHES "^(library_dev|libjexo_dev_doc)$")
    cpack_add_component(${component} GROUP libjexo_dev)
  else()
    cpack_add_component(${component} GROUP jexodec)
  endif()
endforeach()

# The Debian version of all three, for the exact dependency of the -dev
# package.
set(JEXO_DEB_VERSION ${CPACK_PACKAGE_VERSION})
if(CPACK_DEBIAN_PACKAGE_RELEASE)
  string(APPEND JEXO_DEB_VERSION "-${CPACK_DEBIAN_PACKAGE_RELEASE}")
endif()
if(CPACK_DEBIAN_PACKAGE_EPOCH)
  set(JEXO_DEB_VERSION "${CPACK_DEBIAN_PACKAGE_EPOCH}:${JEXO_DEB_VERSION}")
endif()

# A component package's description is its own: the summary of the whole is
# left to CPack's default so that it is not put before each.
set(CPACK_DEBIAN_JEXODEC_PACKAGE_NAME jexodec)
set(CPACK_DEBIAN_JEXODEC_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)

set(CPACK_DEBIAN_LIBJEXO0_PACKAGE_NAME libjexo0)
set(CPACK_DEBIAN_LIBJEXO0_PACKAGE_SECTION libs)
string(JOIN "\n" CPACK_DEBIAN_LIBJEXO0_DESCRIPTION
  "decoder and encoder of Jexo-encoded text, as a C library"
  "libjexo finds the Jexo-encoded files in text of any origin (saved"
  "messages, or article bodies as they arrive from a news server), turns"
  "them back into their bytes in chunks of any size and checks their size"
  "and CRC-32, as the jexodec command does. It also encodes, and gives the"
  "CRC-32 on the fastest kernels of the CPU."
  ""
  "This package has the shared library.")
configure_file(cmake/libjexo0.symbols deb/libjexo0/symbols COPYONLY)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/deb/libjexo0/shlibs "libjexo ${JEXO_SOVERSION} libjexo0 (>= ${PROJECT_VERSION})\n")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/deb/libjexo0/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBJEXO0_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_BINARY_DIR}/deb/libjexo0/symbols ${CMAKE_CURRENT_BINARY_DIR}/deb/libjexo0/shlibs
    ${CMAKE_CURRENT_BINARY_DIR}/deb/libjexo0/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_LIBJEXO_DEV_PACKAGE_NAME libjexo-dev)
set(CPACK_DEBIAN_LIBJEXO_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBJEXO_DEV_PACKAGE_DEPENDS "libjexo0 (= ${JEXO_DEB_VERSION})")
string(JOIN "\n" CPACK_DEBIAN_LIBJEXO_DEV_DESCRIPTION
  "decoder and encoder of Jexo-encoded text, as a C library (development)"
  "libjexo finds the Jexo-encoded files in text of any origin (saved"
  "messages, or article bodies as they arrive from a news server), turns"
  "them back into their bytes in chunks of any size and checks their size"
  "and CRC-32, as the jexodec command does. It also encodes, and gives the"
  "CRC-32 on the fastest kernels of the CPU."
  ""
  "This package has the header jexo.h, the static library, and the files"
  "through which pkg-config and CMake's find_package find the library.")
