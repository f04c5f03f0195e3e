/*
 * Reads a table's shape from the node tree: which cell a node lies in, which rows and cells there
 * are, and how wide the table is. Nothing is cached, so each call walks the children again and
 * reflects the tree as it stands. Row and cell lists keep only children of the matching type, and
 * the width and cell lookups are built on them.
 */
#include "editor/mk_editor/document/editing/mk_table_structure.h"

#include "editor/mk_editor/document/model/mk_node_traversal.h"

#include <algorithm>

namespace {

// Siblings of every type count, so the result matches a position in tableRowsOf or tableCellsOf
// only while the parent holds nothing but rows or cells.
qsizetype siblingsBefore(const MkNode &node)
{
    qsizetype count = 0;
    for (const MkNode *sibling = node.previousSibling(); sibling;
         sibling = sibling->previousSibling()) {
        ++count;
    }
    return count;
}

template <typename T>
QList<std::shared_ptr<T>> childrenOfType(const MkNode &parent)
{
    QList<std::shared_ptr<T>> found;
    for (const MkNode::Ptr &child : parent.children()) {
        if (auto typed = std::dynamic_pointer_cast<T>(child)) {
            found.append(std::move(typed));
        }
    }
    return found;
}

} // namespace

std::optional<MkTableCellContext> tableCellContextOf(MkNode &node)
{
    std::shared_ptr<MkTableCellNode> cell = ancestorOfType<MkTableCellNode>(node, true);
    if (!cell) {
        return std::nullopt;
    }
    // The row must be the cell's direct parent and the table the row's; a cell placed any other
    // way gives none.
    auto *row = dynamic_cast<MkTableRowNode *>(cell->parent());
    if (!row) {
        return std::nullopt;
    }
    auto *table = dynamic_cast<MkTableNode *>(row->parent());
    if (!table) {
        return std::nullopt;
    }
    return MkTableCellContext{
        .table = std::static_pointer_cast<MkTableNode>(table->shared_from_this()),
        .row = std::static_pointer_cast<MkTableRowNode>(row->shared_from_this()),
        .cell = cell,
        .rowIndex = siblingsBefore(*row),
        .columnIndex = siblingsBefore(*cell),
    };
}

QList<std::shared_ptr<MkTableRowNode>> tableRowsOf(const MkTableNode &table)
{
    return childrenOfType<MkTableRowNode>(table);
}

QList<std::shared_ptr<MkTableCellNode>> tableCellsOf(const MkTableRowNode &row)
{
    return childrenOfType<MkTableCellNode>(row);
}

// Rows may differ in length: rows of 3, 2 and 4 cells give 4.
qsizetype tableColumnCountOf(const MkTableNode &table)
{
    qsizetype count = 0;
    for (const auto &row : tableRowsOf(table)) {
        count = std::max(count, tableCellsOf(*row).size());
    }
    return count;
}

std::shared_ptr<MkTableCellNode> tableCellAtColumn(const MkTableRowNode &row, qsizetype column,
                                                   bool clamp)
{
    const QList<std::shared_ptr<MkTableCellNode>> cells = tableCellsOf(row);
    // This test has to come before the clamp, whose upper bound would be -1 for an empty row, and
    // std::clamp is undefined when the bounds are reversed.
    if (cells.isEmpty()) {
        return nullptr;
    }
    if (!clamp && (column < 0 || column >= cells.size())) {
        return nullptr;
    }
    // In a row of 3 cells, column 5 gives the cell at index 2 and column -1 the one at index 0;
    // with clamp off, both have already returned null.
    return cells.at(std::clamp<qsizetype>(column, 0, cells.size() - 1));
}

std::shared_ptr<MkTableCellNode> firstTableCellOf(const MkTableNode &table)
{
    for (const auto &row : tableRowsOf(table)) {
        // A row without cells yields null here and is passed over.
        if (auto cell = tableCellAtColumn(*row, 0, false)) {
            return cell;
        }
    }
    return nullptr;
}
