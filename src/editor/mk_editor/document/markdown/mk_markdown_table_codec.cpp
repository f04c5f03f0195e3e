#include "editor/mk_editor/document/markdown/mk_markdown_table_codec.h"

#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_row_node.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QChar kPipe = QLatin1Char('|');
const QChar kCellEscape = QLatin1Char('\\');

bool endsWithEscapedPipe(const QString &text)
{
    qsizetype count = 0;
    for (qsizetype index = text.size() - 2; index >= 0 && text.at(index) == kCellEscape; --index) {
        ++count;
    }
    return count % 2 == 1;
}

bool isDividerCell(const QString &cell)
{
    static const QRegularExpression divider(QStringLiteral("^:?-+:?\\z"));
    return divider.match(mkTrim(cell)).hasMatch();
}

QList<const MkTableRowNode *> tableRows(const MkTableNode &table)
{
    QList<const MkTableRowNode *> rows;
    for (const auto &child : table.children()) {
        if (const auto *row = dynamic_cast<const MkTableRowNode *>(child.get())) {
            rows.append(row);
        }
    }
    return rows;
}

QList<const MkTableCellNode *> rowCells(const MkTableRowNode &row)
{
    QList<const MkTableCellNode *> cells;
    for (const auto &child : row.children()) {
        if (const auto *cell = dynamic_cast<const MkTableCellNode *>(child.get())) {
            cells.append(cell);
        }
    }
    return cells;
}

qsizetype tableWidth(const QList<const MkTableRowNode *> &rows)
{
    qsizetype width = 0;
    for (const auto *row : rows) {
        width = std::max(width, rowCells(*row).size());
    }
    return width;
}

// Backslashes and pipes outside code and math spans get a backslash, so splitting the row gives
// the cell text back.
QString escapeTableCellMarkdown(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    bool inMath = false;
    bool inCode = false;
    for (const QChar character : text) {
        if (character == QLatin1Char('$') && !inCode) {
            inMath = !inMath;
            escaped.append(character);
        } else if (character == QLatin1Char('`') && !inMath) {
            inCode = !inCode;
            escaped.append(character);
        } else if (inCode || inMath) {
            escaped.append(character);
        } else if (character == kCellEscape) {
            escaped.append(QLatin1String("\\\\"));
        } else if (character == kPipe) {
            escaped.append(QLatin1String("\\|"));
        } else {
            escaped.append(character);
        }
    }
    return escaped;
}

QString cellMarkdown(const MkTableCellNode *cell)
{
    return cell ? MkMarkdownInlineCodec::exportParagraphMarkdown(*cell) : QString();
}

QString rowLine(const MkTableRowNode &row, qsizetype width)
{
    const QList<const MkTableCellNode *> cells = rowCells(row);
    QStringList texts;
    for (qsizetype column = 0; column < width; ++column) {
        texts.append(escapeTableCellMarkdown(cellMarkdown(cells.value(column))));
    }
    return QStringLiteral("| ") + texts.join(QStringLiteral(" | ")) + QStringLiteral(" |");
}

QString dividerLine(qsizetype width)
{
    return QStringLiteral("| ") + QStringList(width, QStringLiteral("---")).join(QStringLiteral(" | "))
        + QStringLiteral(" |");
}

} // namespace

bool MkMarkdownTableCodec::isTableRowLine(const QString &line)
{
    return line.contains(kPipe);
}

bool MkMarkdownTableCodec::isTableStart(const QStringList &lines, qsizetype index)
{
    if (index < 0 || index + 1 >= lines.size() || !lines.at(index).contains(kPipe)) {
        return false;
    }
    qsizetype dividerIndex = index + 1;
    while (dividerIndex < lines.size() && mkIsBlank(lines.at(dividerIndex))) {
        ++dividerIndex;
    }
    if (dividerIndex >= lines.size()) {
        return false;
    }
    const QStringList header = splitTableRowCells(lines.at(index));
    const QStringList divider = splitTableRowCells(lines.at(dividerIndex));
    return !header.isEmpty() && header.size() == divider.size()
        && std::all_of(divider.cbegin(), divider.cend(), isDividerCell);
}

QStringList MkMarkdownTableCodec::splitTableRowCells(const QString &line)
{
    QString row = mkTrim(line);
    if (row.startsWith(kPipe)) {
        row.remove(0, 1);
    }
    if (row.endsWith(kPipe) && !endsWithEscapedPipe(row)) {
        row.chop(1);
    }
    QStringList cells;
    QString cell;
    bool inMath = false;
    bool inCode = false;
    bool escapePending = false;
    for (const QChar character : std::as_const(row)) {
        if (inMath) {
            cell.append(character);
            inMath = character != QLatin1Char('$');
        } else if (inCode) {
            cell.append(character);
            inCode = character != QLatin1Char('`');
        } else if (escapePending) {
            cell.append(character);
            escapePending = false;
        } else if (character == QLatin1Char('$')) {
            cell.append(character);
            inMath = true;
        } else if (character == QLatin1Char('`')) {
            cell.append(character);
            inCode = true;
        } else if (character == kCellEscape) {
            escapePending = true;
        } else if (character == kPipe) {
            cells.append(mkTrim(cell));
            cell.clear();
        } else {
            cell.append(character);
        }
    }
    if (escapePending) {
        cell.append(kCellEscape);
    }
    cells.append(mkTrim(cell));
    return cells;
}

std::shared_ptr<MkTableRowNode> MkMarkdownTableCodec::parseTableRow(const QString &line)
{
    const QString rowId = createNodeId();
    QList<MkNode::Ptr> cells;
    for (const QString &cellText : splitTableRowCells(line)) {
        const QString cellId = createNodeId();
        QList<MkNode::Ptr> children = MkMarkdownInlineCodec::parseParagraphInlineNodes(cellText);
        const QString text = MkMarkdownInlineCodec::plainTextForParagraphChildren(children);
        cells.append(std::make_shared<MkTableCellNode>(std::move(children), cellId, text));
    }
    return std::make_shared<MkTableRowNode>(rowId, std::move(cells));
}

QString MkMarkdownTableCodec::exportTableMarkdown(const MkTableNode &table)
{
    const QList<const MkTableRowNode *> rows = tableRows(table);
    const qsizetype width = tableWidth(rows);
    if (rows.isEmpty() || width == 0) {
        return {};
    }
    QString markdown;
    for (qsizetype index = 0; index < rows.size(); ++index) {
        if (index > 0) {
            markdown += QLatin1Char('\n');
        }
        markdown += rowLine(*rows.at(index), width);
        if (index == 0) {
            markdown += QLatin1Char('\n') + dividerLine(width);
        }
    }
    return markdown;
}

qsizetype MkMarkdownTableCodec::markdownOffsetForCell(const MkTableNode &table,
                                                      const MkTableCellNode &cell,
                                                      qsizetype offset)
{
    const QList<const MkTableRowNode *> rows = tableRows(table);
    const qsizetype width = tableWidth(rows);
    if (rows.isEmpty() || width == 0) {
        return 0;
    }
    qsizetype rowIndex = -1;
    qsizetype columnIndex = -1;
    for (qsizetype row = 0; row < rows.size() && rowIndex < 0; ++row) {
        const QList<const MkTableCellNode *> cells = rowCells(*rows.at(row));
        for (qsizetype column = 0; column < cells.size(); ++column) {
            if (cells.at(column)->id() == cell.id()) {
                rowIndex = row;
                columnIndex = column;
                break;
            }
        }
    }
    if (rowIndex < 0) {
        return 0;
    }
    qsizetype result = 0;
    if (rowIndex > 0) {
        result = rowLine(*rows.first(), width).size() + 1 + dividerLine(width).size() + 1;
        for (qsizetype row = 1; row < rowIndex; ++row) {
            result += rowLine(*rows.at(row), width).size() + 1;
        }
    }
    result += 2;
    const QList<const MkTableCellNode *> cells = rowCells(*rows.at(rowIndex));
    for (qsizetype column = 0; column < columnIndex; ++column) {
        result += escapeTableCellMarkdown(cellMarkdown(cells.at(column))).size() + 3;
    }
    const QString own = cellMarkdown(cells.at(columnIndex));
    const qsizetype clamped = std::clamp<qsizetype>(offset, 0, own.size());
    return result + escapeTableCellMarkdown(own.left(clamped)).size();
}
