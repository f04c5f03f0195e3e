#pragma once

#include <QSet>
#include <QString>

// Which cells of an answer's tables the user has revealed, for a card whose tables are a recall
// exercise. Cells outside the first column start concealed, header cells included; a tap on a
// cell toggles it, a tap on a header cell toggles its whole column. Tables are told apart by
// their node ids, which hold no colon.
class ReviewAnswerTableReveal
{
public:
    static QString columnKey(const QString &tableId, int column);
    static QString cellKey(const QString &tableId, int row, int column);
    // Whether a key names a single cell of that table's column; column keys never do.
    static bool isCellKeyForColumn(const QString &key, const QString &tableId, int column);

    bool isCellVisible(const QString &tableId, int row, int column) const;
    // False for the first column, which cannot be concealed.
    bool tap(const QString &tableId, int row, int column);
    void clear();

    const QSet<QString> &revealedColumns() const { return m_revealedColumns; }
    const QSet<QString> &revealedCells() const { return m_revealedCells; }
    const QSet<QString> &hiddenCells() const { return m_hiddenCells; }

private:
    void dropCellKeysOfColumn(QSet<QString> &keys, const QString &tableId, int column);

    QSet<QString> m_revealedColumns;
    QSet<QString> m_revealedCells;
    // Cells concealed again inside a revealed column.
    QSet<QString> m_hiddenCells;
};
