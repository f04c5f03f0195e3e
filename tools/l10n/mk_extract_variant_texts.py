#!/usr/bin/env python3
"""Builds the reference table of the texts that the wording document gives for the languages
other than English: every language's forms of the messages with arguments, the Portuguese and
Brazilian Portuguese pairs, the texts shared by every language, the language names, the
translated "System" entry and the undo and redo menu entries.

Like mk_extract_english_texts.py it shares nothing with the catalogue generator, so a typo in a
language file shows up as a difference from this table. Forms keep the document's notation
("{name}" marks a slot); an entry that a variant takes from its parent is written out in full.

Usage: mk_extract_variant_texts.py WORDING.md > tests/fixtures/l10n/variant_texts.json
"""

import json
import re
import sys
from collections import OrderedDict

LANGUAGES = OrderedDict([
    ("English", "en"), ("German", "de"), ("Spanish", "es"), ("French", "fr"),
    ("Japanese", "ja"), ("Korean", "ko"), ("Portuguese", "pt"),
    ("Brazilian Portuguese", "pt_BR"), ("Simplified Chinese", "zh"),
    ("Traditional Chinese", "zh_Hant"),
])
PARENTS = {"pt_BR": "pt", "zh_Hant": "zh"}
MESSAGE_HEADING = re.compile(r"^\*\*`(?P<key>[a-z][A-Za-z0-9]*)`\*\* \((?P<signature>[^)]*)\)$")
FORM_ROW = re.compile(r"^\| (?P<language>[A-Za-z ]+) \| (?P<cell>.*) \|$")
PAIR_ROW = re.compile(r"^\| `(?P<key>[a-z][A-Za-z0-9]*)` \| (?P<pt>\".*\") \| (?P<br>\".*\") \|$")
NAME_ROW = re.compile(r"^\| `(?P<key>preferencesLanguage[A-Za-z]+)` \| \"(?P<text>.*)\" \|$")
UNDO_ROW = re.compile(r"^\| (?P<languages>[A-Za-z, ]+) \| \"(?P<undo>[^\"]*)\"[^|]* \| "
                      r"\"(?P<redo>[^\"]*)\"[^|]* \|$")


def fail(message):
    sys.stderr.write("mk_extract_variant_texts: " + message + "\n")
    sys.exit(1)


def section(lines, title):
    # A top-level heading that ends with the title, whatever numbering precedes it.
    start = next((i for i, line in enumerate(lines)
                  if line.startswith("# ") and line.endswith(": " + title)), None)
    if start is None:
        fail("no section " + title)
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("# ")), len(lines))
    return lines[start:end]


def parse_cell(key, cell):
    plural = re.match(r'^one: "(?P<one>.*)"; other: "(?P<other>.*)"$', cell)
    if plural:
        return OrderedDict([("one", plural.group("one")), ("other", plural.group("other"))])
    if cell.startswith('"') and cell.endswith('"') and len(cell) >= 2:
        return OrderedDict([("text", cell[1:-1])])
    as_parent = re.match(r"^as (Portuguese|Simplified Chinese)$", cell)
    if as_parent:
        return LANGUAGES[as_parent.group(1)]
    fail("cannot read a form of %s: %s" % (key, cell))


def parse_forms(lines, table):
    current = None
    for line in lines:
        heading = MESSAGE_HEADING.match(line)
        if heading:
            current = heading.group("key")
            continue
        row = FORM_ROW.match(line)
        if row and current and row.group("language") in LANGUAGES:
            locale = LANGUAGES[row.group("language")]
            table[locale][current] = parse_cell(current, row.group("cell"))
    messages = set(table["en"])
    if len(messages) != 42:
        fail("expected 42 messages, found %d" % len(messages))
    for locale, entries in table.items():
        if set(entries) != messages:
            fail("%s lacks forms of %s" % (locale, ", ".join(sorted(messages - set(entries)))))


def parse_variants(lines, table):
    pairs = 0
    for line in lines:
        row = PAIR_ROW.match(line)
        if row:
            key = row.group("key")
            for locale, cell in (("pt", row.group("pt")), ("pt_BR", row.group("br"))):
                form = parse_cell(key, cell)
                if key in table[locale] and table[locale][key] != form:
                    fail("%s %s differs between the two tables" % (locale, key))
                table[locale][key] = form
            pairs += 1
            continue
        row = NAME_ROW.match(line)
        if row:
            for locale in LANGUAGES.values():
                table[locale][row.group("key")] = OrderedDict([("text", row.group("text"))])
            continue
        row = UNDO_ROW.match(line)
        if row:
            for language in re.split(r",\s*", row.group("languages")):
                if language not in LANGUAGES:
                    fail("unknown language in the undo table: " + language)
                locale = LANGUAGES[language]
                table[locale]["menuUndo"] = OrderedDict([("text", row.group("undo"))])
                table[locale]["menuRedo"] = OrderedDict([("text", row.group("redo"))])
    if pairs != 20:
        fail("expected 20 Brazilian Portuguese entries, found %d" % pairs)
    text = "\n".join(lines)
    shared = re.search(r"^3\. Fifteen entries have one text in every language: (.*)$", text,
                       re.MULTILINE)
    if not shared:
        fail("no list of shared texts")
    for key, value in re.findall(r"`([a-z][A-Za-z0-9]*)` \"([^\"]*)\"", shared.group(1)):
        if key == "recallDueTotal":
            continue
        for locale in LANGUAGES.values():
            table[locale][key] = OrderedDict([("text", value)])
    system = re.search(r"`preferencesLanguageSystem`, translated: ([^)]*)\)", text)
    if not system:
        fail("no translations of preferencesLanguageSystem")
    found = 0
    for value, languages in re.findall(r"\"([^\"]+)\" in ([^\"]*?)(?:, (?=\")|$)",
                                       system.group(1)):
        for language in re.split(r", | and ", languages):
            language = language.strip()
            if language not in LANGUAGES:
                fail("unknown language for preferencesLanguageSystem: " + language)
            table[LANGUAGES[language]]["preferencesLanguageSystem"] = \
                OrderedDict([("text", value)])
            found += 1
    if found != 10:
        fail("expected preferencesLanguageSystem in ten languages, found %d" % found)


def main():
    if len(sys.argv) != 2:
        fail("usage: mk_extract_variant_texts.py WORDING.md")
    with open(sys.argv[1], encoding="utf-8") as handle:
        lines = handle.read().split("\n")
    table = OrderedDict((locale, OrderedDict()) for locale in LANGUAGES.values())
    parse_forms(section(lines, "Messages with placeholders"), table)
    parse_variants(section(lines, "Language variants"), table)
    for locale, entries in table.items():
        for key, form in list(entries.items()):
            if isinstance(form, str):
                parent = table[form].get(key)
                if form != PARENTS.get(locale) or not isinstance(parent, dict):
                    fail("%s %s names %s, which gives it no form" % (locale, key, form))
                entries[key] = OrderedDict(parent)
    out = OrderedDict((locale, OrderedDict(sorted(entries.items())))
                      for locale, entries in table.items())
    sys.stdout.write(json.dumps(out, ensure_ascii=False, indent=1) + "\n")


if __name__ == "__main__":
    main()
