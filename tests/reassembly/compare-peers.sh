#!/usr/bin/env bash
# Side by side on one image of make_fragmented_jpegs.py (not part of CI):
#
#     tests/reassembly/compare-peers.sh BUILD_DIR FIXTURE_DIR IMAGE [WORK_DIR]
#
# Times Kestrelix's content scan (kx_carve_list) without and with reassembly (with the image's
# allocation grid from geometry.txt when it lists one) and photorec's brute force on JPEGs:
#
#     photorec /d OUT /cmd IMAGE partition_none,options,paranoid_bf,fileopt,everything,disable,jpg,enable,wholespace,search
#
# and counts the manifest's photos each saves byte-identical (by sha256). Prints seconds per
# GiB and per fragmented photo, each photo's outcome on both sides, the photos only one of them
# saves, reassembled files that start where a photo starts but are not byte-identical (there
# must be none), and JPEG starts found without reassembly but not with it (none either).
# Photos without restart markers whose gaps hold zeros or scan data coded with the same Huffman
# tables are counted apart ("same-table"): the decoder cannot tell such a gap from the photo.
#
# PHOTOREC_TIMEOUT=SECONDS stops photorec after that long (its count is then of what it saved
# so far); NO_PHOTOREC=1 leaves it out; PHOTOREC_OUT=DIR counts the files of an earlier photorec
# run (its recup* folders) without running it. Exit status 0.
set -euo pipefail
build=$(cd "$1" && pwd); fixtures=$(cd "$2" && pwd); image=$3
work=${4:-$(mktemp -d /dev/shm/compare-peers.XXXXXX)}
list=$build/contentrecognition/kx_carve_list
path=$fixtures/$image
mkdir -p "$work"
grid=$(awk -v i="$image" '$1 == i { print $2, $3 }' "$fixtures/geometry.txt" 2>/dev/null || true)

now() { date +%s.%N; }

t0=$(now); "$list" "$path" "$work/plain.tsv"; t1=$(now)
# shellcheck disable=SC2086
"$list" --reassembly "$path" "$work/reassembly.tsv" $grid; t2=$(now)
if [ -n "${PHOTOREC_OUT:-}" ]; then
    rm -rf "$work/photorec"; ln -s "$(cd "$PHOTOREC_OUT" && pwd)" "$work/photorec"
elif [ -z "${NO_PHOTOREC:-}" ]; then
    rm -rf "$work/photorec"; mkdir -p "$work/photorec"
    (cd "$work/photorec" && ${PHOTOREC_TIMEOUT:+timeout -s INT "$PHOTOREC_TIMEOUT"} \
        photorec /d "$work/photorec/recup" /cmd "$path" \
        partition_none,options,paranoid_bf,fileopt,everything,disable,jpg,enable,wholespace,search \
        >/dev/null 2>&1 || true)
fi
t3=$(now)

python3 - "$path" "$fixtures/manifest.txt" "$image" "$work" "$t0" "$t1" "$t2" "$t3" <<'EOF'
import hashlib, os, pathlib, sys

path, manifest, image, work = sys.argv[1:5]
t0, t1, t2, t3 = map(float, sys.argv[5:9])
photos = {}   # sha256 -> (name, fragmented, start, same-table class)
fields_of = {}
for line in open(manifest):
    fields = line.split()
    if fields[0] == image:
        fields_of[fields[1]] = fields
for name, fields in fields_of.items():
    keys = dict(f.split("=", 1) for f in fields[6:] if "=" in f)
    if keys:
        fragmented = "," in keys["extents"]
        same = False
        if keys["restart"] == "0" and fragmented:
            for fill in keys["fills"].split(","):
                for part in fill.split("+"):
                    other = part.split(":", 1)[1] if ":" in part else None
                    if part == "zeros" or (other in fields_of and
                            "tables=" + keys["tables"] in fields_of[other]):
                        same = True
    else:   # the small fixtures: offset length pairs after the digest
        fragmented, same = len(fields) > 6, False
    photos[fields[5]] = (name, fragmented, int(fields[2]), same)
fragmented = sum(1 for p in photos.values() if p[1])
data = open(path, "rb").read()

def ours(tsv):
    found = {}
    for line in open(tsv):
        fields = line.rstrip("\n").split("\t")
        digest = hashlib.sha256()
        extents = [tuple(map(int, e.split("-"))) for e in fields[2].split(",")]
        for begin, end in extents:
            digest.update(data[begin:end])
        found[digest.hexdigest()] = (extents[0][0], fields[1] == "", fields[1])
    return found

def theirs(folder):
    return {hashlib.sha256(p.read_bytes()).hexdigest(): None
            for p in pathlib.Path(folder).glob("recup*/*") if p.is_file()}

gib = len(data) / 2**30
results = [("kestrelix (carving)", t1 - t0, ours(os.path.join(work, "plain.tsv"))),
           ("kestrelix (reassembly)", t2 - t1, ours(os.path.join(work, "reassembly.tsv"))),
           ("photorec paranoid_bf", t3 - t2, theirs(os.path.join(work, "photorec")))]
apart = sum(1 for p in photos.values() if p[3])
print(f"{image}: {len(photos)} photos, {fragmented} fragmented, {len(data) / 2**20:.1f} MiB; "
      f"same-table class (no restart markers, gaps of zeros or same-table scan data): {apart}")
for name, seconds, found in results:
    exact = [d for d in photos if d in found]
    whole_fragmented = sum(1 for d in exact if photos[d][1])
    counted = [d for d in photos if not photos[d][3]]
    exact_counted = sum(1 for d in counted if d in found)
    per_file = seconds / fragmented if fragmented else 0
    print(f"  {name:24} {seconds:8.2f} s  {seconds / gib:9.2f} s/GiB  {per_file:7.3f} s/fragmented"
          f"  exact {len(exact)}/{len(photos)} (fragmented {whole_fragmented}/{fragmented};"
          f" without the class {exact_counted}/{len(counted)} = {100 * exact_counted / max(1, len(counted)):.1f}%)")
plain, ours_found, theirs_found = results[0][2], results[1][2], results[2][2]
print("  photo      kestrelix  photorec  (x = byte-identical, - = not; * = same-table class)")
for d, (name, frag, start, same) in sorted(photos.items(), key=lambda p: p[1][0]):
    print(f"  {name:10} {'x' if d in ours_found else '-':^9}  {'x' if d in theirs_found else '-':^8}"
          f"  {'fragmented' if frag else 'contiguous'}{' *' if same else ''}")
only_ours = sorted(photos[d][0] for d in photos if d in ours_found and d not in theirs_found)
only_theirs = sorted(photos[d][0] for d in photos if d in theirs_found and d not in ours_found)
print("  only kestrelix:", " ".join(only_ours) or "-")
print("  only photorec: ", " ".join(only_theirs) or "-")
starts = {p[2]: p[0] for p in photos.values()}
wrong = sorted(starts[s] for d, (s, reassembled, _) in ours_found.items()
               if reassembled and s in starts and d not in photos)
print("  reassembled at a photo's start but not byte-identical:", " ".join(wrong) or "none")
jpeg_starts = lambda found: {s for s, _, type_name in found.values() if "JPEG" in type_name.upper() or type_name == ""}
lost = sorted(jpeg_starts(plain) - jpeg_starts(ours_found))
print("  JPEG starts found without reassembly but not with it:", " ".join(map(str, lost)) or "none")
EOF
