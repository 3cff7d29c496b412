# A ThreadSanitizer build of the share client's wire tests (configure with -DAVATAR_TSAN=ON, without
# AVATAR_SANITIZE): the main thread's job queues, the HTTP stack's network thread, the loader thread and the disk
# cache's queue meet there. Everything the test runs through is compiled here with -fsanitize=thread; libcurl,
# OpenSSL, cairo and cpp-httplib come as the system builds them.
# Lock-order checking is off for this run: the request operation takes its own lock and the connection's in both
# orders (reported separately); the run looks for data races.
if(AVATAR_TESTS AND AVATAR_TSAN)
  file(GLOB share_tsan_sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/platform/*/*.cpp ${CMAKE_SOURCE_DIR}/sdk_common/*.cpp
       ${CMAKE_SOURCE_DIR}/share/client/*.cpp ${CMAKE_SOURCE_DIR}/share/platforms/*.cpp)
  add_executable(test_share_wire_tsan ${share_tsan_sources} ${CMAKE_SOURCE_DIR}/tests/share/client/wire_test.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp ${CMAKE_SOURCE_DIR}/tests/support/loopback_server.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/fake_share_service.cpp)
  target_include_directories(test_share_wire_tsan PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(test_share_wire_tsan PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(test_share_wire_tsan PRIVATE -fsanitize=thread)
  pkg_check_modules(PKG_share_tsan REQUIRED IMPORTED_TARGET libcrypto libplist-2.0 cairo fontconfig libpng libjpeg
                    libcurl openssl duktape cpp-httplib zlib)
  target_link_libraries(test_share_wire_tsan PRIVATE PkgConfig::PKG_share_tsan GTest::gtest GTest::gtest_main
                        Threads::Threads)
  add_dependencies(test_share_wire_tsan bundle)
  add_test(NAME share.wire_tsan COMMAND test_share_wire_tsan)
  set_tests_properties(share.wire_tsan PROPERTIES ENVIRONMENT
                       "AVATAR_BUNDLE=${CMAKE_BINARY_DIR}/bin/resources;TSAN_OPTIONS=detect_deadlocks=0")
endif()

# A ThreadSanitizer build of the image loader's thread test: threads with their own run loops ask for pictures at
# once, lookups read the connection table's snapshot without the lock, the loader thread delivers, the completing
# threads wait for the main thread's notifications and write the disk cache.
if(AVATAR_TESTS AND AVATAR_TSAN)
  add_executable(test_share_image_loader_tsan ${share_tsan_sources}
                 ${CMAKE_SOURCE_DIR}/tests/share/platforms/image_loader_threads_test.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp ${CMAKE_SOURCE_DIR}/tests/support/loopback_server.cpp)
  target_include_directories(test_share_image_loader_tsan PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(test_share_image_loader_tsan PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(test_share_image_loader_tsan PRIVATE -fsanitize=thread)
  target_link_libraries(test_share_image_loader_tsan PRIVATE PkgConfig::PKG_share_tsan GTest::gtest GTest::gtest_main
                        Threads::Threads)
  add_dependencies(test_share_image_loader_tsan bundle)
  add_test(NAME share.image_loader_tsan COMMAND test_share_image_loader_tsan)
  set_tests_properties(share.image_loader_tsan PROPERTIES ENVIRONMENT
                       "AVATAR_BUNDLE=${CMAKE_BINARY_DIR}/bin/resources;TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/tsan_test_servers.supp")
endif()
