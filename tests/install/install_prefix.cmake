# `cmake --install` of the build into a fresh prefix of the build tree puts
# the library with its SONAME link and linker link, the headers, the
# language file, the sample configuration, the pkg-config file naming that
# prefix and the CMake package files in their places. The other install
# tests build hosts against this prefix.
#
# Variables: SOURCE_DIR, BUILD_DIR, PREFIX, LIBDIR, INCLUDEDIR, DATADIR,
# VERSION.
include(${CMAKE_CURRENT_LIST_DIR}/install_test_support.cmake)

file(REMOVE_RECURSE "${PREFIX}")
kt_run("cmake --install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}")

set(lib "${PREFIX}/${LIBDIR}")
kt_expect_file("${lib}/libktaddr.so.${VERSION}")
foreach(link libktaddr.so.0 libktaddr.so)
  if(NOT IS_SYMLINK "${lib}/${link}")
    message(FATAL_ERROR "Not installed as a link: ${lib}/${link}")
  endif()
endforeach()

file(GLOB headers RELATIVE "${SOURCE_DIR}/include" "${SOURCE_DIR}/include/*.h")
foreach(header IN LISTS headers)
  kt_expect_file("${PREFIX}/${INCLUDEDIR}/ktaddr/${header}")
endforeach()

kt_expect_file("${PREFIX}/${DATADIR}/ktaddr/ktaddr.044")
kt_expect_file("${PREFIX}/${DATADIR}/ktaddr/ktaddr.ini.sample")
foreach(file ktaddrConfig.cmake ktaddrConfigVersion.cmake ktaddrTargets.cmake)
  kt_expect_file("${lib}/cmake/ktaddr/${file}")
endforeach()

set(pc "${lib}/pkgconfig/ktaddr.pc")
kt_expect_file("${pc}")
file(STRINGS "${pc}" prefix_line REGEX "^prefix=")
if(NOT prefix_line STREQUAL "prefix=${PREFIX}")
  message(FATAL_ERROR "${pc} has \"${prefix_line}\", not the prefix ${PREFIX}")
endif()
