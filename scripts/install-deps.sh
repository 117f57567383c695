#!/bin/sh
# Installs the Debian packages that building, testing and running need.
# Does nothing (and needs no network) when they are all present already.
set -eu

# clang and its runtime (libFuzzer, sanitizers) build the fuzz targets;
# llvm brings llvm-symbolizer, which puts function names into sanitizer
# reports so that the leak suppressions can match them.
PACKAGES="build-essential cmake pkg-config qtbase5-dev qtbase5-dev-tools \
libqt5serialport5-dev libqt5svg5-dev libqwt-qt5-dev xvfb xauth \
clang libclang-rt-14-dev llvm"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

echo "Installing:$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
