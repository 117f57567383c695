#!/bin/sh
# Installs what is missing, builds, and runs every test through ctest
# (offscreen, no display needed). Then, each in a build directory of its
# own:
#   - the Debian package, built and checked by lintian, appstreamcli and
#     desktop-file-validate (build-package/, scripts/package.sh);
#   - the model, link and simulator again with ThreadSanitizer (build-tsan/);
#   - every test again with AddressSanitizer, UBSan and leak detection
#     (build-asan/);
#   - every fuzz target for FUZZ_SECONDS (default 20) seconds, built with
#     clang (build-fuzz/, scripts/fuzz.sh).
# SKIP_PLAIN=1, SKIP_PACKAGE=1, SKIP_TSAN=1, SKIP_ASAN=1 and SKIP_FUZZ=1
# leave a pass out.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen

# Runs one build directory's tests; on a failure, says what failed last,
# where a cut log still shows it, and ends with ctest's code.
run_tests() {
    status=0
    (cd "$1" && ctest --output-on-failure -j2) || status=$?
    if [ "$status" -ne 0 ]; then
        scripts/failure-summary.sh "$1"
        exit "$status"
    fi
}

if [ "${SKIP_PLAIN:-0}" != "1" ]; then
    BUILD_DIR=build scripts/build.sh
    run_tests build
fi

if [ "${SKIP_PACKAGE:-0}" != "1" ]; then
    scripts/package.sh
fi

if [ "${SKIP_TSAN:-0}" != "1" ]; then
    BUILD_DIR=build-tsan BUILD_TYPE=Debug scripts/build.sh -DVAROLUX_TSAN=ON
    run_tests build-tsan
fi

if [ "${SKIP_ASAN:-0}" != "1" ]; then
    BUILD_DIR=build-asan scripts/build.sh -DVAROLUX_ASAN=ON
    run_tests build-asan
fi

if [ "${SKIP_FUZZ:-0}" != "1" ]; then
    scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
fi
