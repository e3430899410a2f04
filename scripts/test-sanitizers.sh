#!/bin/sh
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs the whole test suite (GUI tests offscreen).
set -eu
cd "$(dirname "$0")/.."
# Qt keeps some allocations until exit on purpose; leaks are checked by the
# fuzz targets on our readers. (Also needed while building: the test
# executables are run to list their tests.)
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export GLYPHORA_KILLS=${GLYPHORA_KILLS:-40}
export QT_QPA_PLATFORM=offscreen
cmake --preset linux-sanitize -DGLYPHORA_WARNINGS_AS_ERRORS="${GLYPHORA_WARNINGS_AS_ERRORS:-OFF}" >/dev/null
cmake --build --preset linux-sanitize -j "$(nproc)"
ctest --preset linux-sanitize -j "$(nproc)"
