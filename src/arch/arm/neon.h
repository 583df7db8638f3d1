// NEON (Advanced SIMD) forms on ARMv7-A and AArch64: whether this build has
// them, and how one is chosen.
//
// AArch64 always has Advanced SIMD. ARMv7-A boards may lack it (Debian's
// armhf baseline is VFPv3-D16 without NEON), so there the NEON forms are
// compiled, file by file, with -mfpu=neon (src/arch/arm/*_neon.cpp, see
// cmake/Engine.cmake) while the rest of the library keeps the baseline's
// flags, and the dynamic loader picks a form once, through a GNU indirect
// function: on 32-bit ARM glibc passes the kernel's hardware capabilities
// (AT_HWCAP) to the resolver as its argument. The chosen address lands in
// the GOT, read-only after relocation: the engine holds no writable flag of
// its own, and the choice sits at the level of whole loops.
//
// On AArch64 the same indirect functions simply always pick the NEON form,
// so both architectures have one mechanism and the baseline form stays
// compiled and tested. AURVOX_PORTABLE and AURVOX_NO_NEON (the
// build gate with general-purpose registers only) leave the NEON forms out.
#pragma once

// AURVOX_ARM_NEON (whether this build has them) is set by the map.
#include "arch/arm/map.h"

#if AURVOX_ARM_NEON

#if defined(__clang__)
#define AURVOX_NEON_RESOLVER_ATTRS \
    __attribute__((no_sanitize("address", "thread", "undefined", "memory", "coverage"), used))
#else
#define AURVOX_NEON_RESOLVER_ATTRS __attribute__((no_sanitize("address", "thread", "undefined"), used))
#endif

namespace aurvox::neon {

// The kernel's HWCAP_NEON bit on 32-bit ARM (asm/hwcap.h).
inline constexpr unsigned long kHwcapNeon = 1ul << 12;

__attribute__((always_inline)) inline bool cpu_has_neon([[maybe_unused]] unsigned long hwcap) {
#if defined(__aarch64__)
    return true;
#else
    return (hwcap & kHwcapNeon) != 0;
#endif
}

}  // namespace aurvox::neon

// Defines NAME, a function of the type of BASELINE, as an indirect function
// bound to NEON_FORM where the CPU has NEON and to BASELINE elsewhere; both
// forms have the same type and are declared before this line, NAME too (with
// the linkage it is to have); this line is its definition.
#define AURVOX_NEON_IFUNC(NAME, BASELINE, NEON_FORM)                                                              \
    extern "C" {                                                                                                  \
    AURVOX_NEON_RESOLVER_ATTRS __attribute__((visibility("hidden"))) auto aurvox_resolve_##NAME(unsigned long hwcap) \
        -> decltype(&BASELINE) {                                                                                  \
        return ::aurvox::neon::cpu_has_neon(hwcap) ? &NEON_FORM : &BASELINE;                                      \
    }                                                                                                             \
    }                                                                                                             \
    static_assert(__is_same(decltype(&BASELINE), decltype(&NEON_FORM)));                                           \
    decltype(BASELINE) NAME __attribute__((ifunc("aurvox_resolve_" #NAME)))

// In a *_neon.cpp file: the build gave it NEON.
#if defined(AURVOX_NEON_FILE) && !defined(__ARM_NEON)
#error "a NEON form's file is compiled without NEON (see cmake/Engine.cmake)"
#endif

#endif
