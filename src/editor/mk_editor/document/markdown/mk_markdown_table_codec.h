#pragma once

#include "editor/mk_editor/document/model/blocks/mk_table_column_alignment.h"
#include "editor/mk_editor/document/model/mk_node_id_hash.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>

class MkTableCellNode;
class MkTableNode;
class MkTableRowNode;

// Reads and writes pipe tables: a header row, a divider row ("| --- | :-: |") and body rows, one
// line each. A backslash in a row makes the next character literal cell text ("\|" is a pipe in a
// cell), except inside code and math spans, whose characters are all cell text.
class MkMarkdownTableCodec
{
public:
    MkMarkdownTableCodec() = delete;

    static bool isTableRowLine(const QString &line);
    // A row line directly followed by a divider with as many cells: a blank line between them
    // makes two paragraphs for other Markdown readers.
    static bool isTableStart(const QStringList &lines, qsizetype index);
    // The test of isTableStart once the divider line is found.
    static bool isTableHeaderAndDivider(QStringView header, QStringView divider);
    // The trimmed cell texts of a row; at least one.
    static QStringList splitTableRowCells(const QString &line);
    // The same cells, each visited in turn, trimmed; a cell is a view into `line` unless
    // escapes are taken out of it.
    static void forEachTableRowCell(QStringView line,
                                    const std::function<void(QStringView cell)> &visit);
    // As many as splitTableRowCells gives, without building the cells: the reader's extent
    // rules ask this of every row line.
    static qsizetype countTableRowCells(QStringView line);
    static std::shared_ptr<MkTableRowNode> parseTableRow(const QString &line);
    // The alignment of each column that a divider row's colons give.
    static QList<MkTableColumnAlignment> dividerAlignments(const QString &line);
    // The alignment of every cell of the rows' aligned columns, as MkTableNode keeps them.
    static MkNodeIdHash<MkTableColumnAlignment>
    cellAlignments(const QList<std::shared_ptr<MkNode>> &rows,
                   const QList<MkTableColumnAlignment> &alignments);
    // Every row padded to the widest row; the divider gives each column's alignment (":---",
    // ":---:", "---:", or "---" for none).
    static QString exportTableMarkdown(const MkTableNode &table);
    // Where an offset in the cell's inline Markdown lands in `exportTableMarkdown(table)`; 0 when
    // the cell is not in the table.
    static qsizetype markdownOffsetForCell(const MkTableNode &table, const MkTableCellNode &cell,
                                           qsizetype offset);

private:
    // The cells of a divider line without escapes, code or formulas when every one is a dash
    // run with optional colons; none when one is not.
    static std::optional<qsizetype> plainDividerCellCount(QStringView line);
};
