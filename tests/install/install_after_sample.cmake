# The README's order for a newcomer: scripts/sample.sh cleans the sample
# addresses, then `cmake --install` of the same build puts the library, its
# language file and its package files in a prefix. The script is given this
# build (--build-dir), whose default target it builds on its own; the
# install must then find every file it copies.
#
# Variables: SOURCE_DIR, BUILD_DIR, WORK, PREFIX (unused: WORK/prefix is
# installed), LIBDIR, DATADIR.
include(${CMAKE_CURRENT_LIST_DIR}/install_test_support.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
kt_run("scripts/sample.sh" bash "${SOURCE_DIR}/scripts/sample.sh" --build-dir "${BUILD_DIR}"
       --work-dir "${WORK}/sample" --out "${WORK}/sample.out")
file(READ "${WORK}/sample.out" cleaned)
string(FIND "${cleaned}" "  line 1: 10 DOWNING STREET\n" found)
if(found EQUAL -1)
  message(FATAL_ERROR "scripts/sample.sh did not clean the sample addresses:\n${cleaned}")
endif()

kt_run("cmake --install after scripts/sample.sh" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK}/prefix")
kt_expect_file("${WORK}/prefix/${LIBDIR}/libktaddr.so")
kt_expect_file("${WORK}/prefix/${DATADIR}/ktaddr/ktaddr.044")
kt_expect_file("${WORK}/prefix/${LIBDIR}/pkgconfig/ktaddr.pc")
kt_expect_file("${WORK}/prefix/${LIBDIR}/cmake/ktaddr/ktaddrConfig.cmake")
