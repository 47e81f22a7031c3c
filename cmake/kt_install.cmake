# Installing the library for hosts (included by the top-level CMakeLists),
# as C libraries on Debian are laid out; `cmake --install <build> --prefix P`:
#   P/<libdir>/libktaddr.so.<version>, its SONAME link libktaddr.so.0 and the
#     link libktaddr.so that the linker reads;
#   P/<includedir>/ktaddr/ the public headers (ktaddr.h includes them all);
#   P/<datadir>/ktaddr/ the English language file ktaddr.044, which a host
#     copies as "<application>.044", and the sample configuration
#     ktaddr.ini.sample;
#   P/<libdir>/pkgconfig/ktaddr.pc and P/<libdir>/cmake/ktaddr/, whose
#     find_package(ktaddr) gives the target ktaddr::ktaddr.
# Components: Runtime (library, language file, sample configuration) and
# Development (headers, linker link, pkg-config and CMake files).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ktaddr)
set(KT_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/ktaddr)

install(TARGETS ktaddr EXPORT ktaddrTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ktaddr)
install(FILES ${KT_PUBLIC_HEADER_FILES} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ktaddr COMPONENT Development)
install(FILES ${KT_RESOURCE_FILE} ${PROJECT_SOURCE_DIR}/resources/ktaddr.ini.sample
        DESTINATION ${KT_INSTALL_DATADIR} COMPONENT Runtime)

install(EXPORT ktaddrTargets NAMESPACE ktaddr:: DESTINATION ${KT_INSTALL_CMAKEDIR} COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ktaddrConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/ktaddrConfig.cmake
                              INSTALL_DESTINATION ${KT_INSTALL_CMAKEDIR}
                              PATH_VARS KT_INSTALL_DATADIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ktaddrConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/ktaddrConfig.cmake ${CMAKE_BINARY_DIR}/ktaddrConfigVersion.cmake
        DESTINATION ${KT_INSTALL_CMAKEDIR} COMPONENT Development)

# The pkg-config file names the prefix it is installed under, which
# `cmake --install --prefix` chooses only at install time: it is written
# then, and installed by the rule after it.
set(_kt_pc_staged ${CMAKE_BINARY_DIR}/ktaddr.pc.install)
install(CODE "
  set(KT_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(KT_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(KT_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(KT_PC_DATADIR \"${KT_INSTALL_DATADIR}\")
  set(KT_PC_VERSION \"${PROJECT_VERSION}\")
  foreach(_dir KT_PC_LIBDIR KT_PC_INCLUDEDIR KT_PC_DATADIR)
    if(NOT IS_ABSOLUTE \"\${\${_dir}}\")
      set(\${_dir} \"\\\${prefix}/\${\${_dir}}\")
    endif()
  endforeach()
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/ktaddr.pc.in\" \"${_kt_pc_staged}\" @ONLY)
" COMPONENT Development)
install(FILES ${_kt_pc_staged} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig RENAME ktaddr.pc
        COMPONENT Development)
