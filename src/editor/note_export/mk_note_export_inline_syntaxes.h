#pragma once

#include <QByteArrayView>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <optional>

struct cmark_syntax_extension;

// An inline syntax of the exports: a pattern and the element that a match becomes, holding the
// pattern's first group as its one text child. Inline math "$a+b$" becomes "mk-math", a highlight
// "==text==" becomes "mark".
class NoteExportInlineSyntax
{
public:
    NoteExportInlineSyntax(QString tag, QString pattern, char opener);
    NoteExportInlineSyntax(const NoteExportInlineSyntax &) = delete;
    NoteExportInlineSyntax &operator=(const NoteExportInlineSyntax &) = delete;

    const QString &tag() const { return m_tag; }
    const QRegularExpression &pattern() const { return m_pattern; }

    struct Match
    {
        // UTF-8 bytes of the whole match and the first group's text.
        qsizetype length = 0;
        QString content;
    };

    // The match that starts exactly at `offset` of a line of UTF-8 bytes, or none. The pattern
    // runs on the bytes one by one (each as a Latin-1 character), so offsets stay byte offsets
    // and white space is ASCII white space.
    std::optional<Match> matchAt(QByteArrayView line, qsizetype offset) const;

    // The converter's extension for this syntax: it matches at the inline parser's offset and
    // adds a custom inline node whose on-enter text is the content and on-exit text the tag.
    cmark_syntax_extension *cmarkExtension() const { return m_extension; }

private:
    QString m_tag;
    QRegularExpression m_pattern;
    char m_opener;
    cmark_syntax_extension *m_extension;
};

// The math syntax, then the highlight syntax; created once on first use and kept for the run.
const QList<const NoteExportInlineSyntax *> &noteExportInlineSyntaxes();
