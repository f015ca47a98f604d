#!/usr/bin/env bash
# Writes the seeds of the JPEG assembler's fuzz target into the folder given as $1; they are
# too large to keep in the tree:
#
#   band-12000x12000-damaged: a 12000 x 12000 photo (the image tests' band pattern through
#   cjpeg) with 4 KiB of random bytes over its scan data halfway, read at 4 KiB units without
#   restart markers: the gap search gives up on it after a few decodes of the photo.
#
# Needs python3 and cjpeg (libjpeg-turbo-progs).
set -euo pipefail
out=$(mkdir -p "$1" && cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
python3 "$here/../../image/tests/fixtures/make_band_photo.py" 12000 12000 | cjpeg -quality 85 |
  python3 -c '
import random, sys
photo = bytearray(sys.stdin.buffer.read())
at = len(photo) // 2 // 4096 * 4096
photo[at:at + 4096] = random.Random(49).randbytes(4096)
# The target reads: unit 512 << (3 % 4) = 4096, no built header; an SOI, then from byte 2 on.
sys.stdout.buffer.write(bytes([3, 0]) + photo[2:])
' > "$out/band-12000x12000-damaged"
