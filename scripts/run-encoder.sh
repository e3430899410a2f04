#!/bin/sh
# Builds everything and starts the coding application. Until the coding
# window lands, this checks the example raw session with the command-line tool.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
./build/src/apps/glyphora validate-raw examples/raw_session
