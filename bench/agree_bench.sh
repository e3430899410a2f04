#!/bin/sh
# `glyphora agree` on two codings of one long session, on one core: the
# session's trials coded by the proposal at two overlap settings, so that the
# codings differ. The whole command is timed, loading both folders included.
# Usage: sh bench/agree_bench.sh GLYPHORA_BINARY GEN_CORPUS_BINARY [TRIALS] [SAMPLES]
set -eu
glyphora=$1
gen=$2
trials=${3:-10000}
samples=${4:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$gen" --trials "$trials" --samples "$samples" --seed 11 "$work/raw" > /dev/null
"$glyphora" autocode "$work/raw" "$work/a" > /dev/null
"$glyphora" autocode --overlap 0.05 "$work/raw" "$work/b" > /dev/null
one_core=""
command -v taskset > /dev/null && one_core="taskset -c 0"
best=""
for run in 1 2 3; do
  start=$(date +%s.%N)
  $one_core "$glyphora" agree "$work/a" "$work/b" > "$work/summary.txt"
  end=$(date +%s.%N)
  t=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }')
  if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
done
echo "| sub-trials | samples a trial | agree, one core (best of 3) |"
echo "|---|---|---|"
echo "| $trials | $samples | $best s |"
sed -n '4,8p' "$work/summary.txt"
