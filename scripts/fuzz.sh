#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UBSan (preset fuzz,
# build-fuzz/) and runs each for a bounded time, starting from its committed corpus (which is
# only read). A crash, a sanitizer report, a leak, an input slower than the timeout or one
# that needs more memory than the limit fails the run; the input is kept in
# build-fuzz/findings/ to be added to fuzz/corpus/ once fixed.
#
#   bash scripts/fuzz.sh [seconds per target, default 60] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_load_image fuzz_model)

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:allocator_may_return_null=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# OpenCV reads this once at start-up and so does imageio: decodes stay small and fast.
export OPENCV_IO_MAX_IMAGE_PIXELS=${OPENCV_IO_MAX_IMAGE_PIXELS:-4194304}

echo "== fuzz: configure and build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

findings=$root/build-fuzz/findings
mkdir -p "$findings"
status=0
for target in "${targets[@]}"; do
    case $target in
    fuzz_load_image) corpus=load_image ;;
    fuzz_model) corpus=model ;;
    *) echo "unknown target $target" >&2; exit 2 ;;
    esac
    work=$(mktemp -d)
    echo "== fuzz: $target for $seconds s"
    if ! build-fuzz/bin/$target "$work" "$root/fuzz/corpus/$corpus" \
        -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -malloc_limit_mb=2048 \
        -max_len=16384 -print_final_stats=1 -artifact_prefix="$findings/$target-" \
        2>"$work.log"; then
        status=1
        tail -n 60 "$work.log"
    else
        grep -E "^(stat::|#[0-9]+ *DONE)" "$work.log" || true
    fi
    rm -rf "$work" "$work.log"
done
exit $status
