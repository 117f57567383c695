#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UBSan, into build-fuzz/) and runs each for SECONDS (default 60):
#
#     scripts/fuzz.sh [SECONDS]
#
# Each target starts from its checked-in seeds (fuzz/corpus/<target>/),
# copied into a scratch corpus under build-fuzz/corpus/<target>/ that keeps
# what the fuzzer finds between runs; nothing new lands in the repository.
# A crash, a broken property, a leak, an input slower than FUZZ_TIMEOUT
# seconds or a run above FUZZ_RSS_MB megabytes fails the script, naming the
# reproducer under build-fuzz/artifacts/<target>/; run the target on that
# file to see it again:
#
#     build-fuzz/fuzz/fuzz_<target> build-fuzz/artifacts/<target>/crash-...
#
# FUZZ_TARGETS picks targets (default: all of them); FUZZ_BUILD_DIR another
# build directory.
set -eu
cd "$(dirname "$0")/.."
RUN_SECONDS=${1:-60}
TARGETS=${FUZZ_TARGETS:-"reply_decoder receiver frame_builder config_reader preferences"}
TIMEOUT=${FUZZ_TIMEOUT:-20}
RSS_MB=${FUZZ_RSS_MB:-2048}
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}

scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVAROLUX_FUZZ=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target fuzz_targets
# The window targets work in a scratch directory: every path they get is
# absolute.
BUILD=$(cd "$BUILD" && pwd)
FUZZ_DIR=$(pwd)/fuzz

# Largest input per target: a frame or value text fits the receive buffer
# twice over; files may be several times the size the program writes.
max_len() {
    case "$1" in
    reply_decoder | frame_builder) echo 512 ;;
    receiver) echo 1024 ;;
    config_reader) echo 32768 ;;
    *) echo 8192 ;;
    esac
}

export QT_QPA_PLATFORM=offscreen
# Every target runs with a home, data and configuration folder of its own
# (set after the build, which keeps its compiler cache in the real home):
# nothing a target keeps for its user lands in the user's own folders.
export HOME="$BUILD/home"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
unset VAROLUX_HISTORY_DIR
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
# The window targets keep their Settings.xml and input files here.
export TMPDIR="$BUILD/tmp"
mkdir -p "$TMPDIR"
# Every undefined behaviour stops the run with a stack. Leaks are looked
# for after every input that allocates more than it frees, and at exit.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$FUZZ_DIR/lsan.supp:print_suppressions=0"

failed=""
summary="$(printf '%-14s %12s %10s %8s %8s  %s' target executions exec/s cov corpus result)"
for target in $TARGETS; do
    binary="$BUILD/fuzz/fuzz_$target"
    corpus="$BUILD/corpus/$target"
    artifacts="$BUILD/artifacts/$target"
    log="$BUILD/logs/$target.log"
    mkdir -p "$corpus" "$artifacts" "$BUILD/logs"
    cp "$FUZZ_DIR/corpus/$target"/* "$corpus"/
    dict=""
    if [ -f "$FUZZ_DIR/$target.dict" ]; then
        dict="-dict=$FUZZ_DIR/$target.dict"
    fi

    echo "Fuzzing $target for $RUN_SECONDS s (log: $log)"
    status=0
    # shellcheck disable=SC2086
    "$binary" -max_total_time="$RUN_SECONDS" -print_final_stats=1 -timeout="$TIMEOUT" \
        -rss_limit_mb="$RSS_MB" -max_len="$(max_len "$target")" -detect_leaks=1 \
        -artifact_prefix="$artifacts/" $dict "$corpus" >"$log" 2>&1 || status=$?

    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | sed 's/cov: //')
    entries=$(find "$corpus" -type f | wc -l)
    if [ "$status" -eq 0 ]; then
        result="ok"
    else
        reproducer=$(sed -n 's/.*Test unit written to //p' "$log" | tail -n 1)
        result="FAILED (exit $status): ${reproducer:-no reproducer written, see $log}"
        failed="$failed $target"
        echo "--- $target failed; the end of $log:"
        grep -v -E '^#[0-9]+ +(NEW|REDUCE|pulse)' "$log" | tail -n 40
        echo "--- reproducer: ${reproducer:-none}"
    fi
    summary="$summary
$(printf '%-14s %12s %10s %8s %8s  %s' "$target" "${executions:-?}" "${per_second:-?}" \
        "${coverage:-?}" "$entries" "$result")"
done

echo
echo "$summary"
if [ -n "$failed" ]; then
    echo "Fuzzing failed:$failed"
    exit 1
fi
