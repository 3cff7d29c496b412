# The script engine, duktape, built from Debian's source package (scripts/install-deps fetches it) with the
# execution-time check switched on: every so many bytecode instructions the engine asks
# avatar_script_time_exceeded(heap user data) whether the running script is past its time budget, and throws a
# RangeError "execution timeout" when it is (platform/web/script_engine.cpp keeps the budget). And with the dense
# string hash: every string is interned, and the default hash reads only every (length / 32 + 1)th byte of a string
# longer than 32 bytes, so texts that differ in a few places (the history page's record texts, which differ in their
# ids) share a hash; thousands of them make one chain in the string table that each new string is compared against,
# and cutting 50,000 records took seconds. The dense hash reads every byte of a string up to 4 KB (longer ones in
# sampled blocks). The configuration header of the source is copied into the build folder with these switches added.
# The copy of the source also has two faults mended (see their patches below): the collector's marking of deeply nested
# objects, which scanned the whole heap again for every 256 levels, and an uncaught error that cannot be described for
# want of memory, which recursed until the stack overflowed.
#
# The instruction count alone does not bound a script's time: a built-in function (a join, a sort, a search) is one
# instruction however long it runs, so a loop of them ran minutes past its budget, and one call can run for hours (a
# search for a long text that almost matches everywhere). The budget is therefore also asked inside the engine, by
# platform/web/duktape_hooks.c, which is compiled together with the engine's source so that it can reach its
# internals:
# - at every call of a native function (one call can be long: a join, a search through an array), where a check is
#   added; a call of a script function counts as so much work instead (below), since its own time is instructions;
# - every so many short steps: through the native stack check, which the engine makes at every number conversion,
#   backtracking step of a regular expression and JSON nesting level, and where it may throw; and where the source
#   loops without any check, where one is added: the default comparison of Array.prototype.sort, the string
#   searches of indexOf, lastIndexOf, includes, replace and split, and the comparison of two strings by < and >;
#   and at every call a script makes, so that the clock is read once in so many calls, not at each;
# - by the heap's allocator (script_engine.cpp), every megabyte allocated, so that an instruction that builds a big
#   value (a concatenation) brings the next instruction's check forward; and before each garbage collection that
#   retries an allocation that failed, so that a script at its memory limit is not kept going by them.
# A script past its budget is stopped at the next of these with the same RangeError "execution timeout". Each place
# of the source where a check is added is found by its exact text; a source where one is missing stops the
# configuration.
#
# The library is third-party C code: it is built optimised and without the sanitizers of the rest of the build (it is
# not ours to instrument, and the tests run many scripts), with its warnings off.
#
# The insertions were written for one version of the source, so the source folder is checked first, by the same
# check as scripts/install-deps (scripts/duktape-source: the version and the checksum of every file taken here, with
# the same message): another version or other bytes stop the configuration with what to do. The folder is the one
# AVATAR_DUKTAPE_SOURCE names in the environment, the name install-deps reads too; without it, the cache variable of
# the same name (-DAVATAR_DUKTAPE_SOURCE=FOLDER), by default where install-deps puts the source.
set(AVATAR_DUKTAPE_SOURCE /usr/local/src/avatar/duktape CACHE PATH
    "The unpacked Debian source package of duktape (scripts/install-deps puts it there); the environment variable \
of the same name, when set, takes its place")
if(NOT "$ENV{AVATAR_DUKTAPE_SOURCE}" STREQUAL "")
  set(AVATAR_DUKTAPE_SOURCE "$ENV{AVATAR_DUKTAPE_SOURCE}" CACHE PATH "" FORCE)
endif()
set(duktape_src ${AVATAR_DUKTAPE_SOURCE}/src)
if(NOT EXISTS ${duktape_src}/duktape.c)
  message(FATAL_ERROR "duktape's source is not in ${AVATAR_DUKTAPE_SOURCE}: run scripts/install-deps "
                      "(AVATAR_DUKTAPE_SOURCE in the environment, or -DAVATAR_DUKTAPE_SOURCE, names another folder)")
endif()
execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/duktape-source check ${AVATAR_DUKTAPE_SOURCE}
                RESULT_VARIABLE duktape_check ERROR_VARIABLE duktape_problem)
if(NOT duktape_check EQUAL 0)
  message(FATAL_ERROR "${duktape_problem}")
endif()
# A changed file of the source, or a changed check, configures again (and so is checked again).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scripts/duktape-source
             ${duktape_src}/duktape.c ${duktape_src}/duk_config.h ${duktape_src}/duktape.h
             ${AVATAR_DUKTAPE_SOURCE}/debian/changelog)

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
/* Added by the avatar build: the same check at function calls and inside built-in functions
 * (platform/web/duktape_hooks.c). The macro is used only in duk_native_stack_check(thr), whose argument it names. */
#if defined(__cplusplus)
extern "C" int avatar_script_stop_builtin(void *udata);
extern "C" void avatar_duktape_request_check(void *ctx);
extern "C" int avatar_duktape_creating_error(void *ctx);
#else
extern int avatar_script_stop_builtin(void *udata);
extern void avatar_duktape_request_check(void *ctx);
extern int avatar_duktape_creating_error(void *ctx);
#endif
#if defined(DUK_COMPILING_DUKTAPE)
struct duk_hthread;
struct duk_heap;
extern int avatar_duktape_check(struct duk_hthread *thr);
extern int avatar_duktape_may_retry(struct duk_heap *heap);
extern _Thread_local long avatar_duktape_work_left;
extern void avatar_duktape_work_done(struct duk_hthread *thr);
struct duk_heaphdr;
extern int avatar_duktape_defer_mark(struct duk_heaphdr *h);
extern void avatar_duktape_mark_deferred(struct duk_heap *heap);
extern void avatar_duktape_uncaught_enter(struct duk_hthread *thr);
extern void avatar_duktape_uncaught_left(void);
/* The work one call of a script counts for: the clock is asked every 1024 calls or so. */
#define AVATAR_WORK_PER_CALL 64
static inline void avatar_duktape_work(struct duk_hthread *thr, unsigned long units) {
	if ((avatar_duktape_work_left -= (long) units) < 0) avatar_duktape_work_done(thr);
}
#define DUK_USE_NATIVE_STACK_CHECK() (avatar_duktape_work(thr, 16), 0)
#endif
/* Added by the avatar build: the dense string hash. */
#undef DUK_USE_STRHASH_DENSE
#define DUK_USE_STRHASH_DENSE]=])
string(FIND "${duktape_config}" "/* __OVERRIDE_DEFINES__ */" duktape_marker)
if(duktape_marker EQUAL -1)
  message(FATAL_ERROR "${duktape_src}/duk_config.h has no /* __OVERRIDE_DEFINES__ */ marker")
endif()
string(REPLACE "/* __OVERRIDE_DEFINES__ */" "${duktape_overrides}" duktape_config "${duktape_config}")
file(CONFIGURE OUTPUT ${duktape_out}/duk_config.h CONTENT "${duktape_config}" @ONLY)
# duktape.c includes its headers with quotes, so all three must sit in one folder. The source gets the added checks
# (see the top of this file); each place must be found exactly as often as given.
configure_file(${duktape_src}/duktape.h ${duktape_out}/duktape.h COPYONLY)
file(READ ${duktape_src}/duktape.c duktape_source)
function(avatar_duktape_patch text replacement expected)
  string(LENGTH "${duktape_source}" before)
  string(REPLACE "${text}" "" without "${duktape_source}")
  string(LENGTH "${without}" after)
  string(LENGTH "${text}" length)
  math(EXPR found "(${before} - ${after}) / ${length}")
  if(NOT found EQUAL expected)
    message(FATAL_ERROR "${duktape_src}/duktape.c holds \"${text}\" ${found} times, not ${expected}: "
                        "cmake/duktape.cmake cannot add its time checks to this source")
  endif()
  string(REPLACE "${text}" "${replacement}" patched "${duktape_source}")
  set(duktape_source "${patched}" PARENT_SCOPE)
endfunction()
# Not changed, only checked: the native stack check's macro names this function's argument.
avatar_duktape_patch("DUK_INTERNAL void duk_native_stack_check(duk_hthread *thr) {"
                     "DUK_INTERNAL void duk_native_stack_check(duk_hthread *thr) {" 1)
# Every call a script makes counts as so much work (avatar_duktape_work), so that a call-heavy script asks the clock
# only every so many calls: a script function's own time is its instructions, which the executor counts.
avatar_duktape_patch("duk__call_c_recursion_limit_check(thr);\n\tthr->heap->call_recursion_depth++;\n\tduk_require_stack("
                     "avatar_duktape_work(thr, AVATAR_WORK_PER_CALL); duk__call_c_recursion_limit_check(thr);\n\tthr->heap->call_recursion_depth++;\n\tduk_require_stack("
                     1)
# Every call of a native function (a built-in) and every protected call from native code: the budget itself, as one
# such call can be long (a join, a search through an array).
avatar_duktape_patch("\t\tif (func) {\n\t\t\trc = ((duk_hnatfunc *) func)->func(thr);"
                     "\t\tavatar_duktape_check(thr);\n\t\tif (func) {\n\t\t\trc = ((duk_hnatfunc *) func)->func(thr);" 1)
avatar_duktape_patch("duk__call_c_recursion_limit_check(thr);\n\tthr->heap->call_recursion_depth++;\n\n\t/*\n\t *  Make the C call."
                     "avatar_duktape_check(thr); duk__call_c_recursion_limit_check(thr);\n\tthr->heap->call_recursion_depth++;\n\n\t/*\n\t *  Make the C call."
                     1)
avatar_duktape_patch("have1 = duk_get_prop_index(thr, idx_obj, (duk_uarridx_t) idx1);"
                     "avatar_duktape_work(thr, 64); have1 = duk_get_prop_index(thr, idx_obj, (duk_uarridx_t) idx1);" 1)
avatar_duktape_patch("duk_memcmp((const void *) p, (const void *) q_start, (size_t) q_blen) == 0"
                     "(avatar_duktape_work(thr, (unsigned long) q_blen), duk_memcmp((const void *) p, (const void *) q_start, (size_t) q_blen)) == 0"
                     3)
avatar_duktape_patch("rc = duk_js_string_compare(h1, h2);"
                     "avatar_duktape_work(thr, (unsigned long) DUK_HSTRING_GET_BYTELEN(h1)); rc = duk_js_string_compare(h1, h2);"
                     1)
# The garbage collections that retry an allocation that failed: none once the budget is spent.
avatar_duktape_patch("\tfor (i = 0; i < DUK_HEAP_ALLOC_FAIL_MARKANDSWEEP_LIMIT; i++) {"
                     "\tfor (i = 0; i < DUK_HEAP_ALLOC_FAIL_MARKANDSWEEP_LIMIT && avatar_duktape_may_retry(heap); i++) {" 3)
# Marking without a heap scan per level. The collector marks recursively down to a fixed depth (256) and leaves the
# object where it stopped flagged as a temporary root; then it scans the whole heap for such objects and goes on from
# each, again and again until none is left. A chain of objects linked from the oldest to the newest (an array nested
# in the array built before it) gets one more stopped object per 256 levels, each found only by the next whole scan:
# collecting, or letting go of, a page holding a million levels took minutes on the main thread. The objects where
# marking stops are kept on a stack instead (duktape_hooks.c) and marking goes on from them in turn, so a heap is
# marked in one pass whatever its depth; the heap scan is left for a stack that cannot grow (out of memory).
avatar_duktape_patch("\t\tDUK_HEAP_SET_MARKANDSWEEP_RECLIMIT_REACHED(heap);\n\t\tDUK_HEAPHDR_SET_TEMPROOT(h);\n\t\treturn;"
                     "\t\tDUK_HEAPHDR_SET_TEMPROOT(h);\n\t\tif (!avatar_duktape_defer_mark(h)) DUK_HEAP_SET_MARKANDSWEEP_RECLIMIT_REACHED(heap);\n\t\treturn;"
                     1)
avatar_duktape_patch("\twhile (DUK_HEAP_HAS_MARKANDSWEEP_RECLIMIT_REACHED(heap)) {"
                     "\twhile ((avatar_duktape_mark_deferred(heap), DUK_HEAP_HAS_MARKANDSWEEP_RECLIMIT_REACHED(heap))) {"
                     1)
# An error thrown where nothing catches it (the making of the heap, which runs under no protected call) is fatal, and
# the engine first puts it into words for the fatal message: a text it allocates. When allocations fail (the process
# out of address space), that text's "alloc failed" is itself thrown where nothing catches it and described again, and
# so on until the stack overflows (thousands of frames while a page's engine was being made). The description is
# tried once: an error thrown while it is being made ends in the fatal handler with a fixed message.
avatar_duktape_patch("\tsummary = duk_push_string_tval_readable_error(thr, &thr->heap->lj.value1);"
                     "\tavatar_duktape_uncaught_enter(thr);\n\tsummary = duk_push_string_tval_readable_error(thr, &thr->heap->lj.value1);\n\tavatar_duktape_uncaught_left();"
                     1)
# Written only when it changed, so that a new configuration does not rebuild the engine.
file(WRITE ${duktape_out}/duktape.c.new "${duktape_source}")
configure_file(${duktape_out}/duktape.c.new ${duktape_out}/duktape.c COPYONLY)
file(REMOVE ${duktape_out}/duktape.c.new)

# The engine's source and its hooks are one translation unit (the hooks use its internals).
add_library(duktape STATIC ${CMAKE_SOURCE_DIR}/platform/web/duktape_hooks.c)
set_property(TARGET duktape PROPERTY COMPILE_OPTIONS -O2 -w)  # replaces the project-wide warnings and sanitizers
set_property(TARGET duktape PROPERTY UNITY_BUILD OFF)
target_include_directories(duktape SYSTEM PUBLIC ${duktape_out})
target_link_libraries(duktape PUBLIC m)
