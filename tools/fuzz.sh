#!/bin/sh
# Builds and runs the libFuzzer targets for the translation code: "smoke" for a short bounded run, "long [seconds]" for a longer one with figures.
#
# Usage: tools/fuzz.sh smoke | long [seconds]
# The build folder is $FUZZ_BUILD_DIR, or build/fuzz in the repository. It
# keeps the corpus each target grows, so later runs start from what earlier
# ones found; findings are written to its artifacts/ folder. Exits non-zero
# when the build fails or any target finds a fault.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-}
case "$mode" in
smoke)
    [ $# -eq 1 ] || { echo "usage: $0 smoke | long [seconds]" >&2; exit 2; }
    seconds=20 ;;
long)
    seconds=${2:-600}
    case "$seconds" in ''|*[!0-9]*) echo "seconds must be a whole number" >&2; exit 2 ;; esac ;;
*)
    echo "usage: $0 smoke | long [seconds]" >&2; exit 2 ;;
esac

build=${FUZZ_BUILD_DIR:-$here/build/fuzz}
mkdir -p "$build"
build=$(cd "$build" && pwd)

cxx=${CXX_FUZZ:-clang++}
flags="-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all"
sources="$here/translation/text_values.cpp $here/translation/command_table.cpp $here/tests/support/case_files.cpp"
echo "== building in $build"
for target in translate handle_token; do
    # shellcheck disable=SC2086  # the flag and source lists are meant to split
    $cxx $flags -I"$here/translation" -I"$here/tests/support" "$here/tests/fuzz/${target}_fuzz.cpp" $sources \
        -o "$build/${target}_fuzz"
done

python3 "$here/tests/fuzz/make_seeds.py" "$build/seeds"
mkdir -p "$build/artifacts" "$build/logs"

# Deadly findings must stop the target; leaks are checked at each input's end.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Runs one target in the background; its output goes to a log in the build folder.
start() {
    target=$1 maxlen=$2
    mkdir -p "$build/corpus/$target"
    log="$build/logs/$target-$mode.log"
    "$build/${target}_fuzz" "$build/corpus/$target" "$build/seeds/$target" \
        -max_total_time="$seconds" -max_len="$maxlen" -timeout=10 -print_final_stats=1 \
        -dict="$here/tests/fuzz/$target.dict" -artifact_prefix="$build/artifacts/$target-" >"$log" 2>&1 &
}

# Says how a finished target did; returns its exit status.
report() {
    target=$1 status=$2
    log="$build/logs/$target-$mode.log"
    echo "== $target ($mode, ${seconds} s): exit status $status, log $log"
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
    if [ "$status" -ne 0 ]; then
        echo "-- finding:"
        grep -E -A2 'PROPERTY VIOLATED' "$log" | head -n 3 || true
        grep -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|^SUMMARY|Test unit written' "$log" | head -n 6 || true
    fi
    return "$status"
}

# The two targets run side by side, one on each core.
echo "== running each target for $seconds s"
start translate 4096
translate_pid=$!
start handle_token 512
handle_pid=$!
translate_status=0
wait "$translate_pid" || translate_status=$?
handle_status=0
wait "$handle_pid" || handle_status=$?

failed=0
report translate "$translate_status" || failed=1
report handle_token "$handle_status" || failed=1
if [ "$failed" -ne 0 ]; then
    echo "== FAILED: a target found a fault; reproduce with: $build/<target>_fuzz <artifact>" >&2
    exit 1
fi
echo "== no findings"
