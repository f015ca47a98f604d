#!/usr/bin/env python3
"""Draws Kestrelix's default graphics as SVG and converts each with rsvg-convert to a PNG of the
size its OEM key promises. No image is committed: the build runs this script.

    graphics.py OUT_DIR            writes OUT_DIR/<name>.svg, OUT_DIR/<name>.png and
                                   OUT_DIR/graphics.txt ("<name>.png <width> <height>" per line)
    graphics.py --desktop-icon OUT_DIR SIZE...
                                   writes the program's icon for the desktop's icon theme:
                                   OUT_DIR/kestrelix.svg and OUT_DIR/<SIZE>/kestrelix.png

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


def logo(w, h):
    return (
        f'<rect width="{w}" height="{h}" fill="{PAPER}"/>'
        + falcon(34, h * 0.55, 0.62, ACCENT)
        + f'<text x="76" y="{h*0.62}" font-family="{FONT}" font-size="28" font-weight="bold" '
        f'fill="{INK}">Kestrelix</text>'
        f'<text x="{w-10}" y="{h*0.62}" font-family="{FONT}" font-size="12" fill="{INK}" '
        f'text-anchor="end">Finds lost photos and files</text>'
    )


# Pictograms of the wizard's buttons, drawn in a 40 x 40 box at (x, y).
def pictogram(kind, x, y, colour):
    stroke = f'fill="none" stroke="{colour}" stroke-width="3" stroke-linecap="round" stroke-linejoin="round"'
    shapes = {
        "photos": f'<rect x="{x+2}" y="{y+8}" width="36" height="26" rx="3" {stroke}/>'
                  f'<circle cx="{x+20}" cy="{y+21}" r="7" {stroke}/><rect x="{x+8}" y="{y+4}" width="8" height="4" fill="{colour}"/>',
        "av": f'<path d="M {x+6} {y+6} L {x+6} {y+34} L {x+34} {y+20} Z" {stroke}/>',
        "files": f'<path d="M {x+8} {y+2} L {x+24} {y+2} L {x+32} {y+10} L {x+32} {y+38} L {x+8} {y+38} Z" {stroke}/>'
                 f'<path d="M {x+24} {y+2} L {x+24} {y+10} L {x+32} {y+10}" {stroke}/>',
        "content": f'<circle cx="{x+17}" cy="{y+17}" r="11" {stroke}/><path d="M {x+25} {y+25} L {x+36} {y+36}" {stroke}/>',
        "undelete": f'<path d="M {x+10} {y+12} L {x+30} {y+12} L {x+28} {y+38} L {x+12} {y+38} Z" {stroke}/>'
                    f'<path d="M {x+6} {y+8} L {x+34} {y+8} M {x+16} {y+4} L {x+24} {y+4}" {stroke}/>'
                    f'<path d="M {x+15} {y+27} L {x+20} {y+20} L {x+25} {y+27} M {x+20} {y+20} L {x+20} {y+33}" {stroke}/>',
        "backup": f'<rect x="{x+4}" y="{y+4}" width="32" height="32" rx="3" {stroke}/>'
                  f'<path d="M {x+20} {y+10} L {x+20} {y+28} M {x+13} {y+21} L {x+20} {y+28} L {x+27} {y+21}" {stroke}/>',
        "wipe": f'<path d="M {x+6} {y+30} L {x+22} {y+8} L {x+34} {y+18} L {x+20} {y+34} L {x+10} {y+34} Z" {stroke}/>'
                f'<path d="M {x+4} {y+38} L {x+36} {y+38}" {stroke}/>',
        "help": f'<circle cx="{x+20}" cy="{y+20}" r="17" {stroke}/>'
                f'<path d="M {x+14} {y+15} Q {x+14} {y+9} {x+20} {y+9} Q {x+26} {y+9} {x+26} {y+15} Q {x+26} {y+20} {x+20} {y+22} L {x+20} {y+26}" {stroke}/>'
                f'<circle cx="{x+20}" cy="{y+31}" r="1.8" fill="{colour}"/>',
        "back": f'<path d="M {x+34} {y+20} L {x+6} {y+20} M {x+16} {y+9} L {x+5} {y+20} L {x+16} {y+31}" {stroke}/>',
        "start": f'<path d="M {x+8} {y+20} L {x+32} {y+20} M {x+22} {y+9} L {x+33} {y+20} L {x+22} {y+31}" {stroke}/>',
        "cancel": f'<path d="M {x+10} {y+10} L {x+30} {y+30} M {x+30} {y+10} L {x+10} {y+30}" {stroke}/>',
        "newscan": f'<path d="M {x+32} {y+20} A 12 12 0 1 1 {x+28} {y+11}" {stroke}/>'
                   f'<path d="M {x+29} {y+4} L {x+29} {y+12} L {x+21} {y+12}" {stroke}/>',
        "preview": f'<rect x="{x+4}" y="{y+6}" width="13" height="12" {stroke}/><rect x="{x+23}" y="{y+6}" width="13" height="12" {stroke}/>'
                   f'<rect x="{x+4}" y="{y+24}" width="13" height="12" {stroke}/><rect x="{x+23}" y="{y+24}" width="13" height="12" {stroke}/>',
        "properties": f'<circle cx="{x+20}" cy="{y+20}" r="17" {stroke}/>'
                      f'<path d="M {x+20} {y+18} L {x+20} {y+30}" {stroke}/><circle cx="{x+20}" cy="{y+11}" r="1.8" fill="{colour}"/>',
        "open": f'<path d="M {x+8} {y+2} L {x+24} {y+2} L {x+32} {y+10} L {x+32} {y+38} L {x+8} {y+38} Z" {stroke}/>'
                f'<path d="M {x+14} {y+26} L {x+26} {y+14} M {x+18} {y+14} L {x+26} {y+14} L {x+26} {y+22}" {stroke}/>',
        "folder": f'<path d="M {x+3} {y+10} L {x+15} {y+10} L {x+19} {y+14} L {x+37} {y+14} L {x+37} {y+34} L {x+3} {y+34} Z" {stroke}/>',
    }
    return shapes[kind]


# The look of each button state: background, border, pictogram colour.
STATES = {
    "normal": ("#ffffff", "#a8b2b8", INK),
    "hover": ("#fbeee3", ACCENT, ACCENT),
    "pushing": ("#f1d9c4", ACCENT, INK),
    "disabled": ("#eceae6", "#cfcac2", "#a59f96"),
    "focus": ("#ffffff", ACCENT, INK),
}


def button(kind, state, with_room_for_label):
    """A skin image: a rounded card with the pictogram; the action pages leave the lower third
    for the label the program draws in."""
    background, border, ink = STATES[state]

    def draw(w, h):
        top = (h * 0.36 if with_room_for_label else h / 2) - 20
        return (
            f'<rect x="1.5" y="1.5" width="{w-3}" height="{h-3}" rx="8" fill="{background}" '
            f'stroke="{border}" stroke-width="2"/>' + pictogram(kind, w / 2 - 20, top, ink)
        )

    return draw


def device(kind):
    """A device icon: the outline of a USB stick, a memory card, a disk, an optical disc, an
    image file, or a generic drive."""

    def draw(w, h):
        line = f'fill="{PAPER}" stroke="{INK}" stroke-width="2"'
        if kind == "usb":
            return (f'<rect x="16" y="4" width="16" height="10" {line}/>'
                    f'<rect x="12" y="14" width="24" height="30" rx="3" {line}/>'
                    f'<rect x="20" y="7" width="3" height="3" fill="{INK}"/>'
                    f'<rect x="25" y="7" width="3" height="3" fill="{INK}"/>')
        if kind == "card":
            return (f'<path d="M 12 4 H 30 L 38 12 V 44 H 12 Z" {line}/>'
                    + "".join(f'<rect x="{15 + 4*i}" y="7" width="2" height="7" fill="{ACCENT}"/>'
                              for i in range(4)))
        if kind == "disk":
            return (f'<rect x="4" y="12" width="40" height="24" rx="3" {line}/>'
                    f'<circle cx="36" cy="30" r="2.5" fill="{ACCENT}"/>'
                    f'<line x1="9" y1="30" x2="28" y2="30" stroke="{INK}" stroke-width="2"/>')
        if kind == "optical":
            return (f'<circle cx="24" cy="24" r="20" {line}/>'
                    f'<circle cx="24" cy="24" r="5" fill="none" stroke="{ACCENT}" stroke-width="2"/>')
        if kind == "image":
            return (f'<path d="M 10 4 H 30 L 38 12 V 44 H 10 Z" {line}/>'
                    f'<path d="M 30 4 V 12 H 38" fill="none" stroke="{INK}" stroke-width="2"/>'
                    f'<circle cx="24" cy="30" r="8" fill="none" stroke="{ACCENT}" stroke-width="2"/>')
        return (f'<rect x="6" y="8" width="36" height="32" rx="4" {line}/>'
                f'<text x="24" y="31" font-family="{FONT}" font-size="16" font-weight="bold" '
                f'fill="{INK}" text-anchor="middle">?</text>')

    return draw


ACTION_BUTTONS = [
    # (OEM group, pictogram, sizes)
    ("ButtonRecoverPhotos", "photos", ["", "_Wide"]),
    ("ButtonRecoverAV", "av", ["", "_Wide"]),
    ("ButtonRecoverFiles", "files", ["", "_Wide"]),
    ("ButtonBackupMedia", "backup", ["", "_Wide"]),
    ("ButtonWipeMedia", "wipe", ["", "_Wide"]),
    ("ButtonHelp", "help", ["", "_Wide"]),
    ("ButtonRecoverContent", "content", ["_Wide"]),
    ("ButtonUndelete", "undelete", ["_Wide"]),
    ("ButtonBack", "back", ["_Wide"]),
]
DEVICE_BUTTONS = [("ButtonBack", "back"), ("ButtonStart", "start"), ("ButtonHelp", "help")]


def wizard_graphics():
    graphics = [("logo.png", 450, 60, logo)]
    for group, kind, suffixes in ACTION_BUTTONS:
        for suffix in suffixes:
            width = 220 if suffix else 140
            for state in ("normal", "hover", "pushing", "disabled"):
                name = f"action-{group}{suffix}-{state}.png".lower()
                graphics.append((name, width, 131, button(kind, state, True)))
    for group, kind in DEVICE_BUTTONS:
        for state in ("normal", "hover", "pushing", "disabled", "focus"):
            graphics.append((f"device-{group}-{state}.png".lower(), 116, 56, button(kind, state, False)))
    return graphics


def scan_mode(kind):
    """A scan mode: a magnifier over blocks (content), over a folder tree (file system), with a
    cross for "None"."""

    def draw(w, h):
        glass = (f'<circle cx="19" cy="13" r="8" fill="none" stroke="{INK}" stroke-width="2.5"/>'
                 f'<line x1="24" y1="19" x2="30" y2="26" stroke="{INK}" stroke-width="3"/>')
        if kind == "None":
            return (f'<line x1="6" y1="6" x2="26" y2="26" stroke="{INK}" stroke-width="3"/>'
                    f'<line x1="26" y1="6" x2="6" y2="26" stroke="{INK}" stroke-width="3"/>')
        if kind.startswith("Content"):
            count = 3 if kind == "ContentOverlapping" else 2
            return "".join(f'<rect x="{2 + 6*i}" y="22" width="5" height="8" fill="{ACCENT}"/>'
                           for i in range(count)) + glass
        depth = {"FileSystemUndelete": 1, "FileSystemNormal": 2, "FileSystemExtended": 3}[kind]
        return "".join(f'<rect x="{2 + 4*i}" y="{18 + 4*i}" width="8" height="3" fill="{ACCENT}"/>'
                       for i in range(depth)) + glass

    return draw


# The progress dialog's icon per mode and its cancel button.
PROGRESS_MODES = [("RecoverPhoto", "photos"), ("RecoverAV", "av"), ("RecoverVideo", "av"), ("RecoverFiles", "files"),
                  ("Undelete", "undelete"), ("SaveFiles", "backup"), ("Backup", "backup"), ("Wipe", "wipe")]


def progress_graphics():
    graphics = [(f"progress-icon-{mode}.png".lower(), 64, 64, button(kind, "normal", False))
                for mode, kind in PROGRESS_MODES]
    for state in ("normal", "hover", "pushing", "disabled"):
        graphics.append((f"progress-buttoncancel-{state}.png", 48, 48, button("cancel", state, False)))
    return graphics


# The results window's toolbar buttons, and the placeholders its thumbnails and preview show
# while an image is being made, when it failed, or for files without one: a card with the
# category's pictogram and the state's mark.
RESULT_BUTTONS = [("ButtonNewScan", "newscan"), ("ButtonPreview", "preview"), ("ButtonProperties", "properties"),
                  ("ButtonOpen", "open"), ("ButtonOutputFolder", "folder"), ("ButtonHelp", "help")]
PLACEHOLDER_KINDS = ["ThumbnailFailed", "ThumbnailGenerating", "ThumbnailUnsupported",
                     "PreviewFailed", "PreviewGenerating", "PreviewUnsupported"]
PLACEHOLDER_CATEGORIES = [("Generic", "files"), ("Image", "photos"), ("Video", "av"), ("Audio", "av")]


def placeholder(kind, pictogram_kind):
    def draw(w, h):
        mark = ""
        if kind.endswith("Failed"):
            mark = f'<path d="M {w-34} {h-34} L {w-18} {h-18} M {w-18} {h-34} L {w-34} {h-18}" stroke="#b03a2e" stroke-width="3" stroke-linecap="round"/>'
        elif kind.endswith("Generating"):
            mark = "".join(f'<circle cx="{w/2 - 12 + 12*i}" cy="{h-16}" r="3" fill="{ACCENT}"/>' for i in range(3))
        else:
            mark = f'<circle cx="{w-26}" cy="{h-26}" r="9" fill="none" stroke="#a59f96" stroke-width="2.5"/>' \
                   f'<path d="M {w-32} {h-20} L {w-20} {h-32}" stroke="#a59f96" stroke-width="2.5"/>'
        return (f'<rect x="1.5" y="1.5" width="{w-3}" height="{h-3}" rx="6" fill="{PAPER}" stroke="#cfcac2" stroke-width="2"/>'
                + pictogram(pictogram_kind, w / 2 - 20, h / 2 - 26, "#a59f96") + mark)
    return draw


def result_window_graphics():
    graphics = []
    for group, kind in RESULT_BUTTONS:
        for state in ("normal", "hover", "pushing", "disabled"):
            graphics.append((f"results-{group}-{state}.png".lower(), 48, 48, button(kind, state, False)))
    for kind in PLACEHOLDER_KINDS:
        for category, pictogram_kind in PLACEHOLDER_CATEGORIES:
            graphics.append((f"results-{kind}-{category}.png".lower(), 160, 120, placeholder(kind, pictogram_kind)))
    return graphics


# (file name, width, height, drawing)
GRAPHICS = [
    ("splash.png", 480, 300, splash),
    ("icon.png", 48, 48, icon),
    ("about-icon.png", 96, 96, icon),
    ("indicator-on.png", 16, 16, indicator("#2e8b3d")),
    ("indicator-off.png", 16, 16, indicator("#b8b2a8")),
] + wizard_graphics() + [(f"device-{kind}.png", 48, 48, device(kind)) for kind in ("usb", "card", "disk", "optical", "image", "other")] + [
    (f"scanmode-{mode}.png", 32, 32, scan_mode(mode))
    for mode in ("None", "ContentNonOverlapping", "ContentOverlapping", "FileSystemUndelete", "FileSystemNormal",
                 "FileSystemExtended")
] + progress_graphics() + result_window_graphics()


def write_svg(path, width, height, draw):
    with open(path, "w", encoding="utf-8") as svg:
        svg.write(
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">{draw(width, height)}</svg>\n'
        )


def write_png(svg_path, png_path, width, height):
    subprocess.run(
        ["rsvg-convert", "--width", str(width), "--height", str(height),
         "--format", "png", "--output", png_path, svg_path],
        check=True,
    )


def desktop_icon(out, sizes):
    """The program's icon drawn once at 256 units: the scalable icon, and each PNG size
    rendered from it."""
    os.makedirs(out, exist_ok=True)
    svg_path = os.path.join(out, "kestrelix.svg")
    write_svg(svg_path, 256, 256, icon)
    for size in sizes:
        folder = os.path.join(out, str(size))
        os.makedirs(folder, exist_ok=True)
        write_png(svg_path, os.path.join(folder, "kestrelix.png"), size, size)


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "--desktop-icon":
        desktop_icon(sys.argv[2], [int(size) for size in sys.argv[3:]])
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    manifest = []
    for name, width, height, draw in GRAPHICS:
        svg_path = os.path.join(out, name[:-4] + ".svg")
        png_path = os.path.join(out, name)
        write_svg(svg_path, width, height, draw)
        write_png(svg_path, png_path, width, height)
        manifest.append(f"{name} {width} {height}\n")
    with open(os.path.join(out, "graphics.txt"), "w", encoding="utf-8") as listing:
        listing.writelines(manifest)


if __name__ == "__main__":
    main()
