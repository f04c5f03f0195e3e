/*
 * Decides whether a table cell shows from three sets of keys: revealed columns, cells revealed
 * singly, and cells hidden again inside a revealed column. A hidden key wins over both kinds of
 * reveal, and the first column shows without a lookup. A tap on the header row switches the column
 * and clears exceptions to it, while a tap on a later row toggles one key in the set that fits the
 * column's present state.
 */
#include "srs/review_session/answer_editor/mk_review_answer_table_reveal.h"

#include <QStringList>

namespace {

void toggle(QSet<QString> &keys, const QString &key)
{
    // remove() reports whether the key was there, so it serves as both the test and the removal.
    if (!keys.remove(key)) {
        keys.insert(key);
    }
}

} // namespace

QString ReviewAnswerTableReveal::columnKey(const QString &tableId, int column)
{
    return tableId + u':' + QString::number(column);
}

QString ReviewAnswerTableReveal::cellKey(const QString &tableId, int row, int column)
{
    return tableId + u':' + QString::number(row) + u':' + QString::number(column);
}

bool ReviewAnswerTableReveal::isCellKeyForColumn(const QString &key, const QString &tableId,
                                                 int column)
{
    const QStringList parts = key.split(u':');
    // A column key such as "t1:2" has two parts and a cell key such as "t1:3:2" has three. A colon
    // inside a table id would upset this count.
    if (parts.size() != 3 || parts.at(0) != tableId) {
        return false;
    }
    bool ok = false;
    const int value = parts.at(2).toInt(&ok);
    return ok && value == column;
}

bool ReviewAnswerTableReveal::isCellVisible(const QString &tableId, int row, int column) const
{
    if (column == 0) {
        return true;
    }
    const QString cell = cellKey(tableId, row, column);
    // Asked before the column, or a cell concealed inside a revealed column would still show.
    if (m_hiddenCells.contains(cell)) {
        return false;
    }
    if (m_revealedColumns.contains(columnKey(tableId, column))) {
        return true;
    }
    return m_revealedCells.contains(cell);
}

bool ReviewAnswerTableReveal::tap(const QString &tableId, int row, int column)
{
    if (column == 0) {
        return false;
    }
    const QString columnName = columnKey(tableId, column);
    if (row >= 1) {
        // With column 2 revealed, a tap on row 3 hides that cell and a second tap shows it again;
        // with the column concealed, the same taps reveal it and then conceal it.
        toggle(m_revealedColumns.contains(columnName) ? m_hiddenCells : m_revealedCells,
               cellKey(tableId, row, column));
    } else if (m_revealedColumns.remove(columnName)) {
        // Single reveals go as well, or cells revealed before the column was would stay visible
        // after it is concealed.
        dropCellKeysOfColumn(m_revealedCells, tableId, column);
        dropCellKeysOfColumn(m_hiddenCells, tableId, column);
    } else {
        // Single reveals stay until the column is concealed again.
        m_revealedColumns.insert(columnName);
        dropCellKeysOfColumn(m_hiddenCells, tableId, column);
    }
    return true;
}

void ReviewAnswerTableReveal::clear()
{
    m_revealedColumns.clear();
    m_revealedCells.clear();
    m_hiddenCells.clear();
}

void ReviewAnswerTableReveal::dropCellKeysOfColumn(QSet<QString> &keys, const QString &tableId,
                                                   int column)
{
    for (auto it = keys.begin(); it != keys.end();) {
        if (isCellKeyForColumn(*it, tableId, column)) {
            // erase() returns the next valid position; advancing the erased iterator instead would
            // be undefined.
            it = keys.erase(it);
        } else {
            ++it;
        }
    }
}
