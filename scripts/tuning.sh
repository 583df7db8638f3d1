#!/usr/bin/env bash
# Regenerates the measured parts of docs/tuning.md from aurvox-evaluate:
# every block between "<!-- generated: RUN/FILE -->" and "<!-- end generated -->"
# is replaced by that file of the run, every "<!-- v RUN RATE COLUMN -->x<!-- /v -->"
# by the column of the run's summary.csv, and the sweep plots go to docs/tuning/.
#   scripts/tuning.sh           rewrite docs/tuning.md and docs/tuning/*.svg
#   scripts/tuning.sh --check   only say whether they match a fresh run (status 1 if not)
# About a minute and a half; the evaluation is deterministic, so a second run changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
if [[ "${1:-}" == "--check" ]]; then check=1; fi

eval_bin=build/host/tools/aurvox-evaluate
if [[ ! -x "$eval_bin" ]]; then
  cmake --preset host >/dev/null
fi
cmake --build build/host -j4 --target aurvox-evaluate >/dev/null

work=build/tuning
rm -rf "$work"
mkdir -p "$work"

run() {  # NAME ARGS...: one parameter set
  local name=$1
  shift
  "$eval_bin" "$@" --title "$name: $*" --out "$work/$name" 2>/dev/null
}
sweep() {  # DIR NAME=VALUES ARGS...: one parameter varied
  local dir=$1 what=$2
  shift 2
  "$eval_bin" --sweep "$what" "$@" --out "$work/$dir" 2>/dev/null
}

run default --preset default
run profile1 --preset profile1
run profile2 --preset profile2
run steady --preset steady
run ceil-20 --level-ceil -20
run ceil-25 --level-ceil -25
run gentle --gain-speed 3 --max-gain 12 --freq-gain-max 3 --level-ceil -6 --hpf 120
run quiet --preset steady --vad-level -55
run fan --preset steady --noise-weight 1

sweep sweeps level-ceil=-30,-25,-20,-15,-10,-8,-6,-4,-2,-1
sweep sweeps vad-level=-65,-60,-55,-50,-45,-40,-35,-30,-25,-20
sweep sweeps max-gain=0,5,10,15,20,25,30
sweep sweeps min-gain=-40,-25,-10,-5,0
sweep sweeps gain-speed=0,1,2,4,6,8,10
sweep sweeps freq-gain-max=0,3,6
sweep sweeps background-atten=0,2,4,6,8,10
sweep sweeps hpf=off,80,120,150,300,500
sweep sweeps auto-gate=off,on
sweep sweeps freq-gain-up=0,0.125,0.25,0.5,1
sweep sweeps freq-gain-down=0,0.25,0.5,1,2,3
sweep sweeps fixed-gain=-3,-1,0,0.5,1,3
sweep sweeps band-weighting=off,on
sweep sweeps control-threshold=0,16000,32000,32715,32716,32767
sweep sweeps level-smoothing=0,0.5,0.9,0.99
sweep sweeps noise-weight=0,0.5,0.8,0.9,1,1.1,1.2,1.5,2
sweep sweeps quiet-frames-max=10,50,100,1000,32767
sweep sweeps-gate level-smoothing=0,0.5,0.9,0.99 --auto-gate on
sweep sweeps-atten6 background-floor=-50,-40,-30,-20,-15 --background-atten 6
sweep sweeps-steady level-ceil=-12,-10,-9,-8,-7,-6,-5,-4 --preset steady
sweep sweeps-steady hpf=off,80,120,150,300,500 --preset steady

# Noisy rooms: the engine's defaults and presets beside WebRTC's and
# SpeexDSP's AGCs, then the parameters that can act there, at 16 kHz.
"$eval_bin" --rooms --title default --rooms-preset steady --rooms-preset noisy --out "$work/rooms" 2>/dev/null
rooms_sweep() {  # NAME=VALUES ARGS...
  "$eval_bin" --rooms --rate 16000 --sweep "$@" --out "$work/rooms-sweeps" 2>/dev/null
}
rooms_sweep vad-level=-50,-40,-35,-30,-25,-20
rooms_sweep gain-speed=1,3,5,10
rooms_sweep band-weighting=off,on
rooms_sweep noise-weight=0.5,0.9,1,1.1
rooms_sweep background-atten=0,3,6,10
rooms_sweep auto-gate=off,on
rooms_sweep level-smoothing=0,0.5,0.9,0.99 --auto-gate on
rooms_sweep freq-gain-up=0,0.25,0.5,1
rooms_sweep freq-gain-down=0.25,0.5,1,3
rooms_sweep freq-gain-max=0,3,6
rooms_sweep rise-hold=0,6,10,15,20,25,30
rooms_sweep_steady() {  # NAME=VALUES: the same from steady
  "$eval_bin" --rooms --rate 16000 --sweep "$@" --preset steady --out "$work/rooms-sweeps-steady" 2>/dev/null
}
rooms_sweep_steady vad-level=-50,-40,-30,-28,-25
rooms_sweep_steady rise-hold=0,10,20,25,30
"$eval_bin" --rooms --rate 8000 --sweep rise-hold=0,10,20,25,30 --preset steady \
  --out "$work/rooms-sweeps-steady-8k" 2>/dev/null
rooms_sweep_noisy() {  # NAME=VALUES: what is left, from noisy
  "$eval_bin" --rooms --rate 16000 --sweep "$@" --preset noisy --out "$work/rooms-sweeps-noisy" 2>/dev/null
}
rooms_sweep_noisy band-weighting=off,on
rooms_sweep_noisy freq-gain-max=0,3

python3 - "$work" "$check" <<'EOF'
import csv, os, re, shutil, sys
work, check = sys.argv[1], sys.argv[2] == "1"
doc_path = "docs/tuning.md"
doc = open(doc_path).read()

def block(m):
    path = os.path.join(work, m.group(1))
    if not os.path.exists(path):
        sys.exit(f"tuning.sh: {doc_path} asks for {m.group(1)}, which the runs do not make")
    return m.group(0)[: m.end(1) - m.start(0)] + " -->\n" + open(path).read().rstrip("\n") + "\n<!-- end generated -->"

def value(m):
    run, rate, column = m.group(1), m.group(2), m.group(3)
    with open(os.path.join(work, run, "summary.csv")) as f:
        for row in csv.DictReader(f):
            if row["rate"] == rate:
                v = row[column]
                text = v if column == "clipped" else f"{float(v):.1f}"
                return f"<!-- v {run} {rate} {column} -->{text}<!-- /v -->"
    sys.exit(f"tuning.sh: no rate {rate} in {run}/summary.csv")

new = re.sub(r"<!-- generated: (\S+) -->.*?<!-- end generated -->", block, doc, flags=re.S)
new = re.sub(r"<!-- v (\S+) (\d+) (\w+) -->.*?<!-- /v -->", value, new)

def room_value(m):  # <!-- r RATE COLUMN_INDEX FIELD -->: the noisy-room run's rooms.csv
    rate, index, field = m.group(1), int(m.group(2)), m.group(3)
    with open(os.path.join(work, "rooms", "rooms.csv")) as f:
        rows = [row for row in csv.DictReader(f) if row["rate"] == rate]
    if index >= len(rows) or field not in rows[index]:
        sys.exit(f"tuning.sh: no column {index} / {field} at {rate} Hz in rooms/rooms.csv")
    v = rows[index][field]
    text = v if field == "clipped" else f"{float(v):.1f}"
    return f"<!-- r {rate} {index} {field} -->{text}<!-- /r -->"

new = re.sub(r"<!-- r (\d+) (\d+) (\w+) -->.*?<!-- /r -->", room_value, new)

svgs = {}
for d in sorted(os.listdir(work)):
    if d.startswith("sweeps"):
        for f in sorted(os.listdir(os.path.join(work, d))):
            if f.endswith(".svg"):
                suffix = d[len("sweeps"):]
                svgs[f[:-4] + suffix + ".svg"] = open(os.path.join(work, d, f)).read()

if check:
    stale = [doc_path] if new != doc else []
    for name, text in svgs.items():
        path = os.path.join("docs/tuning", name)
        if not os.path.exists(path) or open(path).read() != text:
            stale.append(path)
    if stale:
        sys.exit("tuning.sh: out of date (run scripts/tuning.sh): " + ", ".join(stale))
    print("tuning.sh: docs/tuning.md and its plots match a fresh run")
else:
    os.makedirs("docs/tuning", exist_ok=True)
    for name, text in svgs.items():
        with open(os.path.join("docs/tuning", name), "w") as f:
            f.write(text)
    with open(doc_path + ".tmp", "w") as f:
        f.write(new)
    os.replace(doc_path + ".tmp", doc_path)
    print(f"tuning.sh: wrote {doc_path} and {len(svgs)} plots in docs/tuning/")
EOF
