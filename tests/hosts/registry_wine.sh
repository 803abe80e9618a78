#!/usr/bin/env bash
# Builds the Qt-free registry write with mingw-w64 and runs its checks under Wine, in a
# Wine prefix of its own. Exits 77 (skipped) when the cross compiler or Wine is missing.
#   registry_wine.sh <source-root> <work-folder>
set -uo pipefail
SOURCE_ROOT=$1
WORK=$2
CXX=x86_64-w64-mingw32-g++

if ! command -v "$CXX" >/dev/null; then
    echo "SKIP: $CXX is not installed (Debian package mingw-w64)"
    exit 77
fi
WINE=$(command -v wine64 || command -v wine || true)
[ -z "$WINE" ] && [ -x /usr/lib/wine/wine64 ] && WINE=/usr/lib/wine/wine64
WINESERVER=$(command -v wineserver || true)
[ -z "$WINESERVER" ] && [ -x /usr/lib/wine/wineserver ] && WINESERVER=/usr/lib/wine/wineserver
if [ -z "$WINE" ] || [ -z "$WINESERVER" ]; then
    echo "SKIP: Wine is not installed (Debian package wine64)"
    exit 77
fi

rm -rf "$WORK"
mkdir -p "$WORK"
"$CXX" -std=c++17 -Wall -Wextra -Wpedantic -Werror -static -I"$SOURCE_ROOT" \
    -o "$WORK/tst_registrywin32.exe" \
    "$SOURCE_ROOT/tests/hosts/tst_registrywin32.cpp" "$SOURCE_ROOT/platform/registrywin32.cpp" -ladvapi32 \
    2>"$WORK/build.log"
if [ $? -ne 0 ]; then
    cat "$WORK/build.log"
    exit 1
fi

export WINEPREFIX="$WORK/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" DISPLAY=
mkdir -p "$HOME"
"$WINE" wineboot -i >"$WORK/wineboot.log" 2>&1
"$WINESERVER" -w

output=$("$WINE" "$WORK/tst_registrywin32.exe" 2>"$WORK/wine-stderr.log")
status=$?
echo "$output"
"$WINESERVER" -k 2>/dev/null || true
if [ $status -ne 0 ] && ! grep -q "registry checks" <<<"$output"; then
    echo "Wine did not run the checks (exit $status):"
    tail -n 20 "$WORK/wine-stderr.log"
fi
[ $status -eq 0 ] && grep -q "^registry checks passed" <<<"$output"
