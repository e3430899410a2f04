#!/bin/sh
# Peak memory and time of every command that reads sessions, on generated
# sessions of N trials x 1,000 samples for each N given (by default 1,000,
# 10,000 and 100,000), raw and coded. Prints one Markdown table a size.
# Usage: sh bench/scaling.sh GLYPHORA_BINARY GEN_CORPUS_BINARY [WORKDIR] [N...]
# The corpora are kept in WORKDIR (a temporary folder unless given) and made
# again only when missing, so sizes can be measured one at a time.
set -eu
glyphora=$1
gen=$2
shift 2
if [ $# -gt 0 ]; then work=$1; shift; mkdir -p "$work"; keep=1; else work=$(mktemp -d); keep=0; fi
[ "$keep" = 1 ] || trap 'rm -rf "$work"' EXIT
sizes=${*:-1000 10000 100000}
out=$work/out
mkdir -p "$out"
run() {
  # run NAME COMMAND...: one row of wall seconds and peak MB
  name=$1
  shift
  rm -rf "$out"/*
  /usr/bin/time -f '%e %M' -o "$work/tm" "$@" > "$out/stdout" 2> "$out/stderr" || {
    echo "| $name | failed: $(tail -1 "$out/stderr") | |"; return 0; }
  read -r secs kb < "$work/tm"
  awk -v n="$name" -v s="$secs" -v kb="$kb" 'BEGIN { printf "| %s | %.2f s | %.0f MB |\n", n, s, kb / 1024 }'
}
for n in $sizes; do
  raw=$work/raw-$n
  coded=$work/coded-$n
  [ -f "$raw/trials.csv" ] || "$gen" --trials "$n" --samples 1000 --seed 3 "$raw" > /dev/null
  [ -f "$coded/strokes.csv" ] || "$glyphora" autocode "$raw" "$coded" > /dev/null
  echo "### $n trials x 1,000 samples"
  echo
  echo "| command | wall | peak memory |"
  echo "|---|---|---|"
  run "validate-raw" "$glyphora" validate-raw "$raw"
  run "validate-raw --quality" "$glyphora" validate-raw --quality "$raw"
  run "segment" "$glyphora" segment "$raw"
  run "autocode" "$glyphora" autocode "$raw" "$out/coded"
  run "characters (coded)" "$glyphora" characters "$coded"
  for level in trial character stroke; do
    run "kinematics --level $level (raw)" "$glyphora" kinematics --level "$level" "$raw"
    run "kinematics --level $level (coded)" "$glyphora" kinematics --level "$level" "$coded"
  done
  run "kinematics --set bdalab (raw)" "$glyphora" kinematics --set bdalab "$raw"
  run "agree (coded against coded)" "$glyphora" agree "$coded" "$coded"
  for table in samples strokes characters trials; do
    run "export --table $table (coded)" "$glyphora" export --table "$table" "$coded" -o "$out/t.tsv"
  done
  run "export --table samples (raw)" "$glyphora" export --table samples "$raw" -o "$out/t.tsv"
  run "report (coded)" "$glyphora" report "$coded" -o "$out/report.html"
  run "export-inkml (coded)" "$glyphora" export-inkml "$coded" -o "$out/s.inkml"
  echo
done
