#include "editor/mk_editor/view/widget/document/mk_inline_todo_edit_overlay.h"

#include "editor/mk_editor/document/links/mk_internal_link_target.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/srs/mk_remove_inline_todo_command.h"
#include "editor/mk_editor/view_model/commands/srs/mk_update_inline_todo_command.h"
#include "l10n/mk_app_localizations.h"
#include "ui/mk_view_context.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr qint64 kMinuteSeconds = 60;
constexpr qint64 kHourSeconds = 3600;
constexpr qint64 kDaySeconds = 86400;

QFont todoFont(const QWidget &widget)
{
    QFont font = widget.font();
    font.setPixelSize(MkInlineTodoEditOverlay::kFontPixels);
    return font;
}

// Pads with a zero to two places, so 7 gives "07" and 12 stays "12".
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Converts to local time before taking the date, because the same instant can fall on different
// days in different zones.
QDate qDateOf(const MkDateTime &time)
{
    const MkCalendarDate date = time.toLocal().date();
    return QDate(date.year, date.month, date.day);
}

} // namespace

// ---- the reminder input ----

MkTodoReminderInput::MkTodoReminderInput(const AppLocalizations &texts, QWidget *parent)
    : QWidget(parent),
      m_amount(new QLineEdit(this)),
      m_presets(new QToolButton(this)),
      m_menu(new QMenu(this)),
      m_unitBox(new QComboBox(this)),
      m_none(new QPushButton(texts.uiNone(), this))
{
    const QFont font = todoFont(*this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_amount->setObjectName(QStringLiteral("todo-reminder-amount"));
    m_amount->setFixedWidth(56);
    m_amount->setPlaceholderText(QStringLiteral("1"));
    m_amount->setFont(font);
    m_amount->setTextMargins(8, 0, 8, 0);
    // The hint only guides an on-screen keyboard; the validator below is what keeps other
    // characters out. Its pattern also accepts an empty field, so editingFinished can arrive with
    // no digits, which submitAmount ignores.
    m_amount->setInputMethodHints(Qt::ImhDigitsOnly);
    m_amount->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_amount));
    // Return and leaving the field both submit.
    QObject::connect(m_amount, &QLineEdit::editingFinished, this, [this] { submitAmount(); });
    row->addWidget(m_amount);

    m_presets->setFixedSize(32, 32);
    m_presets->setAutoRaise(true);
    m_presets->setIcon(mkOverlayIcon(MkOverlayIcon::dropDown, 18, Qt::black));
    m_presets->setIconSize(QSize(18, 18));
    m_presets->setToolTip(texts.uiReminderPresets());
    m_presets->setStyleSheet(QStringLiteral("QToolButton { padding: 0; background: transparent; }"));
    QObject::connect(m_presets, &QToolButton::clicked, this, [this] {
        // The menu is refilled on each click because its amounts depend on the current unit.
        presetsMenu()->popup(m_presets->mapToGlobal(QPoint(-84, m_presets->height())));
    });
    row->addWidget(m_presets);
    row->addSpacing(8);

    m_unitBox->setObjectName(QStringLiteral("todo-reminder-unit"));
    m_unitBox->setFont(font);
    m_unitBox->setStyleSheet(QStringLiteral("QComboBox { color: black; }"));
    m_unitBox->addItem(texts.uiMin(), QStringLiteral("min"));
    m_unitBox->addItem(texts.uiHr(), QStringLiteral("hr"));
    m_unitBox->addItem(texts.uiDay(), QStringLiteral("day"));
    // The activated signal comes only from a user's choice, so setting the index in showSplit does
    // not submit anything.
    QObject::connect(m_unitBox, &QComboBox::activated, this, [this](int index) {
        chooseUnit(m_unitBox->itemData(index).toString());
    });
    row->addWidget(m_unitBox);
    row->addSpacing(8);

    m_none->setFont(font);
    m_none->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 6px; }"));
    QObject::connect(m_none, &QPushButton::clicked, this, [this] { clearReminder(); });
    row->addWidget(m_none);
    row->addStretch();
    showSplit(std::nullopt);
}

// Picks the largest unit that divides the duration evenly, trying days first: 172800 s gives 2
// day, 7200 s gives 2 hr, and 5400 s divides by neither, so it gives 90 min. With no reminder the
// amount is empty and the unit is hr.
std::pair<QString, QString> MkTodoReminderInput::splitDuration(Reminder reminder)
{
    if (!reminder) {
        return {QString(), QStringLiteral("hr")};
    }
    const qint64 seconds = reminder->count();
    // Zero divides evenly by every unit, so without this case it would be shown as 0 day.
    if (seconds == 0) {
        return {QStringLiteral("0"), QStringLiteral("min")};
    }
    if (seconds % kDaySeconds == 0) {
        return {QString::number(seconds / kDaySeconds), QStringLiteral("day")};
    }
    if (seconds % kHourSeconds == 0) {
        return {QString::number(seconds / kHourSeconds), QStringLiteral("hr")};
    }
    return {QString::number(seconds / kMinuteSeconds), QStringLiteral("min")};
}

// Any unit other than min gets the short list, so hr and day share 1, 2 and 3.
QList<int> MkTodoReminderInput::presetsForUnit(const QString &unit)
{
    return unit == QLatin1String("min") ? QList<int>{10, 20, 30} : QList<int>{1, 2, 3};
}

// Turns the typed text into seconds, for example "3" with hr into 10800. None means the text can't
// be used, which covers an empty field, a negative number and a value too large; it does not mean
// that the reminder should be removed.
MkTodoReminderInput::Reminder MkTodoReminderInput::amountToReminder(const QString &amount,
                                                                    const QString &unit)
{
    bool ok = false;
    const qint64 count = amount.toLongLong(&ok);
    if (!ok || count < 0) {
        return std::nullopt;
    }
    // A unit that is neither min nor day counts as hours.
    const qint64 scale = unit == QLatin1String("min")   ? kMinuteSeconds
                         : unit == QLatin1String("day") ? kDaySeconds
                                                        : kHourSeconds;
    qint64 seconds = 0;
    // A number that fits 64 bits can still overflow once scaled, as 106751991167301 days would.
    // Signed overflow is undefined in C++, so the product is checked before it is used.
    if (__builtin_mul_overflow(count, scale, &seconds)) {
        return std::nullopt;
    }
    // The link must read the value back; a reminder it cannot hold would be lost there.
    const std::chrono::seconds reminder(seconds);
    if (TodoTagMetadata::parseDuration(TodoTagMetadata::formatDuration(reminder)) != reminder) {
        return std::nullopt;
    }
    return reminder;
}

// Takes the value now stored in the link. updateBox calls this on every update, so the field is
// rewritten only when the value really changed; otherwise text being typed would be replaced.
void MkTodoReminderInput::setReminder(Reminder reminder)
{
    // m_created lets the first call through even when it brings the value m_reminder already has.
    if (m_created && reminder == m_reminder) {
        return;
    }
    m_created = true;
    m_reminder = reminder;
    // Typing 60 with min submits 3600 s, which splitDuration would turn into 1 hr. Recognising the
    // value as the input's own keeps 60 min on screen.
    if (m_submissionPending && reminder == m_submitted) {
        // The link now holds what was typed: keep the field as it is.
        m_submissionPending = false;
        return;
    }
    // Another value than the submitted one has arrived, so the pending submission no longer counts
    // and the field follows the link.
    m_submissionPending = false;
    showSplit(reminder);
}

// Sets the unit, the box and the text together without submitting: neither setText nor
// setCurrentIndex fires the signals that the constructor connected.
void MkTodoReminderInput::showSplit(Reminder reminder)
{
    const auto [amount, unit] = splitDuration(reminder);
    m_unit = unit;
    m_unitBox->setCurrentIndex(m_unitBox->findData(unit));
    m_amount->setText(amount);
    m_amount->setCursorPosition(int(amount.size()));
}

// Text that gives no reminder is left in the field and nothing is submitted. Removing a reminder
// goes through clearReminder instead, so emptying the field alone keeps the stored value.
void MkTodoReminderInput::submitAmount()
{
    const Reminder reminder = amountToReminder(m_amount->text(), m_unit);
    if (reminder) {
        submit(reminder);
    }
}

// Compares with the value last received from setReminder, not the one last submitted. Once the
// link has echoed a change, a second editingFinished for the same text, such as Return followed by
// leaving the field, does nothing.
void MkTodoReminderInput::submit(Reminder reminder)
{
    if (reminder == m_reminder) {
        return;
    }
    // Both fields are set before the callback, which may lead back to setReminder before it
    // returns; set later, they would miss that echo. m_reminder is left for setReminder to update.
    m_submissionPending = true;
    m_submitted = reminder;
    if (m_onChanged) {
        m_onChanged(reminder);
    }
}

QMenu *MkTodoReminderInput::presetsMenu()
{
    // Clearing deletes the actions the menu owns along with their connections, so old presets
    // don't pile up.
    m_menu->clear();
    for (const int amount : presetsForUnit(m_unit)) {
        QAction *action = m_menu->addAction(QString::number(amount));
        QObject::connect(action, &QAction::triggered, this, [this, amount] { choosePreset(amount); });
    }
    return m_menu;
}

// Setting the text from code does not fire editingFinished, so the amount has to be submitted
// here.
void MkTodoReminderInput::choosePreset(int amount)
{
    m_amount->setText(QString::number(amount));
    m_amount->setCursorPosition(int(m_amount->text().size()));
    submitAmount();
}

// Keeps the amount and reads it in the new unit: 2 hr (7200 s) becomes 2 day (172800 s). With an
// empty amount only the unit changes, ready for the next number.
void MkTodoReminderInput::chooseUnit(const QString &unit)
{
    if (unit == m_unit) {
        return;
    }
    // Must come before submitAmount, which scales the amount by m_unit.
    m_unit = unit;
    m_unitBox->setCurrentIndex(m_unitBox->findData(unit));
    submitAmount();
}

// The unit survives clearing: when the link reports no reminder, setReminder takes it for the echo
// of this submission and skips showSplit, which would go back to hr. If there was no reminder,
// only the field is emptied.
void MkTodoReminderInput::clearReminder()
{
    m_amount->clear();
    submit(std::nullopt);
}

// ---- the overlay ----

const QDate MkInlineTodoEditOverlay::kFirstDate(2020, 1, 1);
const QDate MkInlineTodoEditOverlay::kLastDate(2100, 1, 1);

MkInlineTodoEditOverlay::MkInlineTodoEditOverlay(QWidget *parent)
    : MkAnchoredOverlayLayer(QStringLiteral("todo-edit-box"), kMinWidth, parent)
{
}

// Creates the widgets that updateBox fills, so it has to run before the first update. They are
// made without a parent and get one when they are added to a layout. Texts and colours are read
// once here.
void MkInlineTodoEditOverlay::buildBoxContent()
{
    QWidget *parent = parentWidget();
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent ? parent : this);
    const QFont font = todoFont(*this);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    const auto pickerButton = [&](MkOverlayIcon icon) {
        auto *button = new QToolButton;
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIcon(mkOverlayIcon(icon, 16, Qt::black));
        button->setIconSize(QSize(16, 16));
        button->setFont(font);
        button->setAutoRaise(true);
        button->setStyleSheet(QStringLiteral("QToolButton { padding: 4px 8px; }"));
        return button;
    };

    auto *dateRow = new QWidget;
    auto *dates = new QHBoxLayout(dateRow);
    dates->setContentsMargins(0, 0, 0, 0);
    dates->setSpacing(0);
    m_dateButton = pickerButton(MkOverlayIcon::calendar);
    connect(m_dateButton, &QToolButton::clicked, this, [this] { openDatePicker(); });
    dates->addWidget(m_dateButton);
    dates->addSpacing(8);
    m_timeButton = pickerButton(MkOverlayIcon::clock);
    connect(m_timeButton, &QToolButton::clicked, this, [this] { openTimePicker(); });
    dates->addWidget(m_timeButton);
    dates->addSpacing(4);
    m_clearButton = new QPushButton(texts.actionClear());
    m_clearButton->setFont(font);
    m_clearButton->setToolTip(texts.uiClearDueDate());
    m_clearButton->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 6px; }"));
    connect(m_clearButton, &QPushButton::clicked, this, [this] { clearDueDate(); });
    dates->addWidget(m_clearButton);
    dates->addStretch();
    column->addWidget(labelled(texts.uiDue(), dateRow));

    m_reminder = new MkTodoReminderInput(texts);
    // The metadata is read when the change arrives, not when the box is built, so the due date and
    // status written back are those the link holds at that moment.
    m_reminder->setOnChanged([this](MkTodoReminderInput::Reminder reminder) {
        const TodoTagMetadata current = metadata();
        update(TodoTagMetadata(current.due(), reminder, current.status()));
    });
    column->addWidget(labelled(texts.uiRemind(), m_reminder));

    auto *statusRow = new QWidget;
    statusRow->setObjectName(QStringLiteral("todo-status-row"));
    auto *statuses = new QHBoxLayout(statusRow);
    statuses->setContentsMargins(0, 0, 0, 0);
    statuses->setSpacing(0);
    m_statusBox = new QComboBox;
    m_statusBox->setFont(font);
    m_statusBox->setStyleSheet(QStringLiteral("QComboBox { color: black; }"));
    // Each entry carries its status as item data, so lookups depend neither on the order of the
    // entries nor on the translated labels.
    m_statusBox->addItem(texts.panelTodo(), int(TodoStatus::todo));
    m_statusBox->addItem(texts.uiDone(), int(TodoStatus::done));
    m_statusBox->addItem(texts.uiCancelled(), int(TodoStatus::cancelled));
    // Reacts to the user's choice only; updateBox can set the index without writing back to the
    // link.
    connect(m_statusBox, &QComboBox::activated, this, [this](int index) {
        chooseStatus(TodoStatus(m_statusBox->itemData(index).toInt()));
    });
    statuses->addWidget(m_statusBox);
    statuses->addStretch();
    m_removeButton = new QToolButton;
    m_removeButton->setObjectName(QStringLiteral("remove-todo-tag"));
    m_removeButton->setIcon(mkOverlayIcon(
        MkOverlayIcon::remove, 18, QColor::fromRgba(MkViewContext::themeOf(parent ? parent : this).colorScheme.error)));
    m_removeButton->setIconSize(QSize(18, 18));
    m_removeButton->setMinimumSize(28, 28);
    m_removeButton->setAutoRaise(true);
    m_removeButton->setStyleSheet(QStringLiteral("QToolButton { padding: 0; }"));
    m_removeButton->setToolTip(texts.uiRemoveTodoTag());
    connect(m_removeButton, &QToolButton::clicked, this, [this] { removeTodoTag(); });
    statuses->addWidget(m_removeButton);
    column->addWidget(labelled(texts.uiStatus(), statusRow));

    setBoxContent(content, QMargins(10, 10, 10, 10));
}

// Both popups are top-level windows without a parent, so no parent deletes them along with the
// overlay. The pointers are null once a popup has closed and been deleted, and deleting null does
// nothing.
MkInlineTodoEditOverlay::~MkInlineTodoEditOverlay()
{
    delete m_calendar.data();
    delete m_timePopup.data();
}

// The fixed label width lines up the rows below each other, and the stretch factor gives the
// remaining width to the row. The returned widget has no parent yet; adding it to the column gives
// it one.
QWidget *MkInlineTodoEditOverlay::labelled(const QString &label, QWidget *row)
{
    auto *line = new QWidget;
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *text = new QLabel(label);
    text->setFont(todoFont(*this));
    text->setFixedWidth(kLabelWidth);
    layout->addWidget(text);
    layout->addWidget(row, 1);
    return line;
}

std::optional<MkAnchoredOverlayLayer::Target> MkInlineTodoEditOverlay::findTarget() const
{
    const MkNode::Ptr active = caretActiveNode();
    if (!active || !hasInteriorMarkdownCaretOnNode(inputs().caretPosition, *active)) {
        return std::nullopt;
    }
    const auto *link = dynamic_cast<const MkInlineLinkNode *>(active.get());
    if (!link || !MkInternalLinkTarget::isTodoLink(link->text(), link->url())) {
        return std::nullopt;
    }
    return Target{active->id(), active, inlineNodeMarkdownStartPosition(active),
                  inlineNodeMarkdownEndPosition(active)};
}

void MkInlineTodoEditOverlay::updateBox(const Target &target)
{
    // Set first, because metadata() and the button handlers read the link through m_link.
    m_link = std::dynamic_pointer_cast<MkInlineLinkNode>(target.node);
    const TodoTagMetadata current = metadata();
    if (current.due()) {
        m_dateButton->setText(formatDate(*current.due(), today()));
        m_timeButton->setText(formatTime(*current.due()));
    } else {
        m_dateButton->setText(QStringLiteral("No date"));
        m_timeButton->setText(QStringLiteral("--:--"));
    }
    // A time can't be stored without a day, so the time button works only while there is a due
    // date.
    m_timeButton->setEnabled(current.due().has_value());
    m_clearButton->setVisible(current.due().has_value());
    m_reminder->setReminder(current.remind());
    m_statusBox->setCurrentIndex(m_statusBox->findData(int(current.status())));
}

// Parses the URL on each call and keeps no copy, so a handler never works from values read before
// an earlier edit. Without a link it gives default metadata.
TodoTagMetadata MkInlineTodoEditOverlay::metadata() const
{
    return m_link ? TodoTagMetadata::fromLinkTarget(m_link->url()) : TodoTagMetadata();
}

// The given metadata stands for the whole value, so callers must pass on the parts they don't
// change.
void MkInlineTodoEditOverlay::update(const TodoTagMetadata &metadata)
{
    if (m_link) {
        execute(UpdateInlineTodoCommand(m_link, metadata));
    }
}

// Uses the overlay's own clock if one is set, then the one in the view's callbacks, then the
// system clock. The result is the local date, matching how due dates are compared.
QDate MkInlineTodoEditOverlay::today() const
{
    const MkClock *clock = m_clock;
    if (!clock) {
        MkDocumentView *view = liveView();
        clock = view && view->callbacks().clock ? view->callbacks().clock : &MkClock::system();
    }
    return qDateOf(clock->now());
}

// Compares calendar days, not elapsed hours: at 23:50, something due at 00:10 is Tomorrow. Other
// days, past ones included, show month then day without the year, so 5 March gives "03/05".
QString MkInlineTodoEditOverlay::formatDate(const MkDateTime &due, QDate today)
{
    const QDate day = qDateOf(due);
    if (day == today) {
        return QStringLiteral("Today");
    }
    if (day == today.addDays(1)) {
        return QStringLiteral("Tomorrow");
    }
    return twoDigits(day.month()) + QLatin1Char('/') + twoDigits(day.day());
}

QString MkInlineTodoEditOverlay::formatTime(const MkDateTime &due)
{
    const MkDateTime local = due.toLocal();
    return twoDigits(local.hour()) + QLatin1Char(':') + twoDigits(local.minute());
}

// Keeps the first selection inside the calendar's range: a due date in May 2019 opens at 1 January
// 2020. This moves only the selection; the link keeps its date until a day is clicked.
QDate MkInlineTodoEditOverlay::pickerStartDate(const std::optional<MkDateTime> &due, QDate today)
{
    const QDate start = due ? qDateOf(*due) : today;
    return std::clamp(start, kFirstDate, kLastDate);
}

QCalendarWidget *MkInlineTodoEditOverlay::openDatePicker()
{
    if (!m_link) {
        return nullptr;
    }
    // A calendar that is still open is replaced, so there is at most one.
    delete m_calendar.data();
    m_calendar = new QCalendarWidget;
    m_calendar->setAttribute(Qt::WA_DeleteOnClose);
    m_calendar->setWindowFlag(Qt::Popup);
    m_calendar->setDateRange(kFirstDate, kLastDate);
    m_calendar->setSelectedDate(pickerStartDate(metadata().due(), today()));
    // The handler holds its own guarded pointer, which becomes null if this calendar is deleted,
    // whatever m_calendar points to by then.
    QPointer<QCalendarWidget> calendar = m_calendar;
    connect(m_calendar, &QCalendarWidget::clicked, this, [this, calendar](QDate date) {
        if (calendar) {
            calendar->close();
        }
        applyPickedDate(date);
    });
    m_calendar->move(m_dateButton->mapToGlobal(QPoint(0, m_dateButton->height())));
    m_calendar->show();
    return m_calendar;
}

// Opens only for a link that has a due date, since a picked time needs a day to belong to. The
// returned edit belongs to the popup and is deleted with it.
QTimeEdit *MkInlineTodoEditOverlay::openTimePicker()
{
    const TodoTagMetadata current = metadata();
    if (!m_link || !current.due()) {
        return nullptr;
    }
    delete m_timePopup.data();
    m_timePopup = new QFrame(nullptr, Qt::Popup);
    m_timePopup->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QHBoxLayout(m_timePopup);
    auto *edit = new QTimeEdit(m_timePopup);
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    const MkDateTime due = current.due()->toLocal();
    edit->setTime(QTime(due.hour(), due.minute()));
    layout->addWidget(edit);
    QPointer<QWidget> popup = m_timePopup;
    // Return picks the time; closing the popup otherwise changes nothing.
    connect(edit, &QTimeEdit::editingFinished, this, [this, popup, edit] {
        // The signal also comes when the edit loses focus, which can happen as the popup goes
        // away, so a hidden or deleted popup is ignored.
        if (!popup || !popup->isVisible()) {
            return;
        }
        // Read before closing, because closing schedules the popup and this edit for deletion.
        const QTime time = edit->time();
        popup->close();
        applyPickedTime(time);
    });
    m_timePopup->move(m_timeButton->mapToGlobal(QPoint(0, m_timeButton->height())));
    m_timePopup->show();
    // Focus is given after the popup is shown, so that digits and Return go straight to the edit.
    edit->setFocus();
    return edit;
}

void MkInlineTodoEditOverlay::applyPickedDate(QDate date)
{
    if (!date.isValid()) {
        return;
    }
    const TodoTagMetadata current = metadata();
    int hour = 23;
    int minute = 59;
    if (current.due()) {
        const MkDateTime due = current.due()->toLocal();
        hour = due.hour();
        minute = due.minute();
    }
    const std::optional<MkDateTime> due =
        MkDateTime::local(date.year(), date.month(), date.day(), hour, minute);
    // If no local time can be made from these parts, the link stays as it was.
    if (due) {
        update(TodoTagMetadata(due, current.remind(), current.status()));
    }
}

// The counterpart of applyPickedDate: keeps the day and replaces the time. The due date is checked
// again here because the link may have changed while the popup was open.
void MkInlineTodoEditOverlay::applyPickedTime(QTime time)
{
    const TodoTagMetadata current = metadata();
    if (!current.due() || !time.isValid()) {
        return;
    }
    // The day is taken in local time because the picked hour and minute are local too; a day from
    // another zone could shift the result by one.
    const MkCalendarDate day = current.due()->toLocal().date();
    const std::optional<MkDateTime> due =
        MkDateTime::local(day.year, day.month, day.day, time.hour(), time.minute());
    if (due) {
        update(TodoTagMetadata(due, current.remind(), current.status()));
    }
}

// The reminder and status stay in the link. The next updateBox then shows the placeholders,
// disables the time button and hides the clear button.
void MkInlineTodoEditOverlay::clearDueDate()
{
    const TodoTagMetadata current = metadata();
    update(TodoTagMetadata(std::nullopt, current.remind(), current.status()));
}

void MkInlineTodoEditOverlay::chooseStatus(TodoStatus status)
{
    const TodoTagMetadata current = metadata();
    update(TodoTagMetadata(current.due(), current.remind(), status));
}

void MkInlineTodoEditOverlay::removeTodoTag()
{
    if (m_link) {
        execute(RemoveInlineTodoCommand(m_link));
    }
}
