#!/bin/sh
# The Windows pass: builds what needs no Qt (the core, the glyphora command
# line, the core tests, the tablet binding and a stand-in wintab32.dll) with
# Debian's MinGW-w64 cross compiler in build-windows/, runs the tests under
# Wine, then a command-line round trip on the example session in a folder
# with a Hebrew name, checking CR LF line ends in every table written.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
export WINEDEBUG=-all
# A Wine prefix of the build's own, made once (the first start takes a while).
export WINEPREFIX="$root/build-windows/wine"
# utf8proc, compiled in from Debian's source (fetched once into the cache).
GLYPHORA_UTF8PROC_SOURCE=$(sh scripts/windows/utf8proc-source.sh | tail -n 1)
export GLYPHORA_UTF8PROC_SOURCE
cmake --preset windows-mingw-cross -DGLYPHORA_WARNINGS_AS_ERRORS="${GLYPHORA_WARNINGS_AS_ERRORS:-OFF}"
cmake --build --preset windows-mingw-cross -j "$(nproc)"
mkdir -p "$WINEPREFIX"
wineboot --init > /dev/null 2>&1 || true
wineserver -w
# Run once more when a suite fails: Wine now and then fails to start a
# program at all; a real failure fails twice.
ctest --preset windows-mingw-cross --output-on-failure --repeat until-pass:2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lesson="$work/שיעור א"
mkdir -p "$lesson"
cp -r examples/raw_session "$lesson/raw session"
glyphora="$root/build-windows/src/apps/glyphora.exe"
cd "$lesson"
wine "$glyphora" validate-raw "raw session" > validate.txt
grep -q "^Trials: 11" validate.txt || { cat validate.txt; echo "validate-raw under Wine: unexpected summary"; exit 1; }
wine "$glyphora" autocode "raw session" "coded מקודד" --response target > /dev/null
wine "$glyphora" characters "coded מקודד" -o "תווים.csv" > /dev/null
cr=$(printf '\r')
for f in "coded מקודד"/*.csv "תווים.csv"; do
  lines=$(wc -l < "$f")
  crlf=$(grep -c "$cr\$" "$f" || true)
  if [ "$lines" -eq 0 ] || [ "$lines" -ne "$crlf" ]; then
    echo "$f: $crlf of $lines lines end with CR LF"
    exit 1
  fi
done
tables=$(ls "coded מקודד"/*.csv | wc -l)
[ "$tables" -eq 14 ] || { echo "expected 14 tables in the coded folder, found $tables"; exit 1; }
echo "Windows pass: tests and the command-line round trip under Wine passed"
