/* The script engine's library: duktape's source (copied into the build folder by cmake/duktape.cmake, with its time
 * checks added) compiled together with the functions those checks call. They reach into the engine's internals (the
 * running thread's interrupt counter, the error it throws), which only the engine's own translation unit sees.
 *
 * The time budget itself is kept by platform/web/script_engine.cpp (avatar_script_stop_builtin). */
#include "duktape.c"

/* How much work the checks added to the source let pass between two questions to the budget: bytes compared, or 64
 * for one comparison of a sort (a few tens of microseconds of work). */
#define AVATAR_WORK_PER_CHECK (1L << 16)

_Thread_local long avatar_duktape_work_left = AVATAR_WORK_PER_CHECK;

/* Made at every call of a native function and every so many calls of script functions (cmake/duktape.cmake). A
 * script past its budget is stopped here the way the executor's own check stops it: the same RangeError, and the
 * interrupt counter at zero, so that every instruction that runs after it (a catch or finally clause) throws again
 * until the outermost evaluation has unwound. Never while an error object is being made: a second error there would
 * turn the first into a double error; the next check throws. And never inside a garbage collection: its emergency
 * pass compacts every object in a protected call of its own, which would catch the error, and the collection would
 * make and drop one error for every object of the heap (seconds for a full heap) before the script saw any. */
int avatar_duktape_check(duk_hthread *thr) {
	if (thr->heap->ms_running || !avatar_script_stop_builtin(thr->heap->heap_udata) || thr->heap->creating_error) {
		return 0;
	}
	thr->interrupt_init = 0;
	thr->interrupt_counter = 0;
	DUK_ERROR_RANGE(thr, "execution timeout");
	DUK_WO_NORETURN(return 0;);
}

/* The same every so much work (avatar_duktape_work, in the configuration header), where the engine takes many short
 * steps: the native stack check (DUK_USE_NATIVE_STACK_CHECK, 16 for each number conversion, backtracking step of a
 * regular expression or JSON nesting level) and the loops given a check of their own (see cmake/duktape.cmake). */
void avatar_duktape_work_done(duk_hthread *thr) {
	avatar_duktape_work_left = AVATAR_WORK_PER_CHECK;
	(void) avatar_duktape_check(thr);
}

/* Makes the executor ask the budget before its next instruction (the heap's allocator calls it once the budget is
 * spent, from inside an instruction or a built-in function that cannot be stopped where it is). */
void avatar_duktape_request_check(void *ctx) {
	duk_hthread *thr = ((duk_hthread *) ctx)->heap->curr_thread;
	if (thr != NULL) {
		thr->interrupt_counter = 0;
	}
}

/* Whether the engine is making the error it throws (the heap's allocator lets it use a reserve past the heap's budget,
 * script_engine.cpp). */
int avatar_duktape_creating_error(void *ctx) {
	return ((duk_hthread *) ctx)->heap->creating_error != 0;
}

/* Asked before each garbage collection that retries an allocation that failed (the engine makes up to ten, each over
 * the whole heap, and a heap full of small objects takes long to go through): none once the budget is spent, and the
 * executor is made to ask before its next instruction. */
int avatar_duktape_may_retry(duk_heap *heap) {
	if (!avatar_script_stop_builtin(heap->heap_udata)) {
		return 1;
	}
	if (heap->curr_thread != NULL) {
		heap->curr_thread->interrupt_counter = 0;
	}
	return 0;
}
