#!/usr/bin/env bash
# The thumbnail benchmark's corpus, one folder per class, made offline in parallel:
#   bench/thumbnail_corpus.sh [--small-only] OUT
# jpeg: 200 of 6000 x 4000 at Q 90 (the first 50 carry EXIF orientation 6); png: 50 of
# 4000 x 3000; video: 20 H.264 MP4 of 10 s, 1920 x 1080, 30 fps, a keyframe every 2 s; pdf: 20
# one-page PDFs of a few hundred vector shapes and a line of text; small: 10,000 small JPEGs
# (320 x 240), the only folder made with --small-only.
# Pixels are crops at different offsets of one pool of vips gaussnoise, so no two files match.
set -euo pipefail
usage="usage: thumbnail_corpus.sh [--small-only] OUT"
small_only=false
if [ "${1:-}" = --small-only ]; then
    small_only=true
    shift
fi
out=${1:?$usage}
jobs=$(nproc)
work="$out.partial"
rm -rf "$work"
if $small_only; then
    mkdir -p "$work/small"
else
    mkdir -p "$work"/{jpeg,png,video,pdf,small}
fi
pool="$work/pool.v"

for band in 0 1 2; do
    vips gaussnoise "$work/noise$band.v" 6400 4400 --seed "$band" &
done
wait
vips bandjoin "$work/noise0.v $work/noise1.v $work/noise2.v" "$work/joined.v"
vips cast "$work/joined.v" "$work/cast.v" uchar
vips copy "$work/cast.v" "$pool" --interpretation srgb
rm -f "$work"/noise?.v "$work/joined.v" "$work/cast.v"

# Orientation 6 as an EXIF block right after the JPEG's start marker.
add_orientation_6() {
    python3 - "$1" <<'EOF'
import struct, sys
path = sys.argv[1]
data = open(path, "rb").read()
assert data[:2] == b"\xff\xd8"
tiff = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", 1)
tiff += struct.pack("<HHIHH", 0x0112, 3, 1, 6, 0) + struct.pack("<I", 0)
body = b"Exif\x00\x00" + tiff
segment = b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body
open(path, "wb").write(data[:2] + segment + data[2:])
EOF
}

make_jpeg() {
    local i=$1 name
    name=$(printf 'photo-%03d.jpg' "$i")
    vips crop "$pool" "$work/jpeg/$name[Q=90]" $((i % 400)) $(((i * 7) % 400)) 6000 4000
    if [ "$i" -lt 50 ]; then add_orientation_6 "$work/jpeg/$name"; fi
}

make_png() {
    local i=$1
    vips crop "$pool" "$work/png/$(printf 'image-%02d.png' "$i")" $((i * 37 % 2400)) \
        $((i * 23 % 1400)) 4000 3000
}

make_video() {
    local i=$1
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
        -i "testsrc2=size=1920x1080:rate=30:duration=10" -vf "hue=h=$((i * 18))" \
        -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 60 -keyint_min 60 -sc_threshold 0 \
        -threads 2 -movflags +faststart "$work/video/$(printf 'clip-%02d.mp4' "$i")"
}

# PDF operators written directly: filled rectangles, stroked curves and one line of Helvetica.
make_pdf() {
    python3 - "$1" "$work/pdf/$(printf 'page-%02d.pdf' "$1")" <<'EOF'
import random, sys
seed, path = int(sys.argv[1]), sys.argv[2]
rnd = random.Random(seed)
ops = []
for _ in range(300):
    r, g, b = (rnd.random() for _ in range(3))
    x, y = rnd.uniform(0, 560), rnd.uniform(0, 800)
    if rnd.random() < 0.5:
        ops.append(f"{r:.3f} {g:.3f} {b:.3f} rg {x:.1f} {y:.1f} "
                   f"{rnd.uniform(5, 80):.1f} {rnd.uniform(5, 80):.1f} re f")
    else:
        pts = " ".join(f"{rnd.uniform(0, 595):.1f} {rnd.uniform(0, 842):.1f}" for _ in range(3))
        ops.append(f"{r:.3f} {g:.3f} {b:.3f} RG {rnd.uniform(0.5, 4):.1f} w "
                   f"{x:.1f} {y:.1f} m {pts} c S")
ops.append(f"BT /F1 24 Tf 0 0 0 rg 60 40 Td (Benchmark page {seed}) Tj ET")
content = "\n".join(ops).encode()
objects = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
    b"/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
    b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
]
pdf = bytearray(b"%PDF-1.4\n")
offsets = []
for number, body in enumerate(objects, 1):
    offsets.append(len(pdf))
    pdf += b"%d 0 obj\n" % number + body + b"\nendobj\n"
xref = len(pdf)
pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
for offset in offsets:
    pdf += b"%010d 00000 n \n" % offset
pdf += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(path, "wb").write(pdf)
EOF
}

# Twenty distinct small JPEGs, copied into 100 folders of 100 by one process.
make_small() {
    python3 - "$work" <<'EOF'
import os, sys
work = sys.argv[1]
sources = [open(f"{work}/small-{i}.jpg", "rb").read() for i in range(20)]
for folder in range(100):
    path = f"{work}/small/{folder:02d}"
    os.makedirs(path, exist_ok=True)
    for j in range(100):
        with open(f"{path}/thumb-{j:03d}.jpg", "wb") as out:
            out.write(sources[(folder + j) % 20])
EOF
}

export work pool
export -f add_orientation_6 make_jpeg make_png make_video make_pdf
for i in $(seq 0 19); do
    vips crop "$pool" "$work/small-$i.jpg[Q=85]" $((i * 97)) $((i * 53)) 320 240
done
if ! $small_only; then
    {
        seq 0 199 | sed 's/^/make_jpeg /'
        seq 0 49 | sed 's/^/make_png /'
        seq 0 19 | sed 's/^/make_pdf /'
    } | xargs -P "$jobs" -I{} bash -c '{}'
    seq 0 19 | xargs -P $((jobs / 2 > 0 ? jobs / 2 : 1)) -I{} bash -c 'make_video {}'
fi
make_small
rm -f "$pool" "$work"/small-*.jpg
rm -rf "$out"
mv "$work" "$out"
