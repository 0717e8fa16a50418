# How every test of a tree is registered with CTest, so that the tests can
# run side by side (ctest -j) and each has a budget of time.
#
# Each test runs through tests/support/run_test.py, which gives it a
# temporary folder, as root a network namespace of its own (its own
# loopback addresses and ports), and under Wine a copy of the booted
# prefix ORLECTA_WINE_TEMPLATE names; it ends whatever the test leaves
# running, and fails a test that runs past its budget, saying so.
#
# Budgets are seconds on the release trees, two to four times what the test
# took when measured, so that a test that regresses fails with the figure
# before it slows the suite down. The sanitized trees, whose programs run
# several times slower, scale them by ORLECTA_TEST_BUDGET_SCALE.
#
# CTest starts the tests with the highest COST first when it has no timing
# record of its own yet (a fresh tree), so that the longest do not start
# last: each test's COST is what it took when measured (tests/costs.txt),
# or a third of its budget when it is not listed there.

find_program(ORLECTA_PYTHON NAMES python3 REQUIRED)
set(ORLECTA_RUN_TEST ${CMAKE_SOURCE_DIR}/tests/support/run_test.py)

if(ORLECTA_SANITIZE OR ORLECTA_TSAN)
  set(default_scale 3)
else()
  set(default_scale 1)
endif()
set(ORLECTA_TEST_BUDGET_SCALE ${default_scale} CACHE STRING
  "What the tests' budgets of time are multiplied by in this tree")

# tests/costs.txt: "name linux windows" a line.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tests/costs.txt)
file(STRINGS ${CMAKE_SOURCE_DIR}/tests/costs.txt cost_lines REGEX "^[^#]")
set(ORLECTA_COST_NAMES)
set(ORLECTA_COST_SECONDS)
foreach(line IN LISTS cost_lines)
  string(REGEX MATCHALL "[^ \t]+" fields "${line}")
  list(LENGTH fields count)
  if(NOT count EQUAL 3)
    message(FATAL_ERROR "tests/costs.txt: not \"name linux windows\": ${line}")
  endif()
  list(GET fields 0 name)
  if(WIN32)
    list(GET fields 2 seconds)
  else()
    list(GET fields 1 seconds)
  endif()
  if(NOT seconds STREQUAL "-")
    list(APPEND ORLECTA_COST_NAMES ${name})
    list(APPEND ORLECTA_COST_SECONDS ${seconds})
  endif()
endforeach()

# orlecta_add_test(NAME name BUDGET seconds [WINE | NATIVE]
#                  [LABELS label...] [PROPERTIES name value...]
#                  COMMAND command [args...]): a test that runs `command`
# through run_test.py, with the test properties given. WINE: the test runs
# Windows programs under Wine, and gets a Wine prefix of its own; every
# test of the Windows tree does but those marked NATIVE (a tool of this
# machine: localedef, cmake). COMMAND
# takes generator expressions ($<TARGET_FILE:...>) as add_test does, but
# not a bare target name.
#
# Example:
#   orlecta_add_test(NAME console_terminal_e2e BUDGET 60
#     COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/console_test.py
#       --probe $<TARGET_FILE:print_colored_probe>)
function(orlecta_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 test "WINE;NATIVE" "NAME;BUDGET"
    "LABELS;PROPERTIES;COMMAND")
  if(NOT test_NAME OR NOT test_BUDGET OR NOT test_COMMAND)
    message(FATAL_ERROR "orlecta_add_test needs NAME, BUDGET and COMMAND")
  endif()
  math(EXPR budget "${test_BUDGET} * ${ORLECTA_TEST_BUDGET_SCALE}")
  set(wine)
  if(test_WINE OR (WIN32 AND NOT test_NATIVE))
    set(wine --wine)
  endif()
  add_test(NAME ${test_NAME}
    COMMAND ${ORLECTA_PYTHON} ${ORLECTA_RUN_TEST} --name ${test_NAME}
      --budget ${budget} ${wine} -- ${test_COMMAND})
  # CTest's own limit lies behind the budget, for run_test.py's clean-up.
  math(EXPR limit "${budget} + 60")
  list(FIND ORLECTA_COST_NAMES ${test_NAME} at)
  if(at EQUAL -1)
    math(EXPR cost "${test_BUDGET} / 3")
  else()
    list(GET ORLECTA_COST_SECONDS ${at} cost)
  endif()
  set_tests_properties(${test_NAME} PROPERTIES TIMEOUT ${limit} COST ${cost})
  if(test_LABELS)
    set_tests_properties(${test_NAME} PROPERTIES LABELS "${test_LABELS}")
  endif()
  if(test_PROPERTIES)
    set_tests_properties(${test_NAME} PROPERTIES ${test_PROPERTIES})
  endif()
endfunction()

# orlecta_split_test(NAME name BUDGET seconds [WINE] [LABELS label...]
#                    [PROPERTIES name value...] SCRIPT script
#                    [PYTHON interpreter] ARGS args...): one
# ctest test for each test the Python test script `script` runs with
# `args`, named name/Class.test_method and running only that one, so that
# ctest -j overlaps a long script's waits. The script lists its tests
# (--list, tests/e2e/test_main.py) when the tree is configured, and again
# whenever it changes; each gets `budget` and the labels its script gives
# it besides LABELS. Where the list cannot be had, the script is one test.
function(orlecta_split_test)
  cmake_parse_arguments(PARSE_ARGV 0 test "WINE" "NAME;BUDGET;SCRIPT;PYTHON"
    "LABELS;PROPERTIES;ARGS")
  if(NOT test_PYTHON)
    set(test_PYTHON ${ORLECTA_PYTHON})
  endif()
  set(wine)
  if(test_WINE)
    set(wine WINE)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${test_SCRIPT})
  # The arguments as the script parses them; a generator expression stands
  # for a file that is not needed to list the tests.
  string(REGEX REPLACE "\\$<[^>]*>" "listing" listing_args "${test_ARGS}")
  execute_process(
    COMMAND ${test_PYTHON} ${test_SCRIPT} ${listing_args} --list
    OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE status)
  string(REGEX MATCHALL "[^\n]+" lines "${listed}")
  if(NOT status EQUAL 0 OR NOT lines)
    message(WARNING "${test_NAME}: ${test_SCRIPT} did not list its tests "
      "(${status}: ${errors}); it runs as one test")
    orlecta_add_test(NAME ${test_NAME} BUDGET ${test_BUDGET} ${wine}
      LABELS ${test_LABELS} PROPERTIES ${test_PROPERTIES}
      COMMAND ${test_PYTHON} ${test_SCRIPT} ${test_ARGS})
    return()
  endif()
  foreach(line IN LISTS lines)
    string(REPLACE "\t" ";" fields "${line}")
    list(GET fields 0 unit)
    set(labels ${test_LABELS})
    list(LENGTH fields count)
    if(count GREATER 1)
      list(GET fields 1 own)
      string(REPLACE "," ";" own "${own}")
      list(APPEND labels ${own})
    endif()
    orlecta_add_test(NAME ${test_NAME}/${unit} BUDGET ${test_BUDGET} ${wine}
      LABELS ${labels} PROPERTIES ${test_PROPERTIES}
      COMMAND ${test_PYTHON} ${test_SCRIPT} ${test_ARGS} ${unit})
  endforeach()
endfunction()
