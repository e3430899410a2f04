#!/bin/sh
# The programs of the Windows zip as a lab uses them, under Wine and Xvfb:
#
#     sh scripts/windows/end-to-end.sh ZIP STANDIN_WINTAB32_DLL
#
# unpacks the zip into a folder with a Hebrew name, codes the example session
# there with GlyphoraEncoder.exe through its windows (every proposal accepted,
# as offered), compares the coded folder byte for byte with what
# `glyphora.exe autocode` writes (CR LF line ends included), and records a
# trial with GlyphoraRecorder.exe through the stand-in tablet library, the
# mouse as the pen. The Wine prefix is $WINEPREFIX. On a failure the screen
# is kept as end-to-end-failure.png beside the zip.
set -eu
zip=$(realpath "$1")
standin=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${GLYPHORA_E2E_DISPLAY:-}" ]; then
  export GLYPHORA_E2E_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" sh "$0" "$@"
fi
export WINEDEBUG=-all LC_ALL=C.UTF-8
work=$(mktemp -d)
wine_pids=""
cleanup() {
  for pid in $wine_pids; do kill "$pid" 2> /dev/null || true; done
  wineserver -k 2> /dev/null || true
  [ -n "${GLYPHORA_E2E_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() {
  import -window root "$(dirname "$zip")/end-to-end-failure.png" 2> /dev/null || true
  {
    # To stderr: a failure inside $(window ...) must still be seen.
    echo "end-to-end under Wine: $*"
    for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -n 20 "$log"; }; done
    [ -d "$work/recording/session" ] && ls -l "$work/recording/session"
  } >&2
  exit 1
}

# The screen at a step, when GLYPHORA_E2E_SHOTS names a folder for it.
shot() {
  [ -z "${GLYPHORA_E2E_SHOTS:-}" ] || import -window root "$GLYPHORA_E2E_SHOTS/$1.png"
}
# The first visible window whose title matches, waiting for it up to a minute.
# The recorder's box for a beep it could not play (Wine's sound through ALSA's
# null device does not always start) is answered on the way and noted.
dismiss_beep_error() {
  e=$(xdotool search --onlyvisible --name '^Error!$' 2> /dev/null | head -n 1 || true)
  [ -n "$e" ] || return 1
  : > "$work/beep-not-played"
  xdotool windowfocus "$e" 2> /dev/null && xdotool key Return
  sleep 0.5
}
window() {
  i=0
  while [ $i -lt 600 ]; do
    dismiss_beep_error && continue
    w=$(xdotool search --onlyvisible --name "$1" 2> /dev/null | head -n 1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
    i=$((i + 1))
  done
  fail "no window \"$1\" appeared"
}
# There is no window manager: a window takes the keyboard when told to.
press() {
  xdotool windowfocus --sync "$1" 2> /dev/null || xdotool windowfocus "$1"
  xdotool key --window "$1" "$2"
}
# A click at a point of the window, counted from its bottom right when
# negative; "mid" is the middle.
click() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  x=$2; y=$3
  [ "$x" = mid ] && x=$((WIDTH / 2))
  [ "$x" -lt 0 ] && x=$((WIDTH + x))
  [ "$y" -lt 0 ] && y=$((HEIGHT + y))
  xdotool mousemove --window "$1" "$x" "$y" click 1
}

lesson="$work/שיעור"
mkdir -p "$lesson"
(cd "$lesson" && unzip -q "$zip")
app=$(find "$lesson" -maxdepth 1 -name 'Glyphora-*-windows-x64')
cp -r "$root/examples/raw_session" "$lesson/raw"
raw=$(winepath -w "$lesson/raw")

# --- the coding application --------------------------------------------------
(cd "$app" && wine GlyphoraEncoder.exe "$raw" "$(winepath -w "$lesson/coded")" > "$work/encoder.log" 2>&1) &
wine_pids="$wine_pids $!"
encoder=$!
settings=$(window '^Settings$')
click "$settings" mid -40  # OK
last=""
trials=0
while :; do
  w=$(window '(Trial #[0-9]+,|^Finished encoding$)')
  title=$(xdotool getwindowname "$w")
  case "$title" in
    "Finished encoding") press "$w" Return; break ;;
  esac
  if [ "$title" = "$last" ]; then sleep 0.1; continue; fi
  last=$title
  press "$w" a
  press "$(window '^Enter response$')" Return
  trials=$((trials + 1))
  [ $trials -le 50 ] || fail "the coding windows do not end"
done
wait "$encoder" || fail "GlyphoraEncoder.exe ended with $?"
[ $trials -eq 11 ] || fail "coded $trials trials, expected the example's 11"

(cd "$app" && wine glyphora.exe autocode --response target "$raw" "$(winepath -w "$lesson/autocoded")" > /dev/null) ||
  fail "glyphora.exe autocode failed"
# What the coder's folder holds beyond the program's: its lock.
rm -f "$lesson/coded/.glyphora.lock" "$lesson/autocoded/.glyphora.lock"
diff -r "$lesson/coded" "$lesson/autocoded" > "$work/diff.txt" || { cat "$work/diff.txt"; fail "the coded folders differ"; }
cr=$(printf '\r')
for f in "$lesson/coded"/*.csv; do
  lines=$(wc -l < "$f")
  crlf=$(grep -c "$cr\$" "$f" || true)
  [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] || fail "$(basename "$f"): $crlf of $lines lines end with CR LF"
done
echo "end-to-end under Wine: GlyphoraEncoder.exe coded $trials trials in $(basename "$lesson"), the same bytes as glyphora.exe autocode"

# --- the recording application -----------------------------------------------
# Qt's own file dialogs (typed paths go to their field without a click); the
# stand-in beside the program, taken before Wine's own wintab32.
cp "$standin" "$app/wintab32.dll"
mkdir -p "$work/recording/session"
printf 'target_id,target\r\n1,cat\r\n2,dog\r\n' > "$work/recording/targets.csv"
# Types into a file dialog's name field once it shows, then confirms until
# the dialog has gone (the first Return may only take the completion).
answer() {
  d=$(window "$1")
  sleep 1.5  # its field takes the keys once the dialog has settled
  xdotool windowfocus "$d" 2> /dev/null || true
  click "$d" mid -99  # the name field, above "Files of type"
  xdotool type --delay 20 "$2"
  shot "typed-$(printf '%s' "$1" | tr -cd 'a-zA-Z')"
  # Another Return only when this dialog has stayed up for a while (the
  # first took the completion): a Return too early would answer the next.
  tries=0
  while [ $tries -lt 5 ]; do
    xdotool windowfocus "$d" 2> /dev/null || return 0
    xdotool key Return
    i=0
    while [ $i -lt 30 ]; do
      xdotool search --onlyvisible --name "$1" 2> /dev/null | grep -qx "$d" || return 0
      sleep 0.1
      i=$((i + 1))
    done
    tries=$((tries + 1))
  done
  fail "the dialog \"$1\" does not take \"$2\""
}
(cd "$app" && HOME="$work/home" WINEDLLOVERRIDES="wintab32=n,b" wine GlyphoraRecorder.exe -platform windows:dialogs=none \
  > "$work/recorder.log" 2>&1) &
wine_pids="$wine_pids $!"
main=$(window '^Glyphora Recorder$')
sleep 1
click "$main" 189 146  # start new session
press "$(window '^Starting a new session$')" Return
answer '^Choose Targets file$' "$(winepath -w "$work/recording/targets.csv")"
# A trailing separator: nothing in the empty folder to complete.
answer '^Select results directory$' "$(winepath -w "$work/recording/session")\\"
cfg=$(window '^Session configuration$')
shot recorder-configuration
press "$cfg" Return
main=$(window '^Glyphora Recorder   targets.csv$')
sleep 1
# The pen: the mouse pressed, moved and released over the pen display, five
# short slow strokes (Wine passes on few moves of a long fast drag). The beep's error box (see window) comes a
# moment after the session starts; strokes it cut short are drawn again.
sleep 2
eval "$(xdotool getwindowgeometry --shell "$main")"
x0=$((X + 900)); y0=$((Y + 400))
for attempt in 1 2 3; do
  dismiss_beep_error || true
  for k in 0 1 2 3 4; do
    xdotool mousemove $((x0 + k * 60)) "$y0"
    sleep 0.2
    xdotool mousedown 1
    for i in 1 2 3 4 5; do
      xdotool mousemove $((x0 + k * 60 + i * 8)) $((y0 + i * 12))
      sleep 0.05
    done
    xdotool mouseup 1
    sleep 0.3
  done
  dismiss_beep_error || break
  y0=$((y0 + 150))
done
shot recorder-trial
# End session, clicked again should a box have taken the click.
i=0
while :; do
  dismiss_beep_error || true
  w=$(xdotool search --onlyvisible --name '^Wait!$' 2> /dev/null | head -n 1 || true)
  [ -n "$w" ] && break
  [ $((i % 30)) -eq 0 ] && click "$main" 189 266
  [ $i -lt 300 ] || fail "end session asks nothing"
  sleep 0.1
  i=$((i + 1))
done
shot recorder-end
click "$w" -137 -38  # Yes
i=0
until [ -f "$work/recording/session/trials.csv" ]; do  # written as the trial closes
  [ $i -lt 100 ] || fail "GlyphoraRecorder.exe saved no trial"
  sleep 0.1
  i=$((i + 1))
done
grep -q "Glyphora stand-in tablet" "$work/recorder.log" || fail "GlyphoraRecorder.exe did not find the stand-in tablet"
samples=$(($(wc -l < "$work/recording/session/trajectory_trial_1_target_1.csv") - 1))
ink=$(awk -F, 'NR > 1 && $3 > 0' "$work/recording/session/trajectory_trial_1_target_1.csv" | wc -l)
[ "$ink" -ge 1 ] || fail "the recorded trial has no samples on paper"
(cd "$app" && wine glyphora.exe validate-raw "$(winepath -w "$work/recording/session")" > "$work/validate.txt") ||
  { cat "$work/validate.txt"; fail "the recorded session does not validate"; }
beep=played
[ -f "$work/beep-not-played" ] && beep="not played (Wine's sound output did not start)"
echo "end-to-end under Wine: GlyphoraRecorder.exe recorded a trial of $samples samples ($ink on paper) through the stand-in tablet; the beep $beep"
