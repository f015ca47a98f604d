#!/usr/bin/python3
"""Shows a disk image as a file whose reads fail slowly in chosen byte ranges, as a dying card's
do: a read that touches a range waits DELAY_MS and fails with EIO; every other read is served
from the image. For running other programs (PhotoRec) on the same faults as the failing-card
benchmark, where the kernel has no device mapper. Reads are served one at a time and bypass the
page cache, so each read of the program costs what a card's would.

Usage: faulty_image_fuse.py IMAGE MOUNT_DIR DELAY_MS BEGIN-END [BEGIN-END...]
The file appears as MOUNT_DIR/card.img; the program runs in the foreground until unmounted
(fusermount -u MOUNT_DIR), then prints the reads it served and how many failed.
Needs python3-fusepy (Debian) and FUSE.
"""

import errno
import os
import stat
import sys
import time

from fusepy import FUSE, FuseOSError, Operations


class FaultyImage(Operations):
    def __init__(self, image, delay, ranges):
        self.fd = os.open(image, os.O_RDONLY)
        self.size = os.fstat(self.fd).st_size
        self.delay = delay
        self.ranges = ranges
        self.reads = 0
        self.failed = 0

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o555, "st_nlink": 2}
        if path == "/card.img":
            return {"st_mode": stat.S_IFREG | 0o444, "st_nlink": 1, "st_size": self.size}
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", "card.img"]

    def open(self, path, flags):
        if path != "/card.img":
            raise FuseOSError(errno.ENOENT)
        return 0

    def read(self, path, size, offset, fh):
        self.reads += 1
        end = offset + size
        if any(begin < end and offset < stop for begin, stop in self.ranges):
            self.failed += 1
            time.sleep(self.delay)
            raise FuseOSError(errno.EIO)
        return os.pread(self.fd, size, offset)


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    image, mount, delay = sys.argv[1], sys.argv[2], int(sys.argv[3]) / 1000.0
    ranges = [tuple(int(x) for x in r.split("-")) for r in sys.argv[4:]]
    faulty = FaultyImage(image, delay, ranges)
    FUSE(faulty, mount, foreground=True, nothreads=True, direct_io=True, ro=True)
    print(f"reads {faulty.reads} failed {faulty.failed}", flush=True)


if __name__ == "__main__":
    main()
