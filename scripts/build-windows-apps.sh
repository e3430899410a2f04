#!/bin/sh
# Builds both applications and every command for 64-bit Windows on Debian,
# with Debian's MinGW-w64 and Qt built from Debian's sources, runs the
# Windows builds of the test suites under Wine, packs the zip a lab unpacks
# on its recording computer, and runs both applications from it under Wine
# (scripts/windows/end-to-end.sh):
#
#     sh scripts/build-windows-apps.sh [CACHE_DIR]
#
# Qt and the libraries are built once into CACHE_DIR (default
# ~/.cache/glyphora-windows; scripts/windows-deps.sh), the programs in
# build-windows-apps/ (preset windows-mingw-cross-apps). The zip,
# build-windows-apps/Glyphora-<version>-windows-x64.zip, holds the programs,
# the beep and every DLL they and their plugins load but Windows' own; the
# script checks each program's and DLL's imports and fails on one missing.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
prefix=$(sh scripts/windows-deps.sh "$@" | tail -n 1)
export GLYPHORA_WINDOWS_DEPS="$prefix"
GLYPHORA_UTF8PROC_SOURCE=$(sh scripts/windows/utf8proc-source.sh "$@" | tail -n 1)
export GLYPHORA_UTF8PROC_SOURCE
cmake --preset windows-mingw-cross-apps -DGLYPHORA_WARNINGS_AS_ERRORS="${GLYPHORA_WARNINGS_AS_ERRORS:-OFF}" > /dev/null
cmake --build --preset windows-mingw-cross-apps -j "$(nproc)"

# The suites under Wine, in a prefix of the build's own with fonts that Qt
# finds (Wine's own are not).
export WINEDEBUG=-all
export WINEPREFIX="$root/build-windows-apps/wine"
if [ ! -d "$WINEPREFIX/drive_c/windows" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init > /dev/null 2>&1 || true
fi
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp /usr/share/fonts/truetype/dejavu/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
# A suite that fails is run once more: Wine now and then fails to start a
# program at all (seen once in CI: no output, 0.00 s); a real failure fails
# twice.
wineserver -w
ctest --test-dir build-windows-apps --output-on-failure -j 2 --repeat until-pass:2

build=$root/build-windows-apps
version=$(sed -n "s/^project(Glyphora VERSION \([0-9.]*\).*/\1/p" CMakeLists.txt)
name=Glyphora-$version-windows-x64
pack=$build/$name
rm -rf "$pack" "$build/$name.zip"
mkdir -p "$pack/sounds"
for program in src/GlyphoraEncoder.exe src/GlyphoraRecorder.exe src/apps/glyphora.exe src/apps/glyphora-read-xls.exe; do
  cp "$build/$program" "$pack/"
done
cp src/recording/sounds/beep_sound.mp3 "$pack/sounds/"

# Qt's libraries and the plugins the programs load.
for dll in Qt5Core Qt5Gui Qt5Widgets Qt5Svg Qt5Multimedia Qt5Network; do
  cp "$prefix/bin/$dll.dll" "$pack/"
done
for plugin in platforms/qwindows styles/qwindowsvistastyle imageformats/qsvg imageformats/qjpeg imageformats/qico \
  iconengines/qsvgicon mediaservice/dsengine mediaservice/qtmedia_audioengine audio/qtaudio_windows; do
  if [ -f "$prefix/plugins/$plugin.dll" ]; then
    mkdir -p "$pack/$(dirname "$plugin")"
    cp "$prefix/plugins/$plugin.dll" "$pack/$plugin.dll"
  fi
done
# The file-format libraries and the compiler's runtime (stripped: libstdc++
# alone is 24 MB with its symbols).
for dll in libzip.dll libexpat-1.dll libmpg123-0.dll; do
  cp "$prefix/bin/$dll" "$pack/"
done
cp /usr/x86_64-w64-mingw32/lib/zlib1.dll "$pack/"
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
for dll in libstdc++-6.dll libgcc_s_seh-1.dll; do cp "$runtime/$dll" "$pack/"; done
cp /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$pack/"
find "$pack" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} \;

# Every import of every program and DLL is in the folder or is Windows' own.
windows_dlls=" kernel32 user32 gdi32 shell32 ole32 oleaut32 advapi32 ws2_32 winmm comdlg32 imm32 uxtheme dwmapi
  version netapi32 userenv mpr winspool.drv opengl32 wtsapi32 msvcrt crypt32 iphlpapi bcrypt shlwapi setupapi
  dbghelp secur32 ntdll comctl32 msimg32 dnsapi d3d9 d3d11 dxgi evr mf mfplat mfreadwrite avrt ksuser strmiids
  mfuuid dxva2 msdmo dmoguids wmcodecdspuuid rpcrt4 authz "
windows_dlls=" $(printf '%s' "$windows_dlls" | tr -s ' \n' '  ') "
missing=""
for file in $(find "$pack" -name '*.exe' -o -name '*.dll'); do
  for dll in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
    lower=$(printf '%s' "$dll" | tr 'A-Z' 'a-z')
    [ -f "$pack/$dll" ] && continue
    case "$lower" in api-ms-win-*) continue ;; esac
    case "$windows_dlls" in *" ${lower%.dll} "*) continue ;; esac
    missing="$missing ${file#$pack/}:$dll"
  done
done
[ -z "$missing" ] || { echo "build-windows-apps: imports not in the folder:$missing"; exit 1; }

(cd "$build" && rm -f "$name.zip" && zip -qr "$name.zip" "$name")
echo "Wrote $build/$name.zip ($(du -h "$build/$name.zip" | cut -f1))"

# The programs from the zip, driven through their windows.
sh scripts/windows/end-to-end.sh "$build/$name.zip" "$build/src/wintab32.dll"
