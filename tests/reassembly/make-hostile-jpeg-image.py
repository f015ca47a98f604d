#!/usr/bin/env python3
"""Writes a card image hostile to JPEG reassembly (not part of CI): a JPEG header on every
EVERY-th allocation unit, followed by its photo's scan data up to the end of the unit after it,
then random bytes up to the next header. Every header makes a gap search that no gap bridges.

    make-hostile-jpeg-image.py OUT.img MIB [UNIT] [EVERY]

UNIT defaults to 4096 bytes, EVERY to 4 units. The photo is a 2000 x 1500 ImageMagick scene
(quality 90, 4:2:0), made in the image's folder and removed again; the random bytes come from
a fixed seed.
"""
import os
import random
import subprocess
import sys


def main():
    out = sys.argv[1]
    size = int(sys.argv[2]) << 20
    unit = int(sys.argv[3]) if len(sys.argv) > 3 else 4096
    every = int(sys.argv[4]) if len(sys.argv) > 4 else 4
    photo = out + ".photo.jpg"
    subprocess.run(["convert", "-seed", "3", "-size", "2000x1500", "plasma:fractal", "-blur", "0x1",
                    "-quality", "90", "-sampling-factor", "2x2", photo], check=True)
    data = open(photo, "rb").read()
    os.remove(photo)
    scan = data.index(b"\xff\xda")
    scan += 2 + int.from_bytes(data[scan + 2:scan + 4], "big")
    # The header and scan data to the end of the unit after the one the scan data starts in.
    piece = data[:(scan // unit + 2) * unit]
    if len(piece) > every * unit:
        sys.exit("EVERY too small for the photo's header and one unit of scan data")
    rng = random.Random(31)
    with open(out, "wb") as f:
        for _ in range(size // (every * unit)):
            f.write(piece)
            f.write(rng.randbytes(every * unit - len(piece)))


if __name__ == "__main__":
    main()
