#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
ctest --test-dir build --output-on-failure -j 2
# CI also runs the suite under AddressSanitizer + UBSan and the thread tests under TSan, then
# each fuzz target for a minute.
if [ "${CI:-}" = true ]; then
    status=0
    bash scripts/sanitizers.sh || status=1
    bash scripts/fuzz.sh 60 || status=1
    exit $status
fi
