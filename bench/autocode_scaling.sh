#!/bin/sh
# `glyphora autocode` on sessions of growing length (300 samples a trial):
# wall time, the bytes the process wrote (the kernel's count of its write
# calls) and the size of the coded folder it made. Linear coding takes 8 x
# the time for 8 x the trials and writes about the folder's size.
# Usage: sh bench/autocode_scaling.sh GLYPHORA_BINARY GEN_CORPUS_BINARY [TRIALS...]
set -eu
glyphora=$1
gen=$2
shift 2
[ $# -gt 0 ] || set -- 300 2400
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "| trials | wall | bytes written | coded folder | written / folder |"
echo "|---|---|---|---|---|"
for n in "$@"; do
  "$gen" --trials "$n" --samples 300 --seed 5 "$work/raw-$n" > /dev/null
  # A reaped child's I/O counts are added to its parent's: the shell that
  # runs autocode reports them.
  sh -c 'start=$(date +%s.%N)
         "$1" autocode "$2" "$3" > /dev/null
         end=$(date +%s.%N)
         echo "$start $end $(grep ^wchar /proc/$$/io | cut -d" " -f2)"' sh "$glyphora" "$work/raw-$n" "$work/coded-$n" \
    > "$work/m"
  read -r start end wchar < "$work/m"
  folder=$(du -sb "$work/coded-$n" | cut -f1)
  awk -v n="$n" -v s="$start" -v e="$end" -v w="$wchar" -v f="$folder" 'BEGIN {
    printf "| %d | %.2f s | %.1f MB | %.1f MB | %.2f |\n", n, e - s, w / 1e6, f / 1e6, w / f }'
done
