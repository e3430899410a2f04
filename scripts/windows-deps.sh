#!/bin/sh
# Builds, once, what the Windows applications need and Debian's MinGW-w64
# does not have: Qt 5 (Core, Gui, Widgets, Svg, Multimedia, Test) and
# libzip, expat, FreeXL and mpg123, from Debian's own source packages, into
# a cache outside the repository:
#
#     sh scripts/windows-deps.sh [CACHE_DIR]   # default ~/.cache/glyphora-windows
#
# The cache holds the install under CACHE_DIR/prefix and a stamp that says it
# is complete; a complete cache is left as it is. apt is given its own source
# list and state folders, so the system's configuration is not touched.
# Prints the prefix on its last line.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
cache=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/glyphora-windows}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
prefix=$cache/prefix
# What the cache was built from: a change here builds it again.
key="qt-5.15.8 libzip-1.7.3 expat-2.5.0 freexl-1.0.6 mpg123-1.31.2 iconv-2"
stamp=$prefix/.glyphora-complete
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
  echo "$prefix"
  exit 0
fi
jobs=$(nproc)
src=$cache/src
work=$cache/work
# Each stage that finished is kept (an interrupted build goes on from the
# stage it was in).
stages=$cache/stages
if [ "$(cat "$stages/key" 2>/dev/null)" != "$key" ]; then rm -rf "$work" "$prefix" "$stages"; fi
mkdir -p "$src" "$work" "$prefix" "$stages" "$cache/apt/lists/partial" "$cache/apt/cache/archives/partial" "$cache/bin"
echo "$key" > "$stages/key"
done_stage() { [ -f "$stages/$1" ]; }
finish_stage() { touch "$stages/$1"; }

# The compilers with POSIX threads (std::thread) under the names that Qt's
# and autotools' cross builds look for.
for tool in gcc g++; do
  ln -sf "$(command -v x86_64-w64-mingw32-$tool-posix)" "$cache/bin/x86_64-w64-mingw32-$tool"
done
for tool in ar ranlib windres strip objdump nm ld dlltool; do
  ln -sf "$(command -v x86_64-w64-mingw32-$tool)" "$cache/bin/x86_64-w64-mingw32-$tool"
done
PATH=$cache/bin:$PATH
export PATH

# --- sources ---------------------------------------------------------------------
if ! done_stage sources; then
cat > "$cache/apt/sources.list" <<EOF
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
EOF
apt_own="-o Dir::Etc::sourcelist=$cache/apt/sources.list -o Dir::Etc::sourceparts=- -o Dir::State::Lists=$cache/apt/lists -o Dir::Cache=$cache/apt/cache -o APT::Sandbox::User=root"
# shellcheck disable=SC2086
apt-get $apt_own update > "$cache/apt/update.log" 2>&1
# The upstream tarballs are what is built (a missing signature file of one
# of them does not matter).
# shellcheck disable=SC2086
(cd "$src" && apt-get $apt_own source --download-only qtbase-opensource-src qtsvg-opensource-src \
  qtmultimedia-opensource-src libzip expat freexl mpg123 > "$cache/apt/source.log" 2>&1) || true
for f in qtbase-opensource-src_5.15.8+dfsg.orig.tar.xz qtsvg-opensource-src_5.15.8.orig.tar.xz \
  qtmultimedia-opensource-src_5.15.8.orig.tar.xz libzip_1.7.3.orig.tar.xz expat_2.5.0.orig.tar.gz \
  freexl_1.0.6.orig.tar.gz mpg123_1.31.2.orig.tar.bz2; do
  [ -f "$src/$f" ] || { cat "$cache/apt/source.log"; echo "windows-deps: $f was not downloaded"; exit 1; }
  tar -xf "$src/$f" -C "$work"
done
finish_stage sources
fi

# --- Qt ----------------------------------------------------------------------------
# Debian's tarball leaves out the bundled Wintab header and SQLite: no tablet
# events (the recorder reads the tablet through its own binding), no SQL.
if ! done_stage qtbase; then
mkdir -p "$work/qtbase-build"
(cd "$work/qtbase-build" && "$work"/qtbase-everywhere-src-5.15.8/configure -prefix "$prefix" \
  -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32- \
  -release -opensource -confirm-license -nomake examples -nomake tests -opengl desktop \
  -no-dbus -no-icu -no-openssl -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz -qt-freetype \
  -no-feature-tabletevent -no-sql-sqlite -no-sql-odbc > "$cache/qtbase-configure.log" 2>&1) ||
  { tail -40 "$cache/qtbase-configure.log"; exit 1; }
(cd "$work/qtbase-build" && make -j "$jobs" > "$cache/qtbase-build.log" 2>&1 && make install > /dev/null 2>&1) ||
  { grep -m 20 -B 5 "Error\|error:" "$cache/qtbase-build.log" | tail -40; exit 1; }
finish_stage qtbase
fi
for module in qtsvg qtmultimedia; do
  done_stage "$module" && continue
  mkdir -p "$work/$module-build"
  (cd "$work/$module-build" && "$prefix/bin/qmake" "$work/$module-everywhere-src-5.15.8" > "$cache/$module.log" 2>&1 &&
    make -j "$jobs" >> "$cache/$module.log" 2>&1 && make install > /dev/null 2>&1) ||
    { grep -m 20 -B 5 "Error\|error:" "$cache/$module.log" | tail -40; exit 1; }
  finish_stage "$module"
done

# --- the libraries ---------------------------------------------------------------------
toolchain=$root/cmake/mingw-w64-x86_64.cmake
cmake_lib() {  # source folder, then options
  dir=$1
  shift
  done_stage "$(basename "$dir")" && return 0
  cmake -S "$dir" -B "$dir/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" "$@" \
    > "$dir.log" 2>&1 && cmake --build "$dir/build" -j "$jobs" >> "$dir.log" 2>&1 &&
    cmake --install "$dir/build" >> "$dir.log" 2>&1 || { tail -30 "$dir.log"; exit 1; }
  finish_stage "$(basename "$dir")"
}
cmake_lib "$work/libexpat-R_2_5_0/expat" -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
  -DEXPAT_BUILD_DOCS=OFF -DEXPAT_SHARED_LIBS=ON
# libzip with the zlib of Debian's MinGW, nothing else (the targets reader
# reads deflated workbooks only).
cmake_lib "$work/libzip-1.7.3" -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
  -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=ON -DBUILD_SHARED_LIBS=ON

autotools_lib() {  # source folder, then options
  dir=$1
  shift
  done_stage "$(basename "$dir")" && return 0
  (cd "$dir" && ./configure --host=x86_64-w64-mingw32 --prefix="$prefix" CPPFLAGS="-I$prefix/include" \
    LDFLAGS="-L$prefix/lib" "$@" > "$dir.log" 2>&1 && make -j "$jobs" >> "$dir.log" 2>&1 &&
    make install >> "$dir.log" 2>&1) || { tail -30 "$dir.log"; exit 1; }
  finish_stage "$(basename "$dir")"
}
autotools_lib "$work/mpg123-1.31.2" --enable-shared --disable-static --with-audio=dummy --disable-components \
  --enable-libmpg123

# FreeXL needs iconv, which MinGW lacks: a small one of ours over the
# system's code page conversions (scripts/windows/iconv.c), linked in.
mkdir -p "$work/iconv"
x86_64-w64-mingw32-gcc -O2 -c "$root/scripts/windows/iconv.c" -I"$root/scripts/windows" -o "$work/iconv/iconv.o"
x86_64-w64-mingw32-ar rcs "$prefix/lib/libiconv.a" "$work/iconv/iconv.o"
cp "$root/scripts/windows/iconv.h" "$root/scripts/windows/localcharset.h" "$prefix/include/"
ln -sf libiconv.a "$prefix/lib/libcharset.a"
autotools_lib "$work/freexl-1.0.6" --enable-shared --disable-static LIBS="-liconv -lcharset"
# A static FreeXL (libtool will not make a DLL over a static iconv): its
# pkg-config file is to name the iconv that it needs.
sed -i 's/^Libs: \(.*\)-lfreexl\(.*\)$/Libs: \1-lfreexl -liconv\2/' "$prefix/lib/pkgconfig/freexl.pc"

echo "$key" > "$stamp"
rm -rf "$work" "$stages"
echo "$prefix"
