#!/usr/bin/env bash
# Installs what is missing, builds, and starts Vastelle (with a sample image unless one is given).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build
image=${1:-build/sample.png}
if [ $# -eq 0 ] && [ ! -f "$image" ]; then
    /usr/bin/convert -size 480x320 plasma:fractal -blur 0x1 "$image" 2>/dev/null || true
fi
exec build/bin/Vastelle "$image"
