#!/usr/bin/env bash
# Fuzzes one parser with libFuzzer for a while. Installs clang if missing, builds the fuzz targets
# in build-fuzz/ and runs TARGET for SECONDS on one core. The seeds in fuzz/corpus/TARGET are
# read, never written: what the run finds grows build-fuzz/corpus/TARGET, kept for the next run,
# and an input that makes it fail is written to build-fuzz/findings/TARGET/. Put such an input
# into fuzz/corpus/TARGET once the fault is mended, so every test run replays it.
# Usage: tools/fuzz.sh TARGET SECONDS [libFuzzer options]
#   TARGET: ispconfig, ftp_listing, url or http_headers (fuzz/TARGET_fuzzer.cpp)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
target=$1
seconds=$2
shift 2
[ -f "fuzz/${target}_fuzzer.cpp" ] || { echo "no fuzz target '$target'" >&2; exit 2; }

tools/setup.sh --fuzz build-fuzz -DQORDAL_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14

corpus=build-fuzz/corpus/$target
findings=build-fuzz/findings/$target
mkdir -p "$corpus" "$findings"
exec "build-fuzz/fuzz/${target}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$findings/" "$@" "$corpus" "fuzz/corpus/$target"
