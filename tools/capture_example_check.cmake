# Builds examples/capture_example.c as a host builds it (C99, the public
# headers, the library as this build made it), writes a sample set with
# ktsample into WORK_DIR, names the language file after the example's
# application ("capture.044"), runs the example and compares what it
# printed with the sample set's own records (tests/support/datasets/engine_gbr_set.h:
# the place LONDON, its five streets in key order, 10 DOWNING STREET with
# SW1A 2AA; 12 HIGH STREET twice, under E1 1AA and N1 1AA). The example
# must fail, naming the cause, without its language file and for a street
# or premise the data does not hold.
#   cmake -D SOURCE_DIR=... -D WORK_DIR=... -D CC=... -D HOST_FLAGS=...
#         -D LIBRARY=... -D KTSAMPLE=... -P capture_example_check.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(example_run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _error)
  set(EXAMPLE_RESULT "${_result}" PARENT_SCOPE)
  set(EXAMPLE_OUTPUT "${_output}" PARENT_SCOPE)
  set(EXAMPLE_ERROR "${_error}" PARENT_SCOPE)
endfunction()

get_filename_component(_libdir ${LIBRARY} DIRECTORY)
separate_arguments(_host_flags UNIX_COMMAND "${HOST_FLAGS}")
set(_example ${WORK_DIR}/capture_example)
example_run(compile ${CC} -std=c99 -Wall -Wextra -pedantic -Werror ${_host_flags} -I${SOURCE_DIR}/include
            ${SOURCE_DIR}/examples/capture_example.c ${LIBRARY} -Wl,-rpath,${_libdir} -o ${_example})
if(NOT EXAMPLE_RESULT EQUAL 0)
  message(FATAL_ERROR "compiling capture_example.c failed (${EXAMPLE_RESULT}):\n${EXAMPLE_ERROR}")
endif()

set(_set ${WORK_DIR}/sample)
example_run(ktsample ${KTSAMPLE} ${_set})
if(NOT EXAMPLE_RESULT EQUAL 0)
  message(FATAL_ERROR "ktsample failed (${EXAMPLE_RESULT}):\n${EXAMPLE_ERROR}")
endif()

# Without its language file the start-up fails, and the example says so.
example_run(run ${_example} ${_set})
string(FIND "${EXAMPLE_ERROR}" "cannot start the library with ${_set}/ktfarol.ini: status -1036" _at)
if(NOT EXAMPLE_RESULT EQUAL 1 OR _at EQUAL -1)
  message(FATAL_ERROR "without capture.044: exit ${EXAMPLE_RESULT}, expected 1 and status -1036:\n${EXAMPLE_ERROR}")
endif()

file(COPY_FILE ${_set}/ktclean.044 ${_set}/capture.044)
example_run(run ${_example} ${_set})
string(CONCAT _expected
       "data set: Great Britain (sample)\n"
       "LON (1):\n"
       "  0: LONDON\n"
       "streets (5):\n"
       "  0: DALSTON LANE\n"
       "  1: DOWNING STREET\n"
       "  2: HAMPSTEAD LANE\n"
       "  3: HIGH STREET\n"
       "  4: LANERCOST ROAD\n"
       "DOW (1):\n"
       "  0: DOWNING STREET\n"
       "premises (0):\n"
       "  status -4333 Matches exist but none are shown\n"
       "10 (1):\n"
       "  0: 10 SW1A 2AA\n"
       "address:\n"
       "  10 DOWNING STREET\n"
       "  LONDON\n"
       "  SW1A 2AA\n")
if(NOT EXAMPLE_RESULT EQUAL 0 OR NOT EXAMPLE_OUTPUT STREQUAL _expected OR NOT EXAMPLE_ERROR STREQUAL "")
  message(FATAL_ERROR "capture_example: exit ${EXAMPLE_RESULT}\n--- got\n${EXAMPLE_OUTPUT}--- expected\n${_expected}"
                      "--- standard error\n${EXAMPLE_ERROR}")
endif()

# The two HIGH STREETs of LONDON, one entry among the streets: premise 12
# lists both postcodes, and the first is the address.
example_run(run ${_example} ${_set} LONDON HI 12)
string(FIND "${EXAMPLE_OUTPUT}"
       "HI (1):\n  0: HIGH STREET\n" _street)
string(FIND "${EXAMPLE_OUTPUT}"
       "12 (2):\n  0: 12 E1 1AA\n  1: 12 N1 1AA\naddress:\n  12 HIGH STREET\n  LONDON\n  E1 1AA\n" _address)
if(NOT EXAMPLE_RESULT EQUAL 0 OR _street EQUAL -1 OR _address EQUAL -1 OR NOT EXAMPLE_ERROR STREQUAL "")
  message(FATAL_ERROR "capture_example LONDON HI 12: exit ${EXAMPLE_RESULT}:\n${EXAMPLE_OUTPUT}\n${EXAMPLE_ERROR}")
endif()

# A street LONDON does not hold, a premise DOWNING STREET does not hold:
# exit 1, the cause named, the session closed (nothing leaks).
foreach(_case "QUEEN;11" "DOW;11")
  list(GET _case 0 _street)
  list(GET _case 1 _premise)
  if(_street STREQUAL "QUEEN")
    set(_missing ${_street})
  else()
    set(_missing ${_premise})
  endif()
  example_run(run ${_example} ${_set} LON ${_street} ${_premise})
  if(NOT EXAMPLE_RESULT EQUAL 1 OR NOT EXAMPLE_ERROR STREQUAL "capture_example: nothing for ${_missing}\n")
    message(FATAL_ERROR "capture_example LON ${_street} ${_premise}: exit ${EXAMPLE_RESULT}, expected 1 and "
                        "\"nothing for ${_missing}\":\n${EXAMPLE_ERROR}")
  endif()
endforeach()
