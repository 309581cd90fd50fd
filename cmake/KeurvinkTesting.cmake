include(GoogleTest)

# keurvink_add_gtest(NAME SOURCES ... LIBS ... LABELS ... [MAIN library])
# Every test program links a shared test main, which points XDG_DATA_HOME,
# XDG_CONFIG_HOME and XDG_RUNTIME_DIR at fresh temporary folders so that no
# test touches a real home folder: keurvink_test_main, or for window tests
# keurvink_gui_test_main (offscreen, with the program's application object).
function(keurvink_add_gtest name)
  cmake_parse_arguments(ARG "" "MAIN" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_MAIN)
    set(ARG_MAIN keurvink_test_main)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_MAIN} ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(NOT ARG_LABELS)
    set(ARG_LABELS core)
  endif()
  # A test that hangs (a reader that never ends, a child that waits) fails
  # after ten minutes instead of holding up the suite.
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 600)
endfunction()

# keurvink_fuzz_target(NAME SOURCES ... LIBS ... [SEEDS kind]): a fuzz
# target of one parser, starting from the seeds of that kind that
# tests/support/make_fuzz_seeds makes with openssl and xmlsec1. Every build
# runs it as a short test (label "fuzz"): with KEURVINK_FUZZ under libFuzzer
# and the sanitizers for KEURVINK_FUZZ_SECONDS, otherwise with a plain
# driver that feeds the seeds and changed copies of them for
# KEURVINK_FUZZ_QUICK_SECONDS. scripts/fuzz runs them for as long as asked.
set(KEURVINK_FUZZ_SECONDS 20 CACHE STRING "How long each fuzz target runs as a test under libFuzzer")
set(KEURVINK_FUZZ_QUICK_SECONDS 3 CACHE STRING "How long each fuzz target runs as a test without libFuzzer")
set(KEURVINK_FUZZ_SEEDS ${CMAKE_BINARY_DIR}/fuzz-seeds)
add_test(NAME fuzz_seeds COMMAND ${PROJECT_SOURCE_DIR}/tests/support/make_fuzz_seeds ${KEURVINK_FUZZ_SEEDS})
set_tests_properties(fuzz_seeds PROPERTIES FIXTURES_SETUP fuzz_seeds LABELS fuzz)
function(keurvink_fuzz_target name)
  cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;LIBS" ${ARGN})
  set(from)
  if(ARG_SEEDS)
    set(from ${KEURVINK_FUZZ_SEEDS}/${ARG_SEEDS})
  endif()
  if(NOT KEURVINK_FUZZ)
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/FuzzDriver.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name} ${KEURVINK_FUZZ_QUICK_SECONDS} ${from})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED fuzz_seeds LABELS fuzz TIMEOUT 600)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})

  set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
  add_test(NAME ${name}
    COMMAND sh -c "mkdir -p \"$1\" && exec \"$0\" -max_total_time=${KEURVINK_FUZZ_SECONDS} -timeout=20 -rss_limit_mb=2048 \"$@\""
      $<TARGET_FILE:${name}> ${corpus} ${from})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED fuzz_seeds LABELS fuzz
    TIMEOUT 600)
endfunction()
