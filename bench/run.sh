#!/usr/bin/env bash
# Runs every benchmark of the issue figures in one go and prints them: memory of showing a
# result, repaint, tile lanes, start-up. Never part of ctest.
#
#   bash bench/run.sh [build folder]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build}/bin
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
cmake --build "${1:-build}" -j2 --target bench_memory bench_view_repaint bench_tiles bench_startup >/dev/null
echo "== memory"
"$bin/bench_memory" 2>/dev/null
echo "== paint"
QT_QPA_PLATFORM=offscreen "$bin/bench_view_repaint" 2>/dev/null
echo "== tiles"
"$bin/bench_tiles" --repeat 2
echo "== start-up"
"$bin/bench_startup"
