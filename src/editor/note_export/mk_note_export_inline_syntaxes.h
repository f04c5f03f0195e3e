#pragma once

#include <QByteArrayView>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <optional>

struct cmark_mem;
struct cmark_syntax_extension;

// An inline syntax of the exports: a pattern and the element that a match becomes, holding the
// pattern's first group as its one text child. Inline math "$a+b$" becomes "mk-math", a highlight
// "==text==" becomes "mark".
class NoteExportInlineSyntax
{
public:
    NoteExportInlineSyntax(QString tag, QString pattern, char opener, qsizetype delimiterLength);
    NoteExportInlineSyntax(const NoteExportInlineSyntax &) = delete;
    NoteExportInlineSyntax &operator=(const NoteExportInlineSyntax &) = delete;

    const QString &tag() const { return m_tag; }
    const QRegularExpression &pattern() const { return m_pattern; }
    // The delimiter is the opener once ("$") or twice ("==").
    char opener() const { return m_opener; }
    qsizetype delimiterLength() const { return m_delimiterLength; }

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
    // adds a custom inline node whose on-enter text is the content and on-exit text the tag. The
    // pattern runs only up to the first place where the bytes could close it, the end of the
    // lazy match, so a line with many delimiters is not matched over and over to its end.
    cmark_syntax_extension *cmarkExtension() const { return m_extension; }
    // Called before the converter parses a document with these syntaxes on this thread, with the
    // parser's allocator, or null for libcmark-gfm's default one.
    static void startDocument(cmark_mem *memory = nullptr);

private:
    QString m_tag;
    QRegularExpression m_pattern;
    char m_opener;
    qsizetype m_delimiterLength;
    cmark_syntax_extension *m_extension;
};

// The math syntax, then the highlight syntax; created once on first use and kept for the run.
const QList<const NoteExportInlineSyntax *> &noteExportInlineSyntaxes();
