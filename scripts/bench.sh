#!/bin/sh
# Builds the benchmark suite in release mode and runs it. Extra arguments go
# to both benchmark binaries (for example --benchmark_filter=LoadRaw).
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DGLYPHORA_BUILD_TESTS=OFF -DGLYPHORA_BUILD_BENCH=ON
cmake --build build-release -j "$(nproc)"
./build-release/bench/glyphora_bench "$@"
QT_QPA_PLATFORM=offscreen LD_LIBRARY_PATH="$PWD/build-release/src" ./build-release/bench/glyphora_gui_bench "$@"
sh bench/peak_memory.sh ./build-release/src/apps/glyphora
