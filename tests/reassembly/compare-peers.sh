#!/usr/bin/env bash
# Side by side on one image of make_fragmented_jpegs.py (not part of CI):
#
#     tests/reassembly/compare-peers.sh BUILD_DIR FIXTURE_DIR IMAGE [WORK_DIR]
#
# Times Kestrelix's content scan (kx_carve_list) without and with reassembly and photorec's
# brute force on JPEGs:
#
#     photorec /d OUT /cmd IMAGE partition_none,options,paranoid_bf,fileopt,everything,disable,jpg,enable,wholespace,search
#
# and counts the manifest's photos each saves byte-identical (by sha256). Prints seconds per
# GiB and per fragmented photo, and the photos only one of them saves. Exit status 0.
set -euo pipefail
build=$(cd "$1" && pwd); fixtures=$(cd "$2" && pwd); image=$3
work=${4:-$(mktemp -d /dev/shm/compare-peers.XXXXXX)}
list=$build/contentrecognition/kx_carve_list
path=$fixtures/$image
mkdir -p "$work"

now() { date +%s.%N; }

t0=$(now); "$list" "$path" "$work/plain.tsv"; t1=$(now)
"$list" --reassembly "$path" "$work/reassembly.tsv"; t2=$(now)
rm -rf "$work/photorec"; mkdir -p "$work/photorec"
(cd "$work/photorec" && photorec /d "$work/photorec/recup" /cmd "$path" \
    partition_none,options,paranoid_bf,fileopt,everything,disable,jpg,enable,wholespace,search \
    >/dev/null 2>&1)
t3=$(now)

python3 - "$path" "$fixtures/manifest.txt" "$image" "$work" "$t0" "$t1" "$t2" "$t3" <<'EOF'
import hashlib, os, pathlib, sys

path, manifest, image, work = sys.argv[1:5]
t0, t1, t2, t3 = map(float, sys.argv[5:9])
photos = {}
fragmented = 0
for line in open(manifest):
    fields = line.split()
    if fields[0] != image:
        continue
    photos[fields[5]] = (fields[1], len(fields) > 6)
    fragmented += len(fields) > 6
data = open(path, "rb").read()

def ours(tsv):
    found = set()
    for line in open(tsv):
        fields = line.rstrip("\n").split("\t")
        digest = hashlib.sha256()
        for extent in fields[2].split(","):
            begin, end = map(int, extent.split("-"))
            digest.update(data[begin:end])
        found.add(digest.hexdigest())
    return found

def theirs(folder):
    return {hashlib.sha256(p.read_bytes()).hexdigest()
            for p in pathlib.Path(folder).glob("recup*/*") if p.is_file()}

gib = len(data) / 2**30
results = [("kestrelix (carving)", t1 - t0, ours(os.path.join(work, "plain.tsv"))),
           ("kestrelix (reassembly)", t2 - t1, ours(os.path.join(work, "reassembly.tsv"))),
           ("photorec paranoid_bf", t3 - t2, theirs(os.path.join(work, "photorec")))]
print(f"{image}: {len(photos)} photos, {fragmented} fragmented, {len(data) / 2**20:.1f} MiB")
for name, seconds, found in results:
    exact = [photos[d][0] for d in photos if d in found]
    whole_fragmented = sum(1 for d in photos if d in found and photos[d][1])
    per_file = seconds / fragmented if fragmented else 0
    print(f"  {name:24} {seconds:8.2f} s  {seconds / gib:9.2f} s/GiB  {per_file:7.3f} s/fragmented"
          f"  exact {len(exact)}/{len(photos)} (fragmented {whole_fragmented}/{fragmented})")
ours_found, theirs_found = results[1][2], results[2][2]
only_ours = sorted(photos[d][0] for d in photos if d in ours_found and d not in theirs_found)
only_theirs = sorted(photos[d][0] for d in photos if d in theirs_found and d not in ours_found)
print("  only kestrelix:", " ".join(only_ours) or "-")
print("  only photorec: ", " ".join(only_theirs) or "-")
EOF
