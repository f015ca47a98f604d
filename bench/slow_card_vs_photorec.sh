#!/usr/bin/env bash
# PhotoRec on the slow card of the failing-card benchmark (bench/SlowCardBench.cpp), with the
# same faults under it: the card image is shown through FUSE (bench/faulty_image_fuse.py), where
# every read that touches an unreadable range fails after the delay, as on a dying card. Prints
# the seconds PhotoRec took, the reads it made and how many failed, the files it wrote and how
# many of them are byte for byte an original of the card.
#
#   bench/slow_card_vs_photorec.sh CARD_DIR DELAY_MS BEGIN-END [BEGIN-END...]
#
# CARD_DIR holds slow-card.img and payload/ (the benchmark makes them in
# /var/tmp/kx-engine-bench/slow-card); BEGIN-END are byte offsets of unreadable ranges (the
# benchmark prints its faults' ranges in its labels). Needs photorec (Debian: testdisk),
# python3-fusepy and FUSE.
set -euo pipefail
[ $# -ge 3 ] || { sed -n '2,13p' "$0"; exit 2; }
command -v photorec >/dev/null || { echo "photorec is not installed (testdisk)"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
card=$(cd "$1" && pwd)
delay=$2
shift 2
work=$(mktemp -d "${TMPDIR:-/var/tmp}/kx-slow-card-photorec.XXXXXX")
mkdir "$work/mnt"
fuse_pid=
cleanup() {
    fusermount -u "$work/mnt" 2>/dev/null || true
    [ -n "$fuse_pid" ] && wait "$fuse_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

/usr/bin/python3 "$here/faulty_image_fuse.py" "$card/slow-card.img" "$work/mnt" "$delay" "$@" >"$work/fuse.log" 2>&1 &
fuse_pid=$!
for _ in $(seq 100); do
    [ -f "$work/mnt/card.img" ] && break
    sleep 0.1
done
[ -f "$work/mnt/card.img" ] || { cat "$work/fuse.log"; exit 1; }

start=$(date +%s.%N)
(cd "$work" && photorec /log /d "$work/out" /cmd "$work/mnt/card.img" \
    partition_none,options,fileopt,everything,enable,wholespace,search >/dev/null 2>&1) || true
end=$(date +%s.%N)
fusermount -u "$work/mnt"
wait "$fuse_pid" || true
fuse_pid=

(cd "$card/payload" && sha256sum -- *) | awk '{print $1}' | sort -u >"$work/originals"
find "$work" -path "$work/out*" -type f ! -name report.xml -exec sha256sum {} + | awk '{print $1}' | sort >"$work/found"
written=$(wc -l <"$work/found")
identical=$(sort -u "$work/found" | comm -12 - "$work/originals" | wc -l)
echo "photorec: $(echo "$end - $start" | bc) s, $(tail -1 "$work/fuse.log"), $written files written," \
    "$identical of $(wc -l <"$work/originals") originals byte-identical (delay $delay ms, faults $*)"
