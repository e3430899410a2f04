#!/bin/sh
# The letters proposal on one joined-up trial of growing length (a paragraph
# copied, and far beyond): wall time and peak memory of
# `glyphora segment --proposal letters`. Both should grow about linearly with
# the letters.
# Usage: sh bench/letters_scaling.sh GLYPHORA_BINARY GEN_CORPUS_BINARY [LETTERS...]
set -eu
glyphora=$1
gen=$2
shift 2
[ $# -gt 0 ] || set -- 200 2000 20000 100000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "| letters | samples | wall | peak memory | strokes proposed |"
echo "|---|---|---|---|---|"
for n in "$@"; do
  word=$(awk -v n="$n" 'BEGIN { a = "minimumhandwriting"; s = ""; for (i = 0; i < n; ++i) s = s substr(a, i % length(a) + 1, 1); print s }')
  "$gen" --trials 1 --joined --seed 7 --word "$word" "$work/raw-$n" > /dev/null
  samples=$(($(cat "$work/raw-$n"/trajectory_*.csv | wc -l) - 1))
  /usr/bin/time -f "%e %M" -o "$work/m" "$glyphora" segment "$work/raw-$n" --proposal letters > "$work/seg-$n.csv"
  read -r wall kb < "$work/m"
  strokes=$(($(wc -l < "$work/seg-$n.csv") - 1))
  awk -v n="$n" -v s="$samples" -v w="$wall" -v k="$kb" -v c="$strokes" 'BEGIN {
    printf "| %d | %d | %.2f s | %.0f MB | %d |\n", n, s, w, k / 1024, c }'
done
