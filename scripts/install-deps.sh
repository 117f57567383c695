#!/bin/sh
# Installs the Debian packages that building, testing and running need;
# `install-deps.sh run` only those that building and running need.
# Does nothing (and needs no network) when they are all present already.
# Run it as your normal user: it calls sudo for the installation only.
set -eu

# What building and running the program need (scripts/run.sh asks for
# these only, so that a first start does not wait for the test tools):
# compiler and CMake; Qt's widgets, serial port and test modules with moc,
# uic and rcc; Qwt for the plot; the SVG plugin that draws the icon;
# libmosquitto-dev (the MQTT client) and libsystemd-dev (sd_notify), which
# the gateway in the same tree needs to configure.
PACKAGES="build-essential cmake qtbase5-dev qtbase5-dev-tools \
libqt5serialport5-dev libqwt-qt5-dev libqt5svg5 \
libmosquitto-dev libsystemd-dev"

# What the tests, the fuzz targets and the package checks add (every other
# caller; `run` leaves them out): clang and its runtime (libFuzzer,
# sanitizers) build the fuzz targets; llvm brings llvm-symbolizer, which
# puts function names into sanitizer reports so that the leak suppressions
# can match them; lintian, appstream and desktop-file-utils check the
# Debian package (scripts/package.sh); the gateway's tests run a real
# broker and its clients.
TEST_PACKAGES="clang libclang-rt-14-dev llvm \
lintian appstream desktop-file-utils \
mosquitto mosquitto-clients"
if [ "${1:-}" != "run" ]; then
    PACKAGES="$PACKAGES $TEST_PACKAGES"
fi

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
    echo "install-deps.sh: this is not a Debian-like system (no dpkg-query/apt-get)." >&2
    echo "Install the equivalents of: $PACKAGES" >&2
    exit 1
fi

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "install-deps.sh: these packages are missing:$missing" >&2
        echo "Installing them needs root, and sudo is not installed. As root, run:" >&2
        echo "    apt-get install$missing" >&2
        echo "then run this script again as yourself." >&2
        exit 2
    fi
    SUDO="sudo"
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
