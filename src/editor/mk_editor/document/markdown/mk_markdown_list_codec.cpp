#include "editor/mk_editor/document/markdown/mk_markdown_list_codec.h"

#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>

namespace {

const QRegularExpression &listItemPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(") + QString::fromUtf16(kMkEcmaWhiteSpaceClass)
        + QStringLiteral("*)(([-+*])|(\\d{1,9})([.)]))") + QString::fromUtf16(kMkEcmaWhiteSpaceClass)
        + QStringLiteral("+(") + QString::fromUtf16(kMkEcmaDot) + QStringLiteral("*)\\z"));
    return pattern;
}

const QRegularExpression &taskBoxPattern()
{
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

int levelOfIndentation(const QString &indentation)
{
    qsizetype width = 0;
    for (const QChar character : indentation) {
        width += character == QLatin1Char('\t') ? 2 : 1;
    }
    return int(width / 2);
}

} // namespace

std::optional<QRegularExpressionMatch> MkMarkdownListCodec::matchListItem(const QString &line)
{
    QRegularExpressionMatch match = listItemPattern().match(line);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match;
}

std::shared_ptr<MkListItemNode>
MkMarkdownListCodec::parseListItem(const QRegularExpressionMatch &match)
{
    const ParsedTaskListItem item = parseTaskListItem(match.captured(6));
    const bool isOrdered = match.hasCaptured(4);
    QList<MkNode::Ptr> children = MkMarkdownInlineCodec::parseParagraphInlineNodes(item.text);
    const QString text = MkMarkdownInlineCodec::plainTextForParagraphChildren(children);
    return std::make_shared<MkListItemNode>(
        std::move(children), createNodeId(), levelOfIndentation(match.captured(1)), text,
        MkListItemNode::Options{
            .markerKind = isOrdered ? MkListMarkerKind::ordered : MkListMarkerKind::unordered,
            .orderedNumber = isOrdered ? std::optional<int>(match.captured(4).toInt())
                                       : std::nullopt,
            .taskChecked = item.checked,
        });
}

QString MkMarkdownListCodec::exportListMarkdown(const MkListNode &list)
{
    QStringList lines;
    for (const auto &child : list.children()) {
        if (child->nodeKind() == MkNodeKind::ListItem) {
            const auto *item = static_cast<const MkListItemNode *>(child.get());
            lines.append(item->markdownText());
        }
    }
    return lines.join(QLatin1Char('\n'));
}
