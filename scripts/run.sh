#!/bin/sh
# Installs what is missing, builds the program and the simulator (nothing
# else: the tests and benchmarks are scripts/test.sh's) and starts the
# program in the repository root, where it keeps Settings.xml. On the first
# start, with no Settings.xml yet, the program is pointed at its built-in
# simulated processor ("Simulator"), so it works on a machine without
# hardware; the port box switches to a real port, and the choice is
# remembered.
set -eu
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ]; then
    echo "run.sh: run it as yourself, not through sudo: build/ and Settings.xml would" >&2
    echo "belong to root, and the program would run as root. It calls sudo itself for" >&2
    echo "missing packages; for serial ports, join the dialout group (see README.md)." >&2
    exit 1
fi
scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build build -j"$(nproc)" --target varolux varolux-sim
if [ ! -e Settings.xml ]; then
    cat > Settings.xml <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<preferences>
    <comm>
        <port>Simulator</port>
        <rate>115200</rate>
    </comm>
</preferences>
XML
fi
exec build/varolux "$@"
