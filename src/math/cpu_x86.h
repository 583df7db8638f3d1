// Run-time choice, on x86-64, between the SSE2 forms of the hot loops (every
// x86-64 CPU has SSE2) and their AVX2 forms. The choice is made once, by the
// dynamic loader, through a GNU indirect function: the loader calls the
// resolver while it relocates the library (or, linked statically, the start-up
// code does) and writes the chosen address into the read-only-after-
// relocation GOT. The engine holds no writable flag of its own, and a call
// costs what any call through the GOT costs, so the dispatch sits at the
// level of whole loops, never inside one.
//
// The AVX2 forms are compiled with a target attribute, so the library keeps
// running on a CPU without AVX2; nothing here is taken under
// -mgeneral-regs-only (the build gate against floating point) or with
// AURVOX_PORTABLE / AURVOX_NO_AVX2.
//
// The resolver runs before any sanitizer or coverage runtime of the program
// is ready, so it is kept free of their instrumentation, and it reads the CPU
// with CPUID alone (no library call, no global of the C++ runtime).
#pragma once

#if defined(__x86_64__) && defined(__SSE2__) && defined(__ELF__) && defined(__GNUC__) && \
    !defined(AURVOX_PORTABLE) && !defined(AURVOX_NO_AVX2)
#define AURVOX_X86_DISPATCH 1
#else
#define AURVOX_X86_DISPATCH 0
#endif

#if AURVOX_X86_DISPATCH
#include <cpuid.h>

// Functions compiled for AVX2 (and the BMI/LZCNT instructions every AVX2 CPU
// has is not assumed: only AVX2 itself).
#define AURVOX_TARGET_AVX2 __attribute__((target("avx2")))

#if defined(__clang__)
#define AURVOX_RESOLVER_ATTRS \
    __attribute__((no_sanitize("address", "thread", "undefined", "memory", "coverage"), used))
#else
#define AURVOX_RESOLVER_ATTRS __attribute__((no_sanitize("address", "thread", "undefined"), used))
#endif

namespace aurvox::x86 {

// AVX2 is usable: the CPU has it (CPUID leaf 7, EBX bit 5) and the operating
// system saves the YMM registers across context switches (OSXSAVE set and
// XCR0 bits 1 and 2, the SSE and AVX state).
// AURVOX_X86_BASELINE_ONLY makes it say no everywhere: a build whose figures
// are those of a CPU without AVX2 (the benchmarks' baseline row).
__attribute__((always_inline)) inline bool cpu_has_avx2() {
#if defined(AURVOX_X86_BASELINE_ONLY)
    return false;
#endif
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid(1, a, b, c, d);
    if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
    unsigned xcr0_lo = 0, xcr0_hi = 0;
    asm volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    if ((xcr0_lo & 6u) != 6u) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & bit_AVX2) != 0;
}

}  // namespace aurvox::x86

// Defines NAME, a function of the type of BASELINE, as an indirect function:
// the loader binds it to AVX2_FORM where AVX2 is usable, to BASELINE
// elsewhere. Both forms have the same type and are defined in the same file,
// before this line; NAME is declared there too (with the linkage it is to
// have), and this line is its definition.
//   void amplitude_rows(const int32_t *, int16_t *, int32_t);
//   AURVOX_X86_IFUNC(amplitude_rows, amplitude_rows_sse2, amplitude_rows_avx2);
#define AURVOX_X86_IFUNC(NAME, BASELINE, AVX2_FORM)                                     \
    extern "C" {                                                                          \
    AURVOX_RESOLVER_ATTRS __attribute__((visibility("hidden"))) auto aurvox_resolve_##NAME() -> decltype(&BASELINE) {    \
        return ::aurvox::x86::cpu_has_avx2() ? &AVX2_FORM : &BASELINE;                    \
    }                                                                                     \
    }                                                                                     \
    static_assert(__is_same(decltype(&BASELINE), decltype(&AVX2_FORM)));                  \
    decltype(BASELINE) NAME __attribute__((ifunc("aurvox_resolve_" #NAME)))

// The usual case, at file scope: x86::STEP (declared in the stage's
// <stage>_avx2.h) is the indirect function between sse2::STEP and
// avx2::STEP, the step's two forms under the step's own name.
//   AURVOX_X86_FORMS(gain_ramp);
#define AURVOX_X86_FORMS(STEP)                                                          \
    namespace aurvox::x86 {                                                               \
    AURVOX_X86_IFUNC(STEP, ::aurvox::sse2::STEP, ::aurvox::avx2::STEP);                   \
    }                                                                                     \
    static_assert(true)

#endif
