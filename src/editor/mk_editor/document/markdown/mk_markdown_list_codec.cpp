/*
 * Turns list item lines into nodes and a list node back into lines. A line goes through
 * matchListItem first; its match then goes to parseListItem, which splits off the task box, parses
 * the rest as inline nodes and asks Nesting for the level. Nesting keeps the chain of items still
 * open, so the lines of one list must share one Nesting and be parsed in order, once each.
 * itemInlineMarkdown walks the same grammar by hand and has to change together with the two
 * patterns.
 */
#include "editor/mk_editor/document/markdown/mk_markdown_list_codec.h"

#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/markdown/mk_markdown_block_lines.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace {

const QRegularExpression &listItemPattern()
{
    // Compiled once and kept for later calls. The end is `\z` because `$` would also match before
    // a final line feed.
    static const QRegularExpression pattern(
        QStringLiteral("^(") + QString::fromUtf16(kMkEcmaWhiteSpaceClass)
        + QStringLiteral("*)(([-+*])|(\\d{1,9})([.)]))") + QString::fromUtf16(kMkEcmaWhiteSpaceClass)
        + QStringLiteral("+(") + QString::fromUtf16(kMkEcmaDot) + QStringLiteral("*)\\z"));
    return pattern;
}

const QRegularExpression &taskBoxPattern()
{
    // White space after the box is required: `[x]` alone stays text, while `[x]` and a space is a
    // checked item without text.
    static const QRegularExpression pattern(
        QStringLiteral("^\\[([ xX])\\]") + QString::fromUtf16(kMkEcmaWhiteSpaceClass)
        + QStringLiteral("+(") + QString::fromUtf16(kMkEcmaDot) + QStringLiteral("*)\\z"));
    return pattern;
}

// A task box and the text after it; checked is none without a box.
struct ParsedTaskListItem
{
    QString text;
    std::optional<bool> checked;
};

ParsedTaskListItem parseTaskListItem(const QString &rest)
{
    const QRegularExpressionMatch task = taskBoxPattern().match(rest);
    if (!task.hasMatch()) {
        return {rest, std::nullopt};
    }
    return {task.captured(2), task.captured(1) != QLatin1String(" ")};
}

int levelOfIndentation(QStringView indentation)
{
    qsizetype width = 0;
    for (const QChar character : indentation) {
        width += character == QLatin1Char('\t') ? 2 : 1;
    }
    // Three spaces give level 1, as do a tab and a space (2 + 1 = 3, halved). The cap keeps the
    // cast to int in range.
    return int(std::min<qsizetype>(width / 2, std::numeric_limits<int>::max()));
}

// The patterns' white space class: it spells `\v`, which PCRE reads as vertical space, U+0085
// included.
bool isListPatternWhiteSpace(QChar character)
{
    return mkIsWhiteSpace(character.unicode());
}

bool isListPatternLineTerminator(QChar character)
{
    const char16_t unit = character.unicode();
    return unit == u'\n' || unit == u'\r' || unit == 0x2028 || unit == 0x2029;
}

// From `index` past the pattern's white space.
qsizetype afterListPatternWhiteSpace(QStringView text, qsizetype index)
{
    while (index < text.size() && isListPatternWhiteSpace(text[index])) {
        ++index;
    }
    return index;
}

} // namespace

std::optional<QStringView> MkMarkdownListCodec::itemInlineMarkdown(QStringView line)
{
    const std::optional<qsizetype> markerEnd =
        mkListMarkerEnd(line, afterListPatternWhiteSpace(line, 0));
    if (!markerEnd) {
        return std::nullopt;
    }
    const qsizetype spaceStart = *markerEnd;
    const qsizetype index = afterListPatternWhiteSpace(line, spaceStart);
    // Giving white space back to the rest cannot help: a terminator after it stays in the rest.
    const QStringView rest = line.mid(index);
    // The pattern wants at least one white space after the marker, so `-a` is no item.
    if (index == spaceStart
        || std::any_of(rest.cbegin(), rest.cend(), isListPatternLineTerminator)) {
        return std::nullopt;
    }
    // The size is tested first so that `rest[3]` exists. A box with nothing after it fails here
    // and is kept as text, as taskBoxPattern does.
    if (rest.size() > 3 && rest[0] == u'['
        && (rest[1] == u' ' || rest[1] == u'x' || rest[1] == u'X')
        && rest[2] == u']' && isListPatternWhiteSpace(rest[3])) {
        return rest.mid(afterListPatternWhiteSpace(rest, 3));
    }
    return rest;
}

std::optional<QRegularExpressionMatch> MkMarkdownListCodec::matchListItem(const QString &line)
{
    QRegularExpressionMatch match = listItemPattern().match(line);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match;
}

// Finds the parent among the open items, derives the level from it, then closes the items this
// line ends and opens its own. Each call changes m_open, so asking twice for one line would
// compare the line with itself.
int MkMarkdownListCodec::Nesting::levelOf(const QRegularExpressionMatch &match)
{
    // Columns as CommonMark counts them (a tab to the next multiple of four).
    const QStringView indentation = match.capturedView(1);
    const qsizetype column = mkColumnAfter(indentation);
    // The item's text starts after the marker and the white space after it.
    const QStringView marker = match.capturedView(0).mid(
        match.capturedEnd(1), match.capturedStart(6) - match.capturedEnd(1));
    const qsizetype contentColumn = mkColumnAfter(marker, column);
    // Levels and content columns both grow along m_open, so the first fit from the back is the
    // deepest item that can hold this line.
    qsizetype parent = m_open.size() - 1;
    while (parent >= 0 && m_open.at(parent).contentColumn > column) {
        --parent;
    }
    // With open items at level 0 (text at column 2) and level 1 (text at column 4), a marker at
    // column 6 gets 1 + 1 + (6 - 4) / 2 = 3.
    int level = parent < 0
        ? levelOfIndentation(indentation)
        : int(std::min<qsizetype>(m_open.at(parent).level + 1
                                      + (column - m_open.at(parent).contentColumn) / 2,
                                  std::numeric_limits<int>::max()));
    if (parent + 1 < m_open.size()) {
        // Short of the text of the next open item: its sibling, at most.
        level = std::min(level, m_open.at(parent + 1).level);
    }
    // Dropping every item at this level or deeper keeps the levels in m_open strictly increasing;
    // the parent is shallower and stays.
    while (!m_open.isEmpty() && m_open.constLast().level >= level) {
        m_open.removeLast();
    }
    m_open.append({level, contentColumn});
    return level;
}

std::shared_ptr<MkListItemNode>
MkMarkdownListCodec::parseListItem(const QRegularExpressionMatch &match)
{
    // With no item open, the level comes from the indentation alone.
    Nesting first;
    return parseListItem(match, first);
}

std::shared_ptr<MkListItemNode>
MkMarkdownListCodec::parseListItem(const QRegularExpressionMatch &match, Nesting &nesting)
{
    const ParsedTaskListItem item = parseTaskListItem(match.captured(6));
    // Group 4 is captured only for a numbered marker, and its nine digits at most always fit an
    // int.
    const bool isOrdered = match.hasCaptured(4);
    QList<MkNode::Ptr> children = MkMarkdownInlineCodec::parseParagraphInlineNodes(item.text);
    // The text has to be taken before the children are moved into the node.
    const QString text = MkMarkdownInlineCodec::plainTextForParagraphChildren(children);
    const int level = nesting.levelOf(match);
    return std::make_shared<MkListItemNode>(
        std::move(children), createNodeId(), level, text,
        MkListItemNode::Options{
            .markerKind = isOrdered ? MkListMarkerKind::ordered : MkListMarkerKind::unordered,
            .orderedNumber = isOrdered ? std::optional<int>(match.captured(4).toInt())
                                       : std::nullopt,
            .taskChecked = item.checked,
        });
}

QString MkMarkdownListCodec::exportListMarkdown(const MkListNode &list)
{
    QString markdown;
    MkListIndentation indentation(list.parentlessIndentationOffset());
    bool first = true;
    for (const auto &child : list.children()) {
        if (child->nodeKind() == MkNodeKind::ListItem) {
            const auto *item = static_cast<const MkListItemNode *>(child.get());
            // The separator goes before each item but the first, so the output has no line end
            // after the last item and an empty list gives an empty string.
            if (!first) {
                markdown += item->followsBlankLine() ? QLatin1String("\n\n") : QLatin1String("\n");
            }
            markdown += item->markdownTextAtIndentation(indentation.next(*item));
            first = false;
        }
    }
    return markdown;
}
