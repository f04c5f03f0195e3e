/*
 * Shows how many review records lie before a cutoff date and how many belong to deleted cards, and
 * deletes either set after a confirmation. Choosing a retention period or a calendar date sets the
 * cutoff; loadPreview() then fetches the counts and refresh() writes them to the widgets, always
 * in that order. Deleting and synchronizing run as detached coroutines that can outlive the
 * dialog, so they copy what they need before waiting and check guarded pointers afterwards. The
 * store is reached through a set of replaceable functions, bound to the search controller by of().
 */
#include "srs/dialogs/mk_review_history_maintenance_dialog.h"

#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "preferences/mk_preferences_widgets.h"
#include "srs/dialogs/mk_srs_dialog_opening.h"
#include "ui/app/mk_app_zone.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_circular_progress_indicator.h"
#include "ui/controls/mk_dialog_parts.h"
#include "ui/controls/mk_filled_button.h"
#include "ui/controls/mk_wrapping_row.h"
#include "ui/mk_view_context.h"

#include <QCalendarWidget>
#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// QDate counts months and days from 1, and the fields pass over unchanged; the picker converts
// back the same way.
QDate toQDate(const MkCalendarDate &date)
{
    return QDate(date.year, date.month, date.day);
}

// The local calendar date, which near midnight can differ from the UTC date of the same instant.
MkCalendarDate todayOf(const MkClock &clock)
{
    return clock.now().toLocal().date();
}

MkDateTime localMidnight(const MkCalendarDate &date)
{
    // Every date the dialog offers lies between 1970 and today, well inside the range.
    return MkDateTime::local(date.year, date.month, date.day).value_or(MkDateTime());
}

// Plain text keeps QLabel from reading a text that looks like HTML as markup.
QLabel *maintenanceLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Hands back the two widgets of a row that refresh() later updates; they belong to the parent
// widget, not to this struct.
struct CleanupRow
{
    QLabel *count = nullptr;
    QPushButton *remove = nullptr;
};

// A label taking the free width (or empty room), the count and a tonal Delete button.
CleanupRow addCleanupRow(QVBoxLayout *column, const QString &label, const AppLocalizations &texts,
                         const MkThemeData &theme, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    // The stretch of 1 makes the label take the spare width, so counts and buttons sit at the
    // right edge even when the label is empty.
    row->addWidget(maintenanceLabel(label, parent), 1);
    CleanupRow parts;
    parts.count = maintenanceLabel(QString(), parent);
    row->addWidget(parts.count);
    parts.remove = new QPushButton(texts.actionDelete(), parent);
    parts.remove->setAutoDefault(false);
    const QColor foreground = mkColor(theme.colorScheme.onSecondaryContainer);
    mkStyleFilledButton(parts.remove, mkColor(theme.colorScheme.secondaryContainer), foreground);
    parts.remove->setIcon(mkMaterialIcon(QStringLiteral("delete_sweep"), foreground));
    row->addWidget(parts.remove);
    column->addLayout(row);
    return parts;
}

} // namespace

// The functions hold a guarded pointer, so they may be kept longer than the controller. Once it is
// gone, the preview is a default one and both deletions report 0 records.
ReviewHistoryMaintenanceOperations
ReviewHistoryMaintenanceOperations::of(NoteSearchController &controller)
{
    QPointer<NoteSearchController> search(&controller);
    ReviewHistoryMaintenanceOperations operations;
    operations.previewCleanup = [search](const MkDateTime &cutoff) {
        return search ? search->previewSrsReviewHistoryCleanup(cutoff)
                      : SrsReviewHistoryCleanupPreview{};
    };
    operations.deleteOlderThan = [search](MkDateTime cutoff) -> QCoro::Task<qint64> {
        if (!search) {
            co_return 0;
        }
        co_return co_await search->deleteSrsReviewEventsOlderThan(cutoff);
    };
    operations.deleteOrphaned = [search]() -> QCoro::Task<qint64> {
        if (!search) {
            co_return 0;
        }
        co_return co_await search->deleteOrphanedSrsReviewEvents();
    };
    return operations;
}

// ---- the confirmation and the date picker ----

ReviewHistoryDeletionConfirmation::ReviewHistoryDeletionConfirmation(const QString &title,
                                                                     const QString &message,
                                                                     QWidget *parent)
    : MkQuestionDialog(title, message, parent)
{
    // m_confirmed is set before accept(), since closing the dialog lets confirm() continue and
    // read it. Cancelling leaves it untouched.
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    m_cancel = addTextButton(texts.uiCancel());
    m_delete = addFilledButton(texts.actionDelete());
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_delete, &QPushButton::clicked, this, [this] {
        m_confirmed = true;
        accept();
    });
}

ReviewHistoryCutoffDatePicker::ReviewHistoryCutoffDatePicker(const MkCalendarDate &initial,
                                                             const MkCalendarDate &today,
                                                             QWidget *parent)
    : QDialog(parent), m_calendar(new QCalendarWidget(this))
{
    setModal(true);
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    auto *layout = new QVBoxLayout(this);
    // The range bounds what can be picked, and localMidnight() relies on it. No day after today
    // can be chosen.
    m_calendar->setMinimumDate(QDate(1970, 1, 1));
    m_calendar->setMaximumDate(toQDate(today));
    m_calendar->setSelectedDate(toQDate(initial));
    m_calendar->setGridVisible(false);
    layout->addWidget(m_calendar);
    const MkDialogButtons buttons = mkAddCancelConfirmButtons(
        *this, *layout, texts.uiCancel(), QStringLiteral("OK"), MkViewContext::themeOf(parent));
    m_cancel = buttons.cancel;
    m_ok = buttons.confirm;
    // Shared by the OK button and by activating a day in the calendar with Enter or a double
    // click. The date is stored before accept() so that it is there when the waiting coroutine
    // resumes.
    const auto take = [this] {
        const QDate date = m_calendar->selectedDate();
        m_picked = MkCalendarDate{date.year(), date.month(), date.day()};
        accept();
    };
    connect(m_ok, &QPushButton::clicked, this, take);
    connect(m_calendar, &QCalendarWidget::activated, this, take);
}

// ---- the dialog ----

ReviewHistoryMaintenanceDialog::ReviewHistoryMaintenanceDialog(
    ReviewHistoryMaintenanceOperations operations,
    std::function<void(const QString &message)> showMessage,
    std::function<QCoro::Task<void>()> syncAllReviewEvents, QWidget *parent, const MkClock &clock)
    : QDialog(parent), m_operations(std::move(operations)), m_showMessage(std::move(showMessage)),
      m_syncAllReviewEvents(std::move(syncAllReviewEvents)), m_clock(clock),
      m_selectedRetention(365)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    const MkThemeData &theme = MkViewContext::themeOf(parent);
    const QColor accent = mkColor(theme.colorScheme.primary);
    setWindowTitle(texts.uiReviewHistoryMaintenance());
    setModal(true);
    // Must be set before loadPreview() below, which asks for the counts at this cutoff. The
    // starting retention is the 365 days given in the initializer list.
    m_cutoffDate = dateForRetention(*m_selectedRetention, m_clock);

    auto *layout = new QVBoxLayout(this);
    // As large as its rows: the wrapping chips would otherwise leave room above and below.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    mkAddDialogHeading(*this, *layout, windowTitle());

    auto *content = new QWidget(this);
    // With the dialog sized by its contents, a fixed width gives the wrapping chips a definite
    // line length to break at.
    content->setFixedWidth(kContentWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    QLabel *heading = maintenanceLabel(texts.preferencesReviewHistory(), content);
    QFont headingFont = heading->font();
    headingFont.setWeight(QFont::Medium);
    mkScalePreferencesFont(headingFont, 1.15);
    heading->setFont(headingFont);
    column->addWidget(heading);

    auto *dateRow = new QHBoxLayout;
    dateRow->setSpacing(12);
    dateRow->addWidget(maintenanceLabel(texts.uiHistoryBefore(), content));
    m_dateButton = new QPushButton(content);
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter could press
    // whichever has the focus or comes first. That is turned off for the buttons made here, above
    // all for those that delete.
    m_dateButton->setAutoDefault(false);
    m_dateButton->setIcon(mkMaterialIcon(QStringLiteral("calendar_today"), accent));
    connect(m_dateButton, &QPushButton::clicked, this, [this] { start(pickCutoffDate()); });
    dateRow->addWidget(m_dateButton);
    dateRow->addStretch(1);
    column->addLayout(dateRow);

    auto *chips = new MkWrappingRow(content, 8, 8);
    // Chips are added in the order of kRetentionOptions, because refresh() matches them to the
    // options by position.
    for (int days : kRetentionOptions) {
        auto *chip = new PreferencesChip(retentionLabel(days), chips, PreferencesChip::Mark::none);
        // A chip stays a choice: tapping the selected one chooses it again.
        connect(chip, &QAbstractButton::clicked, this, [this, days] { selectRetention(days); });
        chips->add(chip);
        m_chips.append(chip);
    }
    column->addWidget(chips);

    // The label stays empty since the date row and chips above already say what the count refers
    // to.
    const CleanupRow older = addCleanupRow(column, QString(), texts, theme, content);
    m_olderCount = older.count;
    m_deleteOlder = older.remove;
    connect(m_deleteOlder, &QPushButton::clicked, this, [this] { start(deleteOlderThan()); });
    auto *divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);
    const CleanupRow orphaned =
        addCleanupRow(column, texts.uiHistoryForDeletedCards(), texts, theme, content);
    m_orphanedCount = orphaned.count;
    m_deleteOrphaned = orphaned.remove;
    connect(m_deleteOrphaned, &QPushButton::clicked, this, [this] { start(deleteOrphaned()); });
    layout->addWidget(content);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    m_refreshProgress = new MkCircularProgressIndicator(16, this);
    m_refreshProgress->setColor(accent);
    actions->addWidget(m_refreshProgress);
    m_refresh = new QPushButton(texts.actionRefresh(), this);
    m_refresh->setAutoDefault(false);
    mkStyleTextButton(m_refresh, accent);
    // The explicit this-> is needed: the constructor's parameter has the same name as the member
    // function and would be called instead, without the guard and the progress display.
    connect(m_refresh, &QPushButton::clicked, this, [this] { start(this->syncAllReviewEvents()); });
    actions->addWidget(m_refresh);
    m_close = new QPushButton(texts.actionClose(), this);
    m_close->setAutoDefault(false);
    mkStyleFilledButton(m_close, accent, mkColor(theme.colorScheme.onPrimary));
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(m_close);
    layout->addLayout(actions);

    // These two come last, as refresh() writes to the buttons, labels and chips created above and
    // shows the counts that loadPreview() has just stored.
    loadPreview();
    refresh();
}

ReviewHistoryMaintenanceDialog::~ReviewHistoryMaintenanceDialog() = default;

// For 30 days on 2024-03-15 the result is local midnight of 2024-02-14, the leap day included.
MkDateTime ReviewHistoryMaintenanceDialog::dateForRetention(int days, const MkClock &clock)
{
    // Calendar days, so a daylight-saving change on the way does not shift the date by one.
    return localMidnight(todayOf(clock)).addCalendarDays(-days);
}

// The preview, the label and the deletion all take the cutoff from here, so the counted records,
// the date shown and the date deleted by agree. Going back to the start of the local day drops any
// time of day.
MkDateTime ReviewHistoryMaintenanceDialog::olderThanCutoff() const
{
    return m_cutoffDate.toLocal().startOfDay();
}

QString ReviewHistoryMaintenanceDialog::cutoffLabel() const
{
    const MkCalendarDate date = olderThanCutoff().date();
    // Padded with zeros, so 5 March 2024 reads "2024-03-05" in any language.
    return QString::asprintf("%04d-%02d-%02d", date.year, date.month, date.day);
}

QString ReviewHistoryMaintenanceDialog::retentionLabel(int days) const
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parentWidget());
    switch (days) {
    case 30:
        return texts.uiThirtyDays();
    case 60:
        return texts.uiSixtyDays();
    case 90:
        return texts.uiNinetyDays();
    case 365:
        return texts.uiOneYear();
    case 730:
        return texts.uiTwoYears();
    // A period without a text of its own shows as bare digits, 180 as "180". A new entry in
    // kRetentionOptions therefore needs a case here to be worded.
    default:
        return QString::number(days);
    }
}

// Choosing the selected period again is not wasted: the date is worked out from the clock anew, so
// it moves on if midnight has passed since.
void ReviewHistoryMaintenanceDialog::selectRetention(int days)
{
    m_selectedRetention = days;
    m_cutoffDate = dateForRetention(days, m_clock);
    loadPreview();
    refresh();
}

// Without a preview function the counts are those of a default preview. The widgets keep showing
// the old ones until refresh() runs.
void ReviewHistoryMaintenanceDialog::loadPreview()
{
    m_preview = m_operations.previewCleanup ? m_operations.previewCleanup(olderThanCutoff())
                                            : SrsReviewHistoryCleanupPreview{};
}

// Brings the widgets in line with the cutoff, the selected retention, the preview and m_syncing.
// It reads no new counts, so after a change of date or data loadPreview() has to run first.
void ReviewHistoryMaintenanceDialog::refresh()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parentWidget());
    m_dateButton->setText(cutoffLabel());
    for (qsizetype index = 0; index < m_chips.size(); ++index) {
        // An empty optional equals no number, so no chip is checked after a date was picked in the
        // calendar.
        m_chips.at(index)->setChecked(m_selectedRetention
                                      == kRetentionOptions.at(std::size_t(index)));
    }
    m_olderCount->setText(texts.uiRecordCount(m_preview.olderThanCount));
    // A count of zero leaves nothing to delete, so the button is disabled; deleteHistory() checks
    // the same again.
    m_deleteOlder->setEnabled(m_preview.olderThanCount != 0);
    m_orphanedCount->setText(texts.uiRecordCount(m_preview.orphanedCount));
    m_deleteOrphaned->setEnabled(m_preview.orphanedCount != 0);
    m_refresh->setEnabled(!m_syncing);
    // While synchronizing, the icon gives way to the progress indicator beside the button.
    m_refresh->setIcon(m_syncing ? QIcon()
                                 : mkMaterialIcon(QStringLiteral("sync"),
                                                  mkColor(MkViewContext::themeOf(parentWidget())
                                                              .colorScheme.primary)));
    m_refreshProgress->setVisible(m_syncing);
}

// The click handlers cannot wait for a coroutine, so the task runs on by itself. Each task must
// therefore reckon with the dialog being destroyed while it waits.
void ReviewHistoryMaintenanceDialog::start(QCoro::Task<void> task)
{
    mkRunDetachedInAppZone(std::move(task));
}

QCoro::Task<void> ReviewHistoryMaintenanceDialog::pickCutoffDate()
{
    // A second click while the picker is open does nothing.
    if (m_picker) {
        co_return;
    }
    // The picker is a child of this dialog and dies with it, so both are watched; after the wait
    // no member may be touched before this check.
    QPointer<ReviewHistoryMaintenanceDialog> self(this);
    QPointer<ReviewHistoryCutoffDatePicker> picker(
        new ReviewHistoryCutoffDatePicker(olderThanCutoff().date(), todayOf(m_clock), this));
    m_picker = picker;
    const bool closed = co_await mkOpenSrsDialogAndWait(picker, this);
    if (!closed || !picker || !self) {
        co_return;
    }
    m_picker = nullptr;
    const std::optional<MkCalendarDate> picked = picker->pickedDate();
    picker->deleteLater();
    // Cancelling keeps the earlier cutoff and retention.
    if (!picked) {
        co_return;
    }
    // A hand-picked date belongs to no retention period, even when it falls on the same day as
    // one.
    m_selectedRetention.reset();
    m_cutoffDate = localMidnight(*picked);
    loadPreview();
    refresh();
}

// Answers true when the question was closed by its delete button. A question destroyed while open
// counts as a refusal. The strings are taken by value so that they live as long as the coroutine.
QCoro::Task<bool> ReviewHistoryMaintenanceDialog::confirm(QString title, QString message)
{
    QPointer<ReviewHistoryDeletionConfirmation> question(
        new ReviewHistoryDeletionConfirmation(title, message, this));
    m_confirmation = question;
    const bool closed = co_await mkOpenSrsDialogAndWait(question, this);
    if (!closed || !question) {
        co_return false;
    }
    m_confirmation = nullptr;
    const bool confirmed = question->confirmed();
    question->deleteLater();
    co_return confirmed;
}

QCoro::Task<void> ReviewHistoryMaintenanceDialog::deleteOlderThan()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parentWidget());
    // Count and cutoff are fixed before the question is asked, so the deletion uses the very date
    // named in the message.
    const qint64 count = m_preview.olderThanCount;
    const MkDateTime cutoff = olderThanCutoff();
    const std::function<QCoro::Task<qint64>(MkDateTime)> remove = m_operations.deleteOlderThan;
    Deletion deletion;
    deletion.count = count;
    deletion.title = texts.uiDeleteOldReviewHistory();
    deletion.message = texts.uiConfirmDeleteReviewHistory(count, cutoffLabel());
    // A missing operation leaves deletion.remove empty, which deleteHistory() takes as nothing to
    // run.
    if (remove) {
        deletion.remove = [remove, cutoff] { return remove(cutoff); };
    }
    // Worded after the deletion, from the number of records reported as deleted, which may differ
    // from the previewed count. The texts are passed in because they are looked up again at that
    // time.
    deletion.done = [](const AppLocalizations &shown, qint64 deleted) {
        return shown.uiDeletedReviewHistoryRecords(deleted);
    };
    co_await deleteHistory(std::move(deletion));
}

QCoro::Task<void> ReviewHistoryMaintenanceDialog::deleteOrphaned()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parentWidget());
    const qint64 count = m_preview.orphanedCount;
    Deletion deletion;
    deletion.count = count;
    deletion.title = texts.uiDeleteDeletedCardHistory();
    deletion.message = texts.uiConfirmDeleteOrphanReviewHistory(count);
    // Needs no cutoff, so the operation is handed on as it is; the date chosen above has no
    // bearing on these records.
    deletion.remove = m_operations.deleteOrphaned;
    deletion.done = [](const AppLocalizations &shown, qint64 deleted) {
        return shown.uiDeletedCardHistoryRecords(deleted);
    };
    co_await deleteHistory(std::move(deletion));
}

// The common path of both deletions: ask, delete, report, then reload the counts. The description
// is taken by value and lives in the coroutine, whose functions are called after the waits.
QCoro::Task<void> ReviewHistoryMaintenanceDialog::deleteHistory(Deletion deletion)
{
    // The second test keeps one question open at a time, whichever of the two buttons was pressed.
    if (deletion.count == 0 || m_confirmation) {
        co_return;
    }
    QPointer<ReviewHistoryMaintenanceDialog> self(this);
    QPointer<QWidget> page(parentWidget());
    // The deletion and the message are copies: the dialog may be gone by the time they run, and
    // the page still says what was deleted.
    const std::function<void(const QString &)> showMessage = m_showMessage;
    // Closing the dialog for good before the answer cancels the deletion. From the next step on it
    // runs to its end without needing the dialog.
    if (!co_await confirm(deletion.title, deletion.message) || !self || !deletion.remove) {
        co_return;
    }
    const qint64 deleted = co_await deletion.remove();
    // The message goes to the parent page, so it needs that page alive but not this dialog.
    if (showMessage && page) {
        showMessage(deletion.done(MkViewContext::localizationsOf(page), deleted));
    }
    // A closed dialog can exist for a while before it is deleted; a hidden one is not worth
    // reloading.
    if (self && self->isVisible()) {
        self->loadPreview();
        self->refresh();
    }
}

QCoro::Task<void> ReviewHistoryMaintenanceDialog::syncAllReviewEvents()
{
    if (m_syncing) {
        co_return;
    }
    QPointer<ReviewHistoryMaintenanceDialog> self(this);
    const std::function<QCoro::Task<void>()> sync = m_syncAllReviewEvents;
    // Set before the first wait, so a second call meanwhile returns at the check above. The
    // refresh disables the button and shows the progress.
    m_syncing = true;
    refresh();
    try {
        if (sync) {
            co_await sync();
        }
        // Synchronizing may bring in records that change both counts, so the preview is read
        // again.
        if (self && self->isVisible()) {
            self->loadPreview();
            self->refresh();
        }
    } catch (...) {
        // The user sees nothing; the log keeps the reason.
        mkLogCurrentException(QStringLiteral("review events"),
                              QStringLiteral("Could not synchronize all review-event history"));
    }
    // Reached after success and after a logged failure alike, so the button becomes usable again
    // in both cases. The flag is cleared before refresh(), which reads it.
    if (self) {
        self->m_syncing = false;
        if (self->isVisible()) {
            self->refresh();
        }
    }
}

QCoro::Task<void>
showReviewHistoryMaintenanceDialog(QWidget *context, ReviewHistoryMaintenanceOperations operations,
                                   std::function<void(const QString &message)> showMessage,
                                   std::function<QCoro::Task<void>()> syncAllReviewEvents)
{
    QPointer<ReviewHistoryMaintenanceDialog> dialog(new ReviewHistoryMaintenanceDialog(
        std::move(operations), std::move(showMessage), std::move(syncAllReviewEvents), context));
    // The result of the wait is not needed, since the dialog has carried out its work itself. The
    // dialog may have been destroyed along with its parent by then, hence the check before it is
    // released.
    co_await mkOpenSrsDialogAndWait(dialog, context);
    if (dialog) {
        dialog->deleteLater();
    }
}
