#include "editor/mk_editor/document/model/blocks/mk_list_node.h"

MkListNode::MkListNode(QString id, QList<Ptr> children, std::optional<QString> lazyMarkdown)
    : MkNode(std::move(id), std::move(children))
{
    if (lazyMarkdown) {
        setLazyMarkdown(*lazyMarkdown);
    }
}

QString MkListNode::markdownText() const
{
    return lazyMarkdown() ? *lazyMarkdown() : MkNode::markdownText();
}

qsizetype MkListNode::markdownLength() const
{
    const std::optional<QStringView> lazy = lazyMarkdownView();
    return lazy ? lazy->size() : MkNode::markdownLength();
}
