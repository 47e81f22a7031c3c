# Runs scripts/sample.sh with a build's programs into WORK_DIR and compares
# what ktclean printed with EXPECTED; then runs ktclean on the awkward input
# EDGE_INPUT (byte order mark, CRLF, blank lines, a quoted field over two
# lines, padded and empty fields, a line longer than the batch API takes)
# against EDGE_EXPECTED, and on inputs and command lines that must fail
# with their exit status and a message naming the cause.
#   cmake -D SCRIPT=... -D BUILD_DIR=... -D WORK_DIR=... -D EXPECTED=...
#         -D EDGE_INPUT=... -D EDGE_EXPECTED=... -P sample_check.cmake
file(REMOVE_RECURSE ${WORK_DIR})
set(_out ${WORK_DIR}.out)
execute_process(COMMAND bash ${SCRIPT} --build-dir ${BUILD_DIR} --work-dir ${WORK_DIR} --out ${_out}
                RESULT_VARIABLE _result ERROR_VARIABLE _error)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "sample.sh failed (${_result}):\n${_error}")
endif()

function(sample_compare actual expected)
  file(READ ${actual} _actual)
  file(READ ${expected} _expected)
  if(NOT _actual STREQUAL _expected)
    message(FATAL_ERROR "ktclean's output differs from ${expected}:\n--- got\n${_actual}--- expected\n${_expected}")
  endif()
endfunction()
sample_compare(${_out} ${EXPECTED})

set(_ktclean ${BUILD_DIR}/tools/ktclean)
set(_config ${WORK_DIR}/ktfarol.ini)
execute_process(COMMAND ${_ktclean} -c ${_config} ${EDGE_INPUT} OUTPUT_FILE ${WORK_DIR}.edge.out
                RESULT_VARIABLE _result ERROR_VARIABLE _error)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "ktclean on ${EDGE_INPUT} failed (${_result}):\n${_error}")
endif()
sample_compare(${WORK_DIR}.edge.out ${EDGE_EXPECTED})

# Failing runs: exit status and the cause named on standard error.
file(WRITE ${WORK_DIR}/unclosed.csv "10 DOWNING STREET,LONDON,SW1A 2AA\n\"10 DOWNING STREET,LONDON\n")
function(sample_expect_failure name status message)
  execute_process(COMMAND ${_ktclean} ${ARGN} RESULT_VARIABLE _result OUTPUT_QUIET ERROR_VARIABLE _error)
  string(FIND "${_error}" "${message}" _at)
  if(NOT _result EQUAL ${status} OR _at EQUAL -1)
    message(FATAL_ERROR "${name}: exit ${_result}, standard error:\n${_error}\nexpected exit ${status} and \"${message}\"")
  endif()
endfunction()
sample_expect_failure("missing input" 1 "cannot open ${WORK_DIR}/none.csv" -c ${_config} ${WORK_DIR}/none.csv)
sample_expect_failure("missing configuration" 1 "cannot read the configuration file" -c ${WORK_DIR}/none.ini
                      ${EDGE_INPUT})
sample_expect_failure("unknown section" 1 "cannot open section [NoSuch]" -c ${_config} -s NoSuch ${EDGE_INPUT})
sample_expect_failure("quote never closed" 1 "line 2: quoted field not closed" -c ${_config}
                      ${WORK_DIR}/unclosed.csv)
sample_expect_failure("no input file" 2 "no input file" -c ${_config})
sample_expect_failure("unknown option" 2 "unknown or incomplete option --fast" --fast ${EDGE_INPUT})
