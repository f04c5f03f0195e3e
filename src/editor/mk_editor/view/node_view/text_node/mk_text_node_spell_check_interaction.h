#pragma once

#include "editor/mk_editor/document/position/mk_document_text_range.h"

#include <QList>

#include <functional>
#include <optional>

// The misspelled words a text view underlines and the suggestion menu on them. Until spelling
// is shown in the text it gives no ranges.
class MkTextNodeSpellCheckInteraction
{
public:
    using MarkdownRangeToLayoutRange
        = std::function<std::optional<DocumentTextRange>(const DocumentTextRange &markdownRange)>;

    QList<DocumentTextRange> rangesForLayout(const MarkdownRangeToLayoutRange &) const { return {}; }
};
