#!/bin/sh
# Runs every reading command on the example session and a generated joined
# corpus (raw, and coded by autocode) and keeps what each printed and wrote,
# so that two builds can be compared byte for byte while the code is
# reshaped:
#
#     sh scripts/outputs-snapshot.sh build/src/apps/glyphora build/bench/corpus/glyphora-gen-corpus /tmp/before
#     ... change, build ...
#     sh scripts/outputs-snapshot.sh build/src/apps/glyphora build/bench/corpus/glyphora-gen-corpus /tmp/after
#     diff -r -x .glyphora.lock /tmp/before /tmp/after
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
glyphora=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
gen=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
out=$3
rm -rf "$out"
mkdir -p "$out"
cd "$out"
cp -r "$root/examples/raw_session" raw
"$gen" --trials 40 --joined --seed 9 corpus > /dev/null
"$glyphora" autocode raw coded --response target > autocode.txt 2>&1
"$glyphora" autocode corpus corpus-coded --proposal letters --response target > autocode-letters.txt 2>&1
n=0
run() {
  n=$((n + 1))
  "$glyphora" "$@" > "o$n.out" 2> "o$n.err"
  echo "$? $*" >> codes.txt
}
for d in raw coded corpus corpus-coded; do
  run kinematics "$d"
  run kinematics "$d" --level character
  run kinematics "$d" --level stroke
  for t in samples strokes characters trials; do run export "$d" --table "$t" -o "$d-$t.tsv"; done
  run render "$d" --trial 2 -o "$d-render.svg"
  run report "$d" -o "$d-report.html"
  run export-inkml "$d" -o "$d.inkml"
done
run segment raw
run segment corpus --proposal letters
run characters coded corpus-coded
run summary coded corpus-coded
run agree coded raw --proposal default
run agree corpus-coded corpus --proposal letters
run validate-raw raw --quality
run kinematics raw --set bdalab
run kinematics raw coded corpus-coded --level character --resolution 10
run kinematics coded --rc OK --resolution 2540lpi
run characters raw corpus --proposal letters --kinematics --participant-column
rm -rf raw corpus
echo "$n commands; outputs in $out"
