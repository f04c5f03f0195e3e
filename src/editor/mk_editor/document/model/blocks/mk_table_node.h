#pragma once

#include "editor/mk_editor/document/model/blocks/mk_table_column_alignment.h"
#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/document/model/mk_node_id_hash.h"

// A table; its children are rows. While its Markdown is not parsed it has no children and answers
// its Markdown text and length from the pending source.
class MkTableNode : public MkNode, public MkLazyMarkdownBlock
{
public:
    MkNodeKind nodeKind() const override { return MkNodeKind::Table; }
    explicit MkTableNode(QString id, QList<Ptr> children = {},
                        std::optional<QString> lazyMarkdown = std::nullopt);

    QString markdownText() const override;
    qsizetype markdownLength() const override;

    MkLazyMarkdownBlock *lazyMarkdownBlock() override { return this; }
    const MkLazyMarkdownBlock *lazyMarkdownBlock() const override { return this; }

    // The alignment of the column at `column`, as the divider row that was read gives it. It is
    // kept by every cell of the column, so it follows the column's cells when columns are added
    // (a new column has none), moved or removed, and when rows are added above the header, moved
    // or removed. Set when the table is read, never by an edit, so it is not recorded.
    MkTableColumnAlignment columnAlignment(qsizetype column) const;
    const MkNodeIdHash<MkTableColumnAlignment> &cellAlignments() const { return m_cellAlignments; }
    void setCellAlignments(MkNodeIdHash<MkTableColumnAlignment> alignments)
    {
        m_cellAlignments = std::move(alignments);
        noteTreeChange();
    }

private:
    // Only the cells of aligned columns: a table without alignment holds none.
    MkNodeIdHash<MkTableColumnAlignment> m_cellAlignments;
};
