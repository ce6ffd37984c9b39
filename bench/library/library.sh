#!/usr/bin/env bash
# The library screen over a large library, in Debian's chromium: 20,000 prompt families (about
# 22,000 rows) seeded into a fresh data folder and served by the test bridge, the page's calls
# forwarded to it as in the browser tests' mode 2. Measures, median of RUNS runs (default 5):
#   - navigation to the first card painted,
#   - the last keystroke of a search to its result painted, minus the 300 ms pause,
#   - a click on a card to its preview painted.
#   bench/library/library.sh <bench build folder>
set -euo pipefail
build=$(cd "${1:?usage: library.sh <bench build folder>}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
families=${LIBRARY_FAMILIES:-20000}

seed=$build/bench/library/library_seed
bridge=$build/tools/quillark_test_bridge
dist=$root/frontend/dist
for exe in "$seed" "$bridge" /usr/bin/chromium; do
    [ -x "$exe" ] || { echo "library.sh: missing $exe" >&2; exit 1; }
done
[ -f "$dist/index.html" ] || { echo "library.sh: no front-end build in $dist" >&2; exit 1; }

work=$(mktemp -d)
bridge_pid=""
cleanup() {
    [ -n "$bridge_pid" ] && kill "$bridge_pid" 2>/dev/null && wait "$bridge_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$seed" "$work/data" "$families"
"$bridge" --data-dir "$work/data" --port 0 --assets "$dist" >"$work/bridge.out" 2>"$work/bridge.err" &
bridge_pid=$!
for _ in $(seq 1 200); do [ -s "$work/bridge.out" ] && break; sleep 0.05; done
port=$(head -n1 "$work/bridge.out")

results=$root/bench/results/library
mkdir -p "$results"
node "$root/bench/library/library_bench.mjs" "http://127.0.0.1:$port/" "$results/library.json"
