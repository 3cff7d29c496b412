# ThreadSanitizer builds of the tests of shared state (configure with -DAVATAR_TSAN=ON, without AVATAR_SANITIZE);
# scripts/test runs them in a build folder of their own. First the shared selection state.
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

# The analytics reporter's thread test under ThreadSanitizer: the reporter, the shared SlotUDID and the platform
# pieces it runs on, all built with the sanitizer, in one program of their own.
if(AVATAR_TESTS AND AVATAR_TSAN)
  file(GLOB tal_tsan_sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/TAL/*.cpp ${CMAKE_SOURCE_DIR}/sdk_common/*.cpp
       ${CMAKE_SOURCE_DIR}/platform/core/*.cpp ${CMAKE_SOURCE_DIR}/platform/runloop/*.cpp
       ${CMAKE_SOURCE_DIR}/platform/plist/*.cpp ${CMAKE_SOURCE_DIR}/platform/foundation/*.cpp
       ${CMAKE_SOURCE_DIR}/platform/crypto/*.cpp ${CMAKE_SOURCE_DIR}/platform/net/*.cpp)
  list(APPEND tal_tsan_sources
       ${CMAKE_SOURCE_DIR}/platform/ui/device.cpp ${CMAKE_SOURCE_DIR}/platform/system/reachability.cpp
       ${CMAKE_SOURCE_DIR}/platform/system/pasteboard.cpp
       ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp ${CMAKE_SOURCE_DIR}/tests/support/loopback_server.cpp
       ${CMAKE_SOURCE_DIR}/tests/TAL/threads_test.cpp)
  pkg_check_modules(TAL_TSAN REQUIRED IMPORTED_TARGET sqlite3 zlib libplist-2.0 libcrypto libcurl openssl cpp-httplib)
  add_executable(test_tal_tsan ${tal_tsan_sources})
  target_include_directories(test_tal_tsan PRIVATE ${CMAKE_SOURCE_DIR})
  # Only the device profile is taken from the UI layer: dropping unused functions keeps the windows out of the build.
  target_compile_options(test_tal_tsan PRIVATE -fsanitize=thread -fno-omit-frame-pointer -ffunction-sections)
  target_link_options(test_tal_tsan PRIVATE -fsanitize=thread -Wl,--gc-sections)
  target_link_libraries(test_tal_tsan PRIVATE GTest::gtest GTest::gtest_main PkgConfig::TAL_TSAN Threads::Threads)
  add_test(NAME TAL.threads_tsan COMMAND test_tal_tsan)
endif()
