# A test's time limit. ThreadSanitizer makes the programs several times
# slower (the disk store's stress test swaps blocks for about five minutes on
# a quiet machine, where the normal build takes seconds): its tree allows
# three times as long, so that a busy machine does not time it out.
if(ORX_TSAN)
  set(ORX_TEST_TIMEOUT 1800)
else()
  set(ORX_TEST_TIMEOUT 600)
endif()

# orx_add_test(<name> SOURCES <files...> LIBS <targets...> [QT_GUI])
# One test executable, registered with CTest as one test. QT_GUI runs it offscreen.
function(orx_add_test name)
  cmake_parse_arguments(T "QT_GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} orx_test_support GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(env "ORX_TESTDATA=${CMAKE_SOURCE_DIR}/../shared/testdata" "ORX_SHARED_DATA=${CMAKE_SOURCE_DIR}/../shared/data")
  if(T_QT_GUI)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${ORX_TEST_TIMEOUT})
endfunction()

# orx_add_bench(<name> SOURCES <files...> LIBS <targets...>)
function(orx_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# orx_add_fuzzer(<name> SOURCES <files...> LIBS <targets...> [CORPUS <folders...>])
# In a build with ORX_FUZZ (whose code is instrumented already) a libFuzzer
# harness in build/fuzz. In a normal test build, with CORPUS, the same
# harness linked with a small driver that feeds it every seed file, run as
# the test <name>_seeds: a harness that stops compiling or a seed that
# crashes fails the suite.
function(orx_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;CORPUS" ${ARGN})
  if(ORX_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  elseif(ORX_BUILD_TESTS AND F_CORPUS)
    set(name ${name}_seeds)
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/fuzz_seed_main.cpp)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_test(NAME ${name} COMMAND ${name} ${F_CORPUS} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ORX_TEST_TIMEOUT})
  endif()
  # The name the caller's further settings go to.
  if(TARGET ${name})
    set(ORX_FUZZ_TARGET ${name} PARENT_SCOPE)
  else()
    set(ORX_FUZZ_TARGET "" PARENT_SCOPE)
  endif()
endfunction()
