#!/usr/bin/env python3
"""Draws Kestrelix's default graphics as SVG and converts each with rsvg-convert to a PNG of the
size its OEM key promises. No image is committed: the build runs this script.

    graphics.py OUT_DIR            writes OUT_DIR/<name>.svg, OUT_DIR/<name>.png and
                                   OUT_DIR/graphics.txt ("<name>.png <width> <height>" per line)

Adding a graphic: add one line to GRAPHICS below (file name, width, height, drawing function;
a new drawing is a small function returning the SVG body), then name the file in a "blob" line
of Kestrelix.oem.txt. Texts use DejaVu Sans, the font the default styles name.
"""
import os
import subprocess
import sys

FONT = "DejaVu Sans"
# The product's colours (0xRRGGBB here; the OEM source writes colours as 0x00BBGGRR).
INK = "#1d2b36"
ACCENT = "#c8641e"
PAPER = "#f6f3ee"


def falcon(cx, cy, scale, colour):
    """A stylised bird in flight: two swept wings and a body."""
    s = scale
    return (
        f'<path fill="{colour}" d="M {cx} {cy} '
        f"q {-30*s} {-26*s} {-62*s} {-18*s} q {26*s} {4*s} {44*s} {24*s} "
        f"q {-6*s} {10*s} {-4*s} {22*s} q {10*s} {-14*s} {22*s} {-16*s} "
        f"q {12*s} {2*s} {22*s} {16*s} q {2*s} {-12*s} {-4*s} {-22*s} "
        f"q {18*s} {-20*s} {44*s} {-24*s} q {-32*s} {-8*s} {-62*s} {18*s} z\"/>"
    )


def splash(w, h):
    return (
        f'<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">'
        f'<stop offset="0" stop-color="{PAPER}"/><stop offset="1" stop-color="#e4ddd2"/>'
        f"</linearGradient></defs>"
        f'<rect width="{w}" height="{h}" fill="url(#g)"/>'
        f'<rect x="1" y="1" width="{w-2}" height="{h-2}" fill="none" stroke="{INK}" stroke-width="2"/>'
        + falcon(w / 2, h * 0.42, 1.6, ACCENT)
        + f'<text x="{w/2}" y="{h*0.72}" font-family="{FONT}" font-size="34" font-weight="bold" '
        f'fill="{INK}" text-anchor="middle">Kestrelix</text>'
        f'<text x="{w/2}" y="{h*0.84}" font-family="{FONT}" font-size="14" fill="{INK}" '
        f'text-anchor="middle">Finds and saves lost photos and files</text>'
    )


def icon(w, h):
    return (
        f'<rect x="2" y="2" width="{w-4}" height="{h-4}" rx="{w/6}" fill="{INK}"/>'
        + falcon(w / 2, h * 0.52, w / 160, ACCENT)
    )


def indicator(colour):
    def draw(w, h):
        return (
            f'<circle cx="{w/2}" cy="{h/2}" r="{w/2-1.5}" fill="{colour}" stroke="{INK}" '
            f'stroke-width="1"/>'
        )

    return draw


# (file name, width, height, drawing)
GRAPHICS = [
    ("splash.png", 480, 300, splash),
    ("icon.png", 48, 48, icon),
    ("indicator-on.png", 16, 16, indicator("#2e8b3d")),
    ("indicator-off.png", 16, 16, indicator("#b8b2a8")),
]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    manifest = []
    for name, width, height, draw in GRAPHICS:
        svg_path = os.path.join(out, name[:-4] + ".svg")
        png_path = os.path.join(out, name)
        with open(svg_path, "w", encoding="utf-8") as svg:
            svg.write(
                f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
                f'viewBox="0 0 {width} {height}">{draw(width, height)}</svg>\n'
            )
        subprocess.run(
            ["rsvg-convert", "--width", str(width), "--height", str(height),
             "--format", "png", "--output", png_path, svg_path],
            check=True,
        )
        manifest.append(f"{name} {width} {height}\n")
    with open(os.path.join(out, "graphics.txt"), "w", encoding="utf-8") as listing:
        listing.writelines(manifest)


if __name__ == "__main__":
    main()
