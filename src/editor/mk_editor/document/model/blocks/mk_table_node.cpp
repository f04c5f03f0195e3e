#include "editor/mk_editor/document/model/blocks/mk_table_node.h"

MkTableNode::MkTableNode(QString id, QList<Ptr> children, std::optional<QString> lazyMarkdown)
    : MkNode(std::move(id), std::move(children))
{
    if (lazyMarkdown) {
        setLazyMarkdown(*lazyMarkdown);
    }
}

QString MkTableNode::markdownText() const
{
    return lazyMarkdown() ? *lazyMarkdown() : MkNode::markdownText();
}

qsizetype MkTableNode::markdownLength() const
{
    const std::optional<QStringView> lazy = lazyMarkdownView();
    return lazy ? lazy->size() : MkNode::markdownLength();
}
