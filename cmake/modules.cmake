# How every test program is compiled. With AVATAR_UNITY_TESTS (the default) its files are compiled in batches of
# AVATAR_UNITY_BATCH, each batch as one translation unit: the headers every test file includes (GoogleTest, the
# platform) are read once per batch instead of once per file. Test files therefore keep their helpers in their own
# named namespace or give them names of their own; a file that cannot share a batch sets
# `set_source_files_properties(FILE PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)` next to its module.
option(AVATAR_UNITY_TESTS "Compile test programs as unity batches" ON)
set(AVATAR_UNITY_BATCH 8 CACHE STRING "Test files per unity batch")
# How ctest runs a test program. By default each program is one test that runs all its cases in one process: most of a
# case's cost under the sanitizers is starting the process and its fixtures (fonts, the bundle), so this is several
# times cheaper than a process per case. AVATAR_CTEST_PER_CASE makes every case a ctest test of its own (as
# isolated as can be, e.g. to hunt a case that depends on another); `build/bin/test_X --gtest_filter=...` does the
# same by hand.
option(AVATAR_CTEST_PER_CASE "One ctest test per test case instead of one per test program" OFF)
function(avatar_add_test target)
  set(environment "AVATAR_BUNDLE=${CMAKE_BINARY_DIR}/bin/resources")
  if(AVATAR_CTEST_PER_CASE)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${environment}")
  else()
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "${environment}")
  endif()
endfunction()

function(avatar_test_build_settings target)
  if(AVATAR_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${AVATAR_UNITY_BATCH})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # In a batch every test file is an included file, and GCC then warns about fixtures that use the file's own
      # (anonymous-namespace) types, which is what test files do on purpose.
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  else()
    # GoogleTest's headers are the heaviest part of every test file: compile them once per test program.
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <memory> <string> <vector>)
  endif()
endfunction()

# avatar_module(NAME [DIR dir] [DEPS lib...] [PKG pkgconfig-module...])
# A static library made of every .cpp in DIR (default: the folder named after the part of NAME behind the first
# underscore, under the current source folder), with the repository root as include root. When tests are on, every
# .cpp in tests/<same relative folder>/ becomes the test executable test_NAME.
function(avatar_module name)
  cmake_parse_arguments(M "" "DIR" "DEPS;PKG" ${ARGN})
  if(NOT M_DIR)
    string(REGEX REPLACE "^[^_]*_" "" M_DIR "${name}")
  endif()
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${M_DIR})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} ${scope} ${M_DEPS} Threads::Threads)
  foreach(pkg ${M_PKG})
    string(MAKE_C_IDENTIFIER "${pkg}" var)
    pkg_check_modules(PKG_${var} REQUIRED IMPORTED_TARGET ${pkg})
    target_link_libraries(${name} ${scope} PkgConfig::PKG_${var})
  endforeach()
  if(AVATAR_TESTS)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${rel}/*.cpp)
    if(tests)
      add_executable(test_${name} ${tests})
      target_link_libraries(test_${name} PRIVATE ${name} avatar_testsupport avatar_test_main GTest::gtest GTest::gmock)
      avatar_test_build_settings(test_${name})
      add_dependencies(test_${name} bundle)
      avatar_add_test(test_${name})
    endif()
  endif()
endfunction()
