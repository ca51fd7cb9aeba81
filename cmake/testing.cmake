# How the GoogleTest programs are built and handed to CTest.
find_package(GTest REQUIRED)
include(GoogleTest)

# The headers that most C++ test files read, compiled once per tree: parsing them again took a second
# or more of each test file's compile.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/test_headers.cpp CONTENT "")
add_library(test_headers OBJECT ${CMAKE_BINARY_DIR}/test_headers.cpp)
target_link_libraries(test_headers PUBLIC GTest::gtest)

# The test programs' own code is compiled with light optimisation in the optimised trees: what they test is
# built as it ships, and -O3 on the tests' templates took most of a tree's build (17 s against 10 s for the
# largest file). The shared headers take the same, so that their precompiled form suits every test file.
set(TEVRA_TEST_OPTIMIZATION $<$<NOT:$<CONFIG:Debug>>:-O1>)
target_compile_options(test_headers PRIVATE ${TEVRA_TEST_OPTIMIZATION})
target_precompile_headers(test_headers PRIVATE
  <gtest/gtest.h> <algorithm> <chrono> <cstring> <filesystem> <fstream> <set> <sstream> <string> <thread>
  <vector> <fcntl.h> <sys/stat.h> <sys/wait.h> <unistd.h>)

# Under the sanitizers a process takes about a tenth of a second to start and to be searched for leaks at
# its end, so there a program runs in this many shards rather than one process per test.
set(TEVRA_SANITIZED_SHARDS 4)

# Makes CTest tests of the GoogleTest program target: one per test, or its shards under the sanitizers.
# SHARED_HEADERS: its C++ files read the headers above, compiled once.
function(tevra_gtests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SHARED_HEADERS" "" "")
  target_compile_options(${target} PRIVATE ${TEVRA_TEST_OPTIMIZATION})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
  # A fixture in one file's anonymous namespace looks to gcc like one in a header once the files are joined.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(arg_SHARED_HEADERS)
    target_precompile_headers(${target} REUSE_FROM test_headers)
  endif()
  if(NOT TEVRA_SANITIZE)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
    return()
  endif()
  set(shards ${TEVRA_SANITIZED_SHARDS})
  foreach(shard RANGE 1 ${shards})
    math(EXPR index "${shard} - 1")
    add_test(NAME ${target}-${shard}of${shards} COMMAND ${target})
    set_tests_properties(${target}-${shard}of${shards} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()
