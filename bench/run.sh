#!/usr/bin/env bash
# Runs every benchmark: the Google Benchmark executables built into the given build folder
# (bench/<area>/*_bench), then the scripts bench/<area>/*.sh, each given the build folder.
set -euo pipefail
build=$(cd "${1:-build-bench}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
find "$build/bench" -type f -name '*_bench' -perm -u+x 2>/dev/null | sort | while read -r b; do
    echo "== $(basename "$b")"
    "$b"
done
for s in "$here"/*/*.sh; do
    [ -x "$s" ] || continue
    echo "== $(basename "$s")"
    "$s" "$build"
done
