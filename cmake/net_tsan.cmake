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

# The share client's HTTP stack under ThreadSanitizer: request operations meet the queue's threads, the network
# thread, the global queue and the main loop; multipart bodies are read on the loader thread while their phases change
# on the main thread.
if(AVATAR_TESTS AND AVATAR_TSAN)
  file(GLOB share_http_tsan_sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/platform/core/*.cpp ${CMAKE_SOURCE_DIR}/platform/runloop/*.cpp
       ${CMAKE_SOURCE_DIR}/platform/net/*.cpp ${CMAKE_SOURCE_DIR}/platform/foundation/*.cpp
       ${CMAKE_SOURCE_DIR}/platform/plist/*.cpp ${CMAKE_SOURCE_DIR}/platform/system/*.cpp
       ${CMAKE_SOURCE_DIR}/platform/ui/*.cpp ${CMAKE_SOURCE_DIR}/platform/graphics/*.cpp
       ${CMAKE_SOURCE_DIR}/platform/web/web_url.cpp
       ${CMAKE_SOURCE_DIR}/sdk_common/json_codec.cpp
       ${CMAKE_SOURCE_DIR}/share/client/hx_*.cpp ${CMAKE_SOURCE_DIR}/tests/share/client/hx_*.cpp)
  add_executable(test_share_http_tsan ${share_http_tsan_sources} ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp
                                      ${CMAKE_SOURCE_DIR}/tests/support/loopback_server.cpp)
  target_include_directories(test_share_http_tsan PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(test_share_http_tsan PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(test_share_http_tsan PRIVATE -fsanitize=thread)
  pkg_check_modules(PKG_share_http_tsan REQUIRED IMPORTED_TARGET libplist-2.0 cairo fontconfig libpng libjpeg)
  target_link_libraries(test_share_http_tsan PRIVATE PkgConfig::PKG_net_tsan PkgConfig::PKG_share_http_tsan
                        GTest::gtest GTest::gtest_main Threads::Threads)
  add_dependencies(test_share_http_tsan bundle)
  add_test(NAME share.http_tsan COMMAND test_share_http_tsan)
endif()
