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

MkTableColumnAlignment MkTableNode::columnAlignment(qsizetype column) const
{
    if (m_cellAlignments.isEmpty() || column < 0) {
        return MkTableColumnAlignment::none;
    }
    // The first row that still holds a cell of the column as read: a row added above the
    // header has only new cells.
    for (const Ptr &row : children()) {
        if (row->nodeKind() != MkNodeKind::TableRow || column >= row->childCount()) {
            continue;
        }
        const MkNode &cell = *row->childAt(column);
        if (const MkTableColumnAlignment *alignment = m_cellAlignments.find(cell)) {
            return *alignment;
        }
    }
    return MkTableColumnAlignment::none;
}
