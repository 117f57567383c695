#!/bin/sh
# Installs what is missing, builds and starts the program in the repository
# root (where it keeps Settings.xml). On the first start, with no
# Settings.xml yet, the program is pointed at its built-in simulated
# processor ("Simulator"), so it works on a machine without hardware; the
# port box switches to a real port, and the choice is remembered.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=build scripts/build.sh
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
