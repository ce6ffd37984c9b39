#!/usr/bin/env bash
# The real window against a Chromium-based equivalent, on a private Xvfb display:
#   - quillark itself (GTK + WebKitGTK, the embedded page, a fresh data folder), and
#   - Debian's chromium in --app mode showing the same built page, served by the test bridge.
# For each: the time from process start until the page's background colour first shows on the
# screen, and the resident memory of the whole process tree two seconds later (RSS summed over
# the processes, and PSS, which counts shared pages once). Medians of RUNS runs (default 5).
#   bench/shell/window.sh <bench build folder>
set -euo pipefail
build=$(cd "${1:?usage: window.sh <bench build folder>}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)

if [ "${QUILLARK_BENCH_INNER:-}" != 1 ]; then
    QUILLARK_BENCH_INNER=1 exec "$root/tests/platform/shell/with-xvfb.sh" "$0" "$build"
fi

runs=${RUNS:-5}
watch=$build/bench/shell/paint_watch
app=$build/quillark
bridge=$build/tools/quillark_test_bridge
dist=$root/frontend/dist
for exe in "$watch" "$app" "$bridge" /usr/bin/chromium; do
    [ -x "$exe" ] || { echo "window.sh: missing $exe" >&2; exit 1; }
done
[ -f "$dist/index.html" ] || { echo "window.sh: no front-end build in $dist" >&2; exit 1; }

work=$(mktemp -d)
bridge_pid=""
cleanup() {
    [ -n "$bridge_pid" ] && kill "$bridge_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/bridge-data"
"$bridge" --data-dir "$work/bridge-data" --port 0 --assets "$dist" >"$work/bridge.out" 2>"$work/bridge.err" &
bridge_pid=$!
for _ in $(seq 1 200); do [ -s "$work/bridge.out" ] && break; sleep 0.05; done
port=$(head -n1 "$work/bridge.out")

results=$root/bench/results/shell
mkdir -p "$results"
: >"$work/webkit.jsonl"
: >"$work/chromium.jsonl"
for i in $(seq 1 "$runs"); do
    # Each run starts cold in its own folders: no web cache, no shader cache, no profile.
    home=$work/wk$i
    mkdir -p "$home"
    env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY HOME="$home" XDG_DATA_HOME="$home/data" \
        XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" \
        "$watch" -- "$app" >>"$work/webkit.jsonl" 2>/dev/null
    env -u DBUS_SESSION_BUS_ADDRESS HOME="$work/cr$i" \
        "$watch" --also "$bridge_pid" -- /usr/bin/chromium --app="http://127.0.0.1:$port/index.html" \
        --user-data-dir="$work/cr$i/profile" --no-sandbox --disable-gpu \
        --disable-background-networking --disable-component-update --disable-sync --no-first-run \
        --window-position=0,0 --window-size=1200,800 >>"$work/chromium.jsonl" 2>/dev/null
done

python3 - "$work/webkit.jsonl" "$work/chromium.jsonl" "$results/window.json" "$runs" <<'PY'
import json, statistics, sys
webkit, chromium, out, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
def load(path):
    return [json.loads(line) for line in open(path) if line.strip()]
def median(rows, key):
    return statistics.median(r[key] for r in rows)
w, c = load(webkit), load(chromium)
summary = {
    "runs": runs,
    "quillark": {k: median(w, k) for k in ("first_paint_ms", "rss_kib", "pss_kib", "processes")},
    "chromium_app": {k: median(c, k) for k in ("first_paint_ms", "rss_kib", "pss_kib", "processes")},
    "bridge": {"rss_kib": median(c, "also_rss_kib"), "pss_kib": median(c, "also_pss_kib")},
}
q, k, b = summary["quillark"], summary["chromium_app"], summary["bridge"]
summary["ratio_rss"] = round(q["rss_kib"] / (k["rss_kib"] + b["rss_kib"]), 3)
summary["ratio_pss"] = round(q["pss_kib"] / (k["pss_kib"] + b["pss_kib"]), 3)
json.dump(summary, open(out, "w"), indent=2)
mib = lambda kib: f"{kib / 1024:.0f} MiB"
print(f"window start to first paint (median of {runs}): quillark {q['first_paint_ms']:.0f} ms, "
      f"chromium --app {k['first_paint_ms']:.0f} ms")
print(f"resident memory, whole tree: quillark RSS {mib(q['rss_kib'])} / PSS {mib(q['pss_kib'])} "
      f"({q['processes']} processes); chromium --app + bridge RSS {mib(k['rss_kib'] + b['rss_kib'])}"
      f" / PSS {mib(k['pss_kib'] + b['pss_kib'])} ({k['processes']} + 1 processes)")
print(f"quillark / chromium: RSS {summary['ratio_rss']}, PSS {summary['ratio_pss']} (target <= 0.5)")
PY
