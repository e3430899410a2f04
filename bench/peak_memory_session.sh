#!/bin/sh
# Peak memory of every command on a session of 500 trials x 3,000 samples
# and on the coded folder autocode makes of it, against the size on disk of
# what the command reads.
# Usage: sh bench/peak_memory_session.sh GLYPHORA_BINARY GEN_CORPUS_BINARY
set -eu
glyphora=$1
gen=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$gen" --trials 500 --samples 3000 --seed 7 "$work/raw" > /dev/null
"$glyphora" autocode "$work/raw" "$work/coded" > /dev/null
raw=$(du -sb "$work/raw" | cut -f1)
coded=$(du -sb "$work/coded" | cut -f1)
echo "| command | reads | peak | peak / input |"
echo "|---|---|---|---|"
peak() {
  bytes=$1
  shift
  /usr/bin/time -f '%M' -o "$work/kb" "$@" > /dev/null 2>&1
  awk -v kb="$(cat "$work/kb")" -v b="$bytes" -v cmd="$2" 'BEGIN {
    printf "| %s | %.0f MB | %.0f MB | %.1f x |\n", cmd, b / 1e6, kb / 1024, kb * 1024 / b }'
}
peak "$raw" "$glyphora" validate-raw "$work/raw"
peak "$raw" "$glyphora" segment "$work/raw"
peak "$raw" "$glyphora" autocode "$work/raw" "$work/coded2"
peak "$coded" "$glyphora" characters "$work/coded"
peak "$coded" "$glyphora" summary "$work/coded"
peak "$coded" "$glyphora" rebuild-characters "$work/coded"
peak "$coded" "$glyphora" recreate-strokes "$work/coded"
