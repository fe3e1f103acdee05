#!/usr/bin/env bash
# Installs what is missing on Debian 12, then configures and builds the given build folder.
# Usage: tools/setup.sh [--tests | --fuzz | --package] BUILD_DIR [cmake args]
# Without an option only what building and running the program needs is installed; with --tests
# also what the tests need (their servers, peers and tools); with --fuzz only what the fuzz
# targets need (clang and its libFuzzer and sanitizer runtimes, see tools/fuzz.sh); with --package
# also what building the Debian package needs (tools/package.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

# Building and running: compiler and libraries (libsodium checks the self-update's signatures),
# the SVG plugin for the icon, and xdg-utils, so the results log opens on a desktop that lacks it.
packages=(cmake g++ make qt6-base-dev libcurl4-openssl-dev libssl-dev libsodium-dev libsqlite3-dev libqt6svg6 qt6-charts-dev libqt6opengl6-dev xdg-utils)
# The tests: GoogleTest, the FTP server and TLS certificates of the scripted servers, network
# namespaces for a host that never answers, a virtual X server with xprop for what only a real
# window system shows (the captions it is given, text measured in its fonts), a mock
# NetworkManager on a private system bus, minisign to sign the test updates, setcap for an update
# of a program with a file capability, Xlib for key presses sent through the X server, and the
# locales' sources, from which a test builds a locale with a decimal comma; the checkers of the
# install tree (desktop entry, AppStream metadata, manual page) and setpriv to run the installed
# program as another user; sqlite3 for the history's tests.
test_packages=(libgtest-dev sqlite3 python3 python3-pyftpdlib python3-cryptography iproute2 procps xvfb locales
  x11-utils python3-dbusmock dbus-daemon minisign libcap2-bin libx11-dev desktop-file-utils
  appstream groff-base man-db util-linux)
# Prometheus' promtool, Pushgateway and server, which the metrics tests run the program against.
test_packages+=(prometheus prometheus-pushgateway)
# The fuzz targets: clang 14 with its runtimes (libFuzzer, ASan, UBSan); they need no Qt or curl.
fuzz_packages=(cmake make clang-14 libclang-rt-14-dev)
# The Debian package (tools/package.sh): dpkg-shlibdeps and the build flags, and lintian.
package_packages=(dpkg-dev lintian)

case "${1:-}" in
  --tests) packages+=("${test_packages[@]}"); shift ;;
  --package) packages+=("${package_packages[@]}"); shift ;;
  --fuzz) packages=("${fuzz_packages[@]}"); shift ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

build=$1
shift
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
