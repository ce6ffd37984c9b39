#!/usr/bin/env bash
# Typing into the prompt editor, at prompts of 200, 5,000 and 50,000 characters:
#   - in Debian's chromium, the main thread's time for one key in the content box against one in
#     the Name field of the same page (typing_chromium.mjs);
#   - in the real window under Xvfb (tests/platform/shell/probe/editor_probe.cpp): 100 letters
#     typed through XTest at 24 a second and Save clicked at once, RUNS times (default 3): how
#     many reached the stored prompt, and each key's time from its sending to the frame that
#     shows it; then, typed slowly in the middle of the text, the screen area one key repaints.
# Results go to bench/results/editor/.
#   bench/editor/typing.sh <bench build folder>
set -euo pipefail
build=$(cd "${1:?usage: typing.sh <bench build folder>}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ "${QUILLARK_BENCH_INNER:-}" != 1 ]; then
    results=$root/bench/results/editor
    mkdir -p "$results"
    echo "-- chromium: main thread time a key, content box against Name field"
    node "$root/bench/editor/typing_chromium.mjs" "$results/chromium.json"
    QUILLARK_BENCH_INNER=1 exec "$root/tests/platform/shell/with-xvfb.sh" "$0" "$build"
fi

probe=$build/tests/platform/shell/editor_probe
[ -x "$probe" ] || { echo "typing.sh: missing $probe" >&2; exit 1; }
results=$root/bench/results/editor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One window, fresh folders; prints the probe's "typing" result.
run_probe() {
    local home
    home=$(mktemp -d "$work/run.XXXX")
    env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY LC_ALL=C.UTF-8 HOME="$home" \
        XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" \
        "$probe" --data-dir "$home/data/quillark" "$@" 2>/dev/null | sed -n 's/^RESULT typing //p'
}

echo "-- the real window: 100 keys at 24 a second, then Save at once"
: >"$work/window.jsonl"
for chars in 200 5000 50000; do
    for _ in $(seq 1 "${RUNS:-3}"); do
        run_probe --chars "$chars" --keys 100 --rate 24 >>"$work/window.jsonl"
    done
    # Five lines into the text, at 5 keys a second: each key's frame is drawn before the next.
    run_probe --chars "$chars" --keys 20 --rate 5 --down 5 --damage >>"$work/window.jsonl"
done

python3 - "$work/window.jsonl" "$results/window.json" <<'PY'
import json, statistics, sys
rows = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
summary = {}
for chars in sorted({r["chars"] for r in rows}):
    typed = [r for r in rows if r["chars"] == chars and "damage" not in r]
    slow = [r for r in rows if r["chars"] == chars and "damage" in r]
    entry = {
        "stored": [r["stored"] for r in typed],
        "keyToDrawnMedianMs": round(statistics.median(r["keyToDrawnMs"]["median"] for r in typed)),
        "keyToDrawnMaxMs": round(max(r["keyToDrawnMs"]["max"] for r in typed)),
        "repaintedPixelsPerKey": slow[0]["damage"]["pixelsPerKey"] if slow else None,
        "slowKeyToDrawnMs": round(slow[0]["keyToDrawnMs"]["median"]) if slow else None,
    }
    summary[chars] = entry
    print(f"{chars:>6} characters: stored {entry['stored']} of 100; key to drawn median "
          f"{entry['keyToDrawnMedianMs']} ms, max {entry['keyToDrawnMaxMs']} ms; typed slowly: "
          f"{entry['slowKeyToDrawnMs']} ms, {entry['repaintedPixelsPerKey']} pixels repainted a key")
json.dump(summary, open(sys.argv[2], "w"), indent=2)
PY
