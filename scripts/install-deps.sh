#!/bin/sh
# Installs every Debian package the build, the tests and the benchmarks need.
# Run as root, or as a user who may use sudo (the script asks for it).
set -eu
if [ "$(id -u)" -ne 0 ]; then
  exec sudo sh "$0" "$@"
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
  build-essential cmake pkg-config \
  googletest libgtest-dev libgmock-dev libbenchmark-dev \
  libcli11-dev nlohmann-json3-dev pybind11-dev python3-dev python3-numpy python3-pandas python3-pytest \
  libzip-dev zipcmp zipmerge ziptool libexpat1-dev libfreexl-dev libutf8proc-dev libxgboost-dev \
  qtbase5-dev qttools5-dev qtmultimedia5-dev libqt5multimedia5-plugins libqt5svg5-dev \
  libmpg123-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good \
  xvfb xauth xdotool imagemagick time zip unzip chromium fonts-dejavu-core \
  clang-14 libclang-rt-14-dev \
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev bzip2 xz-utils wine wine64
