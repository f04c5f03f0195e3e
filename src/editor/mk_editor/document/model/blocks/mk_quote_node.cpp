/*
 * Answers a quote's text and length from the pending source while there is one, and otherwise from
 * MkNode.
 */
#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"

MkQuoteNode::MkQuoteNode(QString id, QList<Ptr> children, std::optional<QString> lazyMarkdown)
    : MkNode(std::move(id), std::move(children))
{
    if (lazyMarkdown) {
        setLazyMarkdown(*lazyMarkdown);
    }
}

QString MkQuoteNode::markdownText() const
{
    return lazyMarkdown() ? *lazyMarkdown() : MkNode::markdownText();
}

qsizetype MkQuoteNode::markdownLength() const
{
    // The length is taken from a view, so the source is not copied.
    const std::optional<QStringView> lazy = lazyMarkdownView();
    return lazy ? lazy->size() : MkNode::markdownLength();
}
