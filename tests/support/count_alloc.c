/* glibc lets a program define malloc, free, calloc, realloc and the aligned
 * forms; these pass every call on to glibc's own allocator and count the
 * calls of a thread that armed the counter. */
#include "count_alloc.h"

#include <stddef.h>

extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void *__libc_memalign(size_t, size_t);
extern void __libc_free(void *);

static _Thread_local int armed;
static _Thread_local long count;

void aurvox_count_alloc_arm(void) {
    count = 0;
    armed = 1;
}

long aurvox_count_alloc_disarm(void) {
    armed = 0;
    return count;
}

static void counted(void) {
    if (armed) ++count;
}

void *malloc(size_t n) {
    counted();
    return __libc_malloc(n);
}

void *calloc(size_t n, size_t size) {
    counted();
    return __libc_calloc(n, size);
}

void *realloc(void *p, size_t n) {
    counted();
    return __libc_realloc(p, n);
}

void *memalign(size_t align, size_t n) {
    counted();
    return __libc_memalign(align, n);
}

void *aligned_alloc(size_t align, size_t n) { return memalign(align, n); }

int posix_memalign(void **out, size_t align, size_t n) {
    void *p = memalign(align, n);
    if (!p) return 12; /* ENOMEM */
    *out = p;
    return 0;
}

void free(void *p) { __libc_free(p); }
