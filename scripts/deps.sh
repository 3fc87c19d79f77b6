#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the program need, if any are missing.
set -euo pipefail
# ocl-icd-opencl-dev: libdnnl-dev only recommends it, but its CMake config fails without it.
packages=(
    cmake ninja-build g++ pkg-config clang libclang-rt-14-dev zlib1g-dev
    qt6-base-dev libopencv-dev libopencv-contrib-dev libjpeg-dev libpng-dev libgtest-dev
    libheif-dev libjxl-dev libexiv2-dev liblcms2-dev libdnnl-dev ocl-icd-opencl-dev
    python3 python3-numpy python3-pil python3-opencv
    libcli11-dev parallel
    xvfb xauth x11-utils imagemagick libimage-exiftool-perl libheif-examples libavif-bin libjxl-tools pngcheck colord-data
    fonts-dejavu-core
    desktop-file-utils appstream librsvg2-bin dpkg-dev lintian openbox xdotool
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -q
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
