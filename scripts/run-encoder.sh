#!/bin/sh
# Builds everything and starts the coding application (GlyphoraEncoder). It
# asks for the raw session folder first: try examples/raw_session.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
exec ./build/src/GlyphoraEncoder
