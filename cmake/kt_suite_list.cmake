# Run after a test program is linked: asks the program for its tests
# (--gtest_list_tests) and writes a CTest file that registers the suites in
# entries of up to SUITES_PER_ENTRY suites that follow each other in the
# listing, each entry running its suites in one process and named
# "<prefix>.<suite>:<suite>:..." (starting a sanitized process costs more
# than most suites take to run). Suites whose name holds "Threads" get an
# entry of their own, which also carries the label "threads". The suites
# named in PER_TEST (their tests depend on state that a process sets up
# once) get one entry, and one process, per test: "<prefix>.<suite>.<test>".
#
# Variables (passed with -D): TEST_EXECUTABLE, OUTPUT, PREFIX, LABELS and
# PER_TEST (lists with "," in place of ";"), WORKING_DIRECTORY, TIMEOUT,
# SUITES_PER_ENTRY (default 8).
string(REPLACE "," ";" labels "${LABELS}")
string(REPLACE "," ";" per_test "${PER_TEST}")

execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKING_DIRECTORY}"
                OUTPUT_VARIABLE listing
                ERROR_VARIABLE errors
                RESULT_VARIABLE result
                TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}\n${errors}")
endif()

# Whether a listed suite ("Name" or "Instance/Name") is one of PER_TEST.
function(kt_is_per_test suite out)
  string(REGEX REPLACE "^.*/" "" plain "${suite}")
  list(FIND per_test "${plain}" found)
  if(found EQUAL -1)
    set(${out} FALSE PARENT_SCOPE)
  else()
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

set(content "# Generated from ${TEST_EXECUTABLE} --gtest_list_tests.\n")
macro(kt_add_entry name filter suite)
  set(entry_labels "${labels}")
  if("${suite}" MATCHES "Threads")
    list(APPEND entry_labels threads)
  endif()
  string(REPLACE ";" "\\;" entry_labels "${entry_labels}")
  string(APPEND content
    "add_test([=[${name}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${filter}]=])\n"
    "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKING_DIRECTORY}]=]"
    " TIMEOUT ${TIMEOUT} LABELS \"${entry_labels}\")\n")
endmacro()

if(NOT SUITES_PER_ENTRY)
  set(SUITES_PER_ENTRY 8)
endif()

# The suites gathered for the next entry.
set(group "")
macro(kt_flush_group)
  if(group)
    string(REPLACE ";" ":" group_name "${group}")
    list(TRANSFORM group APPEND ".*" OUTPUT_VARIABLE group_filters)
    string(REPLACE ";" ":" group_filter "${group_filters}")
    kt_add_entry("${PREFIX}.${group_name}" "${group_filter}" "")
    set(group "")
  endif()
endmacro()

set(suite "")
set(suite_per_test FALSE)
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
    # A suite line starts in column 1 and ends its name with "." (a typed or
    # parameterised suite may carry a "# TypeParam = ..." comment after it).
    set(suite "${CMAKE_MATCH_1}")
    kt_is_per_test("${suite}" suite_per_test)
    if(suite_per_test)
      continue()
    elseif("${suite}" MATCHES "Threads")
      kt_add_entry("${PREFIX}.${suite}" "${suite}.*" "${suite}")
    else()
      list(APPEND group "${suite}")
      list(LENGTH group group_size)
      if(group_size GREATER_EQUAL SUITES_PER_ENTRY)
        kt_flush_group()
      endif()
    endif()
  elseif(suite_per_test AND line MATCHES "^  ([A-Za-z0-9_/]+)( .*)?$")
    kt_add_entry("${PREFIX}.${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}" "${suite}")
  endif()
endforeach()
kt_flush_group()
file(WRITE "${OUTPUT}" "${content}")
