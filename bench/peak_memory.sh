#!/bin/sh
# Peak memory of `glyphora validate-raw` and `glyphora autocode` on a raw
# index of a million rows, against the size of the files read. Every row
# names one header-only trajectory file, so the figure is the cost of the
# index itself (the trials' samples are measured by the loading benchmark).
# Usage: sh bench/peak_memory.sh GLYPHORA_BINARY [ROWS]
set -eu
glyphora=$1
rows=${2:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/raw"
printf 'x,y,pressure,time\n' > "$work/raw/t.csv"
awk -v n="$rows" 'BEGIN {
  print "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length"
  for (i = 1; i <= n; i++)
    printf "%d,%d,word%d,OK,%.3f,2026-12-01,10:00:01,t.csv,\n", i, i % 50, i % 50, i * 1.5
}' > "$work/raw/trials.csv"
bytes=$(du -b "$work/raw/trials.csv" | cut -f1)
peak() {
  /usr/bin/time -f '%M' -o "$work/kb" "$@" > /dev/null
  kb=$(cat "$work/kb")
  awk -v kb="$kb" -v bytes="$bytes" 'BEGIN { printf "%.0f MB peak, %.1f x the index\n", kb / 1024, kb * 1024 / bytes }'
}
echo "index of $rows rows: $((bytes / 1048576)) MB"
printf 'validate-raw: '
peak "$glyphora" validate-raw "$work/raw"
printf 'autocode: '
peak "$glyphora" autocode "$work/raw" "$work/coded"
