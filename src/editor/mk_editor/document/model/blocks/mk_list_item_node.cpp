#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"

#include "editor/mk_editor/document/content/mk_node_content.h"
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
    QString prefix(indentationLength(), QLatin1Char(' '));
    if (isOrdered()) {
        prefix += QString::number(m_orderedNumber.value_or(1)) + QStringLiteral(". ");
    } else {
        prefix += QStringLiteral("- ");
    }
    if (m_taskChecked) {
        prefix += *m_taskChecked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ");
    }
    return prefix;
}

qsizetype MkListItemNode::indentationLength() const
{
    return 2 * qsizetype(std::max(m_level, 0));
}

// Counted, not built: a deep item's indentation is long, and offsets ask for this often.
qsizetype MkListItemNode::markdownPrefixLength() const
{
    qsizetype length = indentationLength() + 2;
    if (isOrdered()) {
        length += QString::number(m_orderedNumber.value_or(1)).size();
    }
    if (m_taskChecked) {
        length += 4;
    }
    return length;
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
    return markdown.mid(markdownPrefixLength());
}
