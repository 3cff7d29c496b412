# The script engine, duktape, built from Debian's source package (scripts/install-deps fetches it) with the
# execution-time check switched on: every so many bytecode instructions the engine asks
# avatar_script_time_exceeded(heap user data) whether the running script is past its time budget, and throws a
# RangeError "execution timeout" when it is (platform/web/script_engine.cpp keeps the budget). And with the dense
# string hash: every string is interned, and the default hash reads only every (length / 32 + 1)th byte of a string
# longer than 32 bytes, so texts that differ in a few places (the history page's record texts, which differ in their
# ids) share a hash; thousands of them make one chain in the string table that each new string is compared against,
# and cutting 50,000 records took seconds. The dense hash reads every byte of a string up to 4 KB (longer ones in
# sampled blocks). The configuration header of the source is copied into the build folder with these switches added;
# nothing in the source is changed.
#
# The library is third-party C code: it is built optimised and without the sanitizers of the rest of the build (it is
# not ours to instrument, and the tests run many scripts), with its warnings off.
set(AVATAR_DUKTAPE_SOURCE /usr/local/src/avatar/duktape CACHE PATH
    "The unpacked Debian source package of duktape (scripts/install-deps puts it there)")
set(duktape_src ${AVATAR_DUKTAPE_SOURCE}/src)
if(NOT EXISTS ${duktape_src}/duktape.c OR NOT EXISTS ${duktape_src}/duk_config.h)
  message(FATAL_ERROR "duktape's source is not in ${AVATAR_DUKTAPE_SOURCE}: run scripts/install-deps "
                      "(or point -DAVATAR_DUKTAPE_SOURCE at an unpacked duktape 2.x source package)")
endif()

set(duktape_out ${CMAKE_BINARY_DIR}/duktape)
file(READ ${duktape_src}/duk_config.h duktape_config)
set(duktape_overrides [=[/* __OVERRIDE_DEFINES__ */
/* Added by the avatar build (cmake/duktape.cmake): the execution-time check. */
#define DUK_USE_INTERRUPT_COUNTER
#if defined(__cplusplus)
extern "C" int avatar_script_time_exceeded(void *udata);
#else
extern int avatar_script_time_exceeded(void *udata);
#endif
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) avatar_script_time_exceeded((udata))
/* Added by the avatar build: the dense string hash. */
#undef DUK_USE_STRHASH_DENSE
#define DUK_USE_STRHASH_DENSE]=])
string(FIND "${duktape_config}" "/* __OVERRIDE_DEFINES__ */" duktape_marker)
if(duktape_marker EQUAL -1)
  message(FATAL_ERROR "${duktape_src}/duk_config.h has no /* __OVERRIDE_DEFINES__ */ marker")
endif()
string(REPLACE "/* __OVERRIDE_DEFINES__ */" "${duktape_overrides}" duktape_config "${duktape_config}")
file(CONFIGURE OUTPUT ${duktape_out}/duk_config.h CONTENT "${duktape_config}" @ONLY)
# duktape.c includes its headers with quotes, so all three must sit in one folder.
configure_file(${duktape_src}/duktape.h ${duktape_out}/duktape.h COPYONLY)
configure_file(${duktape_src}/duktape.c ${duktape_out}/duktape.c COPYONLY)

add_library(duktape STATIC ${duktape_out}/duktape.c)
set_property(TARGET duktape PROPERTY COMPILE_OPTIONS -O2 -w)  # replaces the project-wide warnings and sanitizers
set_property(TARGET duktape PROPERTY UNITY_BUILD OFF)
target_include_directories(duktape SYSTEM PUBLIC ${duktape_out})
target_link_libraries(duktape PUBLIC m)
