# Writes the linker's version script of libktaddr.so (run with cmake -P):
# the names that the public headers declare are global under the version
# node VERSION_NODE; every other name stays local, among them the C++
# standard library's template instances and the library's internal globals.
#
# Variables: HEADER_DIR (the public headers, *.h), VERSION_NODE, OUTPUT.
include(${CMAKE_CURRENT_LIST_DIR}/kt_public_names.cmake)

file(GLOB headers "${HEADER_DIR}/*.h")
kt_public_names(names ${headers})
if(NOT names)
  message(FATAL_ERROR "No KT_API declaration in ${HEADER_DIR}")
endif()
list(JOIN names ";\n    " global)
file(WRITE "${OUTPUT}"
     "/* Generated from the public headers by cmake/kt_version_script.cmake. */\n"
     "${VERSION_NODE} {\n  global:\n    ${global};\n  local:\n    *;\n};\n")
