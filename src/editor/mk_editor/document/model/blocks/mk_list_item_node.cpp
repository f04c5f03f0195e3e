/*
 * Turns a list item into its Markdown line and converts offsets between that line and the item's
 * inline content. The prefix is worked out on demand from level, marker and task box, and the base
 * class handles the rest. Prefix text and prefix length are computed separately and must agree, or
 * offsets land in the wrong place. Indentation depends on the items above, so it is found by
 * walking up from one item, or by MkListIndentation, which must be given a list's items from top
 * to bottom.
 */
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"

#include "editor/mk_editor/document/content/mk_node_content.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/model/mk_node_value.h"

#include <algorithm>

MkListItemNode::MkListItemNode(QList<Ptr> children, QString id, int level, QString text,
                               Options options)
    : MkRichTextNode(std::move(children), std::move(id), std::move(text)), m_level(level),
      m_taskChecked(options.taskChecked), m_markerKind(options.markerKind),
      m_orderedNumber(options.orderedNumber)
{
}

void MkListItemNode::setLevel(int level)
{
    // The node is marked modified only when setRecorded returns true; the other setters here
    // follow the same pattern.
    if (setRecorded("level", &MkListItemNode::m_level, level, &MkListItemNode::setLevel)) {
        markModified();
    }
}

void MkListItemNode::setOrderedNumber(std::optional<int> number)
{
    if (setRecorded("orderedNumber", &MkListItemNode::m_orderedNumber, number,
                    &MkListItemNode::setOrderedNumber)) {
        markModified();
    }
}

void MkListItemNode::setTaskChecked(std::optional<bool> checked)
{
    if (setRecorded("taskChecked", &MkListItemNode::m_taskChecked, checked,
                    &MkListItemNode::setTaskChecked)) {
        markModified();
    }
}

void MkListItemNode::setMarkerKind(MkListMarkerKind kind)
{
    if (setRecorded("markerKind", &MkListItemNode::m_markerKind, kind,
                    &MkListItemNode::setMarkerKind)) {
        markModified();
    }
}

QString MkListItemNode::markdownPrefix() const
{
    return markdownPrefixAtIndentation(indentationLength());
}

QString MkListItemNode::markdownPrefixAtIndentation(qsizetype indentation) const
{
    QString prefix(indentation, QLatin1Char(' '));
    if (isOrdered()) {
        // An ordered item without a number is written as "1. ", and markerLength counts the same
        // fallback.
        prefix += QString::number(m_orderedNumber.value_or(1)) + QStringLiteral(". ");
    } else {
        prefix += QStringLiteral("- ");
    }
    if (m_taskChecked) {
        prefix += *m_taskChecked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ");
    }
    return prefix;
}

qsizetype MkListItemNode::markerLength() const
{
    // The digits plus a dot and a space: "10. " takes 4 columns, "- " takes 2.
    return isOrdered() ? QString::number(m_orderedNumber.value_or(1)).size() + 2 : 2;
}

// Walks up the items above this one only as far as its chain of parents reaches: an item of level
// 0 ends the walk.
qsizetype MkListItemNode::indentationLength() const
{
    // A negative level counts as 0 here and in MkListIndentation::next. An item whose parent is
    // not a list gets two columns per level and no offset.
    int childLevel = std::max(m_level, 0);
    qsizetype indentation = 0;
    if (const auto *list = dynamic_cast<const MkListNode *>(parent())) {
        indentation = list->parentlessIndentationOffset();
        for (const MkNode *above = previousSibling(); above && childLevel > 0;
             above = above->previousSibling()) {
            if (above->nodeKind() != MkNodeKind::ListItem) {
                continue;
            }
            const auto &item = static_cast<const MkListItemNode &>(*above);
            const int level = std::max(item.m_level, 0);
            // Only an item with a lower level is a parent; siblings and deeper items are passed
            // over. For a level 2 item right below a level 0 "1. a", this adds 3 + 2 * (2 - 0 - 1)
            // = 5 columns, and childLevel becomes 0, which ends the walk.
            if (level < childLevel) {
                indentation += item.markerLength() + 2 * qsizetype(childLevel - level - 1);
                childLevel = level;
            }
        }
    }
    // Levels for which no parent was found count two columns each; after reaching a level 0 item
    // this adds nothing.
    return indentation + 2 * qsizetype(childLevel);
}

// Counted, not built: a deep item's indentation is long, and offsets ask for this often.
qsizetype MkListItemNode::markdownPrefixLength() const
{
    return markdownPrefixLengthAtIndentation(indentationLength());
}

qsizetype MkListItemNode::markdownPrefixLengthAtIndentation(qsizetype indentation) const
{
    // Both forms of the task box, "[x] " and "[ ] ", are four characters long.
    return indentation + markerLength() + (m_taskChecked ? 4 : 0);
}

QString MkListItemNode::markdownTextAtIndentation(qsizetype indentation) const
{
    return markdownPrefixAtIndentation(indentation) + MkRichTextNode::markdownText();
}

qsizetype MkListItemNode::markdownLengthAtIndentation(qsizetype indentation) const
{
    return markdownPrefixLengthAtIndentation(indentation) + MkRichTextNode::markdownLength();
}

QString MkListItemNode::markdownText() const
{
    return markdownPrefix() + MkRichTextNode::markdownText();
}

qsizetype MkListItemNode::markdownLength() const
{
    return markdownPrefixLength() + MkRichTextNode::markdownLength();
}

qsizetype MkListItemNode::contentOffsetToMarkdownOffset(qsizetype offset) const
{
    return MkRichTextNode::contentOffsetToMarkdownOffset(offset) + markdownPrefixLength();
}

qsizetype MkListItemNode::markdownOffsetToContentOffset(qsizetype offset) const
{
    // The prefix comes off before the base class converts, so an offset inside the prefix reaches
    // it as a negative number.
    return MkRichTextNode::markdownOffsetToContentOffset(offset - markdownPrefixLength());
}

qsizetype MkListItemNode::inlineContentOffsetToBlockMarkdownOffset(const MkNode &inlineChild,
                                                                   qsizetype offset) const
{
    return markdownPrefixLength()
        + MkRichTextNode::inlineContentOffsetToBlockMarkdownOffset(inlineChild, offset);
}

qsizetype MkListItemNode::inlineMarkdownOffsetToBlockMarkdownOffset(const MkNode &inlineChild,
                                                                    qsizetype offset) const
{
    return markdownPrefixLength()
        + MkRichTextNode::inlineMarkdownOffsetToBlockMarkdownOffset(inlineChild, offset);
}

QString MkListItemNode::inlineMarkdown(const QString &markdown) const
{
    // Cuts by length without looking at the text, so the given Markdown must start with a prefix
    // as long as the item's present one.
    return markdown.mid(markdownPrefixLength());
}

qsizetype MkListIndentation::next(const MkListItemNode &item)
{
    const int level = std::max(item.level(), 0);
    // Closing items of the same or a deeper level keeps the levels in m_open strictly rising, so
    // the last entry is the nearest item above with a lower level.
    while (!m_open.isEmpty() && m_open.constLast().level >= level) {
        m_open.removeLast();
    }
    // Below a level 0 "10. " at column 0, whose content column is 4, a level 1 item gets 4 and a
    // level 2 item directly under it gets 4 + 2 = 6.
    const qsizetype indentation = m_open.isEmpty()
        ? 2 * qsizetype(level) + m_parentlessOffset
        : m_open.constLast().contentColumn + 2 * qsizetype(level - m_open.constLast().level - 1);
    m_open.append({level, indentation + item.markerLength()});
    return indentation;
}
