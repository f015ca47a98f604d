#!/usr/bin/env bash
# Writes the seeds of Tessary's thumbnail fuzz target into the folder given as $1: the files
# of decoder/tests/fixtures/make_raws.sh (DNGs, Exif JPEGs, TIFFs), each cut to 128 KiB, and a
# small TIFF whose second picture is the thumbnail, whole.
set -euo pipefail
out=$(mkdir -p "$1" && cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$here/../../decoder/tests/fixtures/make_raws.sh" "$work" >/dev/null
for f in "$work"/*; do
    head -c 131072 "$f" >"$out/$(basename "$f")"
done
convert -seed 3 -size 64x48 plasma:fractal -depth 8 \( +clone -resize 16x12 \) -compress None "$out/small-two-pictures.tif"
