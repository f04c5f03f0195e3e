#pragma once

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_point.h"

#include <QString>

// One delimiter occurrence taking part in a pairing: the point of its first character, its
// family's marker and how many characters it covers.
class MkRichTextClosureBoundary
{
public:
    MkRichTextClosureBoundary(MkRichTextSyntaxPoint point, QString marker, qsizetype markerLength)
        : m_point(point), m_marker(std::move(marker)), m_markerLength(markerLength)
    {
    }

    const MkRichTextSyntaxPoint &point() const { return m_point; }
    qsizetype offset() const { return m_point.offset(); }
    const QString &marker() const { return m_marker; }
    qsizetype markerLength() const { return m_markerLength; }

    bool operator==(const MkRichTextClosureBoundary &other) const = default;

private:
    MkRichTextSyntaxPoint m_point;
    QString m_marker;
    qsizetype m_markerLength;
};

Q_DECLARE_TYPEINFO(MkRichTextClosureBoundary, Q_RELOCATABLE_TYPE);
