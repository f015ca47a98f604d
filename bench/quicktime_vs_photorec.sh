#!/bin/sh
# Content scan of a generated 1 GiB FAT32 card image (4 KiB clusters, 8 fragmented movies;
# tests/fixtures/make_fragmented_movies.py --bench 1024) with reassembly on, beside PhotoRec
# (Debian testdisk, /cmd mode, defaults) on the same image in the same run, page cache warm.
# Prints each tool's time per GiB and per fragmented movie, and its count of movies that are
# byte-identical to the originals. Target: our time per GiB at most PhotoRec's.
#
#   bench/quicktime_vs_photorec.sh BUILD_DIR [WORK_DIR]
set -eu
build=$(cd "$1" && pwd)
work=${2:-${KX_BENCH_WORK:-/var/tmp/kx-bench}/quicktime}
top=$(cd "$(dirname "$0")/.." && pwd)
list="$build/contentrecognition/kx_carve_list"
[ -x "$list" ] || { echo "build kx_carve_list first (KX_BUILD_TESTS)"; exit 1; }
command -v photorec >/dev/null || { echo "photorec is not installed (testdisk)"; exit 1; }

python3 "$top/tests/fixtures/make_fragmented_movies.py" "$work" --bench 1024
image="$work/bench-1024.img"
manifest="$work/manifest-bench-1024.txt"
read -r _ unit origin _ _ < "$work/geometry-bench-1024.txt"
movies=$(wc -l < "$manifest")
gib=$(python3 -c "import os; print(os.path.getsize('$image') / 2**30)")
cat "$image" > /dev/null

run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
start=$(date +%s.%N)
"$list" "$image" "$run/ours.tsv" "$unit" "$origin"
ours=$(echo "$(date +%s.%N) - $start" | bc)

start=$(date +%s.%N)
(cd "$run" && photorec /d "$run/pr" /cmd "$image" search > /dev/null 2>&1)
theirs=$(echo "$(date +%s.%N) - $start" | bc)

python3 - "$image" "$manifest" "$run" "$ours" "$theirs" "$gib" "$movies" <<'EOF'
import glob, hashlib, os, sys
image, manifest, run, ours, theirs, gib, movies = sys.argv[1:8]
ours, theirs, gib, movies = float(ours), float(theirs), float(gib), int(movies)
wanted = {line.split()[4] for line in open(manifest) if line.strip()}
found = set()
with open(image, "rb") as f:
    for line in open(os.path.join(run, "ours.tsv")):
        type_id, _, extents = line.rstrip("\n").split("\t")[:3]
        if type_id not in ("49", "53"):
            continue
        h = hashlib.sha256()
        for e in extents.split(","):
            b, end = map(int, e.split("-"))
            f.seek(b)
            h.update(f.read(end - b))
        found.add(h.hexdigest())
theirs_found = set()
for path in glob.glob(os.path.join(run, "pr*", "*")):
    with open(path, "rb") as g:
        theirs_found.add(hashlib.sha256(g.read()).hexdigest())
print(f"ours:     {ours / gib:7.2f} s/GiB  {ours / movies:6.3f} s per movie  "
      f"byte-identical movies {len(wanted & found)}/{movies}")
print(f"PhotoRec: {theirs / gib:7.2f} s/GiB  {theirs / movies:6.3f} s per movie  "
      f"byte-identical movies {len(wanted & theirs_found)}/{movies}")
print(f"ours over PhotoRec: {ours / theirs:.2f} (target <= 1)")
EOF
