#!/usr/bin/env python3
"""Generates the file-type catalogue from the design document that lists it.

The catalogue's 265 rows (id, identifier name, category, default extension) are a fixed
contract: the ids are stored in the content-type tables and the names appear in configuration
texts. They are never typed in by hand. This script reads the markdown table of the document,
checks it, and writes

  fileinf/include/FileInf/EFileType.h   the EFileType enumeration (one ftName per row)
  fileinf/src/FileTypeTable.inc          the rows of the static catalogue array
  fileinf/tests/data/file_types.csv      the same rows as CSV, compared by the tests

Descriptions come from the document where it gives them ("Descriptions of telling rows") and
from fileinf/tools/file_type_descriptions.tsv for every other id.

Usage:
  python3 fileinf/tools/generate_file_types.py DOCUMENT.md          # write the three files
  python3 fileinf/tools/generate_file_types.py DOCUMENT.md --check  # compare, write nothing
"""

import csv
import io
import re
import sys

from generated_files import TOP, GenerateError, cpp_string, run

ROW_COUNT = 265
NOT_DETERMINED = 265
CATEGORIES = ["Image", "Video", "Audio", "Text", "Document", "Archive", "Other"]

HEADER_PATH = TOP / "fileinf/include/FileInf/EFileType.h"
TABLE_PATH = TOP / "fileinf/src/FileTypeTable.inc"
CSV_PATH = TOP / "fileinf/tests/data/file_types.csv"
DESCRIPTIONS_PATH = TOP / "fileinf/tools/file_type_descriptions.tsv"

TABLE_HEADER = "| Id | Identifier name | Category | Extension |"


def parse_table(lines):
    """Returns [(id, name, category, extension)] from the catalogue table of the document."""
    try:
        start = next(i for i, line in enumerate(lines) if line.strip() == TABLE_HEADER)
    except StopIteration:
        raise GenerateError("catalogue table header not found: " + TABLE_HEADER)
    rows = []
    for line in lines[start + 2:]:
        line = line.strip()
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip("|").split("|")]
        if len(cells) != 4:
            raise GenerateError("row without four cells: " + line)
        ident, name, category, extension = cells
        if not ident.isdigit():
            raise GenerateError("id is not a number: " + line)
        if not re.fullmatch(r"[A-Za-z0-9]+", name):
            raise GenerateError("identifier name is not alphanumeric: " + line)
        if category not in CATEGORIES:
            raise GenerateError("unknown category: " + line)
        if not re.fullmatch(r"[a-z0-9]+", extension):
            raise GenerateError("extension is not lower-case alphanumeric: " + line)
        rows.append((int(ident), name, category, extension))
    return rows


def parse_document_descriptions(text):
    """Returns {id: description} from the document's paragraph on descriptions."""
    match = re.search(r"^Descriptions of telling rows:(.*)$", text, re.MULTILINE)
    if not match:
        raise GenerateError("paragraph 'Descriptions of telling rows' not found")
    paragraph = match.group(1)
    singles, _, shared = paragraph.partition("Descriptions are not unique:")
    result = {}
    for ident, description in re.findall(r'(\d+) "([^"]*)"', singles):
        result[int(ident)] = description
    for first, word, last, description in re.findall(
            r'ids (\d+) (and|to) (\d+) share "([^"]*)"', shared):
        first, last = int(first), int(last)
        ids = range(first, last + 1) if word == "to" else (first, last)
        for ident in ids:
            result[ident] = description
    if not result:
        raise GenerateError("no descriptions found in the document")
    return result


def parse_shared_extensions(text):
    """Returns {extension: [ids]} from the document's paragraph on shared extensions."""
    match = re.search(r"^Shared default extensions[^:]*\):(.*?)\.", text, re.MULTILINE)
    if not match:
        raise GenerateError("paragraph 'Shared default extensions' not found")
    result = {}
    for extension, ids in re.findall(r'"([a-z0-9]+)" ([\d, ]+)', match.group(1)):
        result[extension] = [int(i) for i in ids.replace(" ", "").strip(",").split(",")]
    return result


def read_own_descriptions():
    result = {}
    for number, line in enumerate(DESCRIPTIONS_PATH.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        ident, sep, description = line.partition("\t")
        if not sep or not ident.isdigit() or not description.strip():
            raise GenerateError(f"{DESCRIPTIONS_PATH.name}:{number}: expected 'id<TAB>text'")
        if int(ident) in result:
            raise GenerateError(f"{DESCRIPTIONS_PATH.name}:{number}: id {ident} given twice")
        result[int(ident)] = description.strip()
    return result


def build_rows(document_text):
    lines = document_text.splitlines()
    table = parse_table(lines)
    ids = [row[0] for row in table]
    if ids != list(range(ROW_COUNT)):
        raise GenerateError(f"ids must run 0..{ROW_COUNT - 1} in order without gaps")

    names = [row[1] for row in table]
    duplicates = sorted({n for n in names if names.count(n) > 1})
    if duplicates:
        raise GenerateError("identifier names given twice: " + ", ".join(duplicates))

    # The document also lists which extensions several rows share; the table must agree.
    by_extension = {}
    for ident, _, _, extension in table:
        by_extension.setdefault(extension, []).append(ident)
    actual_shared = {e: i for e, i in by_extension.items() if len(i) > 1}
    if actual_shared != parse_shared_extensions(document_text):
        raise GenerateError("shared extensions of the table differ from the document's list")

    from_document = parse_document_descriptions(document_text)
    own = read_own_descriptions()
    clash = sorted(set(from_document) & set(own))
    if clash:
        raise GenerateError("descriptions given by the document must not be in "
                            f"{DESCRIPTIONS_PATH.name}: ids {clash}")
    descriptions = {**from_document, **own}
    missing = [i for i in range(ROW_COUNT) if i not in descriptions]
    extra = [i for i in descriptions if not 0 <= i < ROW_COUNT]
    if missing or extra:
        raise GenerateError(f"descriptions missing for ids {missing}, unknown ids {extra}")

    return [(ident, name, category, extension, descriptions[ident])
            for ident, name, category, extension in table]


GENERATED_NOTE = ("// Generated by fileinf/tools/generate_file_types.py from the catalogue table;"
                  " do not edit.\n")


def render_header(rows):
    out = io.StringIO()
    out.write("#pragma once\n")
    out.write(GENERATED_NOTE)
    out.write("//\n"
              "// The fixed ids of the file types the system can name. The numbers are stored in\n"
              "// the content-type tables of the carver and in scan results: never renumber them.\n"
              "// The type is a plain int underneath; any int may be held, and the name lookups\n"
              "// answer \"<Unknown>\" for values that are not rows of the catalogue.\n\n")
    out.write("#include <cstdint>\n\nnamespace FileInf\n{\n\n")
    out.write("enum EFileType : int32_t\n{\n")
    for ident, name, category, extension, _ in rows:
        out.write(f"    ft{name} = {ident},  // {category}, .{extension}\n")
    out.write(f"    /// Not a row of the catalogue: the type of a parser that has not decided yet.\n")
    out.write(f"    ftNotDetermined = {NOT_DETERMINED},\n")
    out.write("};\n\n")
    out.write("/// Number of rows of the catalogue: ids 0 to kFileTypeCount - 1.\n")
    out.write(f"inline constexpr int32_t kFileTypeCount = {ROW_COUNT};\n\n")
    out.write("}  // namespace FileInf\n")
    return out.getvalue()


def render_table(rows):
    out = io.StringIO()
    out.write(GENERATED_NOTE)
    out.write("// Rows of the file-type catalogue in id order: category, identifier name,"
              " description,\n// default extension. Included by FileTypes.cpp only.\n")
    for ident, name, category, extension, description in rows:
        out.write(f"/* {ident:3} */ {{fc{category}, {cpp_string(name)}, {cpp_string(description)},"
                  f" {cpp_string(extension)}}},\n")
    return out.getvalue()


def render_csv(rows):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(["id", "name", "category", "extension", "description"])
    for row in rows:
        writer.writerow(row)
    return out.getvalue()


def build_outputs(text):
    rows = build_rows(text)
    return {HEADER_PATH: render_header(rows), TABLE_PATH: render_table(rows),
            CSV_PATH: render_csv(rows)}


if __name__ == "__main__":
    sys.exit(run("generate_file_types", __doc__, sys.argv, build_outputs))
