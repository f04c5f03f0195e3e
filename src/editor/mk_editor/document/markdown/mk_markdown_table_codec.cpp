/*
 * Recognises Markdown tables, splits their rows into cell nodes and writes table nodes back.
 * Reading goes from isTableStart to parseTableRow and dividerAlignments, which both split through
 * forEachTableRowCell; writing goes through rowLine and dividerLine, and markdownOffsetForCell
 * measures those same lines. The splitter, the counter and the escaper each track code spans,
 * formulas and backslashes on their own, so a change to what splits a cell has to be made in all
 * three. No state is kept between calls.
 */
#include "editor/mk_editor/document/markdown/mk_markdown_table_codec.h"

#include "editor/mk_editor/document/markdown/mk_markdown_block_lines.h"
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

// A trimmed row without its leading pipe and its trailing one, unless a backslash escapes that.
QStringView withoutOuterPipes(QStringView row)
{
    if (row.startsWith(kPipe)) {
        row = row.mid(1);
    }
    // An even run of backslashes escapes itself and leaves the pipe as a border: `a \\|` loses its
    // pipe, while `a \|` keeps it as cell text.
    if (row.endsWith(kPipe)) {
        qsizetype backslashes = 0;
        for (qsizetype index = row.size() - 2; index >= 0 && row[index] == kCellEscape; --index) {
            ++backslashes;
        }
        if (backslashes % 2 == 0) {
            row.chop(1);
        }
    }
    return row;
}

// How a row's characters read one after the other: inside a formula or code span (whose
// delimiters count as inside), a backslash that escapes the next character, or any other.
struct TableCellScan
{
    enum Character { inSpan, escape, other };

    // Takes the characters in order, one call each. After `escape` the caller must skip the next
    // character without reading it here, or an escaped dollar or backtick would open a span. At
    // most one of the two flags is set, and a span without a closer runs to the end of the input.
    Character read(QChar character)
    {
        if (inMath) {
            inMath = character != QLatin1Char('$');
            return inSpan;
        }
        if (inCode) {
            inCode = character != QLatin1Char('`');
            return inSpan;
        }
        if (character == QLatin1Char('$')) {
            inMath = true;
            return inSpan;
        }
        if (character == QLatin1Char('`')) {
            inCode = true;
            return inSpan;
        }
        return character == kCellEscape ? escape : other;
    }

    bool inMath = false;
    bool inCode = false;
};

bool isDividerCell(const QString &cell)
{
    // The colons are optional but one dash is not, so `-` passes and `::` does not.
    static const QRegularExpression divider(QStringLiteral("^:?-+:?\\z"));
    return divider.match(mkTrim(cell)).hasMatch();
}

// The pointers belong to the table and are good only as long as it keeps its rows.
QList<const MkTableRowNode *> tableRows(const MkTableNode &table)
{
    QList<const MkTableRowNode *> rows;
    for (const auto &child : table.children()) {
        if (child->nodeKind() == MkNodeKind::TableRow) {
            const auto *row = static_cast<const MkTableRowNode *>(child.get());
            rows.append(row);
        }
    }
    return rows;
}

QList<const MkTableCellNode *> rowCells(const MkTableRowNode &row)
{
    QList<const MkTableCellNode *> cells;
    for (const auto &child : row.children()) {
        if (child->nodeKind() == MkNodeKind::TableCell) {
            const auto *cell = static_cast<const MkTableCellNode *>(child.get());
            cells.append(cell);
        }
    }
    return cells;
}

// The widest row sets the column count for the whole table; rowLine fills the shorter rows up to
// it.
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
    // The two flags follow TableCellScan: inside a span a backslash is read as plain text, so
    // adding one there would change the cell. Outside, `a|b` becomes `a\|b`, and a lone backslash
    // is doubled so that it cannot escape what comes after it.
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
    // A null cell stands for a column the row does not have and is written as empty text.
    return cell ? MkMarkdownInlineCodec::exportParagraphMarkdown(*cell) : QString();
}

QString rowLine(const MkTableRowNode &row, qsizetype width)
{
    const QList<const MkTableCellNode *> cells = rowCells(row);
    QStringList texts;
    for (qsizetype column = 0; column < width; ++column) {
        // `value` gives null past the last cell, so a row holding only `a` in a table two columns
        // wide becomes `| a |  |`. markdownOffsetForCell counts on the two characters before the
        // first cell and the three between cells.
        texts.append(escapeTableCellMarkdown(cellMarkdown(cells.value(column))));
    }
    return QStringLiteral("| ") + texts.join(QStringLiteral(" | ")) + QStringLiteral(" |");
}

QString dividerCell(MkTableColumnAlignment alignment)
{
    switch (alignment) {
    case MkTableColumnAlignment::left:
        return QStringLiteral(":---");
    case MkTableColumnAlignment::center:
        return QStringLiteral(":---:");
    case MkTableColumnAlignment::right:
        return QStringLiteral("---:");
    case MkTableColumnAlignment::none:
        break;
    }
    return QStringLiteral("---");
}

QString dividerLine(const MkTableNode &table, qsizetype width)
{
    QStringList cells;
    for (qsizetype column = 0; column < width; ++column) {
        cells.append(dividerCell(table.columnAlignment(column)));
    }
    return QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |");
}

} // namespace

bool MkMarkdownTableCodec::isTableRowLine(const QString &line)
{
    return line.contains(kPipe);
}

bool MkMarkdownTableCodec::isTableStart(const QStringList &lines, qsizetype index)
{
    // A table needs a line after the header, so the last line of a text never starts one.
    if (index < 0 || index + 1 >= lines.size()) {
        return false;
    }
    return isTableHeaderAndDivider(lines.at(index), lines.at(index + 1));
}

bool MkMarkdownTableCodec::isTableHeaderAndDivider(QStringView headerLine, QStringView dividerLine)
{
    // Only the header must have a pipe: `| a |` above `---` is a table of one column.
    if (!headerLine.contains(kPipe)) {
        return false;
    }
    // Escapes, code and formulas change what a cell holds: such a divider line takes the
    // splitting path. Any other is read in place, as every table of a note is asked this.
    const bool plainDivider = !dividerLine.contains(kCellEscape)
        && !dividerLine.contains(QLatin1Char('$')) && !dividerLine.contains(QLatin1Char('`'));
    if (plainDivider) {
        const std::optional<qsizetype> cells = plainDividerCellCount(dividerLine);
        return cells && *cells == countTableRowCells(headerLine);
    }
    // Splitting removes escaping backslashes before the cells are tested, so a divider cell
    // written `\---` is read as `---` and passes.
    const QStringList header = splitTableRowCells(headerLine.toString());
    const QStringList divider = splitTableRowCells(dividerLine.toString());
    return !header.isEmpty() && header.size() == divider.size()
        && std::all_of(divider.cbegin(), divider.cend(), isDividerCell);
}

// Checks and counts in one pass over the view, without building cell strings. Gives none as soon
// as one cell is not a divider.
std::optional<qsizetype> MkMarkdownTableCodec::plainDividerCellCount(QStringView line)
{
    QStringView row = mkTrimmedLine(line);
    if (row.startsWith(kPipe)) {
        row = row.mid(1);
    }
    // No backslashes need counting here: one left before the pipe would stay in the last cell and
    // make it fail.
    if (row.endsWith(kPipe)) {
        row.chop(1);
    }
    qsizetype cells = 0;
    // The bound includes the row's size so that an empty row or an empty last cell is still looked
    // at, and refused for want of a dash. In `:--|--:` (size 7) the cells start at 0 and 4; the
    // next start, 8, ends the loop with a count of 2.
    for (qsizetype start = 0; start <= row.size(); ++cells) {
        qsizetype end = row.indexOf(kPipe, start);
        if (end < 0) {
            end = row.size();
        }
        // One cell: an optional colon, at least one dash, an optional colon, trimmed.
        const QStringView cell = mkTrimmedLine(row.mid(start, end - start));
        qsizetype at = 0;
        if (at < cell.size() && cell[at] == QLatin1Char(':')) {
            ++at;
        }
        const qsizetype dashes = at;
        while (at < cell.size() && cell[at] == QLatin1Char('-')) {
            ++at;
        }
        // No dash was passed, which refuses empty cells and a lone colon.
        if (at == dashes) {
            return std::nullopt;
        }
        if (at < cell.size() && cell[at] == QLatin1Char(':')) {
            ++at;
        }
        // Anything left over, such as a letter or a second colon, makes this no divider.
        if (at != cell.size()) {
            return std::nullopt;
        }
        start = end + 1;
    }
    return cells;
}

QStringList MkMarkdownTableCodec::splitTableRowCells(const QString &line)
{
    QStringList cells;
    // The view may point into a string that lives only during the visit, so each cell is copied.
    forEachTableRowCell(line, [&cells](QStringView cell) { cells.append(cell.toString()); });
    return cells;
}

// Visits the trimmed cells from left to right, at least one even for an empty row. The row
// `a\|b|c` gives `a|b` and `c`. A visitor must not keep the view it gets, because a cell with
// escapes is handed over from a local string.
void MkMarkdownTableCodec::forEachTableRowCell(QStringView line,
                                               const std::function<void(QStringView cell)> &visit)
{
    const QStringView row = withoutOuterPipes(mkTrimView(line));
    // A cell is its stretch of the row unless a backslash escapes a character in it, outside a
    // code span or formula: only then is it written out, without those backslashes.
    const auto visitCell = [&visit](QStringView cell, bool escapes) {
        if (!escapes) {
            visit(mkTrimView(cell));
            return;
        }
        QString written;
        written.reserve(cell.size());
        // A fresh scan is right for each cell, since a pipe splits only outside spans and so every
        // cell begins outside one.
        TableCellScan scan;
        for (qsizetype index = 0; index < cell.size(); ++index) {
            // Only a backslash at the row's end can be last in its cell, as one before a pipe
            // would have escaped it; it is written as it stands.
            if (scan.read(cell[index]) == TableCellScan::escape && index + 1 < cell.size()) {
                ++index;
            }
            written.append(cell[index]);
        }
        visit(mkTrimView(written));
    };
    TableCellScan scan;
    bool escapes = false;
    qsizetype cellStart = 0;
    for (qsizetype index = 0; index < row.size(); ++index) {
        const TableCellScan::Character read = scan.read(row[index]);
        if (read == TableCellScan::escape) {
            // The escaped character, whatever it is, splits nothing; a backslash at the row's
            // end stays as it is.
            if (index + 1 < row.size()) {
                escapes = true;
                ++index;
            }
        } else if (read == TableCellScan::other && row[index] == kPipe) {
            visitCell(row.sliced(cellStart, index - cellStart), escapes);
            escapes = false;
            cellStart = index + 1;
        }
    }
    // The stretch after the last splitting pipe has no pipe to end it; `cellStart` is at most the
    // row's size, so the slice may be empty.
    visitCell(row.sliced(cellStart), escapes);
}

qsizetype MkMarkdownTableCodec::countTableRowCells(QStringView line)
{
    const QStringView row = withoutOuterPipes(mkTrimmedLine(line));
    // The states of splitTableRowCells; only the pipes that split cells are counted. A table
    // note's open reads every row line here, so ordinary characters are passed over with one
    // test each and a code span or formula is crossed by a search for its closing character.
    qsizetype cells = 1;
    const char16_t *characters = row.utf16();
    const qsizetype size = row.size();
    const auto closing = [&](qsizetype from, char16_t close) {
        const qsizetype found = QStringView(characters + from, size - from).indexOf(QChar(close));
        // Without a closer the span takes the rest of the row, as in TableCellScan, so no later
        // pipe counts.
        return found < 0 ? size : from + found + 1;
    };
    // The four characters that count, as bits: '$' among the first 64 code units, '\\', '`'
    // and '|' among the next 64; one test per character instead of four.
    constexpr quint64 kLowSpecial = quint64(1) << u'$';
    constexpr quint64 kHighSpecial = (quint64(1) << (u'\\' - 64)) | (quint64(1) << (u'`' - 64))
        | (quint64(1) << (u'|' - 64));
    qsizetype index = 0;
    while (index < size) {
        // `index` is already past the character, so the branches below move on from the one after
        // it.
        const char16_t character = characters[index++];
        // Testing the upper bound first keeps larger code units from aliasing through `& 63`. Two
        // masks are needed because `$` (36) and `d` (100) share bit 36.
        if (character > u'|'
            || !((quint64(1) << (character & 63)) & (character < 64 ? kLowSpecial : kHighSpecial))) {
            continue;
        }
        if (character == u'|') {
            ++cells;
        } else if (character == u'\\') {
            // The escaped character, whatever it is, splits nothing.
            ++index;
        } else {
            index = closing(index, character);
        }
    }
    return cells;
}

// The row gets as many cells as the line has, whatever the header's width; short rows are filled
// up only on export.
std::shared_ptr<MkTableRowNode> MkMarkdownTableCodec::parseTableRow(const QString &line)
{
    const QString rowId = createNodeId();
    QList<MkNode::Ptr> cells;
    for (const QString &cellText : splitTableRowCells(line)) {
        const QString cellId = createNodeId();
        QList<MkNode::Ptr> children = MkMarkdownInlineCodec::parseParagraphInlineNodes(cellText);
        // The plain text is read from the children before they are moved into the cell.
        const QString text = MkMarkdownInlineCodec::plainTextForParagraphChildren(children);
        cells.append(std::make_shared<MkTableCellNode>(std::move(children), cellId, text));
    }
    return std::make_shared<MkTableRowNode>(rowId, std::move(cells));
}

// Reads only the colons at the ends of each cell and does not check that the line is a divider;
// that is up to isTableHeaderAndDivider.
QList<MkTableColumnAlignment> MkMarkdownTableCodec::dividerAlignments(const QString &line)
{
    QList<MkTableColumnAlignment> alignments;
    for (const QString &cell : splitTableRowCells(line)) {
        const QString trimmed = mkTrim(cell);
        const bool left = trimmed.startsWith(u':');
        // The size test keeps a lone colon from counting at both ends, so it reads as left and not
        // center.
        const bool right = trimmed.size() > 1 && trimmed.endsWith(u':');
        alignments.append(left && right ? MkTableColumnAlignment::center
                              : left    ? MkTableColumnAlignment::left
                              : right   ? MkTableColumnAlignment::right
                                        : MkTableColumnAlignment::none);
    }
    return alignments;
}

MkNodeIdHash<MkTableColumnAlignment>
MkMarkdownTableCodec::cellAlignments(const QList<std::shared_ptr<MkNode>> &rows,
                                     const QList<MkTableColumnAlignment> &alignments)
{
    MkNodeIdHash<MkTableColumnAlignment> byCell;
    // Also true for an empty list. A cell missing from the result has no alignment, so tables
    // without any skip the walk over their rows.
    if (std::all_of(alignments.cbegin(), alignments.cend(), [](MkTableColumnAlignment alignment) {
            return alignment == MkTableColumnAlignment::none;
        })) {
        return byCell;
    }
    for (const auto &row : rows) {
        const QList<MkNode::Ptr> &cells = row->children();
        // Cells beyond the divider's columns, and columns a short row lacks, get no entry.
        for (qsizetype column = 0; column < cells.size() && column < alignments.size(); ++column) {
            if (alignments.at(column) != MkTableColumnAlignment::none) {
                byCell.insert(*cells.at(column), alignments.at(column));
            }
        }
    }
    return byCell;
}

QString MkMarkdownTableCodec::exportTableMarkdown(const MkTableNode &table)
{
    const QList<const MkTableRowNode *> rows = tableRows(table);
    const qsizetype width = tableWidth(rows);
    // Without a single cell there is no line to write.
    if (rows.isEmpty() || width == 0) {
        return {};
    }
    QString markdown;
    for (qsizetype index = 0; index < rows.size(); ++index) {
        if (index > 0) {
            markdown += QLatin1Char('\n');
        }
        markdown += rowLine(*rows.at(index), width);
        // The divider follows the first row, which is thereby the header. Both are written at the
        // same width, as isTableHeaderAndDivider wants equal cell counts.
        if (index == 0) {
            markdown += QLatin1Char('\n') + dividerLine(table, width);
        }
    }
    return markdown;
}

// Maps an offset in a cell's own Markdown to one in the text of exportTableMarkdown by adding up
// the lengths that export would write. Any change to the layout there, in rowLine or in
// dividerLine must be followed here.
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
    // Cells are compared by id, not by address. The outer loop stops once a row is found, and a
    // cell that is not in the table gives 0.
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
        // The header and the divider each add one for their line feed. Row 0 has nothing above it
        // and skips this.
        result = rowLine(*rows.first(), width).size() + 1 + dividerLine(table, width).size() + 1;
        for (qsizetype row = 1; row < rowIndex; ++row) {
            result += rowLine(*rows.at(row), width).size() + 1;
        }
    }
    // Past the `| ` that opens the row; each earlier cell then adds its escaped length and the
    // three characters of ` | `.
    result += 2;
    const QList<const MkTableCellNode *> cells = rowCells(*rows.at(rowIndex));
    for (qsizetype column = 0; column < columnIndex; ++column) {
        result += escapeTableCellMarkdown(cellMarkdown(cells.at(column))).size() + 3;
    }
    const QString own = cellMarkdown(cells.at(columnIndex));
    const qsizetype clamped = std::clamp<qsizetype>(offset, 0, own.size());
    // Escaping only the part before the offset counts the backslashes added there. With header
    // cells `a` and `b` above `c` and `d|e`, offset 2 in the last cell gives 9 + 1 + 13 + 1 for
    // the lines, 2 for the border, 1 + 3 for `c` and 3 for `d\|`: 33, just before the `e`.
    return result + escapeTableCellMarkdown(own.left(clamped)).size();
}
