#!/usr/bin/env python3
"""The decisions of tools/check_neon_objects.py on objdump's ARM output: which
instructions a CPU without NEON (VFPv3-D16) lacks, and which weak functions
are the NEON forms' own. Run by CTest (test_neon_weak_copies_cases)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import check_neon_objects as check  # noqa: E402

# (mnemonic, operands as objdump prints them, needs NEON)
INSTRUCTIONS = [
    # VFPv3-D16, on every armhf board: GCC's integer moves through VFP registers.
    ("vldr", "s15, [pc, #752]", False),
    ("vstr", "d7, [sp, #280]", False),
    ("vmovge", "r1, s15", False),
    ("vmov", "s15, r3", False),
    ("vmov", "d7, r4, r5", False),
    ("vmov", "r4, r5, d7", False),
    ("vmov.32", "r7, d6[1]", False),
    ("vpush", "{d8-d15}", False),
    ("vldmia", "r2, {d6-d9}", False),
    ("vmov.f64", "d7, #1.0", False),
    ("vadd.f64", "d0, d1, d2", False),
    ("vadd.f32", "s0, s1, s2", False),
    ("vcvt.f64.s32", "d0, s0", False),
    ("vmrs", "APSR_nzcv, fpscr", False),
    ("mcr", "p15, 0, r0, c7, c10, 5", False),
    ("udf", "#0", False),
    ("add", "r0, r0, r1", False),
    # Advanced SIMD, or registers a D16 unit lacks.
    ("vld1.16", "{d0}, [r0]", True),
    ("vst1.64", "{d8-d9}, [r1]", True),
    ("vmov.i32", "d0, #0", True),
    ("vmov", "d0, d1", True),
    ("vmov", "q8, q9", True),
    ("vorr", "d0, d1, d1", True),
    ("vadd.i16", "d0, d1, d2", True),
    ("vadd.i64", "d0, d0, d1", True),
    ("vadd.f32", "d0, d1, d2", True),
    ("vcvt.f32.s32", "d0, d0", True),
    ("vmov.s16", "r0, d0[1]", True),
    ("vmov.32", "r0, d16[1]", True),
    ("vldr", "d16, [r0]", True),
    ("vpush", "{d8-d17}", True),
    ("vdup.32", "q13, r2", True),
    ("vpadal.s16", "q8, q9", True),
    ("aese.8", "q0, q1", True),
    ("mcr", "p11, 0, r0, c0, c0, 0", True),
    ("<UNDEFINED>", "instruction: 0xf4200a0f", True),
]

# (demangled name, a NEON form's own)
NAMES = [
    ("aurvox::neon::lanes_sum(__simd128_int32_t)", True),
    ("__simd128_int32_t aurvox::neon::mul_shrn<10>(__simd128_int32_t, __simd128_int32_t)", True),
    ("void aurvox::neon::(anonymous namespace)::blocks<false, 128>(int*, int, int const*)", True),
    ("aurvox::arch::sum16_blocks_neon(short const*, int, int*)", True),
    ("aurvox::portable::hpf_samples(short const*, short*, unsigned int) [clone .part.0]", False),
    ("aurvox::band_alpha(short, short, int)", False),
    ("int aurvox::portable::f<aurvox::neon::X>(int)", False),
    ("aurvox::f()::{lambda(int)#1}::operator()(int) const", False),
    ("aurvox::neon_tables::row(int)", False),
    ("aurvox::portable::neon_like_sum(short const*, int)", False),
]


class Decisions(unittest.TestCase):
    def test_instructions(self):
        for mnemonic, operands, expected in INSTRUCTIONS:
            with self.subTest(instruction=f"{mnemonic} {operands}"):
                self.assertEqual(check.needs_neon(mnemonic, operands), expected)

    def test_names(self):
        for name, expected in NAMES:
            with self.subTest(name=name):
                self.assertEqual(check.is_neon_form(name), expected)


if __name__ == "__main__":
    unittest.main()
