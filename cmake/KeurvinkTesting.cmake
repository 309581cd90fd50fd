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
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# keurvink_fuzz_target(NAME SOURCES ... LIBS ...): only with KEURVINK_FUZZ.
function(keurvink_fuzz_target name)
  if(NOT KEURVINK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()
