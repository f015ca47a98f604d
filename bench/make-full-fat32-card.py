#!/usr/bin/env python3
"""A nearly full FAT32 card with many large deleted files, for the deleted-file benchmark.

    make-full-fat32-card.py <image> [GiB]

A sparse image of GiB GiB (default 32), formatted by mkfs.fat with 16 KiB clusters. Only the
FAT copies and the root directory are written; file data stays sparse. The data area is laid
out in blocks of 100 clusters, 90 used and 10 free (the volume 90% full): live files of 900
clusters each take the used part of ten blocks, chained across the free clusters between.
10,000 deleted entries (1 to 64 MiB each) start at the free clusters of every second block,
so each is gathered from the free runs of the blocks after its first one.
"""
import os
import struct
import subprocess
import sys

BLOCK, USED = 100, 90
DELETED = 10000

image = sys.argv[1]
gib = int(sys.argv[2]) if len(sys.argv) > 2 else 32
if os.path.exists(image):
    os.remove(image)
with open(image, "wb") as f:
    f.truncate(gib << 30)
subprocess.run(["mkfs.fat", "-F", "32", "-s", "32", "--invariant", "-n", "FULLCARD", image],
               check=True, stdout=subprocess.DEVNULL)

with open(image, "r+b") as f:
    boot = f.read(512)
    bps, spc, reserved, fats = struct.unpack_from("<HBHB", boot, 11)
    total = struct.unpack_from("<I", boot, 32)[0]
    fat_sectors = struct.unpack_from("<I", boot, 36)[0]
    root = struct.unpack_from("<I", boot, 44)[0]
    data_sector = reserved + fats * fat_sectors
    clusters = (total - data_sector) // spc
    cluster_bytes = bps * spc
    fat = bytearray(fat_sectors * bps)
    struct.pack_into("<II", fat, 0, 0x0FFFFFF8, 0x0FFFFFFF)

    def link(chain):
        for a, b in zip(chain, chain[1:]):
            struct.pack_into("<I", fat, 4 * a, b)
        struct.pack_into("<I", fat, 4 * chain[-1], 0x0FFFFFFF)

    blocks_start = root + 40  # the root directory's clusters come first
    blocks = (clusters + 2 - blocks_start) // BLOCK
    entries = []
    for first_block in range(0, blocks - 9, 10):
        chain = [blocks_start + BLOCK * b + i for b in range(first_block, first_block + 10) for i in range(USED)]
        link(chain)
        n = len(entries)
        entries.append(struct.pack("<8s3sB8xHHHHI", b"LIVE%04d" % n, b"BIN", 0x20, chain[0] >> 16, 0, 0,
                                   chain[0] & 0xFFFF, len(chain) * cluster_bytes))
    for i in range(DELETED):
        first = blocks_start + BLOCK * (2 * i % blocks) + USED
        size = (1 + i % 64) << 20
        name = b"\xe5" + b"%07d" % i
        entries.append(struct.pack("<8s3sB8xHHHHI", name, b"MOV", 0x20, first >> 16, 0, 0, first & 0xFFFF, size))
    directory = b"".join(entries)
    root_clusters = -(-len(directory) // cluster_bytes)
    assert root_clusters <= 40
    link(list(range(root, root + root_clusters)))
    for copy in range(fats):
        f.seek((reserved + copy * fat_sectors) * bps)
        f.write(fat)
    f.seek(data_sector * bps)
    f.write(directory)
