#pragma once

#include <QRegularExpressionMatch>
#include <QString>

#include <memory>
#include <optional>

class MkListItemNode;
class MkListNode;

// Reads and writes list item lines: indentation, a bullet ("-", "+", "*") or a number of up to
// nine digits with "." or ")", white space, an optional task box ("[ ]", "[x]") and the item's
// inline Markdown. Items are written with "- " or "<n>. " and two spaces per level.
class MkMarkdownListCodec
{
public:
    MkMarkdownListCodec() = delete;

    // Groups: 1 indentation, 3 bullet, 4 number, 5 delimiter, 6 the rest of the line.
    static std::optional<QRegularExpressionMatch> matchListItem(const QString &line);
    static std::shared_ptr<MkListItemNode> parseListItem(const QRegularExpressionMatch &match);
    // The items' lines joined with LF.
    static QString exportListMarkdown(const MkListNode &list);
};
