#pragma once

#include "editor/mk_editor/document/position/mk_document_text_range.h"

#include <QString>

#include <optional>

// What the platform's input method holds while it composes: its editing text, the part of it
// still being composed, and its selection. Offsets count UTF-16 code units of `text`; the
// platform may report a selection end below 0 for "no selection".
struct MkImeEditingValue
{
    QString text;
    std::optional<DocumentTextRange> composingRange; // none: the platform named no region
    qsizetype selectionBase = -1;
    qsizetype selectionExtent = -1;

    bool operator==(const MkImeEditingValue &other) const;
};
