# Sourced by the scripts: installs the Debian packages the build and the tests need.
# Only missing packages are installed; apt-get runs as root or through sudo.

# One list per purpose, so that building and running installs no test tools.
# Building the programs and running them (scripts/demo).
SKIFF_BUILD_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qtbase5-dev qtbase5-dev-tools libqt5network5 libqt5test5
)
# The test suite: chattr, setpriv and mount for the fault fixtures, GNU time, a virtual display for
# the launcher, and mingw-w64 with Wine for the Qt-free registry code run as a Windows program.
SKIFF_TEST_PACKAGES=(
    "${SKIFF_BUILD_PACKAGES[@]}"
    python3 e2fsprogs util-linux time
    xvfb xauth
    mingw-w64 wine64
)
# The sanitizer build and the fuzz targets.
SKIFF_FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)
# The launcher's screenshot (scripts/launcher-demo).
SKIFF_LAUNCHER_DEMO_PACKAGES=("${SKIFF_BUILD_PACKAGES[@]}" xvfb xauth imagemagick)
# The Windows cross build (scripts/package): mingw-w64, the Qt source's build tools, and wixl
# with msitools for the Windows Installer package.
SKIFF_WINDOWS_BUILD_PACKAGES=(
    cmake ninja-build make perl python3 dpkg-dev
    mingw-w64 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
    wixl msitools
)
# The Windows tests (scripts/test-windows): the cross build, Wine with a virtual display, and a
# reader of the programs' version resources.
SKIFF_WINDOWS_TEST_PACKAGES=(
    "${SKIFF_WINDOWS_BUILD_PACKAGES[@]}"
    wine wine64 xvfb xauth python3-pefile
)
# The benchmarks (bench/run).
SKIFF_BENCH_PACKAGES=("${SKIFF_BUILD_PACKAGES[@]}" python3 time hyperfine)

install_missing_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
            || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# configure_and_build <build-dir> [extra cmake args...]
configure_and_build() {
    local build_dir=$1
    shift
    mkdir -p "$build_dir"
    local log="$build_dir/build.log"
    echo "Building in $build_dir (output in $log)"
    if ! { cmake -S "$SKIFF_ROOT" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" \
           && cmake --build "$build_dir" -j "$(nproc)"; } >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "Build failed; see $log" >&2
        return 1
    fi
}
