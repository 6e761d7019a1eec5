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

# What building and testing need; the window program also needs its font at run time.
BUILD_PACKAGES=(cmake ninja-build g++ pkgconf libgtest-dev qt6-base-dev libxcb1-dev fonts-wine
    libacl1-dev libattr1-dev)
# The accessibility test talks AT-SPI over a session bus of its own (dbus-run-session).
TEST_PACKAGES=(xvfb xauth xfonts-base dbus-daemon at-spi2-core python3-pyatspi python3-gi
    gir1.2-atspi-2.0 acl attr xfsprogs e2fsprogs adwaita-qt6)
# What building and checking the Debian package needs (scripts/package).
PACKAGE_PACKAGES=(dpkg-dev file binutils gzip lintian desktop-file-utils man-db appstream)
# The sanitizer build and the libFuzzer harnesses (clang with its sanitizer and fuzzer runtimes).
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# The source layout check (scripts/check-format).
FORMAT_PACKAGES=(clang-format)
# The Windows build of the engine and the converter (cross-compiled with mingw-w64, GoogleTest
# built from its source) and Wine to run its tests (scripts/test-windows).
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix googletest wine wine64)
