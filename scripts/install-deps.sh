#!/bin/sh
# Installs every Debian package the build, the tests and the benchmarks need.
# Run as root (or through sudo).
set -eu
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
  build-essential cmake pkg-config \
  googletest libgtest-dev libgmock-dev libbenchmark-dev \
  libcli11-dev
