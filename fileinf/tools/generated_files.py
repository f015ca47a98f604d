"""What the table generators of this folder share: the error they report, C++ string literals,
and the command line that writes their output files or checks that they are up to date."""

import pathlib
import sys

TOP = pathlib.Path(__file__).resolve().parents[2]


class GenerateError(Exception):
    pass


def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def run(tool, usage, argv, build_outputs):
    """The command line of a generator: DOCUMENT.md [--check].

    build_outputs(document_text) returns {path: text} or raises GenerateError. Without --check
    every output that differs is written; with it nothing is written and the outputs that
    differ are listed. Returns the exit status: 0 up to date or written, 1 error or out of
    date, 2 wrong usage."""
    args = [a for a in argv[1:] if a != "--check"]
    check = "--check" in argv[1:]
    if len(args) != 1:
        print(usage, file=sys.stderr)
        return 2
    try:
        outputs = build_outputs(pathlib.Path(args[0]).read_text(encoding="utf-8"))
    except (GenerateError, OSError) as error:
        print(f"{tool}: {error}", file=sys.stderr)
        return 1

    stale = []
    for path, text in outputs.items():
        current = path.read_text(encoding="utf-8") if path.exists() else None
        if current == text:
            continue
        if check:
            stale.append(str(path.relative_to(TOP)))
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
            print(f"wrote {path.relative_to(TOP)}")
    if stale:
        print(f"{tool}: out of date: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0
