#!/bin/sh
# Prints, for a build directory whose ctest run failed, the lines that say
# what failed: each failing test function with its location and values,
# and every sanitizer report's first line. ctest's own output shows whole
# logs, which a CI page may cut; this comes last and stays short.
# Usage: scripts/failure-summary.sh BUILD_DIR
set -u
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
echo "==== What failed in $1 ===="
awk '
    /^[0-9]+\/[0-9]+ Test: / { test = $3; next }
    /^FAIL!|^   (Loc|Actual|Expected)|^XPASS|^QFATAL|ERROR: (Address|Leak|Thread)Sanitizer|^SUMMARY: |runtime error:|WARNING: ThreadSanitizer|^Test Failed/ {
        print test ": " $0
        ++n
        if (n >= 200) { print "(more in " FILENAME ")"; exit }
    }
' "$log"
echo "==== end of $1 ===="
