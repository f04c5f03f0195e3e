#pragma once

#include <QString>

enum class MkRichTextSyntaxClusterKind
{
    delimiterPair,
    inlineLink,
    inlineImage,
};

// One complete inline construct found in a block's Markdown: an image, a link or a pair of
// single delimiter characters, as [start, end).
class MkRichTextSyntaxCluster
{
public:
    // Markers: the delimiter character of a pair; "[]()" for an inline link, "[][]" for a
    // reference link; "![]()" for an image.
    static const QString inlineLinkMarker;
    static const QString referenceLinkMarker;
    static const QString inlineImageMarker;

    MkRichTextSyntaxCluster(MkRichTextSyntaxClusterKind kind, qsizetype start, qsizetype end,
                            QString marker);

    MkRichTextSyntaxClusterKind kind() const { return m_kind; }
    qsizetype start() const { return m_start; }
    qsizetype end() const { return m_end; }
    const QString &marker() const { return m_marker; }

    MkRichTextSyntaxCluster shift(qsizetype delta) const;
    MkRichTextSyntaxCluster withEnd(qsizetype end) const;

    bool operator==(const MkRichTextSyntaxCluster &other) const = default;

private:
    MkRichTextSyntaxClusterKind m_kind;
    qsizetype m_start;
    qsizetype m_end;
    QString m_marker;
};

Q_DECLARE_TYPEINFO(MkRichTextSyntaxCluster, Q_RELOCATABLE_TYPE);
