#!/usr/bin/env bash
# Installs what is missing, builds, and starts Vastelle, with the given image or else a sample
# photograph: Grace Hopper's portrait from the Debian package python-matplotlib-data, unpacked
# into build/sample/ with the package's copyright file beside it (nothing is installed).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build
if [ $# -gt 0 ]; then
    exec build/bin/Vastelle "$1"
fi
sample=build/sample
image=$sample/grace_hopper.jpg
if [ ! -f "$image" ]; then
    mkdir -p "$sample/deb"
    if (cd "$sample/deb" && apt-get download python-matplotlib-data >/dev/null 2>&1); then
        deb=$(ls "$sample"/deb/python-matplotlib-data_*.deb | head -1)
        dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$sample" --strip-components=6 \
            ./usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg
        dpkg-deb --fsys-tarfile "$deb" | tar -x -O ./usr/share/doc/python-matplotlib-data/copyright \
            >"$sample/grace_hopper.copyright"
    fi
fi
if [ -f "$image" ]; then
    exec build/bin/Vastelle "$image"
fi
echo "Could not fetch the sample photograph; starting without an image." >&2
exec build/bin/Vastelle
