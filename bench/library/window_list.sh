#!/usr/bin/env bash
# The library's list in the real window under Xvfb, over the same seeded library as library.sh:
# navigation to the first card, and the two list answers' round trips through the window's
# bridge. One line per run, RUNS runs (default 3), each on a fresh copy of the seeded folder.
#   bench/library/window_list.sh <bench build folder>
set -euo pipefail
build=$(cd "${1:?usage: window_list.sh <bench build folder>}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ "${QUILLARK_BENCH_INNER:-}" != 1 ]; then
    QUILLARK_BENCH_INNER=1 exec "$root/tests/platform/shell/with-xvfb.sh" "$0" "$build"
fi
families=${LIBRARY_FAMILIES:-20000}
seed=$build/bench/library/library_seed
probe=$build/bench/library/window_list
for exe in "$seed" "$probe"; do
    [ -x "$exe" ] || { echo "window_list.sh: missing $exe" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$seed" "$work/seeded" "$families"
for run in $(seq 1 "${RUNS:-3}"); do
    rm -rf "$work/data" && cp -r "$work/seeded" "$work/data"
    XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/share" XDG_CONFIG_HOME="$work/config" \
        "$probe" --data-dir "$work/data" 2>"$work/stderr" | grep '^RESULT' || cat "$work/stderr" >&2
done
