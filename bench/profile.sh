#!/bin/bash
# Profiles one round of the reply-burst benchmark with perf (Debian's linux-perf) and shares its samples among
# the steps of the reply path (reply_profile.py). Usage: bash bench/profile.sh [build-bench]
set -euo pipefail
build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
QT_QPA_PLATFORM=offscreen perf record -q -F 1500 --call-graph dwarf,16384 -o "$out/perf.data" \
  -- "$build/bench/bench_reply_flood" --round >/dev/null 2>&1
perf script -i "$out/perf.data" -F ip,sym 2>/dev/null >"$out/stacks.txt"
python3 "$here/reply_profile.py" "$out/stacks.txt"
