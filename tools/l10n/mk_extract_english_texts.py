#!/usr/bin/env python3
"""Builds the English reference table that the catalogue tests compare against.

Reads the wording document (Markdown) whose tables list each catalogue key with its quoted
English text, and the per-message tables of the messages with arguments, and writes one JSON
fixture. It shares no code or data with the catalogue generator on purpose: a typo in the
catalogue's language file must show up as a difference from this table.

Usage: mk_extract_english_texts.py WORDING.md > tests/fixtures/l10n/english_texts.json
"""

import json
import re
import sys
from collections import OrderedDict

KEY_ROW = re.compile(r"^\| `(?P<key>[a-z][A-Za-z0-9]*)(?:\((?P<params>[^)]*)\))?` \| (?P<cell>.*) \|$")
MESSAGE_HEADING = re.compile(r"^\*\*`(?P<key>[a-z][A-Za-z0-9]*)`\*\* \((?P<signature>[^)]*)\)$")
ENGLISH_FORM_ROW = re.compile(r"^\| English \| (?P<cell>.*) \|$")
SLOT = re.compile(r"\{([A-Za-z]+)\}")

EXPECTED_TOTAL = 565
EXPECTED_WITH_ARGUMENTS = 42
EXPECTED_FAMILIES = {
    "ui": 253, "preferences": 81, "menu": 44, "action": 29, "recall": 21, "cloud": 16,
    "onboarding": 16, "pdf": 16, "review": 16, "workspace": 12, "file": 11, "folder": 8,
    "full": 7, "about": 6, "panel": 6, "rating": 4, "search": 4, "tooltip": 4, "summary": 3,
    "markdown": 2, "quick": 2, "welcome": 2, "app": 1, "files": 1,
}
NUMBER_WORDS = {"two": 2, "three": 3, "four": 4}


def fail(message):
    sys.stderr.write("mk_extract_english_texts: " + message + "\n")
    sys.exit(1)


def read_escaped_quote(text, start):
    """Reads a quoted text at text[start] == '"' in which \\" and \\n are escapes."""
    if text[start] != '"':
        raise ValueError("expected a quotation mark at " + repr(text[start:start + 20]))
    out = []
    index = start + 1
    while index < len(text):
        char = text[index]
        if char == "\\" and index + 1 < len(text) and text[index + 1] in '"n':
            out.append('"' if text[index + 1] == '"' else "\n")
            index += 2
            continue
        if char == '"':
            return "".join(out), index + 1
        out.append(char)
        index += 1
    raise ValueError("unterminated quotation in " + repr(text))


def family_of(key):
    match = re.match(r"^[a-z]+", key)
    return match.group(0)


def rows_of_tables(lines, header):
    """The rows of every table whose header line is `header`."""
    inside = False
    for line in lines:
        if line == header:
            inside = True
        elif not line.startswith("|"):
            inside = False
        elif inside:
            yield line


def parse_key_tables(lines):
    entries = OrderedDict()
    for line in rows_of_tables(lines, "| Key | English text |"):
        match = KEY_ROW.match(line)
        if not match:
            continue
        key = match.group("key")
        cell = match.group("cell")
        if key in entries:
            fail("key listed twice: " + key)
        entry = OrderedDict()
        params = match.group("params")
        if params is not None:
            entry["parameterNames"] = [name.strip() for name in params.split(",")]
        if not cell.startswith('"'):
            entry["described"] = cell
            entries[key] = entry
            continue
        text, end = read_escaped_quote(cell, 0)
        rest = cell[end:]
        singular_marker = '; for a count of 1: "'
        if rest.startswith(singular_marker):
            singular, end2 = read_escaped_quote(rest, len(singular_marker) - 1)
            entry["other"] = text
            entry["one"] = singular
            rest = rest[end2:]
        else:
            entry["text"] = text
        if "shown as they stand" in rest or "shows none of them" in rest:
            entry["literal"] = True
        entries[key] = entry
    return entries


def parse_signature(signature):
    signature = signature.strip()
    words = signature.split()
    if len(words) == 2 and words[0] in NUMBER_WORDS and words[1] == "texts":
        return [OrderedDict([("name", None), ("type", "text")]) for _ in range(NUMBER_WORDS[words[0]])]
    params = []
    for part in signature.split(","):
        name, _, kind = part.partition(":")
        params.append(OrderedDict([("name", name.strip()), ("type", kind.strip())]))
    return params


def parse_english_forms(lines):
    """The English row of each per-message table: outermost quotes, inner quotes literal."""
    forms = OrderedDict()
    current = None
    in_form_table = False
    for line in lines:
        heading = MESSAGE_HEADING.match(line)
        if heading:
            current = heading.group("key")
            if current in forms:
                fail("message table listed twice: " + current)
            forms[current] = OrderedDict([("parameters", parse_signature(heading.group("signature")))])
            in_form_table = False
            continue
        if line == "| Language | Form |":
            in_form_table = True
            continue
        if not line.startswith("|"):
            in_form_table = False
        row = ENGLISH_FORM_ROW.match(line)
        if row and current is not None and in_form_table:
            cell = row.group("cell")
            plural = re.match(r'^one: "(?P<one>.*)"; other: "(?P<other>.*)"$', cell)
            if plural:
                forms[current]["one"] = plural.group("one")
                forms[current]["other"] = plural.group("other")
            elif cell.startswith('"') and cell.endswith('"'):
                forms[current]["text"] = cell[1:-1]
            else:
                fail("cannot read the English form of " + current + ": " + cell)
            current = None
    return forms


def main():
    if len(sys.argv) != 2:
        fail("usage: mk_extract_english_texts.py WORDING.md")
    with open(sys.argv[1], encoding="utf-8") as handle:
        lines = handle.read().split("\n")

    entries = parse_key_tables(lines)
    forms = parse_english_forms(lines)

    if len(entries) != EXPECTED_TOTAL:
        fail("expected %d keys, found %d" % (EXPECTED_TOTAL, len(entries)))
    families = {}
    for key in entries:
        families[family_of(key)] = families.get(family_of(key), 0) + 1
    if families != EXPECTED_FAMILIES:
        fail("family counts differ: " + json.dumps(families, sort_keys=True))
    if len(forms) != EXPECTED_WITH_ARGUMENTS:
        fail("expected %d messages with arguments, found %d" % (EXPECTED_WITH_ARGUMENTS, len(forms)))

    for key, form in forms.items():
        if key not in entries:
            fail("message without a key row: " + key)
        entry = entries[key]
        for field in ("text", "one", "other"):
            if (field in form) != (field in entry) or form.get(field) != entry.get(field):
                fail("the two English forms of %s differ in %s: %r / %r"
                     % (key, field, entry.get(field), form.get(field)))
        parameters = form["parameters"]
        names = entry.get("parameterNames")
        if names is not None and names != [p["name"] for p in parameters]:
            fail("parameter names of %s differ: %r / %r" % (key, names, parameters))
        for p in parameters:
            if p["type"] not in ("integer", "text", "value"):
                fail("unknown parameter kind in %s: %s" % (key, p["type"]))
        if not entry.get("literal"):
            declared = {p["name"] for p in parameters}
            for field in ("text", "one", "other"):
                for slot in SLOT.findall(entry.get(field, "")):
                    if slot not in declared:
                        fail("slot {%s} of %s is not a parameter" % (slot, key))
        entry.pop("parameterNames", None)
        entry["parameters"] = parameters
    for key, entry in entries.items():
        if "parameterNames" in entry:
            fail("key with arguments but no message table: " + key)

    ordered = OrderedDict()
    for key in sorted(entries):
        entry = entries[key]
        out = OrderedDict()
        for field in ("parameters", "text", "one", "other", "literal", "described"):
            if field in entry:
                out[field] = entry[field]
        ordered[key] = out
    sys.stdout.write(json.dumps(ordered, ensure_ascii=False, indent=1) + "\n")


if __name__ == "__main__":
    main()
