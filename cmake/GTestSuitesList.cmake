# Run by CTest before the tests: lists the suites of one GoogleTest program (again only when the
# program or its settings are newer than the last list) and adds a test for each.
# In: binary, list_file, include_file, properties, long_suites, emulator (what runs a program built
# for another system: Wine for the Windows build; empty here).
if(NOT EXISTS "${binary}")
  add_test([==[${binary}_NOT_BUILT]==] "${binary}")
  return()
endif()
if(NOT EXISTS "${list_file}" OR "${binary}" IS_NEWER_THAN "${list_file}" OR
   "${include_file}" IS_NEWER_THAN "${list_file}")
  execute_process(COMMAND ${emulator} "${binary}" --gtest_list_tests
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${binary} --gtest_list_tests failed (${rc}):\n${listing}${errors}")
  endif()
  # A suite's line is its name and a dot (then perhaps "  # TypeParam = ..."), its tests' lines
  # are indented. A suite only of disabled tests would run nothing and pass; it is left out.
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\r" "" listing "${listing}")
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(suite AND line MATCHES "^  ([^ ]+)" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND
           NOT suite MATCHES "(^|/)DISABLED_")
      list(APPEND suites "${suite}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(script "")
  foreach(suite IN LISTS suites)
    # (ctest reads this file without a project's policies, so no IN_LIST)
    list(FIND long_suites "${suite}" long)
    set(cost "")
    if(long GREATER -1)
      set(cost " COST 30")
    endif()
    set(command "")
    foreach(part IN LISTS emulator)
      string(APPEND command "[==[${part}]==] ")
    endforeach()
    string(APPEND script "add_test([==[${suite}]==] ${command}[==[${binary}]==] [==[--gtest_filter=${suite}.*]==])\n"
                         "set_tests_properties([==[${suite}]==] PROPERTIES ${properties}${cost})\n")
  endforeach()
  file(WRITE "${list_file}" "${script}")
endif()
include("${list_file}")
