#!/bin/sh
# Installs what is missing, builds, and runs every test through ctest
# (offscreen, no display needed). Then builds the model, link and
# simulator with ThreadSanitizer and runs their tests again.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen

BUILD_DIR=build scripts/build.sh
(cd build && ctest --output-on-failure -j2)

if [ "${SKIP_TSAN:-0}" != "1" ]; then
    BUILD_DIR=build-tsan BUILD_TYPE=Debug scripts/build.sh -DVAROLUX_TSAN=ON
    (cd build-tsan && ctest --output-on-failure -j2)
fi
