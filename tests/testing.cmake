# The Firebird engines the engine-level tests run on besides Debian's
# Firebird 3: "VERSION=RUNTIME;..." (./test brings in 4 and 5 and sets it).
set(PERMORA_TEST_ENGINES "" CACHE STRING "Other Firebird runtimes for the engine-level tests: VERSION=FOLDER;...")

# permora_test(NAME SOURCES ... LIBS ... [ENGINES | ONLY_OTHER_ENGINES]): one
# Qt Test program, run by ctest headless. With ENGINES it runs once more on
# each engine of PERMORA_TEST_ENGINES, as NAME_fbN, with that runtime's client
# library and engine (embedded only: no server for those); with
# ONLY_OTHER_ENGINES it runs on those alone (what Firebird 3 does not have).
# Debian's Firebird 3 runs the tests from a root of their own (its security
# database a copy), made afresh before the first of them: a test, or the
# program it runs, never opens the machine's own security database.
add_test(NAME fb3_private_root COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fbroot.sh ${PERMORA_FB3_ROOT})
set_tests_properties(fb3_private_root PROPERTIES FIXTURES_SETUP fb3root LABELS fb3)

function(permora_test name)
  cmake_parse_arguments(T "ENGINES;ONLY_OTHER_ENGINES" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} permora_fixtures Qt6::Test)
  # The user's data folder (where this program journals its own writes) is the build's, never the home's.
  # Qt Test's watchdog counts a program's whole run here, not one function's: it gives way to ctest's
  # own timeout (1,200 s) on a slow machine, rather than ending a program that is still going.
  set(environment "QT_QPA_PLATFORM=offscreen;XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-data;QTEST_FUNCTION_TIMEOUT=1190000")
  if(PERMORA_SANITIZE)
    list(APPEND environment "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizer/lsan.supp")
  endif()
  if(NOT T_ONLY_OTHER_ENGINES)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment};FIREBIRD=${PERMORA_FB3_ROOT}" TIMEOUT 1200
                         LABELS fb3 FIXTURES_REQUIRED fb3root)
  endif()
  if(NOT T_ENGINES AND NOT T_ONLY_OTHER_ENGINES)
    return()
  endif()
  foreach(engine IN LISTS PERMORA_TEST_ENGINES)
    string(REGEX MATCH "^([0-9]+)\\.[^=]*=(.*)$" matched "${engine}")
    if(NOT matched)
      message(FATAL_ERROR "PERMORA_TEST_ENGINES: '${engine}' is not VERSION=FOLDER")
    endif()
    set(major ${CMAKE_MATCH_1})
    set(runtime ${CMAKE_MATCH_2})
    string(REGEX REPLACE "=.*" "" version "${engine}")
    get_filename_component(lock "${runtime}/../../../lock" ABSOLUTE)
    add_test(NAME ${name}_fb${major} COMMAND ${name})
    # The 4 and 5 engines unload libraries of their own before the process ends: what they keep cannot
    # be told from a leak there, so the sanitizer build looks for memory faults on them, not leaks.
    set(engine_environment "${environment}")
    if(PERMORA_SANITIZE)
      list(APPEND engine_environment "ASAN_OPTIONS=detect_leaks=0")
    endif()
    set_tests_properties(${name}_fb${major} PROPERTIES
      ENVIRONMENT "${engine_environment};LD_LIBRARY_PATH=${runtime};FIREBIRD=${runtime};FIREBIRD_LOCK=${lock};PERMORA_TEST_ENGINE=${version};PERMORA_TEST_SERVER="
      TIMEOUT 1200 LABELS fb${major})
  endforeach()
endfunction()
