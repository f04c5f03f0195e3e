#pragma once

#include "editor/mk_editor/document/position/mk_document_text_range.h"

#include <QStringList>

#include <functional>

// One misspelled word of a checked text with its replacements in the checker's order. The
// suggestions may be produced only when first read: most ranges are drawn, few are opened.
class MkSpellCheckRange
{
public:
    using SuggestionSource = std::function<QStringList()>;

    MkSpellCheckRange(DocumentTextRange range, QStringList suggestions);
    MkSpellCheckRange(DocumentTextRange range, SuggestionSource suggestions);

    const DocumentTextRange &range() const { return m_range; }
    QStringList suggestions() const { return m_suggestions(); }

private:
    DocumentTextRange m_range;
    SuggestionSource m_suggestions;
};
