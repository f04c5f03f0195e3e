#pragma once

#include "foundation/mk_time.h"
#include "search/controller/mk_note_search_controller.h"
#include "ui/note_editor/mk_question_dialog.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <array>
#include <functional>
#include <optional>

class AppLocalizations;
class MkCircularProgressIndicator;
class PreferencesChip;
class QCalendarWidget;
class QLabel;
class QPushButton;

// What the maintenance dialog reads and deletes of the workspace's review history.
struct ReviewHistoryMaintenanceOperations
{
    // Immediate; both counts 0 without an open index.
    std::function<SrsReviewHistoryCleanupPreview(const MkDateTime &cutoff)> previewCleanup;
    // Each gives the number of events deleted; their errors reach the caller.
    std::function<QCoro::Task<qint64>(MkDateTime cutoff)> deleteOlderThan;
    std::function<QCoro::Task<qint64>()> deleteOrphaned;

    // The operations of a workspace's search controller, which must outlive the result.
    static ReviewHistoryMaintenanceOperations of(NoteSearchController &controller);
};

// The question before a deletion: Cancel answers false, Delete true, a dismissal false.
class ReviewHistoryDeletionConfirmation final : public MkQuestionDialog
{
    Q_OBJECT

public:
    ReviewHistoryDeletionConfirmation(const QString &title, const QString &message,
                                      QWidget *parent);

    bool confirmed() const { return m_confirmed; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *deleteButton() const { return m_delete; }

private:
    QPushButton *m_cancel;
    QPushButton *m_delete;
    bool m_confirmed = false;
};

// A calendar from 1 January 1970 to today for the date before which history goes.
class ReviewHistoryCutoffDatePicker final : public QDialog
{
    Q_OBJECT

public:
    ReviewHistoryCutoffDatePicker(const MkCalendarDate &initial, const MkCalendarDate &today,
                                  QWidget *parent);

    // The date taken by OK; none after Cancel or a dismissal.
    std::optional<MkCalendarDate> pickedDate() const { return m_picked; }
    QCalendarWidget *calendar() const { return m_calendar; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *okButton() const { return m_ok; }

private:
    QCalendarWidget *m_calendar;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_ok = nullptr;
    std::optional<MkCalendarDate> m_picked;
};

// Trims the review history that the search index holds for the active workspace: the events
// before a chosen date, the events of cards no longer indexed, and a fresh import of every
// review-event file. Counts are read when it opens, when the date changes and after each
// deletion or import; the notes and the review-event files are never touched.
class ReviewHistoryMaintenanceDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr std::array<int, 5> kRetentionOptions{30, 60, 90, 365, 730};
    static constexpr int kContentWidth = 440;

    ReviewHistoryMaintenanceDialog(ReviewHistoryMaintenanceOperations operations,
                                   std::function<void(const QString &message)> showMessage,
                                   std::function<QCoro::Task<void>()> syncAllReviewEvents,
                                   QWidget *parent, const MkClock &clock = MkClock::system());
    ~ReviewHistoryMaintenanceDialog() override;

    // Today's local date less `days` calendar days, at local midnight.
    static MkDateTime dateForRetention(int days, const MkClock &clock);

    // In days; none once a date was picked.
    std::optional<int> selectedRetention() const { return m_selectedRetention; }
    // Local midnight of the chosen date: what the deletion is given.
    MkDateTime olderThanCutoff() const;
    // YYYY-MM-DD.
    QString cutoffLabel() const;
    const SrsReviewHistoryCleanupPreview &preview() const { return m_preview; }
    bool isSyncing() const { return m_syncing; }

    void selectRetention(int days);

    QPushButton *dateButton() const { return m_dateButton; }
    // In the order of the options.
    const QList<PreferencesChip *> &retentionChips() const { return m_chips; }
    QLabel *olderThanCountLabel() const { return m_olderCount; }
    QPushButton *deleteOlderThanButton() const { return m_deleteOlder; }
    QLabel *orphanedCountLabel() const { return m_orphanedCount; }
    QPushButton *deleteOrphanedButton() const { return m_deleteOrphaned; }
    QPushButton *refreshButton() const { return m_refresh; }
    MkCircularProgressIndicator *refreshProgress() const { return m_refreshProgress; }
    QPushButton *closeButton() const { return m_close; }
    // Open only while asked.
    ReviewHistoryCutoffDatePicker *datePicker() const { return m_picker; }
    ReviewHistoryDeletionConfirmation *confirmation() const { return m_confirmation; }

private:
    QString retentionLabel(int days) const;
    void loadPreview();
    void refresh();
    QCoro::Task<void> pickCutoffDate();
    QCoro::Task<bool> confirm(QString title, QString message);
    // One of the two deletions: asked first, then run, then said and counted again.
    struct Deletion
    {
        qint64 count = 0;
        QString title;
        QString message;
        std::function<QCoro::Task<qint64>()> remove;
        std::function<QString(const AppLocalizations &texts, qint64 deleted)> done;
    };
    QCoro::Task<void> deleteOlderThan();
    QCoro::Task<void> deleteOrphaned();
    QCoro::Task<void> deleteHistory(Deletion deletion);
    QCoro::Task<void> syncAllReviewEvents();
    // Started from a click; a failure reaches the program's handler of uncaught errors.
    void start(QCoro::Task<void> task);

    ReviewHistoryMaintenanceOperations m_operations;
    std::function<void(const QString &)> m_showMessage;
    std::function<QCoro::Task<void>()> m_syncAllReviewEvents;
    const MkClock &m_clock;
    std::optional<int> m_selectedRetention;
    MkDateTime m_cutoffDate;
    SrsReviewHistoryCleanupPreview m_preview;
    bool m_syncing = false;

    QPushButton *m_dateButton = nullptr;
    QList<PreferencesChip *> m_chips;
    QLabel *m_olderCount = nullptr;
    QPushButton *m_deleteOlder = nullptr;
    QLabel *m_orphanedCount = nullptr;
    QPushButton *m_deleteOrphaned = nullptr;
    QPushButton *m_refresh = nullptr;
    MkCircularProgressIndicator *m_refreshProgress = nullptr;
    QPushButton *m_close = nullptr;
    QPointer<ReviewHistoryCutoffDatePicker> m_picker;
    QPointer<ReviewHistoryDeletionConfirmation> m_confirmation;
};

// Shows the dialog over `context` and completes, without a result, when it closes.
QCoro::Task<void>
showReviewHistoryMaintenanceDialog(QWidget *context, ReviewHistoryMaintenanceOperations operations,
                                   std::function<void(const QString &message)> showMessage,
                                   std::function<QCoro::Task<void>()> syncAllReviewEvents);
