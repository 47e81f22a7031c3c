# A CMake host project finds the installed library with
# find_package(ktaddr), builds the README's first program against
# ktaddr::ktaddr and runs it beside the language file it copied from
# ktaddr_DATA_DIR.
#
# Variables: SOURCE_DIR, PREFIX, WORK, CC, HOST_FLAGS (the sanitizer flags
# of the build, may be empty), GENERATOR.
include(${CMAKE_CURRENT_LIST_DIR}/install_test_support.cmake)

file(REMOVE_RECURSE "${WORK}")
file(COPY "${CMAKE_CURRENT_LIST_DIR}/consumer/CMakeLists.txt" DESTINATION "${WORK}/source")
kt_first_program("${WORK}/source/first.c")
unset(ENV{KTINI})

kt_run("configuring the host project" "${CMAKE_COMMAND}" -S "${WORK}/source" -B "${WORK}/build" -G "${GENERATOR}"
       "-DCMAKE_C_COMPILER=${CC}" "-DCMAKE_C_FLAGS=${HOST_FLAGS}" "-DCMAKE_PREFIX_PATH=${PREFIX}"
       -DCMAKE_BUILD_TYPE=Release)
kt_run("building the host project" "${CMAKE_COMMAND}" --build "${WORK}/build")
kt_run_first("${WORK}/build" "${WORK}/build/first" 0 "Program:\tfirst")
