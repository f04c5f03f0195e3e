#pragma once

#include "workspace/panels/mk_folder_panel_row.h"

#include <QAbstractListModel>
#include <QList>

#include <utility>

// The rows of a folder panel's list view and which of them is selected; the panel gives each
// row's roles in data(). New rows reset the model only when they differ, so a reload that
// lists the same folder keeps the view as it is.
template <typename Row>
class MkFolderPanelRowsModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<Row> rows, int selected)
    {
        if (rows != m_rows) {
            beginResetModel();
            m_rows = std::move(rows);
            m_selected = selected;
            endResetModel();
            return;
        }
        setSelected(selected);
    }

    void setSelected(int selected)
    {
        if (selected == m_selected) {
            return;
        }
        const int previous = m_selected;
        m_selected = selected;
        for (const int row : {previous, selected}) {
            if (row >= 0 && row < m_rows.size()) {
                const QModelIndex changed = index(row);
                Q_EMIT dataChanged(changed, changed, {MkFolderPanelRow::selectedRole});
            }
        }
    }

    const Row &row(int at) const { return m_rows.at(at); }
    bool isSelected(int at) const { return at == m_selected; }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }

private:
    QList<Row> m_rows;
    int m_selected = -1;
};
