#pragma once

#include "editor/mk_editor/document/links/mk_todo_tag_metadata.h"
#include "editor/mk_editor/view/widget/document/mk_anchored_overlay_layer.h"

#include <QDate>
#include <QList>
#include <QTime>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class AppLocalizations;
class MkClock;
class MkInlineLinkNode;
class QCalendarWidget;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimeEdit;
class QToolButton;

// The reminder of a todo as an amount and a unit ("min", "hr" or "day"). A submitted value is
// remembered, so the link's echo of it keeps what the user typed.
class MkTodoReminderInput : public QWidget
{
public:
    using Reminder = std::optional<std::chrono::seconds>;

    MkTodoReminderInput(const AppLocalizations &texts, QWidget *parent = nullptr);

    // The reminder the link holds now.
    void setReminder(Reminder reminder);
    void setOnChanged(std::function<void(Reminder)> onChanged) { m_onChanged = std::move(onChanged); }

    QLineEdit *amountField() const { return m_amount; }
    QComboBox *unitBox() const { return m_unitBox; }
    QToolButton *presetsButton() const { return m_presets; }
    QPushButton *noneButton() const { return m_none; }
    const QString &unit() const { return m_unit; }

    // What the field's events do.
    void submitAmount();
    void choosePreset(int amount);
    void chooseUnit(const QString &unit);
    void clearReminder();
    // The presets menu, built for the current unit.
    QMenu *presetsMenu();

    // Amount text and unit of a reminder.
    static std::pair<QString, QString> splitDuration(Reminder reminder);
    static QList<int> presetsForUnit(const QString &unit);
    // The reminder for an amount's text in a unit; none for text that is not a whole number,
    // a negative one, or one too large to be written back into a link.
    static Reminder amountToReminder(const QString &amount, const QString &unit);

private:
    void submit(Reminder reminder);
    void showSplit(Reminder reminder);

    QLineEdit *m_amount;
    QToolButton *m_presets;
    QMenu *m_menu;
    QComboBox *m_unitBox;
    QPushButton *m_none;
    QString m_unit = QStringLiteral("hr");
    Reminder m_reminder;
    bool m_created = false;
    bool m_submissionPending = false;
    Reminder m_submitted;
    std::function<void(Reminder)> m_onChanged;
};

// The floating editor of a todo link while the caret stands inside its Markdown: due date and
// time, reminder and status, and a button that removes the todo tag. Every change is one
// command on the link, so it is undone like any edit.
class MkInlineTodoEditOverlay : public MkAnchoredOverlayLayer
{
    Q_OBJECT

public:
    static constexpr double kMinWidth = 240;
    static constexpr int kLabelWidth = 52;
    static constexpr int kFontPixels = 13;

    explicit MkInlineTodoEditOverlay(QWidget *parent = nullptr);
    ~MkInlineTodoEditOverlay() override;

    // The clock that says what today is; the view's (else the system's) when unset. Not owned.
    void setClock(const MkClock *clock) { m_clock = clock; }

    // The link being edited, none while the box is hidden.
    const std::shared_ptr<MkInlineLinkNode> &link() const { return m_link; }
    // The box's widgets: none until the box first shows.
    QToolButton *dateButton() const { return m_dateButton; }
    QToolButton *timeButton() const { return m_timeButton; }
    QPushButton *clearButton() const { return m_clearButton; }
    MkTodoReminderInput *reminderInput() const { return m_reminder; }
    QComboBox *statusBox() const { return m_statusBox; }
    QToolButton *removeButton() const { return m_removeButton; }

    // The pickers, opened as popups; what the user picks comes back through the apply calls.
    QCalendarWidget *openDatePicker();
    QTimeEdit *openTimePicker();
    void applyPickedDate(QDate date);
    void applyPickedTime(QTime time);
    void clearDueDate();
    void chooseStatus(TodoStatus status);
    void removeTodoTag();

    // "Today", "Tomorrow" (the calendar day after today) or "MM/DD".
    static QString formatDate(const MkDateTime &due, QDate today);
    static QString formatTime(const MkDateTime &due);
    // Where the date picker opens: the due's day, or today, held within the picker's range.
    static QDate pickerStartDate(const std::optional<MkDateTime> &due, QDate today);
    static const QDate kFirstDate;
    static const QDate kLastDate;

protected:
    void buildBoxContent() override;
    std::optional<Target> findTarget() const override;
    void updateBox(const Target &target) override;

private:
    QDate today() const;
    TodoTagMetadata metadata() const;
    void update(const TodoTagMetadata &metadata);
    QWidget *labelled(const QString &label, QWidget *row);

    const MkClock *m_clock = nullptr;
    std::shared_ptr<MkInlineLinkNode> m_link;
    QToolButton *m_dateButton = nullptr;
    QToolButton *m_timeButton = nullptr;
    QPushButton *m_clearButton = nullptr;
    MkTodoReminderInput *m_reminder = nullptr;
    QComboBox *m_statusBox = nullptr;
    QToolButton *m_removeButton = nullptr;
    QPointer<QCalendarWidget> m_calendar;
    QPointer<QWidget> m_timePopup;
};
