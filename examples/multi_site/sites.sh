#!/bin/sh
# Three sites of four participants: a generated raw session for each (250
# trials of 1,000 samples; its description names the participant, and the
# tablet's 100 units a millimetre), coded by the letters proposal with the
# targets as responses, into OUT/A-P1 ... OUT/C-P4 (the raw folders beside).
# Usage: sh examples/multi_site/sites.sh OUT [GLYPHORA] [GEN_CORPUS]
set -eu
out=$1
glyphora=${2:-build/src/apps/glyphora}
gen=${3:-build/bench/corpus/glyphora-gen-corpus}
mkdir -p "$out"
seed=1
for site in A B C; do
  for p in 1 2 3 4; do
    id="$site-P$p"
    rm -rf "$out/$id-raw" "$out/$id"
    "$gen" --trials 250 --samples 1000 --seed $seed "$out/$id-raw" > /dev/null
    printf '{"format": "glyphora session description", "version": 1, "program": "sites.sh", "tablet": {"name": "tablet", "units_per_mm": {"x": 100.0, "y": 100.0}}, "participant": {"id": "%s"}}\n' \
      "$id" > "$out/$id-raw/session.json"
    "$glyphora" autocode --proposal letters --response target "$out/$id-raw" "$out/$id" > /dev/null
    seed=$((seed + 1))
  done
done
