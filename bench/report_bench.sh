#!/bin/sh
# `glyphora report` on a 500-trial session (300 samples a trial), raw and
# coded: wall time (goal: 5 s or less) and the page's size.
# Usage: sh bench/report_bench.sh GLYPHORA_BINARY GEN_CORPUS_BINARY [TRIALS]
set -eu
glyphora=$1
gen=$2
n=${3:-500}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$gen" --trials "$n" --samples 300 --seed 5 "$work/raw" > /dev/null
"$glyphora" autocode "$work/raw" "$work/coded" > /dev/null 2>&1
echo "| folder | trials | wall | page |"
echo "|---|---|---|---|"
for kind in raw coded; do
  start=$(date +%s.%N)
  "$glyphora" report "$work/$kind" -o "$work/$kind.html" > /dev/null
  end=$(date +%s.%N)
  size=$(wc -c < "$work/$kind.html")
  awk -v k="$kind" -v n="$n" -v s="$start" -v e="$end" -v b="$size" 'BEGIN {
    printf "| %s | %d | %.2f s | %.1f MB |\n", k, n, e - s, b / 1e6 }'
done
