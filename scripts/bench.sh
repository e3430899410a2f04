#!/bin/sh
# Builds the benchmark suite in release mode and runs it. Extra arguments go
# to both benchmark binaries (for example --benchmark_filter=LoadRaw).
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DGLYPHORA_BUILD_TESTS=OFF -DGLYPHORA_BUILD_BENCH=ON \
  -DPython3_EXECUTABLE=/usr/bin/python3
cmake --build build-release -j "$(nproc)"
./build-release/bench/glyphora_bench "$@"
QT_QPA_PLATFORM=offscreen LD_LIBRARY_PATH="$PWD/build-release/src" ./build-release/bench/glyphora_gui_bench "$@"
sh bench/peak_memory.sh ./build-release/src/apps/glyphora
sh bench/peak_memory_session.sh ./build-release/src/apps/glyphora ./build-release/bench/corpus/glyphora-gen-corpus
sh bench/autocode_scaling.sh ./build-release/src/apps/glyphora ./build-release/bench/corpus/glyphora-gen-corpus
sh bench/report_bench.sh ./build-release/src/apps/glyphora ./build-release/bench/corpus/glyphora-gen-corpus
sh bench/agree_bench.sh ./build-release/src/apps/glyphora ./build-release/bench/corpus/glyphora-gen-corpus
sh bench/letters_scaling.sh ./build-release/src/apps/glyphora ./build-release/bench/corpus/glyphora-gen-corpus
# The pandas reference needs Debian's python3-pandas; the raw session is the
# one the loading benchmark generated.
if /usr/bin/python3 -c 'import pandas' 2>/dev/null; then
  /usr/bin/python3 bench/pandas_read.py "$(dirname "$(mktemp -u)")/glyphora-bench-raw-500x3000"
  if [ -d build-release/python/glyphora ]; then
    PYTHONPATH=build-release/python /usr/bin/python3 bench/python_tables.py ./build-release/src/apps/glyphora \
      ./build-release/bench/corpus/glyphora-gen-corpus
  fi
else
  echo "pandas reference skipped: install python3-pandas"
fi
