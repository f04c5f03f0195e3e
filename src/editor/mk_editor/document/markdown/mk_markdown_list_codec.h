#pragma once

#include <QList>
#include <QRegularExpressionMatch>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

class MkListItemNode;
class MkListNode;

// Reads and writes list item lines: indentation, a bullet ("-", "+", "*") or a number of up to
// nine digits with "." or ")", white space, an optional task box ("[ ]", "[x]") and the item's
// inline Markdown. Items are written with "- " or "<n>. ", each indented to the text of its parent
// item (MkListItemNode).
class MkMarkdownListCodec
{
public:
    MkMarkdownListCodec() = delete;

    // The levels of a list's item lines read one after another, so that the tree read is the one
    // other Markdown readers see: a line indented at least to where the text of an item above it
    // starts is nested in that item, one level deeper and one more for every two columns beyond;
    // a line indented less is the sibling of the open item it reaches. A line in no item has a
    // level of its indentation over two (tabs count two), as a list's first line does.
    class Nesting
    {
    public:
        // The level of the next line, a match of matchListItem.
        int levelOf(const QRegularExpressionMatch &match);

    private:
        struct OpenItem
        {
            int level;
            qsizetype contentColumn;
        };
        QList<OpenItem> m_open;
    };

    // Groups: 1 indentation, 3 bullet, 4 number, 5 delimiter, 6 the rest of the line.
    static std::optional<QRegularExpressionMatch> matchListItem(const QString &line);
    // The item's inline Markdown that parseListItem reads from a line (group 6 without its task
    // box), found without the pattern: none exactly when matchListItem finds no match.
    static std::optional<QStringView> itemInlineMarkdown(QStringView line);
    // The item of a line read alone: its level is that of a list's first line.
    static std::shared_ptr<MkListItemNode> parseListItem(const QRegularExpressionMatch &match);
    // The item of the next line of a list.
    static std::shared_ptr<MkListItemNode> parseListItem(const QRegularExpressionMatch &match,
                                                         Nesting &nesting);
    // The items' lines joined with LF.
    static QString exportListMarkdown(const MkListNode &list);
};
