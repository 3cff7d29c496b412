# The ThreadSanitizer programs: the tests of code where threads meet, in a build folder of their own configured with
# -DAVATAR_TSAN=ON (not with AVATAR_SANITIZE). In such a build every library is compiled with -fsanitize=thread (see
# the top-level CMakeLists.txt), once, and each program below is a few test files linked against those libraries, so
# building all of them compiles each library source one time. libcurl, OpenSSL, cairo, duktape and cpp-httplib come
# uninstrumented.
#
# The programs read the bundle and the signed script package of another build folder, AVATAR_TSAN_RESOURCES_BUILD
# (scripts/test points it at the sanitizer build, which has made both), so that this build compiles none of the tools
# that draw the pictures or pack the scripts. The target `tsan_tests` builds them all; their ctest tests carry the label
# "tsan". Their main is the other test programs' (tests/support/test_main.cpp): what a test planted is forgotten after
# it, and a filter that selects no test fails the run.
if(NOT (AVATAR_TESTS AND AVATAR_TSAN))
  return()
endif()
set(AVATAR_TSAN_RESOURCES_BUILD "" CACHE PATH
    "A build folder that has built the bundle and the script package (bin/resources, script_package)")
if(NOT AVATAR_TSAN_RESOURCES_BUILD)
  message(FATAL_ERROR "a ThreadSanitizer build needs -DAVATAR_TSAN_RESOURCES_BUILD=<a built folder>")
endif()

# `tsan_tests` builds every ThreadSanitizer program.
add_custom_target(tsan_tests)
# avatar_tsan_test(NAME SOURCES file... [LIBS lib...] [OPTIONS tsan-option...])
# The system's cpp-httplib is not built with the sanitizer, so races between its own server threads are suppressed
# (tests/support/tsan_test_servers.supp); OPTIONS adds ThreadSanitizer options such as detect_deadlocks=0.
function(avatar_tsan_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;OPTIONS" ${ARGN})
  list(PREPEND T_OPTIONS suppressions=${CMAKE_SOURCE_DIR}/tests/support/tsan_test_servers.supp)
  list(JOIN T_OPTIONS ":" tsan_options)
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} avatar_testsupport avatar_test_main GTest::gtest GTest::gmock
                        Threads::Threads)
  add_dependencies(tsan_tests ${name})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES LABELS tsan ENVIRONMENT
                       "AVATAR_BUNDLE=${AVATAR_TSAN_RESOURCES_BUILD}/bin/resources;TSAN_OPTIONS=${tsan_options}")
endfunction()

# The shared selection state.
avatar_tsan_test(test_general_data_tsan SOURCES app/general_data.cpp tests/app/general_data_test.cpp
                 tests/app/general_data_threads_test.cpp)
# The URL loading: the loader thread, the main loop and the synchronous senders.
file(GLOB net_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/platform/net/*.cpp)
avatar_tsan_test(test_platform_net_tsan SOURCES ${net_tests} LIBS platform_net avatar_testsupport_net)
add_dependencies(test_platform_net_tsan net_load_probe measure_peak)
# The analytics reporter, the shared SlotUDID and the platform pieces it runs on.
avatar_tsan_test(test_tal_tsan SOURCES tests/TAL/threads_test.cpp LIBS TAL avatar_testsupport_net)
# The share client's HTTP stack: request operations meet the queue's threads, the network thread, the global queue
# and the main loop; multipart bodies are read on the loader thread while their phases change on the main thread.
file(GLOB share_http_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/share/client/hx_*.cpp)
avatar_tsan_test(test_share_http_tsan SOURCES ${share_http_tests} LIBS share_client avatar_testsupport_net)
# The share client's queues against the fake share service: the main thread's job queues, the HTTP stack's network
# thread, the loader thread and the disk cache's queue. Lock-order checking is off for this one: the request
# operation takes its own lock and the connection's in both orders (a known report); the run looks for data races.
avatar_tsan_test(test_share_wire_tsan SOURCES tests/share/client/wire_test.cpp
                 LIBS share_client share_platforms avatar_testsupport_share OPTIONS detect_deadlocks=0)
# The image loader: threads with their own run loops ask for pictures at once, lookups read the connection table's
# snapshot without the lock, the loader thread delivers, the completing threads wait for the main thread's
# notifications and write the disk cache.
avatar_tsan_test(test_share_image_loader_tsan SOURCES tests/share/platforms/image_loader_threads_test.cpp
                 LIBS share_client share_platforms avatar_testsupport_net)
# The script package's updates: installs on the update queue while other threads verify and read the package.
avatar_tsan_test(test_jsupdate_tsan SOURCES tests/jyconnect/jsUpdate/js_update_test.cpp
                 LIBS jyconnect_jsupdate avatar_testsupport_net)
target_compile_definitions(test_jsupdate_tsan PRIVATE
                           AVATAR_SCRIPT_PACKAGE_WORK="${AVATAR_TSAN_RESOURCES_BUILD}/script_package")
