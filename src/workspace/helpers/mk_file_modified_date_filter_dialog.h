#pragma once

#include "foundation/mk_time.h"
#include "search/queries/mk_file_modified_date_range.h"

#include <QDate>
#include <QDialog>
#include <QLocale>
#include <QPushButton>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

// The choice of a span of whole local days for the search panels' modified-date filter: presets
// (today, yesterday, this week, this month), the last N days, or a start and an end date picked
// from a calendar. Apply gives a range from the first day's local midnight to the local midnight
// after the last day; Cancel or dismissing gives none, and the calling panel keeps its filter.
class FileModifiedDateFilterDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kWidth = 360;

    // Offers the days from `first` to `last` starting at `initial` (already inside them); gives
    // the picked day or none.
    using DatePicker = std::function<QCoro::Task<std::optional<QDate>>(
        QWidget *parent, QDate initial, QDate first, QDate last)>;

    // "Today" comes from the clock, which must outlive the dialog. The dates are written in the
    // interface language's short format and the week starts on its first day of the week.
    explicit FileModifiedDateFilterDialog(std::optional<FileModifiedDateRange> initialRange,
                                          const MkClock &clock = MkClock::system(),
                                          QWidget *parent = nullptr);

    // Shows the dialog window-modal over `parent` without a nested event loop; the applied
    // range, or none.
    static QCoro::Task<std::optional<FileModifiedDateRange>>
    choose(QWidget *parent, std::optional<FileModifiedDateRange> initialRange,
           const MkClock &clock = MkClock::system());

    // The calendar dialog; the default picker.
    static QCoro::Task<std::optional<QDate>> pickFromCalendar(QWidget *parent, QDate initial,
                                                              QDate first, QDate last);

    // ((weekday mod 7) − first day + 7) mod 7, weekday 1 = Monday … 7 = Sunday and the first
    // day 0 = Sunday … 6 = Saturday: how many days this week has run before today.
    static int daysIntoWeek(int weekday, int firstDayOfWeek);
    // Qt's day (1 = Monday … 7 = Sunday) as 0 = Sunday … 6 = Saturday.
    static int firstDayNumber(Qt::DayOfWeek day);

    void setDatePicker(DatePicker picker) { m_datePicker = std::move(picker); }
    // The locale whose short date format and week start the dialog uses; the interface
    // language's at first.
    void setDateLocale(const QLocale &locale);

    QDate today() const;
    QDate startDate() const { return m_startDate; }
    QDate endDate() const { return m_endDate; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    // The range that Apply chose; none before.
    const std::optional<FileModifiedDateRange> &appliedRange() const { return m_appliedRange; }

    void setToday();
    void setYesterday();
    void setThisWeek();
    void setThisMonth();
    // The days field's edit handler.
    void setLastDays(const QString &text);
    QCoro::Task<void> pickStartDate();
    QCoro::Task<void> pickEndDate();
    // Closes with the range; nothing while an error is shown.
    void apply();

    QPushButton *todayButton() const { return m_todayButton; }
    QPushButton *yesterdayButton() const { return m_yesterdayButton; }
    QPushButton *thisWeekButton() const { return m_thisWeekButton; }
    QPushButton *thisMonthButton() const { return m_thisMonthButton; }
    QLineEdit *daysField() const { return m_daysField; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QPushButton *startDateButton() const;
    QPushButton *endDateButton() const;
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *applyButton() const { return m_applyButton; }

private:
    class DateField;

    void setRange(QDate start, QDate end);
    QCoro::Task<std::optional<QDate>> pickDate(QDate initial);
    void refresh();

    const MkClock &m_clock;
    QLocale m_locale;
    DatePicker m_datePicker;
    QDate m_startDate;
    QDate m_endDate;
    std::optional<QString> m_errorText;
    std::optional<FileModifiedDateRange> m_appliedRange;

    QPushButton *m_todayButton = nullptr;
    QPushButton *m_yesterdayButton = nullptr;
    QPushButton *m_thisWeekButton = nullptr;
    QPushButton *m_thisMonthButton = nullptr;
    QLineEdit *m_daysField = nullptr;
    QLabel *m_errorLabel = nullptr;
    DateField *m_startDateButton = nullptr;
    DateField *m_endDateButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_applyButton = nullptr;
};
