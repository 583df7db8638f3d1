/* A counting allocator for test programs: linked into a program, it
 * replaces malloc and its relatives (and so operator new, which calls
 * malloc) and counts the allocations a thread makes while it is armed.
 * A test arms it around an audio path and expects 0. Not for builds with
 * a sanitizer, which brings its own allocator. */
#ifndef AURVOX_TEST_COUNT_ALLOC_H
#define AURVOX_TEST_COUNT_ALLOC_H

#ifdef __cplusplus
extern "C" {
#endif

/* Starts counting this thread's allocations from 0. */
void aurvox_count_alloc_arm(void);
/* Stops counting; returns the allocations this thread made since armed. */
long aurvox_count_alloc_disarm(void);

#ifdef __cplusplus
}
#endif

#endif
