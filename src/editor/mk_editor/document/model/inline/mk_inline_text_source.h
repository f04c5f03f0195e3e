#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// A run's display text beside its Markdown source: the display text is the Markdown with every
// escaping backslash removed, and `escapeOffsets` lists the display offsets of escaped
// characters, so offsets map between the two without re-reading the Markdown.
class MkInlineTextSource
{
public:
    // Whether the backslash at this index of the Markdown escapes (false inside code spans).
    using EscapePredicate = std::function<bool(qsizetype backslashIndex)>;

    MkInlineTextSource() = default;
    MkInlineTextSource(QString text, QString markdown, QList<qsizetype> escapeOffsets);

    static MkInlineTextSource plain(const QString &text);
    static MkInlineTextSource fromMarkdown(const QString &markdown,
                                           const EscapePredicate &canEscape);

    const QString &text() const { return m_text; }
    const QString &markdown() const { return m_markdown; }
    const QList<qsizetype> &escapeOffsets() const { return m_escapeOffsets; }

    MkInlineTextSource append(const MkInlineTextSource &other) const;
    // The display range start..end (clamped; end defaults to the text length) with its source.
    MkInlineTextSource slice(qsizetype start, std::optional<qsizetype> end = std::nullopt) const;

    // An offset before an escaped character maps to just after its backslash.
    qsizetype contentOffsetToMarkdownOffset(qsizetype offset) const;
    // The smallest display offset whose Markdown offset is at least `offset`.
    qsizetype markdownOffsetToContentOffset(qsizetype offset) const;

private:
    // Before an escaped character the boundary falls before its backslash.
    qsizetype sourceBoundaryForContentOffset(qsizetype offset) const;

    QString m_text;
    QString m_markdown;
    QList<qsizetype> m_escapeOffsets;
};

// ASCII punctuation: the characters a backslash escapes in Markdown.
bool mkIsEscapableMarkdownCharacter(QChar character);
