#pragma once

#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/model/mk_node.h"

// A block quote; its children are blocks. While its Markdown is not parsed it has no children and answers
// its Markdown text and length from the pending source.
class MkQuoteNode : public MkNode, public MkLazyMarkdownBlock
{
public:
    MkNodeKind nodeKind() const override { return MkNodeKind::Quote; }
    explicit MkQuoteNode(QString id, QList<Ptr> children = {},
                        std::optional<QString> lazyMarkdown = std::nullopt);

    QString markdownText() const override;
    qsizetype markdownLength() const override;

    MkLazyMarkdownBlock *lazyMarkdownBlock() override { return this; }
    const MkLazyMarkdownBlock *lazyMarkdownBlock() const override { return this; }
};
