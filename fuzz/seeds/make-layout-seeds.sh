#!/usr/bin/env bash
# Writes the seeds of the layout analyzer's fuzz target into the folder given as $1: small card
# images made by mkfs.fat and mkfs.exfat with files in folders (mtools), whole or damaged the
# way failing and reused cards are, each cut to at most 1 MiB and behind the target's option
# byte (3: partition tables and exFAT on).
set -euo pipefail
out=$(mkdir -p "$1" && cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
export MTOOLS_SKIP_CHECK=1
cd "$work"

fill() {  # image: folders and files, one deleted
    mmd -i "$1" ::/DCIM ::/DCIM/100CAM "::/Dokumente Ärger"
    for i in 1 2 3; do
        head -c $((3000 * i)) /dev/zero | tr '\0' "p" >"p$i.jpg"
        mcopy -i "$1" "p$i.jpg" ::/DCIM/100CAM/
        mcopy -i "$1" "p$i.jpg" "::/Dokumente Ärger/Brief $i mit langem Namen.txt"
    done
    mdel -i "$1" ::/DCIM/100CAM/p2.jpg
}
seed() {  # image name: the option byte, then the image's first MiB
    { printf '\x03'; head -c 1048576 "$1"; } >"$out/$2"
}

fat() {  # image size mkfs-options...: a fresh, filled FAT image
    local img=$1 size=$2
    shift 2
    rm -f "$img"
    truncate -s "$size" "$img"
    mkfs.fat --invariant "$@" "$img" >/dev/null
    fill "$img"
}

fat fat12.img 1M -F 12 -s 1
seed fat12.img fat12-card
fat fat16.img 4M -F 16 -s 1
seed fat16.img fat16-card
# Its boot sector wiped: the layout comes from the FATs and directories alone.
dd if=/dev/zero of=fat16.img bs=512 count=1 conv=notrunc status=none
seed fat16.img fat16-no-boot-sector
fat fat32.img 40M -F 32 -s 1
seed fat32.img fat32-card-cut
# Quick-formatted as FAT16 over the FAT32 card: two generations of structures.
mkfs.fat -F 16 -s 4 --invariant fat32.img >/dev/null
seed fat32.img fat32-formatted-over
# A partition table in front of a FAT16 volume.
truncate -s 5M part.img
printf 'label: dos\nstart=8, type=6\n' | sfdisk -q part.img >/dev/null
fat vol.img 4M -F 16 -s 1
dd if=vol.img of=part.img bs=512 seek=8 conv=notrunc status=none
seed part.img mbr-fat16
truncate -s 8M exfat.img
mkfs.exfat -c 4K exfat.img >/dev/null
seed exfat.img exfat-empty
