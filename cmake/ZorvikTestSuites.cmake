# CTest tests made from a GoogleTest program: one CTest test per GoogleTest
# suite (the name before the dot), which runs the program once with
# --gtest_filter=<suite>.*.
#
# Why not one CTest test per test case: every run of a program under the
# sanitizers costs about half a second of CPU before and after its tests
# (loading and relocating a large program, registering its globals, the
# leak check at exit), which made most of the test phase when each of two
# thousand cases started its own process. A suite's cases share a fixture
# and are written to run one after another in one process; GoogleTest still
# reports each case, and `ctest --output-on-failure` shows which one failed.
#
# Two modes, like CMake's own discovery:
# - included from a CMakeLists.txt: zorvik_add_suite_tests(<target> ...)
#   arranges that CTest lists the program's suites when it starts (the list
#   is remade when the program is newer than it);
# - run as a script by that arrangement (-P), with ZORVIK_SUITES_* variables:
#   lists the program's tests and writes the add_test() lines.

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: list the program's suites and write <ZORVIK_SUITES_OUT>.
  execute_process(
    COMMAND "${ZORVIK_SUITES_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${ZORVIK_SUITES_DIR}"
    TIMEOUT 120
    RESULT_VARIABLE result
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors)
  set(content "")
  if(NOT result EQUAL 0)
    # A program that cannot list its tests is one failing test, not none.
    string(APPEND content
      "add_test([==[${ZORVIK_SUITES_TARGET}_NOT_LISTED]==] \"${CMAKE_COMMAND}\" -E false)\n"
      "set_tests_properties([==[${ZORVIK_SUITES_TARGET}_NOT_LISTED]==] PROPERTIES LABELS [==[${ZORVIK_SUITES_LABEL}]==])\n")
    message(WARNING "${ZORVIK_SUITES_EXE} --gtest_list_tests failed (${result}): ${errors}")
  else()
    # The listing: "Suite." lines (a "  # TypeParam = ..." may follow), then
    # "  Case" lines (a "  # GetParam() = ..." may follow).
    string(REPLACE ";" "\\;" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(suites "")
    set(suite "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        set(suite "${CMAKE_MATCH_1}")
        if(suite MATCHES "^DISABLED_")
          set(suite "")
        endif()
      elseif(suite AND line MATCHES "^  ([^ ]+)")
        if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
          if(NOT DEFINED count_${suite})
            list(APPEND suites "${suite}")
            set(count_${suite} 0)
          endif()
          math(EXPR count_${suite} "${count_${suite}} + 1")
        endif()
      endif()
    endforeach()
    # A suite may take as long as each of its cases may, in a row, up to
    # half an hour (or one case's limit, when that is longer). Time-outs are
    # bounds against hangs, not speed checks: about ten times what a suite
    # takes on an idle machine, so that it still passes on a tenth of a
    # core; the test command's report shows how long each test took.
    string(REPLACE "<semicolon>" ";" properties "${ZORVIK_SUITES_PROPERTIES}")
    set(per_case "${ZORVIK_SUITES_CASE_TIMEOUT}")
    set(cap 1800)
    if(per_case GREATER cap)
      set(cap ${per_case})
    endif()
    # Tests are named <program>.<suite> ("core.CStrFormat" for the suite
    # CStrFormat of test_core): two programs may have suites of one name.
    string(REGEX REPLACE "^test_" "" program "${ZORVIK_SUITES_TARGET}")
    foreach(suite IN LISTS suites)
      math(EXPR timeout "${per_case} * ${count_${suite}}")
      if(timeout GREATER cap)
        set(timeout ${cap})
      endif()
      set(name "${program}.${suite}")
      string(APPEND content
        "add_test([==[${name}]==] [==[${ZORVIK_SUITES_EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${ZORVIK_SUITES_DIR}]==]"
        " LABELS [==[${ZORVIK_SUITES_LABEL}]==] TIMEOUT ${timeout} ${properties})\n")
    endforeach()
  endif()
  file(WRITE "${ZORVIK_SUITES_OUT}" "${content}")
  return()
endif()

set(ZORVIK_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

# zorvik_add_suite_tests(<target> LABEL <label> [CASE_TIMEOUT <s>] [PROPERTIES <name> <value> ...])
# CASE_TIMEOUT: what one case of the program may take (default 300 s, the
# test command's limit for one test); PROPERTIES: further test properties of
# every suite (fixtures, environment, RUN_SERIAL). TIMEOUT among PROPERTIES
# is taken as CASE_TIMEOUT.
function(zorvik_add_suite_tests target)
  cmake_parse_arguments(ARG "" "LABEL;CASE_TIMEOUT" "PROPERTIES" ${ARGN})
  set(case_timeout 300)
  if(ARG_CASE_TIMEOUT)
    set(case_timeout ${ARG_CASE_TIMEOUT})
  endif()
  # The list of names and values, regrouped: a known property name starts a
  # property, every other item is one more element of its value (lists such
  # as "A=unset:;B=unset:" reach this function flattened). TIMEOUT is taken
  # out as what one case may take.
  set(names FIXTURES_REQUIRED RESOURCE_LOCK RUN_SERIAL TIMEOUT ENVIRONMENT ENVIRONMENT_MODIFICATION
            LABELS DEPENDS PROCESSORS COST WILL_FAIL SKIP_RETURN_CODE)
  set(properties "")
  set(name "")
  set(value "")
  foreach(item IN LISTS ARG_PROPERTIES ITEMS ZORVIK_END_OF_PROPERTIES)
    if(item IN_LIST names OR item STREQUAL "ZORVIK_END_OF_PROPERTIES")
      if(name STREQUAL "TIMEOUT")
        set(case_timeout ${value})
      elseif(name)
        string(APPEND properties " ${name} [==[${value}]==]")
      endif()
      set(name ${item})
      set(value "")
    elseif(NOT name)
      message(FATAL_ERROR "zorvik_add_suite_tests(${target}): unknown test property ${item}")
    else()
      list(APPEND value "${item}")
    endif()
  endforeach()

  # Semicolons (lists in values) travel to the script escaped.
  string(REPLACE ";" "<semicolon>" properties "${properties}")
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  set(include_file "${dir}/${target}_suites_include.cmake")
  set(tests_file "${dir}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(exe [==[$<TARGET_FILE:${target}>]==])
set(tests_file [==[${tests_file}]==])
if(EXISTS \"\${exe}\")
  if(NOT EXISTS \"\${tests_file}\" OR \"\${exe}\" IS_NEWER_THAN \"\${tests_file}\"
     OR [==[${ZORVIK_SUITES_SCRIPT}]==] IS_NEWER_THAN \"\${tests_file}\")
    execute_process(COMMAND [==[${CMAKE_COMMAND}]==]
      [==[-DZORVIK_SUITES_EXE=$<TARGET_FILE:${target}>]==]
      [==[-DZORVIK_SUITES_TARGET=${target}]==]
      [==[-DZORVIK_SUITES_DIR=${dir}]==]
      [==[-DZORVIK_SUITES_LABEL=${ARG_LABEL}]==]
      [==[-DZORVIK_SUITES_CASE_TIMEOUT=${case_timeout}]==]
      [===[-DZORVIK_SUITES_PROPERTIES=${properties}]===]
      [==[-DZORVIK_SUITES_OUT=${tests_file}]==]
      -P [==[${ZORVIK_SUITES_SCRIPT}]==])
  endif()
  include(\"\${tests_file}\")
else()
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
