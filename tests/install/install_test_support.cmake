# Helpers shared by the scripts of the install tests.

# kt_run(<what> <command>...): runs the command; fails the test with its
# output unless it exits with 0. Leaves the output in KT_RUN_OUTPUT.
function(kt_run what)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${what} failed (${result}): ${command}\n${output}\n${errors}")
  endif()
  set(KT_RUN_OUTPUT "${output}" PARENT_SCOPE)
endfunction()

# kt_expect_file(<path>): fails the test unless the file exists.
function(kt_expect_file path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "Not installed: ${path}")
  endif()
endfunction()

# kt_first_program(<file>): writes the README's first program, the first C
# block after the heading "## First program", to the file, so that the tests
# build exactly what the README shows.
function(kt_first_program file)
  file(READ "${SOURCE_DIR}/README.md" readme)
  string(FIND "${readme}" "\n## First program\n" heading)
  if(heading EQUAL -1)
    message(FATAL_ERROR "README.md has no section \"## First program\"")
  endif()
  string(SUBSTRING "${readme}" ${heading} -1 section)
  string(FIND "${section}" "\n```c\n" open)
  if(open EQUAL -1)
    message(FATAL_ERROR "README.md: no C block in \"## First program\"")
  endif()
  math(EXPR start "${open} + 6")
  string(SUBSTRING "${section}" ${start} -1 code)
  string(FIND "${code}" "\n```" close)
  if(close EQUAL -1)
    message(FATAL_ERROR "README.md: the first program's C block does not end")
  endif()
  math(EXPR length "${close} + 1")
  string(SUBSTRING "${code}" 0 ${length} code)
  file(WRITE "${file}" "${code}")
endfunction()

# kt_run_first(<dir> <program> <expected-exit> <expected-text>...): runs the
# program in the directory; fails unless it exits with the code given and
# its standard output holds each text.
function(kt_run_first dir program expected_exit)
  execute_process(COMMAND "${program}" WORKING_DIRECTORY "${dir}" OUTPUT_VARIABLE output ERROR_VARIABLE errors
                  RESULT_VARIABLE result)
  if(NOT result STREQUAL "${expected_exit}")
    message(FATAL_ERROR "${program} in ${dir} exited with ${result}, not ${expected_exit}:\n${output}\n${errors}")
  endif()
  foreach(text IN LISTS ARGN)
    string(FIND "${output}" "${text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${program} in ${dir} did not print \"${text}\":\n${output}\n${errors}")
    endif()
  endforeach()
endfunction()
