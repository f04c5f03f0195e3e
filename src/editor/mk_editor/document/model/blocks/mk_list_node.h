#pragma once

#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/model/mk_node.h"

// A list; its children are list items. While its Markdown is not parsed it has no children and answers
// its Markdown text and length from the pending source.
class MkListNode : public MkNode, public MkLazyMarkdownBlock
{
public:
    MkNodeKind nodeKind() const override { return MkNodeKind::List; }
    explicit MkListNode(QString id, QList<Ptr> children = {},
                        std::optional<QString> lazyMarkdown = std::nullopt);

    QString markdownText() const override;
    qsizetype markdownLength() const override;

    MkLazyMarkdownBlock *lazyMarkdownBlock() override { return this; }
    const MkLazyMarkdownBlock *lazyMarkdownBlock() const override { return this; }

    // 1 when the list's first line was indented by an odd number of columns, else 0. An item
    // without a parent is written at two columns per level plus this, so a list read from the
    // middle of a note (a card's answer under "1. ") keeps the indentation that nests it under
    // the items before it. Set when the list is read, never by an edit, so it is not recorded.
    qsizetype parentlessIndentationOffset() const { return m_parentlessIndentationOffset; }
    void setParentlessIndentationOffset(qsizetype offset)
    {
        m_parentlessIndentationOffset = offset;
        noteTreeChange();
    }

private:
    qsizetype m_parentlessIndentationOffset = 0;
};
