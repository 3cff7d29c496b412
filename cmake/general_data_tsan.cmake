# A ThreadSanitizer build of the shared selection state's tests (configure with -DAVATAR_TSAN=ON, without
# AVATAR_SANITIZE); scripts/test runs it in a build folder of its own.
if(AVATAR_TESTS AND AVATAR_TSAN)
  if(AVATAR_SANITIZE)
    message(FATAL_ERROR "AVATAR_TSAN cannot be combined with AVATAR_SANITIZE")
  endif()
  add_executable(test_general_data_tsan app/general_data.cpp tests/app/general_data_test.cpp
                                        tests/app/general_data_threads_test.cpp)
  target_include_directories(test_general_data_tsan PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(test_general_data_tsan PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(test_general_data_tsan PRIVATE -fsanitize=thread)
  target_link_libraries(test_general_data_tsan PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME app.general_data_tsan COMMAND test_general_data_tsan)
endif()
