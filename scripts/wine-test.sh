#!/bin/sh
# Runs one QtTest program under Wine (CTest's command for the Windows build).
# The test log goes through a file: Qt on Windows sends it to the debugger
# unless standard output is a console, and the program's own standard
# output stays apart from it.
log="$(mktemp)"
wine "$@" -o "Z:$log,txt"
status=$?
cat "$log"
rm -f "$log"
exit "$status"
