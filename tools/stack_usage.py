#!/usr/bin/env python3
"""Worst-case stack of a call from GCC's call-graph files (-fcallgraph-info=su).

Usage: tools/stack_usage.py ROOT FILE.ci [FILE.ci ...]

Reads the .ci files of the objects, takes each function's static frame size
and the call edges, and prints the deepest path from ROOT with its total in
bytes. Calls to functions without a frame size (library built-ins such as
memcpy) count as 0 and are listed; a call through one of the engine's
indirect functions counts as a call of each of its forms. Recursion is reported as an error, since
the worst case would be unbounded. Python 3 standard library only.
"""
import glob
import os
import re
import sys

NODE = re.compile(r'node: \{ title: "([^"]+)" label: "([^"]*)"')
EDGE = re.compile(r'edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)"')
SIZE = re.compile(r'(\d+) bytes \((static|dynamic[^)]*)\)')
IFUNC = re.compile(r'AURVOX_NEON_IFUNC\((\w+), (\w+), ([\w:]+)\)')


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root, files = argv[1], argv[2:]
    frame, calls = {}, {}
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = NODE.search(line)
                if m:
                    s = SIZE.search(m.group(2))
                    if s:
                        if not s.group(2).startswith("static"):
                            print(f"warning: {m.group(1)} has a {s.group(2)} frame", file=sys.stderr)
                        frame[m.group(1)] = max(frame.get(m.group(1), 0), int(s.group(1)))
                    continue
                m = EDGE.search(line)
                if m:
                    calls.setdefault(m.group(1), set()).add(m.group(2))
    # With -fno-semantic-interposition, calls inside the shared library go to
    # "FILE:NAME.localalias", the local alias of the exported NAME.
    def canon(fn):
        if fn.endswith(".localalias"):
            name = fn[: -len(".localalias")].rsplit(":", 1)[-1]
            if name in frame:
                return name
        return fn

    calls = {canon(src): {canon(dst) for dst in dsts} for src, dsts in calls.items()}
    # Calls through an indirect function (GNU ifunc) have no frame of their
    # own: the loader binds the name to one of its forms. The engine names
    # them STEM_chosen or STEM_any and their forms STEM..._neon, _base or
    # _portable (or arm::STEP, below); such a call counts as a call of each
    # form.
    def identifiers(mangled):
        for m in re.finditer(r'\d+', mangled):
            yield mangled[m.end():m.end() + int(m.group())]
    def ifunc_stem(fn):
        for ident in identifiers(fn):
            for suffix in ("_chosen", "_any"):
                if ident.endswith(suffix):
                    return ident[: -len(suffix)]
        return None
    # The steps the ARM map binds (aurvox::arm::STEP, AURVOX_FORM_ARM_CHOSEN)
    # are defined in src/arch/arm/*.cpp (chosen.cpp, fft_choice.cpp) as
    # AURVOX_NEON_IFUNC(STEP, FORM, NEON_FORM), both forms in aurvox::.
    chosen = {}
    for src in sorted(glob.glob(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "arch", "arm",
                                             "*.cpp"))):
        with open(src, encoding="utf-8") as f:
            for m in IFUNC.finditer(f.read()):
                chosen[m.group(1)] = [["aurvox", "arm", m.group(2)], ["aurvox"] + m.group(3).split("::")]
    def arm_forms(fn):
        ids = list(identifiers(fn))[:3]
        if ids[:2] != ["aurvox", "arm"] or len(ids) < 3 or ids[2] not in chosen:
            return set()
        return {f for f in frame if list(identifiers(f))[:3] in chosen[ids[2]]}
    bound = set()
    for dsts in list(calls.values()):
        for dst in list(dsts):
            if dst in frame:
                continue
            stem = ifunc_stem(dst)
            forms = arm_forms(dst)
            if stem:
                forms |= {f for f in frame if any(i.startswith(stem) and i.endswith(("_neon", "_base", "_portable"))
                                                  for i in identifiers(f))}
            if forms:
                calls.setdefault(dst, set()).update(forms)
                bound.add(dst)
    if root not in frame:
        print(f"stack_usage: no frame size for {root}", file=sys.stderr)
        return 1
    memo, unknown = {}, set()

    def deepest(fn, stack):
        if fn in stack:
            raise SystemExit(f"stack_usage: recursion through {fn}")
        if fn in memo:
            return memo[fn]
        if fn not in frame and fn not in bound:
            unknown.add(fn)
        best = (0, [])
        for callee in sorted(calls.get(fn, ())):
            depth, path = deepest(callee, stack | {fn})
            if depth > best[0]:
                best = (depth, path)
        memo[fn] = (frame.get(fn, 0) + best[0], [fn] + best[1])
        return memo[fn]

    total, path = deepest(root, frozenset())
    print(f"worst-case stack of {root}: {total} bytes")
    for fn in path:
        print(f"  {frame.get(fn, 0):6d}  {fn}")
    if unknown:
        print("  (no frame size, counted as 0: " + ", ".join(sorted(unknown)) + ")")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
