#!/usr/bin/env python3
"""Turns the catalogue's language files into C++: one class per language variant with one
accessor per key, the text pool they share, and the key index.

Inputs:
  - the key list (data/app_localizations_keys.txt): every key, with the arguments of the
    messages and the integer that chooses between a singular and a plural form;
  - one JSON file per variant (data/app_localizations_<localeName>.json):
      {"localeName": "pt_BR", "className": "AppLocalizationsPtBr", "extends": "pt",
       "untranslatedTextsFrom": "en", "texts": {key: form or {"one": form, "other": form}}}
    "extends" names the variant whose texts this one inherits (it then lists only the texts it
    replaces); "untranslatedTextsFrom" fills every key the file leaves out with that variant's
    texts, for a language whose translation has not arrived yet.

In a form, "${name}" is the slot of an argument and "$$" a dollar sign; every other character,
braces included, is text. A form may show an argument's name in braces ("{query}") only when
its key is declared "braces-as-text", so a forgotten "$" cannot slip through.

The build fails, naming the file and key, on a key missing from or foreign to a language, a slot
that is not an argument of its message, a singular/plural pair without both forms or on a key
without a count, and on malformed files. The translations are held to the conventions that every
language keeps (check_conventions): the slots and names of the English text, its ellipsis, no
surrounding white space, the punctuation of French and Spanish, the texts shared by every
language, the Brazilian entries, and no text left equal to English unless the list of texts that
are the same as English (data/same_as_english.txt, "key locale locale ...") names it.
"""

import argparse
import json
import os
import re
import sys
from collections import OrderedDict

KEY_NAME = re.compile(r"^[a-z][A-Za-z0-9]*$")
PARAMETER_NAME = re.compile(r"^[a-z][A-Za-z0-9]*$")
CLASS_NAME = re.compile(r"^AppLocalizations[A-Z][A-Za-z]*$")
LOCALE_NAME = re.compile(r"^[a-z]{2,3}(_[A-Z][a-z]{3})?(_[A-Z]{2})?$")
DECLARATION = re.compile(
    r"^(?P<key>[A-Za-z0-9_]+)(?:\((?P<params>[^)]*)\))?(?:\s+plural\s+(?P<plural>\S+))?"
    r"(?P<bracesAsText>\s+braces-as-text)?$")
KINDS = ("integer", "text", "value")
CPP_KEYWORDS = {
    "alignas", "alignof", "and", "asm", "auto", "bool", "break", "case", "catch", "char",
    "class", "concept", "const", "consteval", "constexpr", "constinit", "continue", "default",
    "delete", "do", "double", "else", "enum", "explicit", "export", "extern", "false", "float",
    "for", "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new",
    "noexcept", "not", "nullptr", "operator", "or", "private", "protected", "public",
    "register", "requires", "return", "short", "signed", "sizeof", "static", "struct", "switch",
    "template", "this", "throw", "true", "try", "typedef", "typeid", "typename", "union",
    "unsigned", "using", "virtual", "void", "volatile", "while", "xor", "text",
}


class GenerationError(Exception):
    pass


# Texts that read the same in every language: the product, the exported formats, a paper size,
# the model name and the names of the languages in their own language.
SHARED_KEYS = (
    "appTitle", "menuExportHtml", "menuExportPdf", "pdfExportPageSizeA4",
    "preferencesRecallModelFsrs6", "preferencesLanguageEnglish", "preferencesLanguageChinese",
    "preferencesLanguageTraditionalChinese", "preferencesLanguageJapanese",
    "preferencesLanguageKorean", "preferencesLanguageSpanish", "preferencesLanguageFrench",
    "preferencesLanguageGerman", "preferencesLanguageBrazilianPortuguese", "recallDueTotal",
)
# The only entries in which Brazilian Portuguese differs from Portuguese.
BRAZILIAN_KEYS = (
    "cloudCreateFileFailed", "cloudCreatedFileOpenFailed", "cloudDeleteConfirmation",
    "cloudDeleteFailed", "cloudRenameFailed", "cloudRenameReconcileFailed",
    "fileSearchPositiveDaysError", "preferencesCustomDictionaryDescription",
    "preferencesCustomDictionarySaveTo", "preferencesRecallDefaultModel",
    "preferencesRecallDescription", "preferencesRecallFixedParameters",
    "preferencesRecallIntervalPreview", "preferencesRecallIntervalPreviewDescription",
    "recallOpenSettings", "uiKeyNextTab", "uiKeyPreviousTab", "uiSimpleOutlinePatternHelp",
    "workspaceRemoveConfirmation", "workspaceRemovedWithCleanupWarning",
)
# European Portuguese words that Brazilian readers would not use; outside the Brazilian entries
# Portuguese is written as both read it. Matched at a word start in any case and inflection.
EUROPEAN_PORTUGUESE = re.compile(
    r"(?<!\w)(?:ficheir|elimin|separador|predefinid|definições|guard|controlos?(?!\w)|caráter)\w*",
    re.IGNORECASE)
# The entries in which Traditional Chinese shows the Simplified Chinese text.
TRADITIONAL_FROM_SIMPLIFIED = (
    "aboutSupportMnemark", "aboutVersion", "actionClear", "actionCut", "actionMaximize",
    "actionNewFile", "appTitle", "fileSearchDays", "fileSearchLast", "fileSearchModifiedDate",
    "fileSearchModifiedDateTitle", "fileSearchModifiedRange", "fileSearchThisMonth",
    "fileSearchYesterday", "menuExit", "menuExportHtml", "menuExportPdf", "menuFile",
    "menuFormat", "menuInsert", "menuOpacity", "menuRecentFiles", "onboardingNext", "panelFiles",
    "panelFulltext", "panelTodo", "pdfExportMarginNarrow", "pdfExportMarginNormal",
    "pdfExportOrientation", "pdfExportPageSizeA4", "pdfExportPageSizeLetter",
    "preferencesCategoryPanels", "preferencesFileIndexing",
    "preferencesLanguageBrazilianPortuguese", "preferencesLanguageChinese",
    "preferencesLanguageEnglish", "preferencesLanguageFrench", "preferencesLanguageGerman",
    "preferencesLanguageJapanese", "preferencesLanguageKorean", "preferencesLanguageSpanish",
    "preferencesLanguageTraditionalChinese", "preferencesRecallModelFsrs6",
    "preferencesRecallModelV13", "recallCardDue", "recallCardNew", "recallDone",
    "recallDueTotal", "reviewAllDone", "reviewSaveAnswer", "uiAdd", "uiAll", "uiAny", "uiBlack",
    "uiBraces", "uiCancel",
    "uiCancelled", "uiCard", "uiCaretRight", "uiClearBoard", "uiDaily", "uiDate", "uiDay",
    "uiDontSave", "uiDue", "uiEarly", "uiEraser", "uiExcluded", "uiHash", "uiIncluded",
    "uiIndexingFiles", "uiInsertColumnLeft", "uiInsertColumnRight", "uiInsertTable", "uiLight",
    "uiLongTermDue", "uiLookUpWord", "uiMatchCase", "uiMoveRowUp", "uiName", "uiNewFile",
    "uiNinetyDays", "uiOK", "uiOneDriveIsNotConfigured", "uiOneYear", "uiOverdue",
    "uiOverdueCount", "uiParagraph", "uiPattern", "uiPixelValue", "uiPrevious", "uiRecent",
    "uiRedoStroke", "uiRemind", "uiReplace", "uiReset", "uiSixtyDays", "uiSlightlyLate",
    "uiStatus", "uiStop", "uiThirtyDays", "uiThisWeek", "uiTilde", "uiToday", "uiTodayCount",
    "uiTomorrow", "uiTwoYears", "uiVeryLate", "uiZoomIn", "workspaceUnavailable",
)
# The back label is the platform's own in every variant, so it may match Simplified Chinese.
TRADITIONAL_MAY_MATCH = ("uiBack",)
# A translated text holds at least one character of its language's script.
SCRIPTS = {
    "ja": ("kana or Han", re.compile(r"[\u3040-\u30ff\u31f0-\u31ff\uff66-\uff9f\u3400-\u4dbf\u4e00-\u9fff]")),
    "ko": ("Hangul", re.compile(r"[\u1100-\u11ff\u3130-\u318f\uac00-\ud7af]")),
    "zh": ("Han", re.compile(r"[\u3400-\u4dbf\u4e00-\u9fff]")),
}
# Chinese uses the full-width marks; these ASCII ones may only stand in a URL or a syntax token.
CHINESE_ASCII_MARKS = "?!,;:"
NAMES = ("Mnemark", "Markdown", "FSRS", "OneDrive", "PDF", "HTML")
MULTILINE_KEYS = ("uiOneDriveConfigurationHelp",)
# Texts that explain a syntax: their "?" is a token, not a question.
SYNTAX_KEYS = ("uiSimpleOutlinePatternHelp", "uiPathPatternHelp")
ELLIPSIS_EXEMPT = ("uiAndMore",)



class Key:
    def __init__(self, name, parameters, plural, braces_as_text):
        self.name = name
        self.parameters = parameters  # list of (name, kind)
        self.plural = plural  # parameter name or None
        # The texts show "{argument}" on purpose, to explain a syntax to the user.
        self.braces_as_text = braces_as_text

    @property
    def is_message(self):
        return self.parameters is not None


class Variant:
    def __init__(self, path, locale_name, class_name, extends, untranslated_from, texts):
        self.path = path
        self.locale_name = locale_name
        self.class_name = class_name
        self.extends = extends
        self.untranslated_from = untranslated_from
        self.raw_texts = texts
        self.forms = OrderedDict()  # key -> parsed form (own texts only)
        self.own_forms = OrderedDict()  # key -> parsed form of the file's own texts
        self.extended_by = []

    @property
    def file_id(self):
        return self.locale_name.lower()


def fail(where, message):
    raise GenerationError("%s: %s" % (where, message))


def read_keys(path):
    keys = OrderedDict()
    with open(path, encoding="utf-8") as handle:
        for number, line in enumerate(handle, start=1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            where = "%s:%d" % (path, number)
            match = DECLARATION.match(line)
            if not match:
                fail(where, "cannot read the declaration " + repr(line))
            name = match.group("key")
            if not KEY_NAME.match(name):
                fail(where, "key %r is not lower camel case" % name)
            if name in keys:
                fail(where, "key %s is declared twice" % name)
            parameters = None
            if match.group("params") is not None:
                parameters = []
                for part in match.group("params").split(","):
                    pname, colon, kind = (piece.strip() for piece in part.partition(":"))
                    if not colon or not PARAMETER_NAME.match(pname) or pname in CPP_KEYWORDS:
                        fail(where, "argument %r of %s is not a usable name" % (part.strip(), name))
                    if kind not in KINDS:
                        fail(where, "argument %s of %s has the unknown kind %r" % (pname, name, kind))
                    if pname in (p[0] for p in parameters):
                        fail(where, "argument %s of %s is declared twice" % (pname, name))
                    parameters.append((pname, kind))
                if not parameters:
                    fail(where, "message %s declares no arguments" % name)
            plural = match.group("plural")
            if plural is not None:
                kinds = dict(parameters or [])
                if kinds.get(plural) != "integer":
                    fail(where, "plural of %s names %r, which is not an integer argument"
                         % (name, plural))
            braces_as_text = match.group("bracesAsText") is not None
            if braces_as_text and parameters is None:
                fail(where, "braces-as-text is only for messages with arguments")
            keys[name] = Key(name, parameters, plural, braces_as_text)
    if not keys:
        fail(path, "no keys")
    return keys


def reject_duplicates(pairs):
    result = OrderedDict()
    for name, value in pairs:
        if name in result:
            raise GenerationError("member %r appears twice" % name)
        result[name] = value
    return result


def read_variant(path):
    try:
        with open(path, encoding="utf-8") as handle:
            document = json.load(handle, object_pairs_hook=reject_duplicates)
    except (ValueError, GenerationError) as error:
        fail(path, "not a valid language file: %s" % error)
    if not isinstance(document, dict):
        fail(path, "the language file must hold one object")
    allowed = {"localeName", "className", "extends", "untranslatedTextsFrom", "texts"}
    for member in document:
        if member not in allowed:
            fail(path, "unknown member %r" % member)
    locale_name = document.get("localeName")
    class_name = document.get("className")
    texts = document.get("texts")
    if not isinstance(locale_name, str) or not LOCALE_NAME.match(locale_name):
        fail(path, "localeName must be a locale name such as \"pt_BR\"")
    if not isinstance(class_name, str) or not CLASS_NAME.match(class_name):
        fail(path, "className must be AppLocalizations followed by the variant's name")
    if not isinstance(texts, dict):
        fail(path, "texts must be an object")
    expected_file = "app_localizations_%s.json" % locale_name
    if os.path.basename(path) != expected_file:
        fail(path, "the file of locale %s must be named %s" % (locale_name, expected_file))
    extends = document.get("extends")
    untranslated_from = document.get("untranslatedTextsFrom")
    for member, value in (("extends", extends), ("untranslatedTextsFrom", untranslated_from)):
        if value is not None and not isinstance(value, str):
            fail(path, member + " must name a locale")
    if extends is not None and untranslated_from is not None:
        fail(path, "a variant either extends another or takes untranslated texts, not both")
    return Variant(path, locale_name, class_name, extends, untranslated_from, texts)


def parse_form(where, key, text):
    """A form as a list of ("text", characters) and ("slot", name) pieces."""
    if not isinstance(text, str):
        fail(where, "the form of %s must be a text" % key.name)
    pieces = []
    literal = []
    index = 0
    while index < len(text):
        char = text[index]
        if char != "$":
            literal.append(char)
            index += 1
            continue
        if text.startswith("$$", index):
            literal.append("$")
            index += 2
            continue
        slot = re.match(r"\$\{([A-Za-z0-9_]*)\}", text[index:])
        if not slot:
            fail(where, "%s: a \"$\" must start a slot \"${name}\" or be doubled" % key.name)
        name = slot.group(1)
        declared = [p[0] for p in key.parameters or []]
        if name not in declared:
            if key.is_message:
                fail(where, "%s: slot ${%s} is not an argument (%s)"
                     % (key.name, name, ", ".join(declared)))
            fail(where, "%s: slot ${%s} in a key without arguments" % (key.name, name))
        if literal:
            pieces.append(("text", "".join(literal)))
            literal = []
        pieces.append(("slot", name))
        index += len(slot.group(0))
    if literal:
        pieces.append(("text", "".join(literal)))
    if not key.braces_as_text:
        # "{provider}" where "${provider}" was meant would show the braces to the user.
        for kind, value in pieces:
            for name in re.findall(r"\{([A-Za-z0-9_]+)\}", value) if kind == "text" else []:
                if name in [p[0] for p in key.parameters or []]:
                    fail(where, "%s: \"{%s}\" is shown as text; write \"${%s}\" for the "
                         "argument, or declare the key braces-as-text" % (key.name, name, name))
    for kind, value in pieces:
        if kind == "text":
            for char in value:
                if (ord(char) < 0x20 and char != "\n") or ord(char) == 0x7F:
                    fail(where, "%s: control character U+%04X" % (key.name, ord(char)))
                if 0xD800 <= ord(char) <= 0xDFFF:
                    fail(where, "%s: lone surrogate U+%04X" % (key.name, ord(char)))
    return pieces


def parse_entry(where, key, value):
    """("single", pieces) or ("plural", one pieces, other pieces)."""
    if isinstance(value, dict):
        if key.plural is None:
            fail(where, "%s has no count, so it cannot have singular and plural forms" % key.name)
        missing = [form for form in ("one", "other") if form not in value]
        extra = [form for form in value if form not in ("one", "other")]
        if missing or extra:
            fail(where, "%s: a plural pair needs exactly \"one\" and \"other\" (missing: %s; "
                 "extra: %s)" % (key.name, ", ".join(missing) or "none",
                                 ", ".join(extra) or "none"))
        return ("plural", parse_form(where, key, value["one"]),
                parse_form(where, key, value["other"]))
    return ("single", parse_form(where, key, value))


def resolve_variants(keys, variants):
    by_locale = OrderedDict()
    by_class = {}
    for variant in variants:
        if variant.locale_name in by_locale:
            fail(variant.path, "locale %s has two language files" % variant.locale_name)
        if variant.class_name in by_class:
            fail(variant.path, "class %s is used twice" % variant.class_name)
        by_locale[variant.locale_name] = variant
        by_class[variant.class_name] = variant

    for variant in variants:
        for member in ("extends", "untranslated_from"):
            target = getattr(variant, member)
            if target is not None and target not in by_locale:
                fail(variant.path, "%s names the unknown locale %s" % (member, target))
        if variant.extends is not None:
            by_locale[variant.extends].extended_by.append(variant)
        seen = set()
        step = variant
        while step is not None:
            if step.locale_name in seen:
                fail(variant.path, "variants extend each other in a circle")
            seen.add(step.locale_name)
            step = by_locale.get(step.extends) if step.extends else None

    for variant in variants:
        for name, value in variant.raw_texts.items():
            if name not in keys:
                fail(variant.path, "%s is not a key of the catalogue" % name)
            variant.forms[name] = parse_entry(variant.path, keys[name], value)
        variant.own_forms = OrderedDict(variant.forms)

    # Complete texts: a root variant answers every key, from its own file or from the variant
    # that stands in for its missing translation.
    complete = {}

    def complete_texts(variant, trail=()):
        if variant.locale_name in complete:
            return complete[variant.locale_name]
        if variant.locale_name in trail:
            fail(variant.path, "untranslatedTextsFrom forms a circle")
        if variant.extends is not None:
            texts = OrderedDict(complete_texts(by_locale[variant.extends],
                                               trail + (variant.locale_name,)))
            texts.update(variant.forms)
        elif variant.untranslated_from is not None:
            source = complete_texts(by_locale[variant.untranslated_from],
                                    trail + (variant.locale_name,))
            texts = OrderedDict((name, variant.forms.get(name, source.get(name)))
                                for name in keys)
        else:
            missing = [name for name in keys if name not in variant.forms]
            if missing:
                fail(variant.path, "missing keys: " + ", ".join(missing))
            texts = OrderedDict((name, variant.forms[name]) for name in keys)
        complete[variant.locale_name] = texts
        return texts

    for variant in variants:
        complete_texts(variant)
    for variant in variants:
        if variant.extends is None:
            variant.forms = complete[variant.locale_name]
    for variant in variants:
        variant.complete_forms = complete[variant.locale_name]
    return by_locale


def read_same_as_english(path, keys, by_locale):
    """{locale: set of keys} whose text may equal the English one."""
    allowed = {}
    if path is None:
        return allowed
    with open(path, encoding="utf-8") as handle:
        for number, line in enumerate(handle, start=1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            where = "%s:%d" % (path, number)
            words = line.split()
            if words[0] not in keys:
                fail(where, "%s is not a key of the catalogue" % words[0])
            if len(words) < 2:
                fail(where, "%s names no locale" % words[0])
            for locale in words[1:]:
                if locale not in by_locale:
                    fail(where, "%s: unknown locale %s" % (words[0], locale))
                allowed.setdefault(locale, set()).add(words[0])
    return allowed


def forms_of(entry):
    """The forms of an entry as (label, pieces): "" for a single form, else "one" and "other"."""
    if entry[0] == "single":
        return [("", entry[1])]
    return [("one", entry[1]), ("other", entry[2])]


def raw_text(pieces):
    return "".join(value if kind == "text" else "${%s}" % value for kind, value in pieces)


def counterpart(english_entry, label):
    if english_entry[0] == "single":
        return english_entry[1]
    return english_entry[1] if label == "one" else english_entry[2]


def entry_text(entry):
    return tuple(raw_text(pieces) for _, pieces in forms_of(entry))


def falls_back(variant, by_locale):
    step = variant
    while step is not None:
        if step.untranslated_from is not None:
            return True
        step = by_locale.get(step.extends) if step.extends else None
    return False


def without_syntax_tokens(key, text):
    """The text with a URL's "://" and, in the syntax help texts, the "?" tokens removed."""
    text = text.replace("://", "")
    if key in SYNTAX_KEYS:
        text = text.replace("{?}", "").replace("?", "")
    return text


def check_form(where, key, label, text, english, language):
    name = key.name + (" (%s)" % label if label else "")
    if text != text.strip():
        fail(where, "%s begins or ends with white space" % name)
    if "\n" in text and key.name not in MULTILINE_KEYS:
        fail(where, "%s holds a line break" % name)
    if label == "one" and "1" not in text:
        fail(where, "%s: the singular form must hold the digit 1" % name)
    if english is None:
        return
    for product in NAMES:
        if product in english and product not in text:
            fail(where, "%s: %s must stand unchanged, as in English" % (name, product))
    if key.name not in ELLIPSIS_EXEMPT:
        for ellipsis, other in (("…", "..."), ("...", "…")):
            if english.endswith(ellipsis) and (not text.endswith(ellipsis) or text.endswith(other)):
                fail(where, "%s must end with %r, as in English" % (name, ellipsis))
    checked = without_syntax_tokens(key.name, text)
    if language == "fr":
        for index, char in enumerate(checked):
            if char in "?:!" and (index == 0 or checked[index - 1] not in " \u00a0\u202f"):
                fail(where, "%s: French puts a space before %r" % (name, char))
    if language == "es":
        opened = 0
        for char in checked:
            if char == "¿":
                opened += 1
            elif char == "?":
                if opened == 0:
                    fail(where, "%s: a Spanish question opens with \"¿\"" % name)
                opened -= 1
    if language == "zh":
        for char in checked:
            if char in CHINESE_ASCII_MARKS:
                fail(where, "%s: Chinese writes the full-width form of %r" % (name, char))
    if language == "pt":
        word = EUROPEAN_PORTUGUESE.search(text)
        if word and key.name not in BRAZILIAN_KEYS:
            fail(where, "%s: %r is European Portuguese; outside the Brazilian entries write "
                 "what Brazilian readers read" % (name, word.group(0)))


def check_conventions(keys, by_locale, same_as_english):
    english = by_locale.get("en")
    if english is None:
        fail("language files", "there is no English file")
    reference = english.complete_forms
    for variant in by_locale.values():
        language = variant.locale_name.split("_")[0]
        allowed = same_as_english.get(variant.locale_name, set())
        exact = not falls_back(variant, by_locale)
        for name, entry in variant.own_forms.items():
            key = keys[name]
            theirs = None if variant is english else reference[name]
            for label, pieces in forms_of(entry):
                check_form(variant.path, key, label, raw_text(pieces),
                           None if theirs is None else raw_text(counterpart(theirs, label)),
                           language)
                if theirs is not None and slots_of(pieces) != slots_of(counterpart(theirs, label)) \
                        and not key.braces_as_text:
                    fail(variant.path, "%s%s uses the slots {%s}, English {%s}" % (
                        name, " (%s)" % label if label else "",
                        ", ".join(sorted(slots_of(pieces))),
                        ", ".join(sorted(slots_of(counterpart(theirs, label))))))
            script = SCRIPTS.get(language)
            if script and theirs is not None and entry_text(entry) != entry_text(theirs) and \
                    not all(script[1].search(text) for text in entry_text(entry)):
                fail(variant.path, "%s differs from English but holds no %s character"
                     % (name, script[0]))
            if theirs is not None and exact and name not in SHARED_KEYS and name not in allowed \
                    and entry_text(entry) == entry_text(theirs):
                fail(variant.path, "%s is the same as English; translate it, or list it for %s "
                     "in the texts that are the same as English" % (name, variant.locale_name))
        for name in SHARED_KEYS:
            if name in keys and variant is not english and \
                    entry_text(variant.complete_forms[name]) != entry_text(reference[name]):
                fail(variant.path, "%s must read as in every language: %r"
                     % (name, entry_text(reference[name])[0]))
        if variant.locale_name == "zh_Hant" and variant.extends is not None:
            parent = by_locale[variant.extends]
            for name, entry in variant.own_forms.items():
                if name in TRADITIONAL_FROM_SIMPLIFIED:
                    fail(variant.path, "%s shows the Simplified Chinese text; leave it to %s"
                         % (name, parent.locale_name))
                if name not in TRADITIONAL_MAY_MATCH and \
                        entry_text(entry) == entry_text(parent.complete_forms[name]):
                    fail(variant.path, "%s is the same as in %s; leave it out, or write the "
                         "Traditional text" % (name, parent.locale_name))
            if exact:
                missing = [name for name in keys if name not in variant.own_forms
                           and name not in TRADITIONAL_FROM_SIMPLIFIED
                           and name not in TRADITIONAL_MAY_MATCH]
                if missing:
                    fail(variant.path, "missing Traditional texts: " + ", ".join(missing))
        if variant.locale_name == "pt_BR":
            for name in variant.own_forms:
                if name not in BRAZILIAN_KEYS:
                    fail(variant.path, "%s is not one of the entries in which Brazilian "
                         "Portuguese differs from Portuguese" % name)
            for name in BRAZILIAN_KEYS:
                if name in keys and name not in variant.own_forms:
                    fail(variant.path, "missing the Brazilian entry %s" % name)


def cpp_escape(text):
    out = []
    for char in text:
        code = ord(char)
        if char == "\\":
            out.append("\\\\")
        elif char == '"':
            out.append('\\"')
        elif char == "?":
            out.append("\\?")
        elif char == "\n":
            out.append("\\n")
        elif code < 0x80:
            out.append(char)
        elif code <= 0xFFFF:
            out.append("\\u%04X" % code)
        else:
            out.append("\\U%08X" % code)
    return "".join(out)


def cpp_type(kind):
    return "qint64" if kind == "integer" else "const QString &"


def signature(key, used=None):
    parts = []
    for name, kind in key.parameters or []:
        if used is None or name in used:
            parts.append("%s %s" % (cpp_type(kind), name) if kind == "integer"
                         else "%s%s" % (cpp_type(kind), name))
        else:
            parts.append(cpp_type(kind).strip())
    return ", ".join(parts)


class TextPool:
    def __init__(self):
        self.index = OrderedDict()

    def add(self, text):
        if text not in self.index:
            self.index[text] = len(self.index)
        return self.index[text]


def pieces_text(pieces):
    return "".join(value for kind, value in pieces if kind == "text")


def slots_of(pieces):
    return {value for kind, value in pieces if kind == "slot"}


def emit_build(lines, key, pieces, pool, indent):
    if not slots_of(pieces):
        lines.append("%sreturn mkAppLocalizationsText(%d);" % (indent, pool.add(pieces_text(pieces))))
        return
    kinds = dict(key.parameters)
    lines.append("%sQString text;" % indent)
    for kind, value in pieces:
        if kind == "text":
            lines.append('%stext.append(QStringView(u"%s"));' % (indent, cpp_escape(value)))
        elif kinds[value] == "integer":
            lines.append("%stext.append(QString::number(%s));" % (indent, value))
        else:
            lines.append("%stext.append(%s);" % (indent, value))
    lines.append("%sreturn text;" % indent)


def emit_definition(lines, variant, key, entry, pool):
    if not key.is_message:
        lines.append("QString %s::%s() const" % (variant.class_name, key.name))
        lines.append("{")
        lines.append("    return mkAppLocalizationsText(%d);" % pool.add(pieces_text(entry[1])))
        lines.append("}")
        lines.append("")
        return
    if entry[0] == "single":
        used = slots_of(entry[1])
    else:
        used = slots_of(entry[1]) | slots_of(entry[2]) | {key.plural}
    lines.append("QString %s::%s(%s) const" % (variant.class_name, key.name, signature(key, used)))
    lines.append("{")
    if entry[0] == "single":
        emit_build(lines, key, entry[1], pool, "    ")
    else:
        lines.append("    // Exactly 1 takes the singular in every language, whatever its grammar.")
        lines.append("    if (%s == 1) {" % key.plural)
        emit_build(lines, key, entry[1], pool, "        ")
        lines.append("    }")
        emit_build(lines, key, entry[2], pool, "    ")
    lines.append("}")
    lines.append("")


GENERATED_NOTE = "// Generated by l10n/mk_generate_localizations.py from l10n/data; edit those files instead."


def declaration_line(key, qualifier):
    if key.is_message:
        return "    %sQString %s(%s) const%s;" % (
            "virtual " if qualifier == "= 0" else "", key.name, signature(key),
            " = 0" if qualifier == "= 0" else " override")
    return "    %sQString %s() const%s;" % (
        "virtual " if qualifier == "= 0" else "", key.name,
        " = 0" if qualifier == "= 0" else " override")


def write_file(path, content):
    # An unchanged file keeps its time stamp, so a change of texts alone rebuilds only the
    # variants and the text pool, not every source that includes the catalogue's header.
    try:
        with open(path, encoding="utf-8", newline="") as handle:
            if handle.read() == content:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8", newline="\n") as handle:
        handle.write(content)


def generate_abstract(keys):
    lines = [
        "#pragma once", "", GENERATED_NOTE, "",
        "#include <QString>", "#include <QtGlobal>", "", "#include <utility>", "",
        "class AppLocalizationsDelegate;", "",
        "// The message catalogue: every text that the interface shows in the user's language, one",
        "// accessor per key. Plain keys are constants; a message builds a new text on every call,",
        "// filling its arguments in one pass (counts as plain decimal digits). A variant holds",
        "// nothing but the canonical name of its locale.",
        "class AppLocalizations",
        "{",
        "public:",
        "    virtual ~AppLocalizations() = default;",
        "    AppLocalizations(const AppLocalizations &) = delete;",
        "    AppLocalizations &operator=(const AppLocalizations &) = delete;",
        "",
        "    // \"en\", \"de\", \"es\", \"fr\", \"ja\", \"ko\", \"pt\", \"pt_BR\", \"zh\" or \"zh_Hant\".",
        "    const QString &localeName() const { return m_localeName; }",
        "",
        "    // The catalogue's localisation provider.",
        "    static const AppLocalizationsDelegate &delegate();",
        "",
    ]
    for key in keys.values():
        lines.append(declaration_line(key, "= 0"))
    lines += [
        "",
        "protected:",
        "    explicit AppLocalizations(QString localeName) : m_localeName(std::move(localeName)) {}",
        "",
        "private:",
        "    QString m_localeName;",
        "};",
        "",
    ]
    return "\n".join(lines)


def generate_variant_header(keys, variant, by_locale):
    parent = by_locale[variant.extends] if variant.extends else None
    base = parent.class_name if parent else "AppLocalizations"
    base_header = ("l10n/mk_app_localizations_%s.h" % parent.file_id) if parent \
        else "l10n/mk_app_localizations.h"
    final = "" if variant.extended_by else " final"
    lines = [
        "#pragma once", "", GENERATED_NOTE, "",
        '#include "%s"' % base_header, "",
        "// The catalogue in locale \"%s\"." % variant.locale_name,
        "class %s%s : public %s" % (variant.class_name, final, base),
        "{",
        "public:",
        '    %s() : %s(QStringLiteral("%s")) {}' % (variant.class_name, base, variant.locale_name),
        "",
    ]
    for name in keys:
        if name in variant.forms:
            lines.append(declaration_line(keys[name], "override"))
    if variant.extended_by:
        lines += [
            "",
            "protected:",
            "    explicit %s(QString localeName) : %s(std::move(localeName)) {}"
            % (variant.class_name, base),
        ]
    lines += ["};", ""]
    return "\n".join(lines)


def generate_variant_source(keys, variant, pool):
    lines = [
        GENERATED_NOTE, "",
        '#include "l10n/mk_app_localizations_%s.h"' % variant.file_id, "",
        '#include "l10n/mk_app_localizations_texts.h"', "",
        "#include <QStringView>", "",
    ]
    for name in keys:
        if name in variant.forms:
            emit_definition(lines, variant, keys[name], variant.forms[name], pool)
    return "\n".join(lines)


def generate_pool(pool):
    header = "\n".join([
        "#pragma once", "", GENERATED_NOTE, "",
        "#include <QString>", "",
        "// The catalogue's plain texts, each stored once however many keys and variants use it.",
        "const QString &mkAppLocalizationsText(int index);", "",
    ])
    lines = [
        GENERATED_NOTE, "",
        '#include "l10n/mk_app_localizations_texts.h"', "",
        "const QString &mkAppLocalizationsText(int index)",
        "{",
        "    static const QString texts[] = {",
    ]
    for text in pool.index:
        lines.append('        QStringLiteral("%s"),' % cpp_escape(text))
    lines += ["    };", "    return texts[index];", "}", ""]
    return header, "\n".join(lines)


def generate_index(keys):
    header = "\n".join([
        "#pragma once", "", GENERATED_NOTE, "",
        '#include "l10n/mk_app_localizations.h"', "",
        "#include <QList>", "#include <QString>", "#include <QVariantList>", "",
        "// Every key of the catalogue with its arguments and a caller that takes them as variants,",
        "// so that tests and diagnostics can go over all keys without naming each one.",
        "enum class AppLocalizationsArgumentKind { integer, text, value };", "",
        "struct AppLocalizationsArgument",
        "{",
        "    QString name;",
        "    AppLocalizationsArgumentKind kind;",
        "};", "",
        "struct AppLocalizationsKey",
        "{",
        "    QString name;",
        "    bool isMessage = false;",
        "    QList<AppLocalizationsArgument> arguments;",
        "    // The integer argument that chooses between singular and plural forms, or empty.",
        "    QString pluralArgument;",
        "    // Integers are read with toLongLong(), the others with toString().",
        "    QString (*call)(const AppLocalizations &catalogue, const QVariantList &arguments) = nullptr;",
        "};", "",
        "// In alphabetical order of the key.",
        "const QList<AppLocalizationsKey> &appLocalizationsKeys();", "",
    ])
    lines = [
        GENERATED_NOTE, "",
        '#include "l10n/mk_app_localizations_index.h"', "",
        "const QList<AppLocalizationsKey> &appLocalizationsKeys()",
        "{",
        "    using Kind = AppLocalizationsArgumentKind;",
        "    static const QList<AppLocalizationsKey> keys = {",
    ]
    for key in keys.values():
        arguments = ", ".join('{QStringLiteral("%s"), Kind::%s}' % (name, kind)
                              for name, kind in key.parameters or [])
        if key.is_message:
            values = ", ".join(
                ("arguments.value(%d).toLongLong()" if kind == "integer"
                 else "arguments.value(%d).toString()") % position
                for position, (_, kind) in enumerate(key.parameters))
            call = "[](const AppLocalizations &catalogue, const QVariantList &arguments) " \
                   "{ return catalogue.%s(%s); }" % (key.name, values)
        else:
            call = "[](const AppLocalizations &catalogue, const QVariantList &) " \
                   "{ return catalogue.%s(); }" % key.name
        lines.append('        {QStringLiteral("%s"), %s, {%s}, QStringLiteral("%s"),' % (
            key.name, "true" if key.is_message else "false", arguments, key.plural or ""))
        lines.append("         %s}," % call)
    lines += ["    };", "    return keys;", "}", ""]
    return header, "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--keys", required=True)
    parser.add_argument("--output", required=True, help="folder that receives l10n/*.h and *.cpp")
    parser.add_argument("--same-as-english", help="list of texts that may equal the English one")
    parser.add_argument("variants", nargs="+")
    arguments = parser.parse_args()
    try:
        keys = read_keys(arguments.keys)
        variants = [read_variant(path) for path in arguments.variants]
        by_locale = resolve_variants(keys, variants)
        check_conventions(keys, by_locale,
                          read_same_as_english(arguments.same_as_english, keys, by_locale))
        out = os.path.join(arguments.output, "l10n")
        os.makedirs(out, exist_ok=True)
        pool = TextPool()
        files = {"mk_app_localizations.h": generate_abstract(keys)}
        for variant in variants:
            files["mk_app_localizations_%s.h" % variant.file_id] = \
                generate_variant_header(keys, variant, by_locale)
            files["mk_app_localizations_%s.cpp" % variant.file_id] = \
                generate_variant_source(keys, variant, pool)
        files["mk_app_localizations_texts.h"], files["mk_app_localizations_texts.cpp"] = \
            generate_pool(pool)
        files["mk_app_localizations_index.h"], files["mk_app_localizations_index.cpp"] = \
            generate_index(keys)
        for name, content in files.items():
            write_file(os.path.join(out, name), content)
    except GenerationError as error:
        sys.stderr.write("error: %s\n" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
