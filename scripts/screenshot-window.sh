#!/bin/sh
# Takes screenshots of the coding window, the split-stroke dialog and the
# settings dialog on a trial of the example session, at three screen sizes, in
# a real X server (Xvfb), for people to look at. Not part of CI. Output:
# build/shots/*.png
set -eu
cd "$(dirname "$0")/.."
cmake --build build --target glyphora-show-trial GlyphoraEncoder -j "$(nproc)"
mkdir -p build/shots
shot() {
  name=$1; size=$2; shift 2
  xvfb-run -a -s "-screen 0 ${size}x24" sh -c "
    ./build/glyphora-show-trial $* &
    pid=\$!
    sleep 3
    import -window root build/shots/$name.png
    kill \$pid"
  echo "build/shots/$name.png"
}
# The screen sizes a lab's computers have: everything must be on screen.
for size in 1366x768 1600x1000 1920x1080; do
  shot "window-$size" "$size" examples/raw_session 2
  shot "split_stroke-$size" "$size" examples/raw_session 2 split-stroke
  shot "settings-$size" "$size" examples/raw_session 2 settings
  shot "replay-$size" "$size" examples/raw_session 2 replay
  shot "merged-$size" "$size" examples/raw_session 2 merge
done
shot window_delete 1600x1000 examples/raw_session 2 delete
# A joined-up word with the letters proposal, a boundary being moved.
rm -rf build/shots/joined && ./build/bench/corpus/glyphora-gen-corpus --trials 1 --joined --seed 4 --word minimum \
  build/shots/joined > /dev/null
for size in 1366x768 1920x1080; do
  shot "move_boundary-$size" "$size" build/shots/joined 1 move-boundary
  shot "zoom-$size" "$size" build/shots/joined 1 zoom
done
