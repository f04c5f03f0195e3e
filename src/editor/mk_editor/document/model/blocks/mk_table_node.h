#pragma once

#include "editor/mk_editor/document/model/blocks/mk_table_column_alignment.h"
#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/model/mk_node.h"

#include <QHash>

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

    // The alignment of each column as read from the divider row, by the id of the column's
    // header cell, so it follows its column when columns are added, moved or removed and a new
    // column has none. Set when the table is read, never by an edit, so it is not recorded.
    MkTableColumnAlignment columnAlignment(const QString &headerCellId) const
    {
        return m_columnAlignments.value(headerCellId, MkTableColumnAlignment::none);
    }
    const QHash<QString, MkTableColumnAlignment> &columnAlignments() const
    {
        return m_columnAlignments;
    }
    void setColumnAlignments(QHash<QString, MkTableColumnAlignment> alignments)
    {
        m_columnAlignments = std::move(alignments);
        noteTreeChange();
    }

private:
    QHash<QString, MkTableColumnAlignment> m_columnAlignments;
};
