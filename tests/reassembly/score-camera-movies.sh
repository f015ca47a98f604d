#!/usr/bin/env bash
# Camera movies in the free space of raw images, scanned as the program scans an image with no
# file system and "Also rebuild fragmented photos and videos" on (not part of CI):
#
#     tests/reassembly/score-camera-movies.sh BUILD_DIR WORK_DIR [make_camera_movies.py options]
#
# Makes the images with contentrecognition/tests/fixtures/make_camera_movies.py (kept in
# WORK_DIR when its manifest is there; defaults: 6 Mbit/s, 2-5 s movies, seeds 1 and 2), runs
# kx_carve_list --reassembly over each (the default 4 KiB grid from the image's start, as on a
# device whose file system is unknown) and prints per image and group: outputs per movie start,
# byte-identical movies, and damaged movies reported complete (there must be none), with the
# scan's time per image. UNIT=32768 scans with the images' 32 KiB grid given, as when the file
# system tells its cluster size.
set -euo pipefail
build=$(cd "$1" && pwd); work=$2; shift 2
top=$(cd "$(dirname "$0")/../.." && pwd)
list=$build/contentrecognition/kx_carve_list
[ -x "$list" ] || { echo "build kx_carve_list first (KX_BUILD_TESTS)"; exit 1; }
mkdir -p "$work"
if [ ! -f "$work/manifest.txt" ]; then
    [ $# -gt 0 ] || set -- --rates 6M --seeds 1,2 --seconds 2 5
    python3 "$top/contentrecognition/tests/fixtures/make_camera_movies.py" "$work" "$@"
fi
while read -r image _; do
    start=$(date +%s.%N)
    # shellcheck disable=SC2086
    "$list" --reassembly "$work/$image" "$work/$image.tsv" ${UNIT:+$UNIT 0}
    echo "$image $(echo "$(date +%s.%N) - $start" | bc)" >> "$work/times.txt.new"
done < "$work/geometry.txt"
mv "$work/times.txt.new" "$work/times.txt"

python3 - "$work" <<'EOF'
import collections, hashlib, os, sys
work = sys.argv[1]
times = dict(line.split() for line in open(os.path.join(work, "times.txt")))
movies = collections.defaultdict(list)
for line in open(os.path.join(work, "manifest.txt")):
    image, name, start, size, digest, group, header, *pieces = line.split()
    movies[image].append((name, int(start), digest, group, header, len(pieces)))
groups = ["whole", "two", "interleaved", "several"]
for image in sorted(movies):
    outputs = collections.defaultdict(list)
    with open(os.path.join(work, image), "rb") as f:
        for line in open(os.path.join(work, image + ".tsv")):
            fields = line.rstrip("\n").split("\t")
            extents = [tuple(map(int, e.split("-"))) for e in fields[2].split(",")]
            digest = hashlib.sha256()
            for b, e in extents:
                f.seek(b)
                digest.update(f.read(e - b))
            outputs[extents[0][0]].append((digest.hexdigest(), fields[3] == "1" if len(fields) > 3 else True))
    same = collections.Counter()
    count = collections.Counter()
    damaged_complete = 0
    several_outputs = 0
    missing = 0
    for name, start, digest, group, header, pieces in movies[image]:
        count[group] += 1
        found = outputs.get(start, [])
        if not found:
            missing += 1
            print(f"  {image} {name} {group} ({pieces} pieces, header {header}): nothing at its start")
            continue
        several_outputs += len(found) > 1
        identical = any(d == digest for d, _ in found)
        same[group] += identical
        bad = [v for d, v in found if d != digest and v]
        damaged_complete += len(bad)
        state = "identical" if identical else "damaged"
        marks = ",".join("complete" if v else "incomplete" for _, v in found)
        print(f"  {image} {name} {group} ({pieces} pieces, header {header}): {state}, {marks}")
    total = sum(same.values())
    print(f"{image}: outputs {sum(len(outputs.get(m[1], [])) for m in movies[image])}, byte-identical {total}, "
          + ", ".join(f"{g} {same[g]}/{count[g]}" for g in groups)
          + f", damaged but complete {damaged_complete}, starts with several outputs {several_outputs}, "
          f"starts without output {missing}, scan {float(times[image]):.2f} s")
EOF
