#pragma once

#include "search/queries/mk_file_modified_date_range.h"
#include "workspace/panels/mk_todo_view_parts.h"

#include <QString>

#include <functional>

class AppLocalizations;
class QLabel;
class QToolButton;

// "Modified: {start} – {end}" of a range, the end being the day before its exclusive end, both
// in the short date format of the catalogue's locale.
QString mkModifiedDateRangeText(const AppLocalizations &texts, const FileModifiedDateRange &range);

// The compact chip of a search panel's date filter: a calendar icon, the range's text and a
// delete button; a press beside the delete button runs the open action.
class SearchDateChip final : public MkTappableRow
{
public:
    SearchDateChip(std::function<void()> onOpen, std::function<void()> onDelete,
                   QWidget *parent = nullptr);

    void setRange(const FileModifiedDateRange &range);
    QLabel *label() const { return m_label; }
    QToolButton *deleteButton() const { return m_delete; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_icon;
    QLabel *m_label;
    QToolButton *m_delete;
};
