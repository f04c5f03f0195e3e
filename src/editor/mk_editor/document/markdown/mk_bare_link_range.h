#pragma once

#include "editor/mk_editor/document/position/mk_document_text_range.h"

#include <QList>
#include <QString>

// A web or e-mail address written without link syntax, with its range in the text it was found in.
class MkBareLinkRange
{
public:
    MkBareLinkRange(DocumentTextRange range, QString text)
        : m_range(range), m_text(std::move(text))
    {
    }

    const DocumentTextRange &range() const { return m_range; }
    qsizetype start() const { return m_range.contentStart(); }
    qsizetype end() const { return m_range.contentEnd(); }
    const QString &text() const { return m_text; }

private:
    DocumentTextRange m_range;
    QString m_text;
};

// Web addresses ("http://", "https://", "www.") and then e-mail addresses, trailing punctuation
// trimmed, never overlapping, sorted by start.
QList<MkBareLinkRange> detectBareLinkRanges(const QString &text);
