# Registers a GoogleTest program with CTest as one test per suite, listed when the tests run (so a
# parallel build never runs a program the linker is still writing).
#
# One process per suite rather than per test: under the sanitizers a process costs about 0.2 s of
# CPU to start and, once fonts are loaded, 0.3 s more for the leak check at its exit, which made
# the start and end of processes most of a sanitizer pass.
#
#   mixer_add_gtest_suites(<target> [TIMEOUT s] [ENVIRONMENT var=value...] [LABELS l...]
#                          [LONG_SUITES suite...])
# LONG_SUITES are started first, so that no core waits alone on one of them at the end.
set(MIXER_GTEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/GTestSuitesList.cmake")

function(mixer_add_gtest_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "ENVIRONMENT;LABELS;LONG_SUITES")
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  set(properties "TIMEOUT ${arg_TIMEOUT}")
  if(arg_ENVIRONMENT)
    string(APPEND properties " ENVIRONMENT [=[${arg_ENVIRONMENT}]=]")
  endif()
  if(arg_LABELS)
    string(APPEND properties " LABELS [=[${arg_LABELS}]=]")
  endif()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(binary [==[$<TARGET_FILE:${target}>]==])
set(list_file [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==])
set(include_file [==[${include_file}]==])
set(properties [===[${properties}]===])
set(long_suites [==[${arg_LONG_SUITES}]==])
set(emulator [==[${CMAKE_CROSSCOMPILING_EMULATOR}]==])
include([==[${MIXER_GTEST_SUITES_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
