#!/bin/sh
# Builds and runs the libFuzzer targets for the translation code: "smoke" for a short bounded run, "long [seconds]" for a longer one with figures; "names N [seed]" runs N generated folder names with the shipped file under Wine.
#
# Usage: tools/fuzz.sh smoke | long [seconds] | names N [seed]
#
# "names" runs GeneratedNames.AnswerAsTheOracleSays of the code-page test
# program: N names of the seed (a new one from the clock when none is given;
# it is printed, and the same seed gives the same names) under each code page
# whose shipped suite runs the fixed batch (generated_names_pages in
# tests/CMakeLists.txt), with the suite's own command but the count and seed
# given here. It needs the windows-i686 build and the set-up. A name that
# fails is named with its path as a C++ literal: make it a row of kPathCases
# (tests/e2e/code_page_test.cpp).
# The build folder is $FUZZ_BUILD_DIR, or build/fuzz in the repository. It
# keeps the corpus each target grows, so later runs start from what earlier
# ones found; findings are written to its artifacts/ folder. Exits non-zero
# when the build fails or any target finds a fault.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-}
if [ "$mode" = names ]; then
    count=${2:-}
    seed=${3:-$(date +%s)}
    case "$count$seed" in ''|*[!0-9]*) echo "usage: $0 names N [seed] (whole numbers)" >&2; exit 2 ;; esac
    [ "$count" -gt 0 ] || { echo "usage: $0 names N [seed]: N at least 1" >&2; exit 2; }
    echo "== generated names: $count per code page, seed $seed"
    cd "$here"
    cmake --build --preset windows-i686 --target tlv_send code_page_test >/dev/null
    # The suites that run the fixed batch, by the command ctest would run.
    commands=$(ctest --preset windows-i686 -N -V -R '^code_page_[0-9]+_shipped$' |
        sed -n 's/^[0-9]*: Test command: //p' | grep -e '"--names=')
    [ -n "$commands" ] || { echo "fuzz: no code-page suite runs generated names (configure windows-i686?)" >&2; exit 1; }
    failed=0
    while IFS= read -r command; do
        command=$(echo "$command" | sed -e "s/\"--names=[0-9]*\"/--names=$count/" -e "s/\"--seed=[0-9]*\"/--seed=$seed/" \
            -e 's/"--gtest_brief=1"/--gtest_filter=SystemCodePage.IsTheOneAskedFor:GeneratedNames.*/')
        echo "$command" | grep -o 'code-page=[0-9]*' | sed 's/^/== /'
        eval "$command" || failed=1
    done <<EOF
$commands
EOF
    if [ "$failed" -ne 0 ]; then
        echo "== FAILED: a generated name failed (above, with its path as a literal); again with: $0 names $count $seed" >&2
        exit 1
    fi
    echo "== no findings (seed $seed)"
    exit 0
fi
case "$mode" in
smoke)
    [ $# -eq 1 ] || { echo "usage: $0 smoke | long [seconds]" >&2; exit 2; }
    seconds=20 ;;
long)
    seconds=${2:-600}
    case "$seconds" in ''|*[!0-9]*) echo "seconds must be a whole number" >&2; exit 2 ;; esac ;;
*)
    echo "usage: $0 smoke | long [seconds] | names N [seed]" >&2; exit 2 ;;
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
