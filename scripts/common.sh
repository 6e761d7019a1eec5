# Shared by the scripts: installs the Debian packages that are missing.
# shellcheck shell=bash

ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    # Through env, so that the setting reaches apt-get also when sudo resets the environment.
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# What building the two programs needs (scripts/run); the window program also needs its font at
# run time. libxkbcommon-dev is there for Qt's configuration, which looks for it and otherwise
# says "Could NOT find XKB", as if something were wrong.
RUN_PACKAGES=(cmake ninja-build g++ pkgconf qt6-base-dev libxcb1-dev libxkbcommon-dev fonts-wine
    libacl1-dev libattr1-dev)
# What building the tests needs besides.
BUILD_PACKAGES=("${RUN_PACKAGES[@]}" libgtest-dev)
# The accessibility test talks AT-SPI over a session bus of its own (dbus-run-session); csvkit
# reads the Fixed Width index back through its schema.
TEST_PACKAGES=(xvfb xauth xfonts-base dbus-daemon at-spi2-core python3-pyatspi python3-gi
    gir1.2-atspi-2.0 acl attr xfsprogs e2fsprogs adwaita-qt6 weston qt6-wayland strace bindfs
    util-linux passwd python3-fusepy fuse3 csvkit)
# What building and checking the Debian package needs (scripts/package).
PACKAGE_PACKAGES=(dpkg-dev file binutils gzip lintian desktop-file-utils man-db appstream
    shared-mime-info libglib2.0-bin bash-completion)
# The sanitizer build and the libFuzzer harnesses (clang with its sanitizer and fuzzer runtimes).
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# The source layout check (scripts/check-format).
FORMAT_PACKAGES=(clang-format)
# The Windows build of the engine and the converter (cross-compiled with mingw-w64, GoogleTest
# built from its source, the icon made with icoutils), Wine to run its tests, and the installer
# made by wixl and read by msitools (scripts/test-windows).
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix googletest icoutils wine wine64 wixl msitools)

# Sets and exports WINE to the loader that starts 64-bit Windows programs here: Debian's wine, or
# its 64-bit loader where wine picks a 32-bit one that the kernel cannot run ("Exec format
# error"). Scripts run Wine's own programs through it too ("$WINE" wineboot, "$WINE" winepath),
# since their commands call wine.
find_wine() {
    local candidate
    WINE=
    for candidate in wine wine64 /usr/lib/wine/wine64; do
        if "$candidate" --version >/dev/null 2>&1; then
            WINE=$(command -v "$candidate")
            break
        fi
    done
    if [ -z "${WINE:-}" ]; then
        echo "error: no Wine here can start a 64-bit program (tried wine and wine64)" >&2
        return 1
    fi
    # The programs that Wine starts in turn use the same loader.
    [ "$WINE" = "$(command -v wine)" ] || export WINELOADER="$WINE"
    export WINE
}

# Compiles the benchmark's one-file tool bench/NAME.cpp into DIR/NAME, unless it is there already
# and newer than its source, and prints its path: the tools need nothing of the project's build.
bench_tool() {
    local name=$1 dir=$2
    local file
    file=$(dirname "${BASH_SOURCE[0]}")/../bench/$name.cpp
    if [ ! -x "$dir/$name" ] || [ "$file" -nt "$dir/$name" ]; then
        "${CXX:-g++}" -O2 -std=c++20 -Wall -Wextra -Wpedantic "$file" -o "$dir/$name" >&2
    fi
    echo "$dir/$name"
}

# The project's version, from project(... VERSION) in CMakeLists.txt.
project_version() {
    sed -n '/^project(Quillmere/,/)/s/^ *VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt
}

# Fails unless the Windows program EXE carries what makes it one: a manifest with the UTF-8 code
# page and long names, version information with the project's version, and the icon in every
# size up to 256. With --window, also the window's own entries: Per-Monitor V2 DPI awareness and
# the common controls version 6; without, none of them. Read with icoutils' wrestool.
check_windows_resources() {
    local exe=$1 window=${2:-}
    local version problems=()
    version=$(project_version)
    local manifest
    manifest=$(wrestool --extract --raw --type=24 --name=1 "$exe" 2>/dev/null | tr -d '\r\n')
    local wanted=('<activeCodePage[^>]*>UTF-8</activeCodePage>'
        '<longPathAware[^>]*>true</longPathAware>'
        '<supportedOS Id="\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}"/>')
    local window_only=('<dpiAwareness[^>]*>PerMonitorV2</dpiAwareness>'
        'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"')
    if [ "$window" = --window ]; then
        wanted+=("${window_only[@]}")
    elif grep -Eq 'dpiAware|Common-Controls' <<<"$manifest"; then
        problems+=("the window's DPI awareness or common controls in a console program's manifest")
    fi
    local pattern
    for pattern in "${wanted[@]}"; do
        grep -Eq "$pattern" <<<"$manifest" || problems+=("no $pattern in the manifest")
    done
    # The strings of the version information are UTF-16.
    local strings
    strings=$(wrestool --extract --raw --type=16 "$exe" 2>/dev/null | strings -el | tr '\n' ' ')
    for pattern in "FileVersion $version " "ProductVersion $version " "ProductName Quillmere " \
        "LegalCopyright Copyright "; do
        [[ " $strings" == *" $pattern"* ]] || problems+=("no \"$pattern\" in the version information")
    done
    # icotool reads an icon whole from a file only, not from a pipe.
    local icon sizes
    icon=$(mktemp)
    wrestool --extract --type=14 --output="$icon" "$exe" 2>/dev/null || true
    sizes=$(icotool --list "$icon" 2>/dev/null | sed -n 's/.*--width=\([0-9]*\).*/\1/p' |
        sort -n | tr '\n' ' ')
    rm -f "$icon"
    [ "$sizes" = "16 24 32 48 64 256 " ] || problems+=("icon sizes: ${sizes:-none}")
    if [ ${#problems[@]} -gt 0 ]; then
        local problem
        for problem in "${problems[@]}"; do
            echo "$exe: $problem" >&2
        done
        return 1
    fi
    echo "$(basename "$exe"): manifest, version $version and icon present"
}
