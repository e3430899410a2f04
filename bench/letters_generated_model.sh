#!/bin/sh
# Whether a letters model learned from words the project generates itself
# could be shipped as the default: joined-up words from the corpus generator
# (whose letters begin at the foot of each join), coded by the letters
# proposal at the foot (which cuts them where the generator joined them),
# learned, and scored against the hand-set costs on labelled sets outside
# the project. Everything it makes is in a temporary folder.
# Usage: sh bench/letters_generated_model.sh GLYPHORA GEN_CORPUS EVALUATE_PY RAW_DIR LABELS [RAW_DIR LABELS]...
set -eu
glyphora=$1
gen=$2
evaluate=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
words=""
for w in the and of to in is you that it he was for on are as with his they at be this have from or one had by \
  word but not what all were we when your can said there use an each which she do how their if will up other \
  about out many then them these some her would make like him into time has look two more write see number way \
  could people than first water been call who its now find long down day did get come made may part over new \
  sound take only little work know place year live back give most very after thing our just name good sentence \
  man think say great where help through much before line right too mean old any same tell boy follow came want \
  show also around form three small set put end does another well large must big even such because turn here \
  why ask went men read need land different home move try kind hand picture again change off play spell air away \
  animal house point page letter mother answer found study still learn should; do
  words="$words --word $w"
done
# shellcheck disable=SC2086
"$gen" --trials 2000 --joined --seed 7 $words "$work/raw" > /dev/null
"$glyphora" autocode --proposal letters --join foot --response target "$work/raw" "$work/coded" > /dev/null
"$glyphora" learn "$work/coded" -o "$work/model.json"
echo "hand-set costs:"
GLYPHORA="$glyphora" GLYPHORA_SEGMENT_ARGS="--proposal letters" python3 "$evaluate" "$@" | grep -E "join-aware|^[^:]*: [0-9]+ words"
echo "learned from generated words:"
GLYPHORA="$glyphora" GLYPHORA_SEGMENT_ARGS="--proposal letters --model $work/model.json" python3 "$evaluate" "$@" |
  grep -E "join-aware|^[^:]*: [0-9]+ words"
