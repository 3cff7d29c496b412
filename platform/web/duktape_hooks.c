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

/* The objects where marking stopped at the collector's recursion limit (cmake/duktape.cmake), still flagged as
 * temporary roots, waiting for marking to go on from them. The mark phase of one heap runs on one thread, start to end,
 * without calling out of the engine, so one stack per thread serves every heap. */
static _Thread_local duk_heaphdr **avatar_deferred_marks = NULL;
static _Thread_local size_t avatar_deferred_count = 0;
static _Thread_local size_t avatar_deferred_capacity = 0;

/* The stack is kept between collections up to this many entries (a chain keeps only a few on it at a time). */
#define AVATAR_DEFERRED_KEPT 4096

/* Keeps `h` for marking to go on from; 0 when the stack cannot grow (the heap scan then takes over). */
int avatar_duktape_defer_mark(duk_heaphdr *h) {
	if (avatar_deferred_count == avatar_deferred_capacity) {
		size_t grown = avatar_deferred_capacity > 0 ? avatar_deferred_capacity * 2 : 256;
		duk_heaphdr **more = (duk_heaphdr **) realloc(avatar_deferred_marks, grown * sizeof(duk_heaphdr *));
		if (more == NULL) {
			return 0;
		}
		avatar_deferred_marks = more;
		avatar_deferred_capacity = grown;
	}
	avatar_deferred_marks[avatar_deferred_count++] = h;
	return 1;
}

/* Marks on from every kept object, newest first, until none is left (marking from one may keep more). An object that a
 * heap scan has already gone on from is no longer flagged and is passed over. */
void avatar_duktape_mark_deferred(duk_heap *heap) {
	while (avatar_deferred_count > 0) {
		duk_heaphdr *h = avatar_deferred_marks[--avatar_deferred_count];
		duk__handle_temproot(heap, h);
	}
	if (avatar_deferred_capacity > AVATAR_DEFERRED_KEPT) {
		free(avatar_deferred_marks);
		avatar_deferred_marks = NULL;
		avatar_deferred_capacity = 0;
	}
}

/* Whether the fatal message of an uncaught error is being made on this thread (see cmake/duktape.cmake). */
static _Thread_local int avatar_describing_uncaught = 0;

/* Before the engine describes an uncaught error: an error thrown by that description (an allocation that failed)
 * comes back here, and ends in the fatal handler at once instead of being described in turn. */
void avatar_duktape_uncaught_enter(duk_hthread *thr) {
	if (avatar_describing_uncaught) {
		avatar_describing_uncaught = 0;
		duk_fatal_raw(thr, "uncaught error (out of memory while describing it)");
	}
	avatar_describing_uncaught = 1;
}

void avatar_duktape_uncaught_left(void) { avatar_describing_uncaught = 0; }
