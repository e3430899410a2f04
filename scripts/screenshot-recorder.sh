#!/bin/sh
# Runs GlyphoraRecorder in a real X server (Xvfb) as a new user would: starts
# a session through the real dialogs, writes two trials with the mouse as the
# pen, codes them, and quits. Screenshots for people to look at; not part of
# CI. Output: build/shots/recorder-*.png and the session in build/shots/recorder-session.
set -eu
cd "$(dirname "$0")/.."
cmake --build build --target GlyphoraRecorder wintab32 -j "$(nproc)"
out=$PWD/build/shots
work=$(mktemp -d)
mkdir -p "$out" "$work/home"
rm -rf "$out/recorder-session" && mkdir -p "$out/recorder-session"
printf 'target_id,target\n1,cat\n2,The quick brown fox jumps over the lazy dog near the river at dawn\n3,window\n' > "$work/targets.csv"
xvfb-run -a -s "-screen 0 1600x1000x24" sh -c "
  HOME=$work/home ./build/src/GlyphoraRecorder > $out/recorder-console.txt 2>&1 &
  pid=\$!
  sleep 3
  xdotool key Return                                   # no tablet found
  xdotool mousemove 189 75 click 1; sleep 1            # start new session
  xdotool key Return; sleep 1                          # the two dialogs to come
  xdotool type --delay 10 $work/targets.csv; xdotool key Return; sleep 1
  xdotool type --delay 10 $out/recorder-session; xdotool key Return; sleep 1
  import -window root $out/recorder-config.png
  xdotool key Return; sleep 1                          # configuration: OK
  xdotool mousemove 1000 400 mousedown 1
  for i in \$(seq 0 40); do
    xdotool mousemove \$((1000 + i * 6)) \$((400 + (i % 10) * 10)); sleep 0.02
  done
  xdotool mouseup 1; sleep 0.5
  import -window root $out/recorder-trial.png
  xdotool mousemove 28 552 click 1; sleep 0.3          # OK
  xdotool mousemove 275 448 click 1; sleep 0.5         # next
  import -window root $out/recorder-long-target.png    # a sentence, shrunk to fit
  xdotool mousemove 190 956 click 1; sleep 0.5         # exit
  import -window root $out/recorder-quit.png
  xdotool key alt+y; sleep 3
  kill \$pid 2>/dev/null || true"
# The window as it opens, at the screen sizes a lab's computers have.
for size in 1366x768 1600x1000 1920x1080; do
  xvfb-run -a -s "-screen 0 ${size}x24" sh -c "
    HOME=$work/home ./build/src/GlyphoraRecorder > /dev/null 2>&1 &
    pid=\$!
    sleep 3
    xdotool key Return; sleep 1                        # no tablet found
    import -window root $out/recorder-start-$size.png
    kill \$pid 2>/dev/null || true"
done
rm -rf "$work"
ls "$out"/recorder-*.png
./build/src/apps/glyphora validate-raw "$out/recorder-session"
