#!/usr/bin/env python3
"""Generates the carver's 183 content-type definitions from the design document that lists them.

The document holds two tables: the analysed content types (sized by their recognizer) with a
second table of their search keys, and the signature-only content types (sized until the next
file). Their row numbers are the type indexes of the whole carver, so the rows are never typed
in by hand. This script reads both tables, checks them against the counts and rules the
document states, and writes

  contentrecognition/src/ContentTypeRows.h            one constant per row (its type index)
  contentrecognition/src/ContentTypeDefinitions.cpp    the constant definition records
  contentrecognition/src/ContentTypeRegisterAll.cpp    the registration list, in row order
  contentrecognition/tests/data/content_types.csv      the same rows as CSV, compared by tests

Usage:
  python3 contentrecognition/tools/generate_content_types.py DOCUMENT.md          # write
  python3 contentrecognition/tools/generate_content_types.py DOCUMENT.md --check  # compare only
"""

import csv
import io
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "fileinf" / "tools"))
from generated_files import TOP, GenerateError, cpp_string, run  # noqa: E402

ROW_COUNT = 183
ANALYSED_COUNT = 60
SIGNATURE_ONLY_COUNT = 123
SIGNATURE_COUNT = 206
OFFSET_SIGNATURE_COUNT = 9
FILE_TYPE_COUNT = 264  # ids 1..264, each listed by exactly one row

MAX_NAME = 47
MAX_SIGNATURES = 12
MAX_SIGNATURE_LENGTH = 32
MAX_FILE_TYPES = 32
MAX_SEARCH_KEYS = 8
MAX_SEARCH_KEY_LENGTH = 16
MAX_ENTRIES_PER_NODE = 32

SIGNATURE_ONLY_PRIORITY = 255
SIGNATURE_ONLY_MIN = 512
SIGNATURE_ONLY_MAX = 32000000

ANALYSED_HEADER = ("| # | Name | Recognizer class | Priority | Validation | Flags | Min | Max |"
                   " File types | Header signatures |")
SEARCH_KEY_HEADER = "| # | Name | Key 0 | Key 1 |"
SIGNATURE_ONLY_HEADER = "| # | Name | File type | Header signature | Min | Max |"

ROWS_PATH = TOP / "contentrecognition/src/ContentTypeRows.h"
DEFINITIONS_PATH = TOP / "contentrecognition/src/ContentTypeDefinitions.cpp"
REGISTER_PATH = TOP / "contentrecognition/src/ContentTypeRegisterAll.cpp"
CSV_PATH = TOP / "contentrecognition/tests/data/content_types.csv"
FILE_TYPES_CSV = TOP / "fileinf/tests/data/file_types.csv"

# The document's expected tallies over all rows (a table that breaks one is refused).
EXPECTED_VALIDATION_ANALYZE = 25
EXPECTED_FLAGS = {2: 7, 4: 3, 6: 1}
EXPECTED_SIGNATURES_PER_ROW = {1: 167, 2: 13, 3: 1, 4: 1, 6: 1}
EXPECTED_ONE_FILE_TYPE = 164


def table_rows(lines, header, cell_count):
    """The cells of every row of the markdown table that starts with header."""
    starts = [i for i, line in enumerate(lines) if line.strip() == header]
    if len(starts) != 1:
        raise GenerateError(f"expected one table with header {header!r}, found {len(starts)}")
    rows = []
    for line in lines[starts[0] + 2:]:
        text = line.strip()
        if not text.startswith("|"):
            break
        # Cells are split at the bars; a quoted name or signature keeps its inner spaces
        # ("CLASS " ends in one), only the padding around a cell goes.
        cells = [c.strip() for c in text[1:-1].split("|")]
        if len(cells) != cell_count:
            raise GenerateError(f"row without {cell_count} cells: {text}")
        rows.append(cells)
    return rows


def parse_row_number(cell):
    if not cell.isdigit():
        raise GenerateError(f"row number is not a number: {cell!r}")
    return int(cell)


def parse_quoted(cell, what):
    match = re.fullmatch(r'"([^"]*)"', cell)
    if not match:
        raise GenerateError(f"{what} is not quoted: {cell!r}")
    return match.group(1)


SIZE_UNITS = {"": 1, "MiB": 1 << 20, "GiB": 1 << 30}


def parse_size(cell):
    match = re.fullmatch(r"(\d+)(?: (MiB|GiB))?", cell)
    if not match:
        raise GenerateError(f"size is not a number of bytes, MiB or GiB: {cell!r}")
    return int(match.group(1)) * SIZE_UNITS[match.group(2) or ""]


def parse_bytes(text, what):
    """Hexadecimal bytes separated by blanks, or a quoted text of printable ASCII."""
    if text.startswith('"'):
        value = parse_quoted(text, what)
        if not value or any(not 0x20 <= ord(c) < 0x7F for c in value):
            raise GenerateError(f"{what}: quoted text must be printable ASCII: {text!r}")
        return value.encode("ascii")
    parts = text.split(" ")
    if not parts or any(not re.fullmatch(r"[0-9A-F]{2}", p) for p in parts):
        raise GenerateError(f"{what}: expected upper-case hexadecimal bytes: {text!r}")
    # Printable bytes may stand in hexadecimal too (47 for "G", 7B 5C 72 74 66 for "{\\rtf").
    return bytes(int(p, 16) for p in parts)


def parse_signatures(cell, row):
    """[(offset, bytes)] from "XFIR"; FF; at 4: "mdat"; ... in record order."""
    signatures = []
    # A semicolon inside a quoted text would not separate; the tables have none, and a quoted
    # text is checked to be exactly one quoted run below.
    for part in cell.split("; "):
        offset = 0
        match = re.fullmatch(r"at (\d+): (.*)", part)
        if match:
            offset = int(match.group(1))
            if offset == 0:
                raise GenerateError(f"row {row}: 'at 0:' is written without the prefix")
            part = match.group(2)
        data = parse_bytes(part, f"row {row} signature")
        if len(data) > MAX_SIGNATURE_LENGTH:
            raise GenerateError(f"row {row}: signature longer than {MAX_SIGNATURE_LENGTH} bytes")
        signatures.append((offset, data))
    if not 1 <= len(signatures) <= MAX_SIGNATURES:
        raise GenerateError(f"row {row}: 1 to {MAX_SIGNATURES} signatures expected")
    return signatures


def parse_file_types(cell, row, catalogue):
    ids = []
    for part in cell.split(", "):
        match = re.fullmatch(r"(\d+) \(([A-Za-z0-9]+)\)", part)
        if not match:
            raise GenerateError(f"row {row}: file type not written as 'id (Name)': {part!r}")
        ident, name = int(match.group(1)), match.group(2)
        if catalogue.get(ident) != name:
            raise GenerateError(f"row {row}: file type {ident} is {catalogue.get(ident)!r}"
                                f" in the catalogue, not {name!r}")
        ids.append(ident)
    if not 1 <= len(ids) <= MAX_FILE_TYPES:
        raise GenerateError(f"row {row}: 1 to {MAX_FILE_TYPES} file types expected")
    return ids


def read_catalogue():
    with open(FILE_TYPES_CSV, encoding="utf-8", newline="") as f:
        return {int(r["id"]): r["name"] for r in csv.DictReader(f)}


def check_name(name, row):
    if not name or len(name.encode("utf-8")) > MAX_NAME:
        raise GenerateError(f"row {row}: name must have 1 to {MAX_NAME} bytes")


def check_class(class_name, row):
    if not re.fullmatch(r"ContentRecognizer[A-Za-z0-9]+", class_name):
        raise GenerateError(f"row {row}: class name {class_name!r} is not ContentRecognizer..")


def parse_analysed(lines, catalogue):
    rows = {}
    for cells in table_rows(lines, ANALYSED_HEADER, 10):
        number, name, cls, priority, validation, flags, low, high, types, signatures = cells
        row = parse_row_number(number)
        name = parse_quoted(name, f"row {row} name")
        check_name(name, row)
        cls = cls.strip("`")
        check_class(cls, row)
        if not priority.isdigit() or not 0 <= int(priority) <= 255:
            raise GenerateError(f"row {row}: priority is not 0..255")
        if validation not in ("0", "1"):
            raise GenerateError(f"row {row}: validation is not 0 or 1")
        if flags not in ("-", "2", "4", "6"):
            raise GenerateError(f"row {row}: flags are not -, 2, 4 or 6")
        if row in rows:
            raise GenerateError(f"row {row} given twice")
        rows[row] = {
            "row": row, "name": name, "class": cls, "priority": int(priority),
            "validation": int(validation), "size_calculation": 0,
            "flags": 0 if flags == "-" else int(flags),
            "min": parse_size(low), "max": parse_size(high),
            "file_types": parse_file_types(types, row, catalogue),
            "signatures": parse_signatures(signatures, row), "search_keys": [],
        }
    for cells in table_rows(lines, SEARCH_KEY_HEADER, 4):
        row = parse_row_number(cells[0])
        if row not in rows:
            raise GenerateError(f"search keys for row {row}, which is not an analysed row")
        if parse_quoted(cells[1], f"row {row} name") != rows[row]["name"]:
            raise GenerateError(f"search keys of row {row} name another content type")
        keys = []
        for cell in cells[2:]:
            if cell == "-":
                break
            key = parse_bytes(cell, f"row {row} search key")
            if len(key) > MAX_SEARCH_KEY_LENGTH:
                raise GenerateError(f"row {row}: search key longer than {MAX_SEARCH_KEY_LENGTH}")
            keys.append(key)
        rows[row]["search_keys"] = keys
    return rows


def parse_signature_only(lines, catalogue):
    rows = {}
    for cells in table_rows(lines, SIGNATURE_ONLY_HEADER, 6):
        number, name, types, signature, low, high = cells
        row = parse_row_number(number)
        name = parse_quoted(name, f"row {row} name")
        check_name(name, row)
        file_types = parse_file_types(types, row, catalogue)
        if len(file_types) != 1:
            raise GenerateError(f"row {row}: a signature-only row has exactly one file type")
        signatures = parse_signatures(signature, row)
        if len(signatures) != 1 or signatures[0][0] != 0:
            raise GenerateError(f"row {row}: a signature-only row has one signature at offset 0")
        if row in rows:
            raise GenerateError(f"row {row} given twice")
        rows[row] = {
            "row": row, "name": name, "class": "ContentRecognizer" + catalogue[file_types[0]],
            "priority": SIGNATURE_ONLY_PRIORITY, "validation": 0, "size_calculation": 1,
            "flags": 0,
            "min": parse_size(low) if low else SIGNATURE_ONLY_MIN,
            "max": parse_size(high) if high else SIGNATURE_ONLY_MAX,
            "file_types": file_types, "signatures": signatures, "search_keys": [],
        }
    return rows


def tally(rows, key):
    result = {}
    for r in rows:
        value = key(r)
        result[value] = result.get(value, 0) + 1
    return result


def check_tables(analysed, signature_only):
    if len(analysed) != ANALYSED_COUNT or len(signature_only) != SIGNATURE_ONLY_COUNT:
        raise GenerateError(f"expected {ANALYSED_COUNT} analysed and {SIGNATURE_ONLY_COUNT}"
                            f" signature-only rows, found {len(analysed)} and"
                            f" {len(signature_only)}")
    both = set(analysed) & set(signature_only)
    if both:
        raise GenerateError(f"rows in both tables: {sorted(both)}")
    rows = {**analysed, **signature_only}
    if sorted(rows) != list(range(ROW_COUNT)):
        raise GenerateError(f"rows must be 0..{ROW_COUNT - 1}, each once")
    if 157 not in analysed:
        raise GenerateError("row 157 belongs to the analysed table")
    ordered = [rows[i] for i in range(ROW_COUNT)]

    classes = [r["class"] for r in ordered]
    twice = sorted({c for c in classes if classes.count(c) > 1})
    if twice:
        raise GenerateError("class names given twice: " + ", ".join(twice))

    # Every catalogued file type is listed by exactly one row, and the signature-only rows list
    # theirs in row order.
    listed = [i for r in ordered for i in r["file_types"]]
    if sorted(listed) != list(range(1, FILE_TYPE_COUNT + 1)):
        missing = sorted(set(range(1, FILE_TYPE_COUNT + 1)) - set(listed))
        twice = sorted({i for i in listed if listed.count(i) > 1})
        raise GenerateError(f"file types 1..{FILE_TYPE_COUNT} must each be listed once;"
                            f" missing {missing}, twice {twice}")
    only_ids = [r["file_types"][0] for r in ordered if r["size_calculation"] == 1]
    if only_ids != sorted(only_ids):
        raise GenerateError("signature-only rows do not list their file types in row order")

    signatures = [s for r in ordered for s in r["signatures"]]
    at_offset = [s for s in signatures if s[0] != 0]
    if len(signatures) != SIGNATURE_COUNT or len(at_offset) != OFFSET_SIGNATURE_COUNT:
        raise GenerateError(f"expected {SIGNATURE_COUNT} signatures, {OFFSET_SIGNATURE_COUNT}"
                            f" at an offset; found {len(signatures)} and {len(at_offset)}")

    # Signatures at offset 0 with the same bytes share one trie node, which has room for 32.
    per_node = {}
    for r in ordered:
        for offset, data in r["signatures"]:
            if offset == 0:
                per_node[data] = per_node.get(data, 0) + 1
    crowded = {d.hex(): n for d, n in per_node.items() if n > MAX_ENTRIES_PER_NODE}
    if crowded:
        raise GenerateError(f"more than {MAX_ENTRIES_PER_NODE} signatures end at one node:"
                            f" {crowded}")

    for r in ordered:
        if (r["priority"] == SIGNATURE_ONLY_PRIORITY) != (r["size_calculation"] == 1):
            raise GenerateError(f"row {r['row']}: priority 255 exactly for rows sized until"
                                " the next file")
        if r["min"] > r["max"]:
            raise GenerateError(f"row {r['row']}: minimum size above maximum")

    checks = [
        ("validation 1", tally(ordered, lambda r: r["validation"]).get(1, 0),
         EXPECTED_VALIDATION_ANALYZE),
        ("flags", {k: v for k, v in tally(ordered, lambda r: r["flags"]).items() if k},
         EXPECTED_FLAGS),
        ("signatures per row", tally(ordered, lambda r: len(r["signatures"])),
         EXPECTED_SIGNATURES_PER_ROW),
        ("rows with one file type", tally(ordered, lambda r: len(r["file_types"])).get(1, 0),
         EXPECTED_ONE_FILE_TYPE),
        ("rows with search keys", sum(1 for r in ordered if r["search_keys"]), 6),
    ]
    for what, found, expected in checks:
        if found != expected:
            raise GenerateError(f"{what}: expected {expected}, found {found}")
    return ordered


def row_constant(row):
    return "ctr" + row["class"][len("ContentRecognizer"):]


def cpp_bytes(data):
    return "{" + ", ".join(f"0x{b:02X}" for b in data) + "}"


def printable(data):
    return all(0x20 <= b < 0x7F for b in data)


def comment_bytes(data):
    if printable(data):
        # A backslash at a comment's end would continue it onto the next line.
        return '"' + data.decode("ascii").replace("\\", "\\\\") + '"'
    return " ".join(f"{b:02X}" for b in data)


GENERATED_NOTE = ("// Generated by contentrecognition/tools/generate_content_types.py from the"
                  " content-type tables;\n// do not edit.\n")

VALIDATION = {0: "EValidationMethod::None", 1: "EValidationMethod::Analyze"}
SIZE_CALCULATION = {0: "ESizeCalculationMethod::Analyze",
                    1: "ESizeCalculationMethod::UntilNextFile"}
FLAGS = {0: "0", 2: "DisableWithinFile", 4: "Defragmentable",
         6: "DisableWithinFile | Defragmentable"}


def render_rows(ordered):
    out = io.StringIO()
    out.write("#pragma once\n")
    out.write(GENERATED_NOTE)
    out.write("//\n// The type index of every content type: its row in the register, and its"
              " position in every\n// analyzer's list of content types.\n\n")
    out.write("#include <cstdint>\n\nnamespace ContentRecognition\n{\n\n")
    out.write("enum EContentTypeRow : uint32_t\n{\n")
    for r in ordered:
        out.write(f"    {row_constant(r)} = {r['row']},\n")
    out.write("};\n\n")
    out.write(f"/// Number of content types the register holds.\n"
              f"inline constexpr uint32_t kContentTypeRowCount = {ROW_COUNT};\n\n")
    out.write("}  // namespace ContentRecognition\n")
    return out.getvalue()


def render_definitions(ordered, catalogue):
    out = io.StringIO()
    out.write(GENERATED_NOTE)
    out.write("\n#include \"ContentTypeDefinitions.h\"\n\n")
    out.write("namespace ContentRecognition\n{\n\n")
    out.write("namespace\n{\n\nusing namespace FileInf;\n\n")
    out.write("constexpr ContentTypeDefinition kDefinitions[kContentTypeRowCount] = {\n")
    for r in ordered:
        out.write(f"    // {r['row']}: {r['class']}\n")
        out.write("    {\n")
        out.write(f"        {cpp_string(r['name'])},\n")
        out.write(f"        {r['priority']},\n")
        out.write(f"        {VALIDATION[r['validation']]},\n")
        out.write(f"        {SIZE_CALCULATION[r['size_calculation']]},\n")
        out.write("        {\n")
        for offset, data in r["signatures"]:
            out.write(f"            {{{offset}, {len(data)}, {cpp_bytes(data)}}},"
                      f"  // {comment_bytes(data)}\n")
        out.write("        },\n")
        out.write("        0,\n")
        out.write(f"        {FLAGS[r['flags']]},\n")
        out.write(f"        {r['min']},\n")
        out.write(f"        {r['max']},\n")
        ids = ", ".join("ft" + catalogue[i] for i in r["file_types"])
        out.write(f"        {{{ids}}},\n")
        out.write("        {},\n")
        if r["search_keys"]:
            keys = ", ".join(f"{{{len(k)}, {cpp_bytes(k)}}}" for k in r["search_keys"])
            out.write(f"        {{{keys}}},\n")
        else:
            out.write("        {},\n")
        out.write("    },\n")
    out.write("};\n\n}  // namespace\n\n")
    out.write("const ContentTypeDefinition& contentTypeDefinition(EContentTypeRow row)\n{\n"
              "    return kDefinitions[row];\n}\n\n")
    out.write("}  // namespace ContentRecognition\n")
    return out.getvalue()


def render_register(ordered):
    out = io.StringIO()
    out.write(GENERATED_NOTE)
    out.write("\n#include \"ContentRecognition/ContentTypeRegister.h\"\n\n")
    out.write("#include \"ContentRecognizers/ContentRecognizerSignatureOnly.h\"\n")
    for r in ordered:
        if r["size_calculation"] == 0:
            out.write(f"#include \"ContentRecognizers/{r['class']}.h\"\n")
    out.write("#include \"ContentTypeDefinitions.h\"\n\n")
    out.write("namespace ContentRecognition\n{\n\n")
    out.write("void ContentTypeRegister::registerAll()\n{\n")
    for r in ordered:
        constant = row_constant(r)
        if r["size_calculation"] == 0:
            factory = f"&{r['class']}::create"
        else:
            factory = f"&ContentRecognizerSignatureOnly::create<{constant}>"
        out.write(f"    add(&contentTypeDefinition({constant}), {factory},"
                  f" {cpp_string(r['class'])});\n")
    out.write("}\n\n}  // namespace ContentRecognition\n")
    return out.getvalue()


def render_csv(ordered):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(["row", "name", "class", "priority", "validation", "size_calculation",
                     "flags", "min", "max", "file_types", "signatures", "search_keys"])
    for r in ordered:
        writer.writerow([
            r["row"], r["name"], r["class"], r["priority"], r["validation"],
            r["size_calculation"], r["flags"], r["min"], r["max"],
            " ".join(str(i) for i in r["file_types"]),
            " ".join(f"{offset}:{data.hex().upper()}" for offset, data in r["signatures"]),
            " ".join(k.hex().upper() for k in r["search_keys"]),
        ])
    return out.getvalue()


def build_outputs(text):
    lines = text.splitlines()
    catalogue = read_catalogue()
    ordered = check_tables(parse_analysed(lines, catalogue),
                           parse_signature_only(lines, catalogue))
    return {ROWS_PATH: render_rows(ordered),
            DEFINITIONS_PATH: render_definitions(ordered, catalogue),
            REGISTER_PATH: render_register(ordered),
            CSV_PATH: render_csv(ordered)}


if __name__ == "__main__":
    sys.exit(run("generate_content_types", __doc__, sys.argv, build_outputs))
