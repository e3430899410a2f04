#!/bin/sh
# Takes screenshots of the coding window and the split-stroke dialog on a
# trial of the example session, in a real X server (Xvfb), for people to look
# at. Not part of CI. Output: build/shots/*.png
set -eu
cd "$(dirname "$0")/.."
cmake --build build --target glyphora-show-trial GlyphoraEncoder -j "$(nproc)"
mkdir -p build/shots
shot() {
  name=$1; shift
  xvfb-run -a -s "-screen 0 1600x1000x24" sh -c "
    ./build/glyphora-show-trial $* &
    pid=\$!
    sleep 3
    import -window root build/shots/$name.png
    kill \$pid"
  echo "build/shots/$name.png"
}
shot window examples/raw_session 2
shot split_stroke examples/raw_session 2 split-stroke
shot window_delete examples/raw_session 2 delete
