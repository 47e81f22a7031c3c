# Runs scripts/sample.sh with a build's programs into WORK_DIR and compares
# what ktclean printed with EXPECTED, and checks the script's --help; then
# runs ktclean on the awkward input EDGE_INPUT (byte order mark, CRLF, blank
# lines, records of empty fields first, inside and last, a quoted field over
# two lines, padded and empty fields, a line longer than the batch API
# takes) against EDGE_EXPECTED, and on inputs and command lines that must
# fail with their exit status and a message naming the cause. Last,
# ktsample run again must write the same bytes, its Overlay set included.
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

# The script's help is its leading comment and nothing after it.
execute_process(COMMAND bash ${SCRIPT} --help RESULT_VARIABLE _result OUTPUT_VARIABLE _help)
if(NOT _result EQUAL 0 OR NOT _help MATCHES "^Cleans [^\n]*\n.*--out FILE [^\n]*terminal\n$")
  message(FATAL_ERROR "sample.sh --help: exit ${_result}, its leading comment expected and nothing more:\n${_help}")
endif()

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
sample_expect_failure("output over the input" 2 "the output ${WORK_DIR}/unclosed.csv is the input file" -c ${_config} -o
                      ${WORK_DIR}/unclosed.csv ${WORK_DIR}/unclosed.csv)
file(READ ${WORK_DIR}/unclosed.csv _kept)
if(NOT _kept STREQUAL "10 DOWNING STREET,LONDON,SW1A 2AA\n\"10 DOWNING STREET,LONDON\n")
  message(FATAL_ERROR "output over the input: the input was changed:\n${_kept}")
endif()
sample_expect_failure("unknown option" 2 "unknown or incomplete option --fast" --fast ${EDGE_INPUT})
sample_expect_failure("configuration is a directory" 1
                      "cannot read the configuration file ${WORK_DIR}: Is a directory" -c ${WORK_DIR} ${EDGE_INPUT})

# Addresses that fail do not end the run: each gets its block with a status
# line, the others are cleaned, and the run ends with a summary and exit 1.
function(sample_expect_partial name input stderr_text)
  execute_process(COMMAND ${_ktclean} ${ARGN} ${input} RESULT_VARIABLE _result OUTPUT_VARIABLE _output
                  ERROR_VARIABLE _error)
  if(NOT _result EQUAL 1)
    message(FATAL_ERROR "${name}: exit ${_result}, expected 1; standard error:\n${_error}")
  endif()
  foreach(_text "${stderr_text}" "2 of 4 addresses failed")
    string(FIND "${_error}" "${_text}" _at)
    if(_at EQUAL -1)
      message(FATAL_ERROR "${name}: \"${_text}\" missing from standard error:\n${_error}")
    endif()
  endforeach()
  set(_good "  match code: R913000000600000000000000000\n  country: GBR\n  postcode: SW1A 2AA\n")
  foreach(_text "address 1 (line 1): 10 DOWNING STREET, LONDON, SW1A 2AA\n${_good}"
                "address 4 (line 5): 10 DOWNING STREET, LONDON, SW1A 2AA\n${_good}")
    string(FIND "${_output}" "${_text}" _at)
    if(_at EQUAL -1)
      message(FATAL_ERROR "${name}: a good address after the failures is missing:\n${_output}")
    endif()
  endforeach()
  set(${name}_output "${_output}" PARENT_SCOPE)
endfunction()
# A NUL byte in a record: the line named, the record never cleaned cut short.
# printf writes the bytes: \\000 is the NUL byte. Records: good; a NUL in
# a plain field; no address text; a NUL in a quoted field; good.
string(CONCAT _nul_records "10 DOWNING STREET,LONDON,SW1A 2AA\\n" "10 DOWN\\000ING STREET,LONDON\\n" ",,\\n"
       "\"10 DOWNING STREET\\000\",LONDON\\n" "10 DOWNING STREET,LONDON,SW1A 2AA\\n")
execute_process(COMMAND printf "${_nul_records}" OUTPUT_FILE ${WORK_DIR}/nul.csv)
sample_expect_partial(nul ${WORK_DIR}/nul.csv "line 2: NUL byte in input" -c ${_config})
foreach(_text "address 2 (line 2): 10 DOWN\\0ING STREET, LONDON\n  status: NUL byte in input\n\n"
              "address 3 (line 4): 10 DOWNING STREET\\0, LONDON\n  status: NUL byte in input\n\n")
  string(FIND "${nul_output}" "${_text}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "NUL byte: \"${_text}\" missing from the output:\n${nul_output}")
  endif()
endforeach()

# ktsample writes the same bytes on every run, the Overlay set included.
if(NOT EXISTS ${WORK_DIR}/gridgb.ovd)
  message(FATAL_ERROR "ktsample wrote no Overlay set gridgb.ovd")
endif()
execute_process(COMMAND ${BUILD_DIR}/tools/ktsample ${WORK_DIR}.again RESULT_VARIABLE _result ERROR_VARIABLE _error)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "ktsample run again failed (${_result}):\n${_error}")
endif()
foreach(_file gbr.dts gbr.tpx gbr.mvx gridgb.ovd country.ini ktxserve.ini ktfarol.ini ktclean.044 addresses.txt)
  file(SHA256 ${WORK_DIR}/${_file} _first)
  file(SHA256 ${WORK_DIR}.again/${_file} _second)
  if(NOT _first STREQUAL _second)
    message(FATAL_ERROR "ktsample wrote ${_file} with other bytes on a second run")
  endif()
endforeach()
