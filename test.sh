#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest, in a normal build and in
# a build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
export QT_QPA_PLATFORM=offscreen

tools/setup.sh --tests build -DQORDAL_BUILD_TESTS=ON
(cd build && ctest --output-on-failure -j2 "$@")

tools/setup.sh --tests build-asan -DQORDAL_BUILD_TESTS=ON -DQORDAL_SANITIZE=ON
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/../tools/lsan.supp:print_suppressions=0 \
  ctest --output-on-failure -j2 "$@")
