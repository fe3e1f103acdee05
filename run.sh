#!/usr/bin/env bash
# Installs what is missing, builds, and starts Qordal.
set -euo pipefail
cd "$(dirname "$0")"
# The build talks on standard error: standard output is the program's own (--format csv > file).
tools/setup.sh build -DQORDAL_BUILD_TESTS=OFF >&2

# A first run needs a configuration beside the program; the example one measures public test
# servers, to be replaced by your own provider's.
[ -f build/qordal.ini ] || cp examples/qordal.ini build/qordal.ini

# The command line's own options (qordal --run, --help, ... and any other --option, which gets
# the usage line) need no display.
windowless=0
for a in "$@"; do
  case "$a" in --?* | -h | "-?" | -v) windowless=1 ;; esac
done
if [ $windowless = 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] &&
  [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: Qordal is a desktop program; run it in a graphical session (DISPLAY or WAYLAND_DISPLAY unset)." >&2
  exit 1
fi
exec build/qordal "$@"
