#!/bin/sh
# Runs the core-only program ($1) without any display, and fails when it loads Qt GUI or Widgets.
set -u
program="$1"
if ldd "$program" | grep -E 'libQt6(Gui|Widgets)'; then
    echo "the core-only program loads a GUI library" >&2
    exit 1
fi
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program"
