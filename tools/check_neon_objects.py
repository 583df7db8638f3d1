#!/usr/bin/env python3
"""No weak copy of a shared function in the NEON objects holds a NEON instruction.

Usage: tools/check_neon_objects.py --objdump OBJDUMP --nm NM OBJECT|DIR ...

On armhf the NEON forms (src/arch/arm/*_neon.cpp) are compiled with
-mfpu=neon and the rest of the library without. Inline functions and template
instances of the shared headers that such an object uses are emitted into it
as weak (vague-linkage) copies, and the linker keeps one copy of each for the
whole library. If it keeps the NEON object's copy and the compiler put an
Advanced SIMD instruction in it (a vectorised loop), the forms without NEON
call it too and the library dies with SIGILL on a board without NEON.

Each OBJECT is an object built with NEON; a DIR stands for every *_neon.*.o
below it (the object library's directory, e.g.
build/armhf/CMakeFiles/aurvox_agc_obj.dir). OBJDUMP and NM are the target's
binutils (arm-linux-gnueabihf-objdump, arm-linux-gnueabihf-nm).

Every weak function defined in those objects whose own name is not a NEON
form's (a `neon` namespace, or a name ending in `_neon`) is disassembled,
with the local functions it calls in its object (GCC's .part/.constprop/.isra
clones, a header's `static` helpers). A fault is any instruction that the
armhf baseline, VFPv3-D16, lacks: every Advanced SIMD instruction (vld1,
vst1, vadd.i16, vmov.i32, vdup, any q register, ...), any use of d16-d31,
the crypto extension, coprocessor 10/11 transfers objdump does not decode.
The engine has no floating point; the VFP moves, loads and stores on s0-s31
and d0-d15 that GCC uses for integer data (vmov r0, s15; vldr d7; vpush)
run on every armhf board, and the objects built without NEON hold them too.

Exit status: 0 when none holds one (one summary line), 1 when one does or
when no NEON object was given (a guard that checks nothing must not pass), 2
when the arguments or the binutils fail. Python 3 standard library only.
"""
import argparse
import os
import re
import subprocess
import sys

# Instruction lines of `objdump -d -r --no-show-raw-insn`: "  4c:\tvdup.32\tq13, r2".
INSN = re.compile(r"^\s*([0-9a-f]+):\t(\S+)(?:\t(.*))?$")
# Relocation lines under an instruction: "\t\t\t4c: R_ARM_CALL\t_ZN6aurvox...".
RELOC = re.compile(r"^\s*[0-9a-f]+: (R_ARM_\w+)\s+(\S+)")
FUNC_HEADER = re.compile(r"^[0-9a-f]+ <(.+)>:$")
# Calls and tail calls, ARM and Thumb.
CALL_RELOCS = {"R_ARM_CALL", "R_ARM_JUMP24", "R_ARM_PC24", "R_ARM_THM_CALL", "R_ARM_THM_JUMP24"}

# What a CPU without NEON lacks. The armhf baseline is VFPv3-D16, so every
# armhf board runs the VFP instructions on s0-s31 and d0-d15, and GCC uses
# them for integer data in the objects built without NEON too (vldr, vstr,
# vmov between core and VFP registers). A board without NEON faults on every
# Advanced SIMD instruction (the v... mnemonics outside VFP, the element and
# structure loads and stores, any q register, the integer and vector data
# types) and on d16-d31; the crypto extension and coprocessor 10/11
# transfers that objdump leaves undecoded are taken as faults too.
VFP_BASES = sorted(["ldr", "str", "ldmia", "ldmdb", "stmia", "stmdb", "push", "pop", "mov", "mrs", "msr",
                    "add", "sub", "mul", "nmul", "mla", "mls", "nmla", "nmls", "div", "sqrt", "abs", "neg",
                    "cmp", "cmpe", "cvt", "cvtr"], key=len, reverse=True)
CONDITIONS = {"", "eq", "ne", "cs", "hs", "cc", "lo", "mi", "pl", "vs", "vc", "hi", "ls", "ge", "lt", "gt", "le", "al"}
VFP_TYPES = {"f32", "f64", "32", "s32", "u32", "s16", "u16"}
CONVERSION_TYPES = {"s32", "u32", "s16", "u16"}
Q_REGISTER = re.compile(r"\bq([0-9]|1[0-5])\b")
HIGH_D_REGISTER = re.compile(r"\bd(1[6-9]|2[0-9]|3[01])\b")
D_REGISTER = re.compile(r"\bd([0-9]|1[0-9]|2[0-9]|3[01])\b(?!\[)")
CORE_REGISTER = re.compile(r"\b(r([0-9]|1[0-5])|sl|fp|ip|sp|lr|pc)\b")
OTHER_SIMD = re.compile(r"^(aes[demc]|sha(1|256)[a-z0-9]*)\b")
COPROC_MNEMONIC = re.compile(r"^(ldc|stc|mcr|mrc|mcrr|mrrc|cdp)2?l?[a-z]*$")
COPROC_SIMD_OPERAND = re.compile(r"^(p10|p11)\b")


def vfp_base(mnemonic):
    """The VFP operation of a mnemonic ('vmovge.f32' -> 'mov'), or None."""
    name = mnemonic[1:].split(".", 1)[0]
    for base in VFP_BASES:
        if name.startswith(base) and name[len(base):] in CONDITIONS:
            return base
    return None


def needs_neon(mnemonic, operands):
    """Whether an instruction, as objdump prints it, needs more than VFPv3-D16."""
    # An encoding objdump cannot decode for this object's architecture is no
    # baseline instruction either.
    if OTHER_SIMD.match(mnemonic) or mnemonic in ("<UNDEFINED>", ".inst") or "<UNDEFINED>" in operands:
        return True
    operands = operands.split(";", 1)[0]
    if COPROC_MNEMONIC.match(mnemonic):
        return bool(COPROC_SIMD_OPERAND.match(operands))
    if not mnemonic.startswith("v"):
        return False
    if Q_REGISTER.search(operands) or HIGH_D_REGISTER.search(operands):
        return True
    base = vfp_base(mnemonic)
    if base is None:
        return True
    types = set(mnemonic.split(".")[1:])
    if not types <= VFP_TYPES:
        return True
    if types & CONVERSION_TYPES and base not in ("cvt", "cvtr"):
        return True
    if "32" in types and base != "mov":
        return True
    # Single precision on d registers is the vector form.
    if "f32" in types and "f64" not in types and D_REGISTER.search(operands):
        return True
    # A move between d registers without a type is vorr, Advanced SIMD (VFP's is vmov.f64).
    if base == "mov" and not types and D_REGISTER.search(operands) and not CORE_REGISTER.search(operands):
        return True
    return False


FIX = ("make the helper internal to the NEON file (static, or an anonymous namespace there), "
       "or keep the compiler from vectorising it in every object "
       "(__attribute__((optimize(\"no-tree-vectorize\"))) with GCC, "
       "#pragma clang loop vectorize(disable) with Clang), "
       "or give the NEON form its own copy in a neon namespace")


class ToolError(Exception):
    pass


def run(tool, args):
    try:
        out = subprocess.run([tool] + args, check=False, capture_output=True, text=True, errors="replace")
    except OSError as e:
        raise ToolError(f"cannot run {tool}: {e.strerror} (give the target's binutils with --objdump/--nm)")
    if out.returncode != 0:
        raise ToolError(f"{tool} {' '.join(args)} failed: {out.stderr.strip()}")
    return out.stdout


def own_name(demangled):
    """The qualified name of a function without its template arguments,
    parameters, qualifiers and GCC's clone suffixes:
    'aurvox::neon::lanes_sum(int32x4_t)' -> ['aurvox', 'neon', 'lanes_sum']."""
    demangled = re.sub(r"( \[clone [^\]]*\])+$", "", demangled)
    demangled = re.sub(r"( (const|volatile|&|&&))+$", "", demangled)
    text, depth = [], 0
    for ch in demangled:
        if ch in "<(":
            depth += 1
        elif ch in ">)":
            depth -= 1
        elif depth == 0:
            text.append(ch)
    name = "".join(text)
    # A return type ("void f<...>()" demangles with it) ends at the last space.
    name = name.strip().rsplit(" ", 1)[-1]
    return [part for part in name.split("::") if part]


def is_neon_form(demangled):
    parts = own_name(demangled)
    return "neon" in parts[:-1] or (parts and parts[-1].endswith("_neon"))


def symbols(nm, obj):
    """{mangled name: (class letter, demangled name)} of the object's defined functions."""
    plain = run(nm, ["-p", "-f", "sysv", "--defined-only", obj]).splitlines()
    nice = run(nm, ["-p", "-C", "-f", "sysv", "--defined-only", obj]).splitlines()
    if len(plain) != len(nice):
        raise ToolError(f"{nm} listed {obj} differently with and without -C")
    table = {}
    for raw, dem in zip(plain, nice):
        fields = raw.rsplit("|", 6)
        if len(fields) != 7:
            continue
        name, _value, klass, kind, _size, _line, _section = (f.strip() for f in fields)
        if kind != "FUNC":
            continue
        table[name] = (klass, dem.rsplit("|", 6)[0].strip())
    return table


def disassembly(objdump, obj):
    """{mangled function name: [(offset, mnemonic, operands, [(reloc, target)])]}."""
    funcs, current = {}, None
    for line in run(objdump, ["-d", "-r", "--no-show-raw-insn", obj]).splitlines():
        m = FUNC_HEADER.match(line)
        if m:
            current = funcs.setdefault(m.group(1), [])
            continue
        if current is None:
            continue
        m = RELOC.match(line)
        if m and current:
            current[-1][3].append((m.group(1), m.group(2)))
            continue
        m = INSN.match(line)
        if m:
            operands = (m.group(3) or "").split("\t@", 1)[0].strip()  # without objdump's comment
            current.append((int(m.group(1), 16), m.group(2), operands, []))
    return funcs


def first_fault(start, funcs, table):
    """The first SIMD instruction of `start` or of a local function it calls
    (transitively): (function, offset, instruction) or None."""
    seen, todo = set(), [start]
    while todo:
        name = todo.pop(0)
        if name in seen:
            continue
        seen.add(name)
        for offset, mnemonic, operands, relocs in funcs.get(name, []):
            if needs_neon(mnemonic, operands):
                return name, offset, f"{mnemonic} {operands}".strip()
            for kind, target in relocs:
                target = target.split("+", 1)[0]
                if kind in CALL_RELOCS and table.get(target, ("",))[0] == "t":
                    todo.append(target)
    return None


def neon_objects(paths):
    objects = []
    for path in paths:
        if os.path.isdir(path):
            for root, dirs, files in os.walk(path):
                dirs.sort()
                objects += [os.path.join(root, f) for f in sorted(files)
                            if re.search(r"_neon\.[^/]*\.o$", f) or re.search(r"_neon\.o$", f)]
        elif os.path.isfile(path):
            objects.append(path)
        else:
            raise ToolError(f"{path}: no such object or directory")
    return objects


def main(argv):
    parser = argparse.ArgumentParser(
        prog="check_neon_objects.py", description=__doc__.split("\n\n", 1)[0],
        epilog=__doc__.split("\n\n", 2)[2], formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--objdump", required=True, help="the target's objdump")
    parser.add_argument("--nm", required=True, help="the target's nm")
    parser.add_argument("objects", nargs="*", metavar="OBJECT|DIR", help="objects built with NEON, or directories of them")
    args = parser.parse_args(argv[1:])

    try:
        objects = neon_objects(args.objects)
        if not objects:
            where = " ".join(args.objects) or "(no argument)"
            print(f"check_neon_objects: no NEON object in {where}: nothing would be checked; "
                  "give the objects built with -mfpu=neon (*_neon.cpp.o) or their directory", file=sys.stderr)
            return 1
        checked, faults = 0, []
        for obj in objects:
            table = symbols(args.nm, obj)
            weak = [name for name, (klass, dem) in table.items() if klass == "W" and not is_neon_form(dem)]
            if not weak:
                continue
            funcs = disassembly(args.objdump, obj)
            for name in weak:
                checked += 1
                fault = first_fault(name, funcs, table)
                if fault:
                    faults.append((obj, name, fault, table))
    except ToolError as e:
        print(f"check_neon_objects: {e}", file=sys.stderr)
        return 2

    for obj, name, (where, offset, insn), table in faults:
        place = f"at +{offset:#x}" if where == name else f"in {table[where][1]}, a local function it calls, at +{offset:#x}"
        print(f"{obj}: weak function {table[name][1]} holds the NEON instruction '{insn}' ({place}); "
              f"the linker may keep this copy for the callers without NEON, which then fault (SIGILL) "
              f"on a CPU without NEON", file=sys.stderr)
    if faults:
        print(f"check_neon_objects: {len(faults)} of {checked} weak functions in {len(objects)} NEON objects "
              f"hold a NEON instruction; fix: {FIX}", file=sys.stderr)
        return 1
    print(f"{checked} weak functions in {len(objects)} NEON objects, none with a NEON instruction")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
