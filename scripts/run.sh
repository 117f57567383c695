#!/bin/sh
# Installs what is missing, builds and starts the program. Without serial
# hardware it talks to the built-in simulated processor ("Simulator").
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=build scripts/build.sh
exec build/varolux "$@"
