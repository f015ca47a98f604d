#!/usr/bin/env bash
# Writes the seeds of the content scan's rebuilding fuzz target into the folder given as $1:
# small cards of random bytes at 512-byte units, each behind its
# option byte (unit, overlapping on):
#
#   cut-photo: a small JPEG in two pieces with a unit of random bytes between them.
#   cut-movie-first, cut-movie-last: a short H.264 + AAC movie with its header first
#   (faststart) or last, its media data in two pieces around a unit of random bytes.
#   movie-header-claims: a movie header whose tracks claim 20,000,000 samples each (the
#   QuickTime assembly target's seed; its first byte picks 4 KiB units).
#
# Needs python3, ImageMagick (convert) and ffmpeg.
set -euo pipefail
out=$(mkdir -p "$1" && cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

convert -seed 2 -size 96x64 plasma:fractal -quality 80 photo.jpg
movie() {  # name, then ffmpeg's output options
    local name=$1
    shift
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=128x96:r=10 -f lavfi -i sine=frequency=440:sample_rate=8000 \
        -t 1 -c:v libx264 -preset veryfast -g 5 -pix_fmt yuv420p -c:a aac -b:a 16k "$@" "$name"
}
movie first.mp4 -movflags +faststart
movie last.mp4

python3 - "$out" <<'EOF'
import random
import sys

out = sys.argv[1]
rng = random.Random(49)


def card(unit_code, unit, pieces):
    """The option byte, then a unit of random bytes, then each piece padded to whole units
    with random bytes, a unit of random bytes between pieces."""
    data = bytearray(rng.randbytes(unit))
    for i, piece in enumerate(pieces):
        if i:
            data += rng.randbytes(unit)
        data += piece
        data += rng.randbytes(-len(data) % unit)
    return bytes([unit_code]) + bytes(data)


def halves(data, unit, at):
    cut = at // unit * unit
    return [data[:cut], data[cut:]]


photo = open("photo.jpg", "rb").read()
open(f"{out}/cut-photo", "wb").write(card(0, 512, halves(photo, 512, len(photo) // 2)))
for name in ("first", "last"):
    movie = open(f"{name}.mp4", "rb").read()
    media = movie.find(b"mdat") - 4
    # The break falls inside the media data, a unit past its start.
    open(f"{out}/cut-movie-{name}", "wb").write(card(0, 512, halves(movie, 512, media + 512 + 16)))
EOF
cp "$here/QuickTimeAssemblyFuzz/claims-20-million-samples-per-track" "$out/movie-header-claims"
