/*
 * Lets the user choose a span of days and turns it into a half-open time range. Presets, the days
 * field and the calendar all write the same state, m_startDate, m_endDate and m_errorText, and
 * then call refresh(), which copies it to the widgets. Both dates are inclusive while the dialog
 * is open; the constructor and apply() convert from and to the exclusive end. An error leaves the
 * dates as they were but blocks Apply. choose() waits for the dialog to finish and returns the
 * range that apply() stored.
 */
#include "workspace/helpers/mk_file_modified_date_filter_dialog.h"

#include "l10n/mk_app_localizations.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_dialog_parts.h"
#include "ui/controls/mk_filled_button.h"
#include "ui/mk_view_context.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

#include <QCoroSignal>

#include <algorithm>

namespace {

// Converts to local time first, since the same instant can fall on different dates in UTC and
// locally.
QDate qDateOf(const MkDateTime &time)
{
    const MkCalendarDate date = time.toLocal().date();
    return {date.year, date.month, date.day};
}

} // namespace

// A button for one end of the span: a calendar icon, the label, and the date at its end.
class FileModifiedDateFilterDialog::DateField final : public QPushButton
{
public:
    DateField(const QString &label, QWidget *parent) : QPushButton(parent)
    {
        const MkThemeData &theme = MkViewContext::themeOf(parent);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 6, 12, 6);
        layout->setSpacing(8);
        auto *icon = new QLabel(this);
        icon->setPixmap(mkMaterialIconPixmap(QStringLiteral("calendar_today"), 18,
                                             mkColor(theme.colorScheme.onSurfaceVariant),
                                             devicePixelRatioF()));
        layout->addWidget(icon);
        m_label = new QLabel(this);
        m_label->setTextFormat(Qt::PlainText);
        m_label->setText(label);
        layout->addWidget(m_label, 1);
        m_date = new QLabel(this);
        m_date->setTextFormat(Qt::PlainText);
        layout->addWidget(m_date);
        // The labels cover the button's face, so they let mouse events through; otherwise they
        // could keep clicks from the button.
        for (QLabel *part : {icon, m_label, m_date}) {
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        // QPushButton takes its size hint from its own text and icon, both unset here, not from
        // the layout inside it, so the height is set explicitly.
        setMinimumHeight(40);
        setCursor(Qt::PointingHandCursor);
    }

    void setDateText(const QString &text) { m_date->setText(text); }
    QString dateText() const { return m_date->text(); }

private:
    QLabel *m_label;
    QLabel *m_date;
};

FileModifiedDateFilterDialog::FileModifiedDateFilterDialog(
    std::optional<FileModifiedDateRange> initialRange, const MkClock &clock, QWidget *parent)
    : QDialog(parent)
    , m_clock(clock)
    , m_locale(MkViewContext::localizationsOf(parent).localeName())
    , m_datePicker(&FileModifiedDateFilterDialog::pickFromCalendar)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    const MkThemeData &theme = MkViewContext::themeOf(parent);
    const QDate now = today();
    m_startDate = initialRange ? qDateOf(initialRange->startInclusive()) : now;
    // The range ends at the midnight after its last day, so one day is taken off for display: a
    // range from 1 March to 4 March, both at midnight, shows 1 March to 3 March. Without a range
    // both ends are today.
    m_endDate = initialRange ? qDateOf(initialRange->endExclusive()).addDays(-1) : now;

    setWindowTitle(texts.fileSearchModifiedDateTitle());
    auto *outer = new QVBoxLayout(this);
    mkAddDialogHeading(*this, *outer, texts.fileSearchModifiedDateTitle());
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *column = new QWidget(scroll);
    column->setFixedWidth(kWidth);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto *presets = new QHBoxLayout;
    presets->setSpacing(8);
    const auto preset = [&](const QString &label, void (FileModifiedDateFilterDialog::*action)()) {
        auto *button = new QPushButton(label, column);
        // In a dialog push buttons are auto-default, so Enter could trigger a preset; this turns
        // that off.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, action);
        presets->addWidget(button);
        return button;
    };
    m_todayButton = preset(texts.uiToday(), &FileModifiedDateFilterDialog::setToday);
    m_yesterdayButton = preset(texts.fileSearchYesterday(),
                               &FileModifiedDateFilterDialog::setYesterday);
    m_thisWeekButton = preset(texts.uiThisWeek(), &FileModifiedDateFilterDialog::setThisWeek);
    m_thisMonthButton = preset(texts.fileSearchThisMonth(),
                               &FileModifiedDateFilterDialog::setThisMonth);
    presets->addStretch(1);
    layout->addLayout(presets);

    auto *lastRow = new QHBoxLayout;
    lastRow->setSpacing(8);
    auto *lastLabel = new QLabel(texts.fileSearchLast(), column);
    lastLabel->setTextFormat(Qt::PlainText);
    lastRow->addWidget(lastLabel, 0, Qt::AlignTop);
    auto *fieldColumn = new QVBoxLayout;
    fieldColumn->setSpacing(2);
    m_daysField = new QLineEdit(column);
    m_daysField->setFixedWidth(72);
    m_daysField->setInputMethodHints(Qt::ImhDigitsOnly);
    // Digits or nothing can be typed, so a minus sign is kept out; zero and numbers too large for
    // an int still reach setLastDays(), which rejects them.
    m_daysField->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_daysField));
    // textEdited fires for the user's typing only. The clear() calls in setRange() and the pickers
    // therefore don't come back through setLastDays().
    connect(m_daysField, &QLineEdit::textEdited, this, &FileModifiedDateFilterDialog::setLastDays);
    fieldColumn->addWidget(m_daysField);
    m_errorLabel = new QLabel(column);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    QPalette errorColors = m_errorLabel->palette();
    errorColors.setColor(QPalette::WindowText, mkColor(theme.colorScheme.error));
    m_errorLabel->setPalette(errorColors);
    fieldColumn->addWidget(m_errorLabel);
    lastRow->addLayout(fieldColumn, 1);
    auto *daysLabel = new QLabel(texts.fileSearchDays(), column);
    daysLabel->setTextFormat(Qt::PlainText);
    lastRow->addWidget(daysLabel, 0, Qt::AlignTop);
    layout->addLayout(lastRow);

    m_startDateButton = new DateField(texts.fileSearchStartDate(), column);
    m_endDateButton = new DateField(texts.fileSearchEndDate(), column);
    for (DateField *field : {m_startDateButton, m_endDateButton}) {
        field->setAutoDefault(false);
        layout->addWidget(field);
    }
    // The lambda drops the returned task; the coroutine has already started and continues when the
    // picker answers.
    connect(m_startDateButton, &QPushButton::clicked, this, [this] { pickStartDate(); });
    connect(m_endDateButton, &QPushButton::clicked, this, [this] { pickEndDate(); });
    layout->addStretch(1);
    scroll->setWidget(column);
    scroll->setMinimumWidth(kWidth);
    outer->addWidget(scroll, 1);

    const MkDialogButtons buttons =
        mkAddCancelConfirmButtons(*this, *outer, texts.uiCancel(), texts.uiApply(), theme);
    m_cancelButton = buttons.cancel;
    m_applyButton = buttons.confirm;
    connect(m_applyButton, &QPushButton::clicked, this, &FileModifiedDateFilterDialog::apply);
    // Comes last because refresh() writes to the date buttons, the error label and Apply, which
    // must all exist by now.
    refresh();
}

QCoro::Task<std::optional<FileModifiedDateRange>>
FileModifiedDateFilterDialog::choose(QWidget *parent,
                                     std::optional<FileModifiedDateRange> initialRange,
                                     const MkClock &clock)
{
    QPointer<FileModifiedDateFilterDialog> dialog(
        new FileModifiedDateFilterDialog(std::move(initialRange), clock, parent));
    // The dialog has to outlive its closing, because its result and range are read after the wait;
    // deleteLater() below disposes of it.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    // The parent owns the dialog and may destroy it during the wait, in which case there is no
    // range to return.
    if (!dialog) {
        co_return std::nullopt;
    }
    const std::optional<FileModifiedDateRange> range =
        dialog->result() == QDialog::Accepted ? dialog->appliedRange() : std::nullopt;
    dialog->deleteLater();
    co_return range;
}

QCoro::Task<std::optional<QDate>> FileModifiedDateFilterDialog::pickFromCalendar(QWidget *parent,
                                                                                QDate initial,
                                                                                QDate first,
                                                                                QDate last)
{
    QPointer<QDialog> dialog(new QDialog(parent));
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    auto *layout = new QVBoxLayout(dialog);
    auto *calendar = new QCalendarWidget(dialog);
    // The limits are set before the selection, so that the initial day is selected within the
    // final range.
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(initial);
    calendar->setLocale(parent != nullptr ? parent->locale() : QLocale());
    layout->addWidget(calendar);
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    const MkDialogButtons buttons = mkAddCancelConfirmButtons(
        *dialog, *layout, texts.uiCancel(), texts.uiOK(), MkViewContext::themeOf(parent));
    QObject::connect(buttons.confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    // Activating a day, by double click or Enter, accepts it just as OK does.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog) {
        co_return std::nullopt;
    }
    // The selected day is copied out before the dialog, which owns the calendar, is scheduled for
    // deletion.
    const std::optional<QDate> picked = dialog->result() == QDialog::Accepted
                                            ? std::optional<QDate>(calendar->selectedDate())
                                            : std::nullopt;
    dialog->deleteLater();
    co_return picked;
}

int FileModifiedDateFilterDialog::daysIntoWeek(int weekday, int firstDayOfWeek)
{
    // Sunday's 7 becomes 0, and the added 7 keeps the remainder from going negative. With Monday
    // first (1), Wednesday (3) gives (3 - 1 + 7) % 7 = 2 and Sunday gives (0 - 1 + 7) % 7 = 6.
    return ((weekday % 7) - firstDayOfWeek + 7) % 7;
}

int FileModifiedDateFilterDialog::firstDayNumber(Qt::DayOfWeek day)
{
    return static_cast<int>(day) % 7;
}

void FileModifiedDateFilterDialog::setDateLocale(const QLocale &locale)
{
    // Only the way the dates are written changes at once; the new week start takes effect the next
    // time This week is pressed.
    m_locale = locale;
    refresh();
}

QPushButton *FileModifiedDateFilterDialog::startDateButton() const
{
    return m_startDateButton;
}

QPushButton *FileModifiedDateFilterDialog::endDateButton() const
{
    return m_endDateButton;
}

QDate FileModifiedDateFilterDialog::today() const
{
    // The clock is read on each call, so a dialog left open past midnight works with the new day.
    return qDateOf(m_clock.now());
}

void FileModifiedDateFilterDialog::setRange(QDate start, QDate end)
{
    // A preset replaces the "last N days" choice, so the field is emptied and any error from it is
    // dropped.
    m_daysField->clear();
    m_startDate = start;
    m_endDate = end;
    m_errorText.reset();
    refresh();
}

void FileModifiedDateFilterDialog::setToday()
{
    const QDate now = today();
    setRange(now, now);
}

void FileModifiedDateFilterDialog::setYesterday()
{
    const QDate yesterday = today().addDays(-1);
    setRange(yesterday, yesterday);
}

void FileModifiedDateFilterDialog::setThisWeek()
{
    const QDate now = today();
    const int offset = daysIntoWeek(now.dayOfWeek(), firstDayNumber(m_locale.firstDayOfWeek()));
    // The span ends today, not at the end of the week: on a Wednesday with Monday first it covers
    // three days.
    setRange(now.addDays(-offset), now);
}

void FileModifiedDateFilterDialog::setThisMonth()
{
    const QDate now = today();
    setRange(QDate(now.year(), now.month(), 1), now);
}

void FileModifiedDateFilterDialog::setLastDays(const QString &text)
{
    // An empty field is no error; the dates last set stay in force.
    if (text.isEmpty()) {
        m_errorText.reset();
        refresh();
        return;
    }
    bool isNumber = false;
    const int days = text.toInt(&isNumber);
    // toInt() also fails on overflow, so 3000000000 gives the same message as 0. The dates are
    // left alone.
    if (!isNumber || days < 1) {
        m_errorText = MkViewContext::localizationsOf(this).fileSearchPositiveDaysError();
        refresh();
        return;
    }
    // Today counts as one of the days: 7 on 10 May gives 4 May to 10 May. The dates are set here
    // and not through setRange(), which would clear the field being typed in.
    const QDate now = today();
    // QDate keeps to its own range; a huge count lands on its first day instead of wrapping.
    const QDate start = now.addDays(-(static_cast<qint64>(days) - 1));
    m_startDate = start.isValid() ? start : QDate(1970, 1, 1);
    m_endDate = now;
    m_errorText.reset();
    refresh();
}

QCoro::Task<std::optional<QDate>> FileModifiedDateFilterDialog::pickDate(QDate initial)
{
    const QDate first(1970, 1, 1);
    const QDate last(today().year() + 10, 12, 31);
    // Pickers expect an initial day inside the limits, while a range passed in may lie outside
    // them; a start in 1965 opens on 1 January 1970.
    const QDate clamped = std::clamp(initial, first, last);
    // Calling an empty std::function throws, so a missing picker counts as no choice.
    if (!m_datePicker) {
        co_return std::nullopt;
    }
    co_return co_await m_datePicker(this, clamped, first, last);
}

QCoro::Task<void> FileModifiedDateFilterDialog::pickStartDate()
{
    QPointer<FileModifiedDateFilterDialog> self(this);
    const std::optional<QDate> picked = co_await pickDate(m_startDate);
    // The dialog may be gone after the wait, so self is tested before any member is touched. A
    // cancelled pick changes nothing, not even the days field or its error.
    if (!self || !picked) {
        co_return;
    }
    m_daysField->clear();
    m_startDate = *picked;
    // Keeps the start from passing the end: with an end on the 9th, picking the 12th as start
    // moves both to the 12th.
    if (m_endDate < *picked) {
        m_endDate = *picked;
    }
    m_errorText.reset();
    refresh();
}

QCoro::Task<void> FileModifiedDateFilterDialog::pickEndDate()
{
    QPointer<FileModifiedDateFilterDialog> self(this);
    const std::optional<QDate> picked = co_await pickDate(m_endDate);
    if (!self || !picked) {
        co_return;
    }
    m_daysField->clear();
    m_endDate = *picked;
    // The mirror case: an end picked before the start pulls the start back to the same day.
    if (m_startDate > *picked) {
        m_startDate = *picked;
    }
    m_errorText.reset();
    refresh();
}

void FileModifiedDateFilterDialog::apply()
{
    // Disabling the button doesn't cover direct calls to this public method, so the error is
    // checked here too.
    if (m_errorText) {
        return;
    }
    // Adding a calendar day, not 24 hours, reaches the next local midnight even when the clocks
    // change that day.
    const QDate after = m_endDate.addDays(1);
    const std::optional<MkDateTime> start =
        MkDateTime::local(m_startDate.year(), m_startDate.month(), m_startDate.day());
    const std::optional<MkDateTime> end =
        MkDateTime::local(after.year(), after.month(), after.day());
    // The dialog stays open if either midnight can't be formed or the span would be empty.
    if (!start || !end || !(*start < *end)) {
        return;
    }
    // Stored before accept(), since choose() reads it once the dialog has finished.
    m_appliedRange = FileModifiedDateRange(*start, *end);
    accept();
}

void FileModifiedDateFilterDialog::refresh()
{
    m_startDateButton->setDateText(m_locale.toString(m_startDate, QLocale::ShortFormat));
    m_endDateButton->setDateText(m_locale.toString(m_endDate, QLocale::ShortFormat));
    m_errorLabel->setText(m_errorText.value_or(QString()));
    // The label is hidden without an error, so it takes no room under the days field.
    m_errorLabel->setVisible(m_errorText.has_value());
    m_applyButton->setEnabled(!m_errorText);
}
