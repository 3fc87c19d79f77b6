#!/usr/bin/env bash
# Runs every benchmark of the issue figures in one go and prints them: memory of showing a
# result, repaint, tile lanes, engines, start-up, the preview, the command-line tool's fixed cost
# and cores. Never part of ctest. The benchmarks are built optimised in a folder of their own
# (configured here when it is not yet), and every figure is printed with the load average it was
# taken at: the machines are shared.
#
#   bash bench/run.sh [build folder]     (default: build-bench, a Release build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
if [ ! -f "$build/CMakeCache.txt" ]; then
    launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DPython3_EXECUTABLE=/usr/bin/python3 "${launcher[@]}" >/dev/null
fi
type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")
[ "$type" = Release ] || echo "note: $build is a '${type:-no type}' build, not Release"
bin=$build/bin
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
cmake --build "$build" -j2 --target bench_memory bench_view_repaint bench_tiles bench_startup \
    bench_engines bench_imageio bench_preview bench_cores vastelle-cli >/dev/null
load() { echo "   (load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores)"; }
echo "== memory"
load
"$bin/bench_memory" 2>/dev/null
load
"$bin/bench_imageio"
load
echo "== paint"
QT_QPA_PLATFORM=offscreen "$bin/bench_view_repaint" 2>/dev/null
load
echo "== tiles"
"$bin/bench_tiles" FSRCNN_x4.pb ESPCN_x4.pb --repeat 2
load
"$bin/bench_tiles" EDSR_x4.pb --size 768x512 --repeat 2
load
echo "== engines"
"$bin/bench_engines" --rounds 3
load
echo "== start-up"
"$bin/bench_startup" 2>/dev/null
load
echo "== vastelle-cli: fixed cost and cores"
"$bin/bench_cores" --rounds 3
echo "== preview (two cores)"
taskset -c 0,1 "$bin/bench_preview" --threads 2
load
