#!/usr/bin/env bash
# Runs every harness for a bounded time: fuzz/run.sh BUILD_DIR SECONDS [HARNESS...]
# Each starts from its committed seeds (fuzz/seeds/NAME, read only) plus the corpus it grew in
# earlier runs (BUILD_DIR/fuzz-corpus/NAME). A crashing input is kept as
# BUILD_DIR/fuzz-findings/NAME-crash-…; the script runs the other harnesses, then fails.
set -uo pipefail

build_dir=${1:?usage: fuzz/run.sh BUILD_DIR SECONDS [HARNESS...]}
seconds=${2:?usage: fuzz/run.sh BUILD_DIR SECONDS [HARNESS...]}
shift 2
here=$(cd "$(dirname "$0")" && pwd)
harnesses=("$@")
[ ${#harnesses[@]} -eq 0 ] &&
    harnesses=(http_request_fuzz records_fuzz evaluation_reply_fuzz json_columns_fuzz)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_stack_use_after_return=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

mkdir -p "$build_dir/fuzz-findings"
failed=()
for name in "${harnesses[@]}"; do
    binary="$build_dir/fuzz/$name"
    corpus="$build_dir/fuzz-corpus/$name"
    mkdir -p "$corpus"
    dict=()
    [ -f "$here/dicts/$name.dict" ] && dict=(-dict="$here/dicts/$name.dict")
    echo "== $name: ${seconds}s"
    log="$build_dir/fuzz-findings/$name.log"
    # 8 MiB like the program's own threads; inputs up to 64 KiB reach past every depth limit.
    (ulimit -s 8192 && exec "$binary" "$corpus" "$here/seeds/$name" "${dict[@]}" \
        -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$build_dir/fuzz-findings/$name-") >"$log" 2>&1
    status=$?
    grep -E '^(#[0-9]+[[:space:]]+DONE|Done [0-9]+ runs|INFO: Seed|stat::number_of_executed_units|stat::new_units_added|stat::peak_rss|SUMMARY|FUZZ FINDING|==[0-9]+==ERROR)' "$log"
    if [ $status -ne 0 ]; then
        failed+=("$name")
        tail -n 40 "$log"
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Findings in: ${failed[*]} (inputs and logs in $build_dir/fuzz-findings/)"
    exit 1
fi
echo "No findings."
