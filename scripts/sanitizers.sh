#!/usr/bin/env bash
# Builds and runs the tests under sanitizers: the whole suite with AddressSanitizer and
# UndefinedBehaviorSanitizer (preset asan, build-asan/), and the tests that run threads with
# ThreadSanitizer (preset tsan, build-tsan/: the dialog's upscale job, the layer's cross-thread
# posts, the tiled upscale, HALFTONE shrinking). The sanitizer options and suppression files
# are set here, so run the sanitizer tests through this script rather than a bare `ctest`.
#
#   bash scripts/sanitizers.sh            both
#   bash scripts/sanitizers.sh asan|tsan  one of them
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
supp=$root/tests/sanitizers

kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(asan tsan)
for kind in "${kinds[@]}"; do
    case $kind in
    asan | tsan) ;;
    *) echo "usage: $0 [asan] [tsan]" >&2; exit 2 ;;
    esac
done

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"

# The build runs the test executables too (to list their tests), so the options hold from here.
# LSan reports what stays allocated at exit; suppressed only where uninstrumented libraries
# keep their globals (see lsan.supp). UBSan stops at the first report (-fno-sanitize-recover).
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=suppressions=$supp/tsan.supp:print_suppressions=0:second_deadlock_stack=1

status=0
for kind in "${kinds[@]}"; do
    start=$SECONDS
    echo "== $kind: configure and build"
    cmake --preset "$kind" >/dev/null
    # The tsan build preset lists only the thread tests' targets.
    cmake --build --preset "$kind"
    built=$SECONDS
    echo "== $kind: tests"
    if ! ctest --preset "$kind"; then
        status=1
    fi
    echo "== $kind: build $((built - start)) s, tests $((SECONDS - built)) s"
done
exit $status
