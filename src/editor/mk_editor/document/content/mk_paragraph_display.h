#pragma once

#include <QString>

#include <optional>

// What a paragraph shows ahead of its inline content: a heading's "## " marker and where that
// marker stands in the paragraph's source.
struct MkParagraphDisplay
{
    QString leadingText;
    qsizetype leadingSourceStart = 0;
    qsizetype leadingSourceEnd = 0;
    std::optional<int> headingLevel;

    // Whether a caret at this offset stands in the marker, which is then shown.
    bool containsLeadingSourceOffset(qsizetype offset) const
    {
        return !leadingText.isEmpty() && offset >= 0 && offset <= leadingText.size();
    }
};
