#!/bin/sh
# Builds everything in build/ (the "linux" preset) and runs all tests.
# GLYPHORA_WARNINGS_AS_ERRORS=ON (as CI sets it) fails the build on a warning.
set -eu
cd "$(dirname "$0")/.."
cmake --preset linux -DGLYPHORA_WARNINGS_AS_ERRORS="${GLYPHORA_WARNINGS_AS_ERRORS:-OFF}"
cmake --build --preset linux -j "$(nproc)"
ctest --preset linux -j "$(nproc)"
