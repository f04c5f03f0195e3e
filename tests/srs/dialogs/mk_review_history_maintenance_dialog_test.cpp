/*
 * Drives the review history maintenance dialog against a fixture that plays its surroundings:
 * callbacks for counting, deleting, importing and showing messages, and a clock set by hand. A
 * test sets the counts and flags, opens the dialog with make(), presses its buttons and then reads
 * the labels and the recorded calls. The dialog asks for counts when it opens and again after a
 * new cutoff, a finished deletion or an import, so the list of cutoffs also tells how often it
 * asked. Promises hold a deletion or an import open, which lets tests look at the dialog or close
 * it in the middle.
 */
#include "srs/dialogs/mk_review_history_maintenance_dialog.h"

#include "foundation/mk_exceptions.h"
#include "preferences/mk_preferences_widgets.h"
#include "search/mk_search_log_capture.h"
#include "support/mk_scoped_time_zone.h"
#include "theme/mk_app_themes.h"
#include "ui/controls/mk_circular_progress_indicator.h"
#include "ui/mk_view_context.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCoroFuture>
#include <QFuture>
#include <QLabel>
#include <QPromise>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// The index as the dialog sees it: counts it is told, every cutoff it was asked about, and
// deletions that give what they are told to.
class MaintenanceDialogTest : public testing::Test
{
protected:
    // The theme with its English locale is in place on the page before any dialog is made there,
    // because the expected texts are English.
    MaintenanceDialogTest()
    {
        MkViewContext::install(&page, buildLightTheme(QLocale(QStringLiteral("en"))), false);
        page.resize(800, 600);
        page.show();
    }

    // Destroys the dialog while the page and the recorded state are still alive, then lets pending
    // events run. Callbacks that hold a pointer to the fixture would have nothing to write to if
    // they ran after its members were gone.
    ~MaintenanceDialogTest() override
    {
        dialog.reset();
        QApplication::processEvents();
    }

    ReviewHistoryMaintenanceOperations operations()
    {
        ReviewHistoryMaintenanceOperations operations;
        // Answers with whatever counts holds at that moment. A test can therefore change counts
        // while the dialog is open and see from the labels whether it asked again.
        operations.previewCleanup = [this](const MkDateTime &cutoff) {
            cutoffs.append(cutoff);
            return counts;
        };
        operations.deleteOlderThan = [this](MkDateTime cutoff) -> QCoro::Task<qint64> {
            // Recorded before any waiting, so a test can see that a deletion has begun while it is
            // still held.
            deletions.append(QStringLiteral("older ") + cutoff.toIso8601String());
            if (holdDeletions) {
                const QFuture<void> released = deletionReleased.future();
                co_await released;
            }
            // Throws before the counts are touched, as a deletion that removed nothing would.
            if (deletionFails) {
                throw MkStateException(QStringLiteral("index closed"));
            }
            // The number is taken before the count is cleared: with 3 old records the caller gets
            // 3, and the next preview gives 0.
            const qint64 deleted = counts.olderThanCount;
            counts.olderThanCount = 0;
            co_return deleted;
        };
        operations.deleteOrphaned = [this]() -> QCoro::Task<qint64> {
            deletions.append(QStringLiteral("orphaned"));
            const qint64 deleted = counts.orphanedCount;
            counts.orphanedCount = 0;
            co_return deleted;
        };
        return operations;
    }

    // Opens the dialog on the page and lets its first events run. Counts and the clock have to be
    // set before this call, because opening already computes a cutoff and asks for the counts.
    ReviewHistoryMaintenanceDialog &make()
    {
        dialog = std::make_unique<ReviewHistoryMaintenanceDialog>(
            operations(), [this](const QString &message) { messages.append(message); },
            [this]() -> QCoro::Task<void> {
                // Counted on entry, before the wait, so a second import would show up even while
                // the first is still running.
                ++imports;
                const QFuture<void> done = importDone.future();
                co_await done;
                // Read after the wait, so the import fails late, when the dialog is already
                // showing its progress.
                if (importFails) {
                    throw MkStateException(QStringLiteral("review events unreadable"));
                }
            },
            &page, clock);
        dialog->show();
        QApplication::processEvents();
        return *dialog;
    }

    // Gives the days of all checked chips instead of the first one, so a test also notices two
    // chips checked at once or none. Chips and kRetentionOptions must have the same order, as the
    // index is used for both.
    QList<int> checkedChips() const
    {
        QList<int> checked;
        for (qsizetype index = 0; index < dialog->retentionChips().size(); ++index) {
            if (dialog->retentionChips().at(index)->isChecked()) {
                checked.append(ReviewHistoryMaintenanceDialog::kRetentionOptions.at(std::size_t(index)));
            }
        }
        return checked;
    }

    // Presses a Delete button and gives the question it asks; null when it asks none.
    ReviewHistoryDeletionConfirmation *ask(QPushButton *deleteButton)
    {
        deleteButton->click();
        // The question is looked up after events have run, as it need not be there when click()
        // returns.
        QApplication::processEvents();
        return dialog->confirmation();
    }

    // Presses a Delete button and confirms.
    void confirmDeletion(QPushButton *deleteButton)
    {
        ReviewHistoryDeletionConfirmation *question = ask(deleteButton);
        // A failed ASSERT leaves just this helper; the calling test goes on. ASSERT also needs a
        // function that returns void, which is why the question is not handed back from here.
        ASSERT_NE(question, nullptr);
        question->deleteButton()->click();
        QApplication::processEvents();
    }

    // The first ten characters of an ISO 8601 time are its date: "2025-06-15T00:00:00" gives
    // "2025-06-15". The conversion to local time comes first, because local midnight can fall on
    // another date in UTC.
    static QString isoDate(const MkDateTime &time)
    {
        return time.toLocal().toIso8601String().left(10);
    }

    QWidget page;
    // An afternoon time, so a cutoff that merely went back whole days would be at 14:30 and not at
    // midnight.
    MkManualClock clock{*MkDateTime::local(2026, 6, 15, 14, 30)};
    // Set in tests as {older than the cutoff, orphaned}: {3, 2} means 3 old records and 2 orphaned
    // ones.
    SrsReviewHistoryCleanupPreview counts;
    QList<MkDateTime> cutoffs;
    QStringList deletions;
    QStringList messages;
    // Keeps an import waiting until the test finishes it. Tests that import call start() on it
    // first.
    QPromise<void> importDone;
    int imports = 0;
    bool importFails = false;
    bool deletionFails = false;
    bool holdDeletions = false;
    // Has an effect when holdDeletions is set; otherwise a deletion runs through without waiting.
    QPromise<void> deletionReleased;
    // Declared last and so destroyed first among the members, before the page that is its parent
    // and the clock it was given.
    std::unique_ptr<ReviewHistoryMaintenanceDialog> dialog;
};

TEST_F(MaintenanceDialogTest, OpensOnOneYearWithTheDateThreeHundredSixtyFiveDaysBack)
{
    counts = {3, 2};
    ReviewHistoryMaintenanceDialog &shown = make();
    EXPECT_EQ(shown.windowTitle(), "Review History Maintenance");
    EXPECT_EQ(shown.selectedRetention(), 365);
    EXPECT_EQ(checkedChips(), QList<int>{365});
    QStringList labels;
    for (PreferencesChip *chip : shown.retentionChips()) {
        labels.append(chip->text());
    }
    EXPECT_EQ(labels, QStringList({"30 days", "60 days", "90 days", "1 year", "2 years"}));
    // 365 days before 2026-06-15 is 2025-06-15, as no 29 February lies between them.
    EXPECT_EQ(shown.dateButton()->text(), "2025-06-15");
    // The cutoff asked about is local midnight of that date.
    ASSERT_EQ(cutoffs.size(), 1);
    EXPECT_EQ(cutoffs.first(), *MkDateTime::local(2025, 6, 15));
    EXPECT_EQ(shown.olderThanCountLabel()->text(), "3 records");
    EXPECT_EQ(shown.orphanedCountLabel()->text(), "2 records");
    EXPECT_TRUE(shown.deleteOlderThanButton()->isEnabled());
    EXPECT_TRUE(shown.deleteOrphanedButton()->isEnabled());
    EXPECT_EQ(shown.deleteOlderThanButton()->text(), "Delete");
}

TEST_F(MaintenanceDialogTest, WithBothCountsZeroBothDeleteButtonsAreDisabled)
{
    counts = {0, 0};
    ReviewHistoryMaintenanceDialog &shown = make();
    EXPECT_FALSE(shown.deleteOlderThanButton()->isEnabled());
    EXPECT_FALSE(shown.deleteOrphanedButton()->isEnabled());
    EXPECT_EQ(shown.olderThanCountLabel()->text(), "0 records");
    counts = {1, 0};
    // The new counts were set behind the dialog's back; choosing a retention makes it ask again.
    // One record also checks the singular form of the label.
    shown.selectRetention(30);
    EXPECT_EQ(shown.olderThanCountLabel()->text(), "1 record");
    EXPECT_TRUE(shown.deleteOlderThanButton()->isEnabled());
    // Each button follows its own count: one old record enables the first and leaves the second
    // disabled.
    EXPECT_FALSE(shown.deleteOrphanedButton()->isEnabled());
}

TEST_F(MaintenanceDialogTest, RetentionsCountCalendarDaysAcrossTheSpringChange)
{
    // Must come before the local times below are made, since they are read in the zone that is set
    // at that moment. It stays in force to the end of the test.
    const MkScopedTimeZone berlin("Europe/Berlin");
    clock.setNow(*MkDateTime::local(2027, 4, 10, 9, 0));
    ReviewHistoryMaintenanceDialog &shown = make();
    // In the order of the chips. 30 days in steps of 24 hours from local midnight would land on
    // 2027-03-10 at 23:00.
    const QStringList dates{"2027-03-11", "2027-02-09", "2027-01-10", "2026-04-10", "2025-04-10"};
    for (qsizetype index = 0; index < dates.size(); ++index) {
        const int days = ReviewHistoryMaintenanceDialog::kRetentionOptions.at(std::size_t(index));
        shown.retentionChips().at(index)->click();
        EXPECT_EQ(shown.dateButton()->text(), dates.at(index)) << days;
        EXPECT_EQ(checkedChips(), QList<int>{days});
        EXPECT_EQ(isoDate(cutoffs.last()), dates.at(index));
        // Midnight must hold on both sides of the change to summer time: the cutoff for 30 days
        // lies in winter time, while the clock stands in summer time.
        EXPECT_EQ(cutoffs.last().toLocal().hour(), 0);
    }
    // The selected chip chooses itself again.
    const qsizetype asked = cutoffs.size();
    // A checkable button would normally be unchecked by a second click. Here it has to stay
    // checked, and the counts are asked for once more.
    shown.retentionChips().last()->click();
    EXPECT_EQ(checkedChips(), QList<int>{730});
    EXPECT_EQ(cutoffs.size(), asked + 1);
}

TEST_F(MaintenanceDialogTest, APickedDateClearsTheChipsAndRecomputes)
{
    ReviewHistoryMaintenanceDialog &shown = make();
    shown.dateButton()->click();
    QApplication::processEvents();
    ReviewHistoryCutoffDatePicker *picker = shown.datePicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->calendar()->minimumDate(), QDate(1970, 1, 1));
    // The latest date on offer is today by the clock that was passed in, not by the system.
    EXPECT_EQ(picker->calendar()->maximumDate(), QDate(2026, 6, 15));
    EXPECT_EQ(picker->calendar()->selectedDate(), QDate(2025, 6, 15));
    // Cancelled: nothing changes.
    picker->cancelButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(shown.selectedRetention(), 365);
    // Still the one request from opening, so a cancelled picker does not recompute.
    EXPECT_EQ(cutoffs.size(), 1);

    shown.dateButton()->click();
    QApplication::processEvents();
    // Fetched again, because each click on the date button asks for a picker and the cancelled one
    // must not be reused.
    picker = shown.datePicker();
    ASSERT_NE(picker, nullptr);
    picker->calendar()->setSelectedDate(QDate(2026, 1, 5));
    picker->okButton()->click();
    QApplication::processEvents();
    // A picked date belongs to no retention, so the selection is empty instead of keeping the last
    // number of days.
    EXPECT_EQ(shown.selectedRetention(), std::nullopt);
    EXPECT_TRUE(checkedChips().isEmpty());
    EXPECT_EQ(shown.dateButton()->text(), "2026-01-05");
    ASSERT_EQ(cutoffs.size(), 2);
    EXPECT_EQ(cutoffs.last(), *MkDateTime::local(2026, 1, 5));

    shown.retentionChips().first()->click();
    EXPECT_EQ(checkedChips(), QList<int>{30});
    // Counted back from today and not from the date picked before: 30 days before 2026-06-15 is
    // 2026-05-16.
    EXPECT_EQ(shown.dateButton()->text(), "2026-05-16");
}

TEST_F(MaintenanceDialogTest, ACancelledOrDismissedConfirmationDeletesNothing)
{
    counts = {3, 2};
    ReviewHistoryMaintenanceDialog &shown = make();
    ReviewHistoryDeletionConfirmation *question = ask(shown.deleteOlderThanButton());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowTitle(), "Delete old review history?");
    EXPECT_TRUE(question->findChildren<QLabel *>().size() >= 2);
    bool messageShown = false;
    for (QLabel *label : question->findChildren<QLabel *>()) {
        // The question has several labels and the test does not rely on their order, so one match
        // anywhere is enough.
        messageShown |= label->text() == "Delete 3 review history records before 2025-06-15?";
    }
    EXPECT_TRUE(messageShown);
    EXPECT_EQ(question->cancelButton()->text(), "Cancel");
    question->cancelButton()->click();
    QApplication::processEvents();

    question = ask(shown.deleteOrphanedButton());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowTitle(), "Delete deleted-card history?");
    // Dismisses the question without any of its buttons, which must count as a no just like
    // Cancel.
    question->reject();
    QApplication::processEvents();

    EXPECT_TRUE(deletions.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(shown.olderThanCountLabel()->text(), "3 records");
}

TEST_F(MaintenanceDialogTest, AConfirmedDeletionSaysHowManyWentAndRereadsTheCounts)
{
    counts = {3, 2};
    ReviewHistoryMaintenanceDialog &shown = make();
    confirmDeletion(shown.deleteOlderThanButton());
    // The deletion gets the same local midnight that the counts were asked for, so what is deleted
    // matches the number shown.
    EXPECT_EQ(deletions, QStringList{"older " + MkDateTime::local(2025, 6, 15)->toIso8601String()});
    EXPECT_EQ(messages, QStringList{"Deleted 3 review history records"});
    // One request from opening and one after the deletion.
    EXPECT_EQ(cutoffs.size(), 2);
    EXPECT_EQ(shown.olderThanCountLabel()->text(), "0 records");
    EXPECT_FALSE(shown.deleteOlderThanButton()->isEnabled());

    confirmDeletion(shown.deleteOrphanedButton());
    // The orphaned history has its own wording, and its count drops to 0 in the same way.
    EXPECT_EQ(messages.last(), "Deleted 2 deleted-card history records");
    EXPECT_EQ(shown.orphanedCountLabel()->text(), "0 records");
}

TEST_F(MaintenanceDialogTest, AFailedDeletionReachesTheUncaughtHandlerAndKeepsTheCounts)
{
    // Capturing starts before the dialog exists, so an error logged at any point of the test is
    // seen.
    SearchLogCapture log;
    counts = {3, 2};
    deletionFails = true;
    ReviewHistoryMaintenanceDialog &shown = make();
    confirmDeletion(shown.deleteOlderThanButton());
    EXPECT_TRUE(messages.isEmpty());
    // The fake threw before it changed the counts, so 3 is right whether or not the dialog asked
    // again.
    EXPECT_EQ(shown.olderThanCountLabel()->text(), "3 records");
    const QList<ParsedLogEntry> errors = log.errors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().message, "Uncaught zone error");
    EXPECT_EQ(errors.first().area, "app");
}

TEST_F(MaintenanceDialogTest, RefreshIsDisabledWithACircleWhileTheImportRuns)
{
    importDone.start();
    ReviewHistoryMaintenanceDialog &shown = make();
    EXPECT_FALSE(shown.refreshProgress()->isVisible());
    EXPECT_EQ(shown.refreshButton()->text(), "Refresh");
    shown.refreshButton()->click();
    // Checked straight after the click with no events processed, so the busy state has to be set
    // within the click itself. Otherwise a quick second click could get through.
    EXPECT_TRUE(shown.isSyncing());
    EXPECT_FALSE(shown.refreshButton()->isEnabled());
    EXPECT_TRUE(shown.refreshProgress()->isVisible());
    // The button is disabled, but a second request is refused on its own as well.
    Q_EMIT shown.refreshButton()->clicked();
    EXPECT_EQ(imports, 1);
    // Changed before the import ends, so "5 records" can appear only if the dialog asks again
    // afterwards.
    counts = {5, 0};
    importDone.finish();
    QApplication::processEvents();
    EXPECT_FALSE(shown.isSyncing());
    EXPECT_TRUE(shown.refreshButton()->isEnabled());
    EXPECT_FALSE(shown.refreshProgress()->isVisible());
    EXPECT_EQ(shown.olderThanCountLabel()->text(), "5 records");
}

TEST_F(MaintenanceDialogTest, AFailedImportIsLoggedAndLeavesTheDialogUsable)
{
    SearchLogCapture log;
    importDone.start();
    importFails = true;
    ReviewHistoryMaintenanceDialog &shown = make();
    shown.refreshButton()->click();
    importDone.finish();
    QApplication::processEvents();
    EXPECT_TRUE(shown.refreshButton()->isEnabled());
    EXPECT_FALSE(shown.refreshProgress()->isVisible());
    // A failed import goes to the log and not to the page as a message.
    EXPECT_TRUE(messages.isEmpty());
    const QList<ParsedLogEntry> errors = log.errors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().message, "Could not synchronize all review-event history");
    EXPECT_EQ(errors.first().area, "review events");
    ASSERT_TRUE(errors.first().error.has_value());
    // The logged entry carries the text of the exception, so the cause is not lost behind the
    // general message.
    EXPECT_TRUE(errors.first().error->contains("review events unreadable"));
}

TEST_F(MaintenanceDialogTest, ClosingDuringAnImportLeavesNoError)
{
    SearchLogCapture log;
    importDone.start();
    ReviewHistoryMaintenanceDialog &shown = make();
    shown.refreshButton()->click();
    shown.closeButton()->click();
    EXPECT_FALSE(shown.isVisible());
    // The order matters: the dialog is destroyed while the import still waits, and the import ends
    // afterwards. The continuation then runs without a dialog and must not touch it.
    dialog.reset();
    importDone.finish();
    QApplication::processEvents();
    EXPECT_TRUE(log.errors().isEmpty());
}

TEST_F(MaintenanceDialogTest, ClosingDuringADeletionLeavesNoErrorAndThePageStillSaysIt)
{
    SearchLogCapture log;
    counts = {3, 0};
    holdDeletions = true;
    deletionReleased.start();
    ReviewHistoryMaintenanceDialog &shown = make();
    confirmDeletion(shown.deleteOlderThanButton());
    // Makes sure that the deletion has begun and is being held; without this, closing would not
    // fall in the middle of it.
    ASSERT_EQ(deletions.size(), 1);
    shown.closeButton()->click();
    dialog.reset();
    deletionReleased.finish();
    QApplication::processEvents();
    // The message callback belongs to the page side and outlives the dialog, so the user still
    // learns that 3 records went.
    EXPECT_EQ(messages, QStringList{"Deleted 3 review history records"});
    EXPECT_TRUE(log.errors().isEmpty());
}

TEST_F(MaintenanceDialogTest, ShowingCompletesWhenTheDialogCloses)
{
    bool done = false;
    // Everything the coroutine needs is passed as a parameter and nothing is captured. The lambda
    // is a temporary that is gone after this statement, while parameters live in the coroutine's
    // own frame. The flag is a reference, which is fine because it is declared before the task and
    // outlives it.
    QCoro::Task<void> shown = [](QWidget *context, ReviewHistoryMaintenanceOperations operations,
                                 bool &done) -> QCoro::Task<void> {
        // The message and import callbacks are empty, which suffices here because the test neither
        // deletes nor refreshes.
        co_await showReviewHistoryMaintenanceDialog(context, std::move(operations), {}, {});
        done = true;
    }(&page, operations(), done);
    QApplication::processEvents();
    auto *open = page.findChild<ReviewHistoryMaintenanceDialog *>();
    ASSERT_NE(open, nullptr);
    // Proves that the task is still waiting while the dialog is open, so the later true comes from
    // the closing.
    EXPECT_FALSE(done);
    open->closeButton()->click();
    QApplication::processEvents();
    EXPECT_TRUE(done);
}

} // namespace
