#!/bin/sh
# Builds everything and starts the recording application (GlyphoraRecorder).
# Without a tablet driver the stand-in tablet library beside it is used: the
# mouse writes over the pen display. Try examples/targets.csv as targets file.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
exec ./build/src/GlyphoraRecorder
