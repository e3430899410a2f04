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
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DGLYPHORA_SANITIZE=ON -DGLYPHORA_BUILD_TESTS=ON >/dev/null
cmake --build build-asan -j "$(nproc)"
cd build-asan
ctest --output-on-failure -j "$(nproc)"
