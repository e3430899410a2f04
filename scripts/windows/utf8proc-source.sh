#!/bin/sh
# Fetches, once, Debian's source of utf8proc (the grapheme clusters every
# count of letters uses) into the Windows cache, for the cross builds to
# compile in; MinGW-w64 has no build of it. apt is given its own source list
# and state folders, as in scripts/windows-deps.sh.
#
#     sh scripts/windows/utf8proc-source.sh [CACHE_DIR]   # prints the source folder
set -eu
cache=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/glyphora-windows}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
version=2.8.0
dir=$cache/utf8proc-$version
if [ -f "$dir/utf8proc.c" ] && [ -f "$dir/utf8proc_data.c" ]; then
  echo "$dir"
  exit 0
fi
apt=$cache/apt
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$cache/src"
cat > "$apt/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
LIST
apt_own="-o Dir::Etc::sourcelist=$apt/sources.list -o Dir::Etc::sourceparts=- -o Dir::State::Lists=$apt/lists -o Dir::Cache=$apt/cache -o APT::Sandbox::User=root"
tarball=$cache/src/utf8proc_$version.orig.tar.gz
if [ ! -f "$tarball" ]; then
  # shellcheck disable=SC2086
  apt-get $apt_own update > "$apt/update-utf8proc.log" 2>&1 || { cat "$apt/update-utf8proc.log"; exit 1; }
  # shellcheck disable=SC2086
  (cd "$cache/src" && apt-get $apt_own source --download-only utf8proc > "$apt/source-utf8proc.log" 2>&1) || true
  [ -f "$tarball" ] || { cat "$apt/source-utf8proc.log"; echo "utf8proc-source: $tarball was not downloaded" >&2; exit 1; }
fi
rm -rf "$dir.partial"
mkdir -p "$dir.partial"
tar -xzf "$tarball" -C "$dir.partial" --strip-components=1
rm -rf "$dir"
mv "$dir.partial" "$dir"
echo "$dir"
