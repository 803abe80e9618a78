# Sourced by scripts/test-windows and scripts/package: the one cross build for Windows.
#
# Qt for Windows is built once from Debian's qtbase source into a cache folder outside the
# repository ($SKIFF_WIN_QT_CACHE/<version>), under a lock beside it, and reused while it is there.
# The programs are cross-built into $BUILD_DIR and installed by CMake into $BUILD_DIR/stage, the
# application folder exactly as it ships.
#
#   SKIFF_WIN_QT_CACHE   cache root (default /var/cache/skiff-win-qt)
#   BUILD_DIR            cross build folder (default <repo>/build-windows)
#   JOBS                 parallel jobs (default: nproc)
source "$SKIFF_ROOT/scripts/deps.sh"

QT_VERSION=5.15.8
QT_CACHE=${SKIFF_WIN_QT_CACHE:-/var/cache/skiff-win-qt}
QT_PREFIX=$QT_CACHE/$QT_VERSION
QT_LOCK=$QT_CACHE/$QT_VERSION.lock
BUILD_DIR=${BUILD_DIR:-$SKIFF_ROOT/build-windows}
STAGE_DIR=$BUILD_DIR/stage
JOBS=${JOBS:-$(nproc)}
MINGW=x86_64-w64-mingw32
# Debian's Python, the one that the Debian packages of the tools serve (python3-pefile).
PYTHON=${PYTHON:-/usr/bin/python3}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

log() { printf '== %s\n' "$*"; }

# The mirror this machine already takes its binary packages of the suite from.
debian_mirror() {
    local suite=$1
    awk -v suite="$suite" '
        function flush() { if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && uri == "") uri = uris }
        /^[[:space:]]*$/ { flush(); types = uris = suites = ""; next }
        /^Types:/ { types = substr($0, 8) }
        /^URIs:/ { uris = $2 }
        /^Suites:/ { suites = substr($0, 9) }
        END { flush(); print uri }
    ' /etc/apt/sources.list.d/*.sources 2>/dev/null
    if [ -f /etc/apt/sources.list ]; then
        awk -v suite="$suite" '$1 == "deb" && $3 == suite { print $2; exit }' /etc/apt/sources.list
    fi
}

# apt-get source needs a deb-src entry for the running suite.
ensure_qt_source_entry() {
    apt-cache showsrc qtbase-opensource-src 2>/dev/null | grep -q "^Version: $QT_VERSION" && return 0
    local suite mirror
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mirror=$(debian_mirror "$suite" | grep -m1 . || true)
    if [ -z "$mirror" ]; then
        echo "No apt source for $suite to take the Qt source from" >&2
        return 1
    fi
    log "Adding a deb-src entry for $suite"
    as_root tee /etc/apt/sources.list.d/skiff-deb-src.sources >/dev/null <<EOF
Types: deb-src
URIs: $mirror
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    as_root apt-get update -qq
}

# Only the modules the two programs and the tests use: QtCore, QtGui, QtWidgets, QtNetwork,
# QtTest, qtmain and the plug-ins they load.
QT_CONFIGURE_OPTIONS=(
    -xplatform win32-g++ -device-option CROSS_COMPILE=$MINGW-
    -release -opensource -confirm-license -nomake examples -nomake tests
    -no-opengl -no-dbus -no-icu -system-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype
    -qt-harfbuzz -no-feature-tabletevent
    -no-feature-sql -no-feature-xml -no-feature-concurrent -no-feature-printer
)

qt_is_complete() {
    [ -f "$QT_PREFIX/.complete" ] && [ "$(cat "$QT_PREFIX/.complete")" = "${QT_CONFIGURE_OPTIONS[*]}" ]
}

# Qt's licence texts and the notices of the third-party code built into it (qt_attribution.json
# with the licence files beside it), copied from a qtbase source tree into <target>.
copy_qt_licenses() {
    local source=$1 target=$2
    rm -rf "$target.new"
    mkdir -p "$target.new"
    (cd "$source" && find . -path '*/tests' -prune -o -type f \
        \( -name 'LICENSE*' -o -name 'LICENCE*' -o -name 'COPYING*' -o -name 'qt_attribution.json' \) \
        -print0 | LC_ALL=C sort -z | xargs -0 cp --parents -t "$target.new")
    [ -f "$target.new/LICENSE.LGPL3" ] || { echo "No LICENSE.LGPL3 in $source" >&2; return 1; }
    rm -rf "$target"
    mv "$target.new" "$target"
}

# A cache built before the notices were kept there: take them from the source once more.
ensure_qt_licenses() {
    [ -d "$QT_PREFIX/licenses" ] && return 0
    log "Adding the licence notices of Qt $QT_VERSION to $QT_PREFIX"
    ensure_qt_source_entry
    local work
    work=$(mktemp -d "$QT_CACHE/licenses-$QT_VERSION.XXXXXX")
    (cd "$work" && apt-get source -qq qtbase-opensource-src >/dev/null 2>&1) || true
    local source
    source=$(find "$work" -maxdepth 1 -type d -name "qtbase-opensource-src-$QT_VERSION*" | head -n 1)
    [ -n "$source" ] || { rm -rf "$work"; echo "qtbase $QT_VERSION source not found" >&2; return 1; }
    copy_qt_licenses "$source" "$QT_PREFIX/licenses" || { rm -rf "$work"; return 1; }
    rm -rf "$work"
}

build_windows_qt() {
    [ -w "$QT_CACHE" ] 2>/dev/null || { as_root mkdir -p "$QT_CACHE"; as_root chown "$(id -u):$(id -g)" "$QT_CACHE"; }
    # Two first runs on one machine would remove each other's half-built Qt: the cache is built
    # and completed under a lock beside it, and a run that waited for it finds it done.
    exec 8>>"$QT_LOCK"
    if ! flock -n 8; then
        log "Waiting for another run that builds Qt into $QT_PREFIX"
        flock 8
    fi
    if qt_is_complete; then
        log "Qt $QT_VERSION for Windows: cached at $QT_PREFIX"
        ensure_qt_licenses
        flock -u 8
        return 0
    fi
    log "Building Qt $QT_VERSION for Windows into $QT_PREFIX (once)"
    ensure_qt_source_entry
    local work=$QT_CACHE/work-$QT_VERSION
    rm -rf "$work" "$QT_PREFIX"
    mkdir -p "$work/build"
    (cd "$work" && apt-get source -qq qtbase-opensource-src >/dev/null 2>&1)
    local source
    source=$(find "$work" -maxdepth 1 -type d -name "qtbase-opensource-src-$QT_VERSION*" | head -n 1)
    [ -x "$source/configure" ] || { echo "qtbase $QT_VERSION source not found in $work" >&2; exit 1; }
    # Qt's mkspec calls the plain compiler names, which Debian points at the win32-thread
    # compilers; Qt and our programs must share the posix-thread run time.
    mkdir -p "$work/posix-bin"
    local tool
    for tool in gcc g++ c++ cpp; do
        ln -sf "/usr/bin/$MINGW-$tool-posix" "$work/posix-bin/$MINGW-$tool"
    done
    local started=$SECONDS
    (cd "$work/build" && export PATH="$work/posix-bin:$PATH" \
        && MAKEFLAGS=-j$JOBS "$source/configure" -prefix "$QT_PREFIX" "${QT_CONFIGURE_OPTIONS[@]}" \
            >"$work/configure.log" 2>&1 \
        && make -j"$JOBS" >"$work/make.log" 2>&1 \
        && make install >"$work/install.log" 2>&1) \
        || { echo "Qt build failed; see the logs in $work" >&2; exit 1; }
    log "Qt built in $((SECONDS - started)) s with $JOBS jobs"
    copy_qt_licenses "$source" "$QT_PREFIX/licenses"
    echo "${QT_CONFIGURE_OPTIONS[*]}" >"$QT_PREFIX/.complete"
    rm -rf "$work"
    flock -u 8
}

build_windows_programs() {
    log "Cross-building the programs in $BUILD_DIR"
    # An older build folder had the runtime DLLs copied in beside the programs; the install
    # would take them for a second copy of each. None of ours lies there.
    rm -f "$BUILD_DIR"/app/*.dll "$BUILD_DIR"/app/qt.conf
    rm -rf "$BUILD_DIR"/app/platforms "$BUILD_DIR"/app/styles
    cmake -S "$SKIFF_ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$SKIFF_ROOT/cmake/toolchain-mingw64.cmake" \
        -DCMAKE_PREFIX_PATH="$QT_PREFIX" -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$BUILD_DIR" -j "$JOBS"
}

# The application folder as it ships, from CMake's install rules.
stage_application_folder() {
    log "Installing the application folder into $STAGE_DIR"
    rm -rf "$STAGE_DIR"
    cmake --install "$BUILD_DIR" --prefix "$STAGE_DIR" --strip >"$BUILD_DIR/install.log" 2>&1 \
        || { tail -n 30 "$BUILD_DIR/install.log"; echo "Install failed; see $BUILD_DIR/install.log" >&2; return 1; }
}

# dist/Skiff-<version>-win64.zip and .msi from the staged folder.
make_packages() {
    local dist=$1 version
    version=$(cmake -P "$SKIFF_ROOT/cmake/ClientVersion.cmake")
    mkdir -p "$dist"
    log "Packing Skiff $version into $dist"
    "$PYTHON" "$SKIFF_ROOT/scripts/winpackage.py" zip --stage "$STAGE_DIR" --version "$version" \
        --epoch "$(source_epoch)" --out "$dist/Skiff-$version-win64.zip"
    "$PYTHON" "$SKIFF_ROOT/scripts/winpackage.py" msi --stage "$STAGE_DIR" --version "$version" \
        --out "$dist/Skiff-$version-win64.msi"
}

# The time every packed file carries: the commit's, so that the package depends on the tree only.
source_epoch() {
    if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
        echo "$SOURCE_DATE_EPOCH"
    else
        git -C "$SKIFF_ROOT" log -1 --format=%ct 2>/dev/null || echo 315532800
    fi
}
