# A ThreadSanitizer build of the URL loading's tests (configure with -DAVATAR_TSAN=ON, without AVATAR_SANITIZE): the
# loader thread, the main loop and the synchronous senders meet in platform/net. Everything the test runs through is
# compiled here with -fsanitize=thread; libcurl, OpenSSL and cpp-httplib come as the system builds them.
if(AVATAR_TESTS AND AVATAR_TSAN)
  file(GLOB net_tsan_sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/platform/core/*.cpp ${CMAKE_SOURCE_DIR}/platform/runloop/*.cpp
       ${CMAKE_SOURCE_DIR}/platform/net/*.cpp ${CMAKE_SOURCE_DIR}/tests/platform/net/*.cpp)
  add_executable(test_platform_net_tsan ${net_tsan_sources} ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp
                                        ${CMAKE_SOURCE_DIR}/tests/support/loopback_server.cpp)
  target_include_directories(test_platform_net_tsan PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(test_platform_net_tsan PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(test_platform_net_tsan PRIVATE -fsanitize=thread)
  pkg_check_modules(PKG_net_tsan REQUIRED IMPORTED_TARGET libcurl openssl cpp-httplib)
  target_link_libraries(test_platform_net_tsan PRIVATE PkgConfig::PKG_net_tsan GTest::gtest GTest::gtest_main
                        Threads::Threads)
  add_test(NAME platform.net_tsan COMMAND test_platform_net_tsan)
endif()
