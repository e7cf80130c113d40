# libjexo's names, its install rules, its pkg-config file and its CMake
# package (docs/library.md tells users the same).
#
# The shared library is libjexo.so.0, a file of that name with that SONAME,
# and the link libjexo.so for linking against it, as libdeflate's. The number
# changes only when a program built against the library could no longer run
# with the new one; additions to the interface keep it. Only jexo_ names are
# exported: the objects are built with hidden visibility and JEXO_API marks
# the interface (tests/install/check_exports.sh checks what comes out).
#
# `cmake --install` puts below the prefix, beside the program:
#   LIBDIR/libjexo.so.0, LIBDIR/libjexo.so, LIBDIR/libjexo.a
#   include/jexo.h
#   LIBDIR/pkgconfig/jexo.pc          (its prefix is the one installed to)
#   LIBDIR/cmake/jexo/                (find_package(jexo CONFIG): jexo::jexo,
#                                      the shared library, jexo::jexo_static)
# LIBDIR is GNUInstallDirs' (lib, or lib/<multiarch> for the prefix /usr).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(JEXO_SOVERSION 0)
set_target_properties(jexo_shared PROPERTIES OUTPUT_NAME jexo SOVERSION ${JEXO_SOVERSION} EXPORT_NAME jexo)
set_target_properties(jexo PROPERTIES EXPORT_NAME jexo_static)
# Every symbol the library uses is resolved when it is linked, so that a
# missing one shows at build time, not in a program that loads it. (Not with
# the sanitizers, whose runtime the program brings.)
if(NOT JEXODEC_SANITIZE AND NOT JEXODEC_FUZZ)
  target_link_options(jexo_shared PRIVATE -Wl,-z,defs)
endif()
target_include_directories(jexo INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# libjexo.a needs the C++ runtime of the compiler that built it, also in a
# project of C alone (whose linker would not bring it).
target_link_libraries(jexo INTERFACE $<INSTALL_INTERFACE:stdc++>)
target_include_directories(jexo_shared INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

# Components: library (the shared library, for programs that run with it) and
# library_dev (what building against it needs), so that a package of each
# can be made.
install(TARGETS jexo_shared jexo EXPORT jexo-targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT library_dev
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library_dev)
install(FILES include/jexo.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT library_dev)

# jexo.pc is written when it is installed, with the prefix of that install
# (cmake --install --prefix, or the package's /usr), not the configured one.
# The static library needs the C++ runtime (Libs.private).
set(JEXO_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
set(JEXO_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
foreach(dir JEXO_PC_LIBDIR JEXO_PC_INCLUDEDIR)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "\${prefix}/${${dir}}")
  endif()
endforeach()
set(JEXO_PC_PREFIX "@JEXO_PC_PREFIX@")  # kept for the install step
configure_file(cmake/jexo.pc.in jexo.pc.in @ONLY)
install(CODE "
  set(JEXO_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/jexo.pc.in\" \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/jexo.pc\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\" TYPE FILE
       FILES \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/jexo.pc\")
" COMPONENT library_dev)

# The CMake package. A 1.x library accepts a request for 1.y, y up to x, as
# libdeflate's package does.
set(JEXO_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/jexo)
install(EXPORT jexo-targets NAMESPACE jexo:: DESTINATION ${JEXO_CMAKEDIR} COMPONENT library_dev)
configure_package_config_file(cmake/jexo-config.cmake.in jexo-config.cmake INSTALL_DESTINATION ${JEXO_CMAKEDIR})
write_basic_package_version_file(jexo-config-version.cmake VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/jexo-config.cmake ${CMAKE_CURRENT_BINARY_DIR}/jexo-config-version.cmake
        DESTINATION ${JEXO_CMAKEDIR} COMPONENT library_dev)
