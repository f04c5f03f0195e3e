#pragma once

#include <QList>
#include <QString>

class MkDocument;
class MkNode;
class MkSearchTextJoin;

// One searchable block of a note: a heading with the text up to the next heading, or the text
// before the first heading (with an empty heading).
struct MkPlainTextBlock
{
    qsizetype blockIndex = 0;
    QString headingText;
    QString bodyText;

    bool operator==(const MkPlainTextBlock &) const = default;
};

struct MkPlainTextExtraction
{
    QString title;
    QList<MkPlainTextBlock> blocks;
};

// A note's title and text blocks for the full-text index.
class MkPlainTextExtractor
{
public:
    MkPlainTextExtractor() = delete;

    // The title falls back to the file name of `path` without its extension.
    static MkPlainTextExtraction extractMarkdown(const QString &markdown, const QString &path);
    // Walks the top blocks only, reading each lazy block from a parse of its own that is dropped
    // after its text is taken, so the document's lazy blocks stay lazy. The first heading with
    // text is the title, else `fallbackTitle`.
    static MkPlainTextExtraction extractDocument(MkDocument &document,
                                                 const QString &fallbackTitle);

private:
    // A top block's text, read without parsing it in place when it is pending, written into
    // `join`.
    static void appendPendingBlockText(MkNode &node, MkSearchTextJoin &join);
    static QString textForBlock(const MkNode &node);
};
