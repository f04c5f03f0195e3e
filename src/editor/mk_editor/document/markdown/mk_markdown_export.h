#pragma once

#include <QHash>
#include <QString>

#include <optional>

class MkNode;

// The half-open range [start, end) of one node's text in written Markdown.
struct MkMarkdownSpan
{
    qsizetype start = 0;
    qsizetype end = 0;

    qsizetype length() const { return end - start; }
    friend bool operator==(const MkMarkdownSpan &, const MkMarkdownSpan &) = default;
};

// Written Markdown with the span of every node whose place in it was recorded, so the editor
// can map between offsets in a file and nodes.
class MkMarkdownExport
{
public:
    MkMarkdownExport() = default;
    MkMarkdownExport(QString markdown, QHash<QString, MkMarkdownSpan> spans)
        : m_markdown(std::move(markdown)), m_spans(std::move(spans))
    {
    }

    const QString &markdown() const { return m_markdown; }
    // By node id.
    const QHash<QString, MkMarkdownSpan> &spans() const { return m_spans; }
    std::optional<MkMarkdownSpan> spanOf(const MkNode &node) const;

    // The offset in `markdown` of an offset inside the node's text (clamped to its span), or
    // none when the node has no span.
    std::optional<qsizetype> offsetFor(const MkNode &node, qsizetype offset) const;

private:
    QString m_markdown;
    QHash<QString, MkMarkdownSpan> m_spans;
};
