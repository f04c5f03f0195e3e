#include "editor/mk_editor/document/model/blocks/mk_list_node.h"

#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"

MkListNode::MkListNode(QString id, QList<Ptr> children, std::optional<QString> lazyMarkdown)
    : MkNode(std::move(id), std::move(children))
{
    if (lazyMarkdown) {
        setLazyMarkdown(*lazyMarkdown);
    }
}

// The items' indentations are found in one pass: asked one by one, each item would walk up to
// its parents, which costs a deep list the square of its length.
QString MkListNode::markdownText() const
{
    if (lazyMarkdown()) {
        return *lazyMarkdown();
    }
    QString text;
    MkListIndentation indentation(m_parentlessIndentationOffset);
    for (const Ptr &child : children()) {
        if (child->nodeKind() == MkNodeKind::ListItem) {
            const auto &item = static_cast<const MkListItemNode &>(*child);
            text += item.markdownTextAtIndentation(indentation.next(item));
        } else {
            text += child->markdownText();
        }
    }
    return text;
}

qsizetype MkListNode::markdownLength() const
{
    if (const std::optional<QStringView> lazy = lazyMarkdownView()) {
        return lazy->size();
    }
    qsizetype length = 0;
    MkListIndentation indentation(m_parentlessIndentationOffset);
    for (const Ptr &child : children()) {
        if (child->nodeKind() == MkNodeKind::ListItem) {
            const auto &item = static_cast<const MkListItemNode &>(*child);
            length += item.markdownLengthAtIndentation(indentation.next(item));
        } else {
            length += child->markdownLength();
        }
    }
    return length;
}
