/*
 * Drives the autosave controller with real panes and files in a temporary folder, mostly on a
 * manual clock. The fixture gives it a save operation that counts its calls and can be held or
 * made to fail before it reaches the pane. A typical test opens a note, makes the controller,
 * types, advances the clock and compares the call count with the bytes on disk. Advancing the
 * clock starts a due save at once, but the write finishes through the event loop, so its outcome
 * has to be waited for. The later tests use the system clock, or the note actions over file
 * operations that fail.
 */
#include "editor/note_editor/pane/mk_document_autosave_controller.h"

#include "editor/doc_type/mk_doc_types.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/note_editor/mk_documents_controller.h"
#include "editor/note_editor/mk_opened_note_actions.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_started_task.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_manual_timer_factory.h"
#include "platform/file_dialogs/mk_fake_file_dialogs.h"
#include "platform/file_replacement/mk_fake_file_replacement_platform.h"
#include "platform/plugin_registration/mk_fake_plugin_registration_channel.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QFile>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroFuture>
#include <QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Members are declared in the order they depend on each other: the clock before the timers built
// on it, the channel before the plugin controller, and the documents before the autosave
// controller that refers to them. Destruction runs in reverse, so each is gone before what it
// uses.
class MkDocumentAutosaveTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        services.fileDialogs = &dialogs;
        services.pluginRegistrationController = &plugins;
        // The first argument makes the panes that tests add later; the last is the pane that is
        // active from the start.
        documents = std::make_unique<MkDocumentsController>(
            [this] { return std::make_unique<MkDocumentPaneController>(services); },
            MkDocumentsController::PaneDisposer(),
            std::make_unique<MkDocumentPaneController>(services));
    }

    // The order matters. Autosave is disposed first so that closing the panes starts no new save,
    // then held saves are let go so that no coroutine stays suspended at a gate. The final event
    // rounds let resumed coroutines finish while the fixture they point to still exists.
    void TearDown() override
    {
        if (autosave) {
            autosave->dispose();
        }
        releaseHeldSaves();
        documents->dispose();
        mkSettleEvents();
    }

    // Null for the timer factory or the clock selects the fixture's manual one. Errors handed to
    // the reporter are collected in a list, so tests can count them and rethrow one to check its
    // type.
    void makeAutosave(bool enabled = true,
                      MkDocumentAutosaveController::Eligibility eligibility = {},
                      const MkTimerFactory *timerFactory = nullptr,
                      const MkClock *clockSource = nullptr,
                      std::chrono::milliseconds idleDelay = MkDocumentAutosaveController::kIdleDelay)
    {
        autosave = std::make_unique<MkDocumentAutosaveController>(
            *documents, [this](std::exception_ptr error) { reported.append(error); },
            [this](MkDocumentPaneController &pane) { return saveOperation(pane); },
            std::move(eligibility), enabled,
            [this](MkDocumentPaneController &pane) { return saveAsOperation(pane); },
            timerFactory ? *timerFactory : timers, clockSource ? *clockSource : clock, idleDelay);
    }

    QCoro::Task<bool> saveOperation(MkDocumentPaneController &target)
    {
        // Counted on entry, so a save that is held or fails later still counts as a call.
        ++saveCalls;
        // The pane may be closed while the save waits at its gate; the guarded pointer turns null
        // if it is destroyed, where the reference would dangle.
        QPointer<MkDocumentPaneController> pane(&target);
        if (holdSaves) {
            auto gate = std::make_shared<QPromise<void>>();
            gate->start();
            heldSaves.append(gate);
            const QFuture<void> released = gate->future();
            co_await released;
        }
        // Read after the gate, unlike the hold flag, so a test can still decide the outcome of a
        // save that is already waiting.
        if (failSaves) {
            throw MkFileSystemException(QStringLiteral("Could not write the file"));
        }
        if (!pane) {
            co_return false;
        }
        // The attempt is captured once the gate is open, not when the save was requested.
        co_return co_await pane->saveSourceFile(pane->captureSaveAttempt(), folder.path());
    }

    QCoro::Task<bool> saveAsOperation(MkDocumentPaneController &)
    {
        ++saveAsCalls;
        co_return false;
    }

    void releaseHeldSaves()
    {
        // Moving the list out leaves the field empty, so the call in TearDown finds nothing to
        // finish when the test has already released its gates.
        const QList<std::shared_ptr<QPromise<void>>> held = std::move(heldSaves);
        for (const std::shared_ptr<QPromise<void>> &gate : held) {
            gate->finish();
        }
    }

    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(mkWriteTestFile(path, bytes));
        return path;
    }

    static QByteArray bytesOf(const QString &path) { return mkReadTestFile(path); }

    QString openIn(MkDocumentPaneController &pane, const QString &name, const QByteArray &bytes)
    {
        const QString path = writeFile(name, bytes);
        // Waits for the note to be open, so the typing that follows acts on the loaded text.
        mkWaitFor(pane.openSourceFileAtPath(path, MkDocTypes::markdown()));
        return path;
    }

    static void typeInto(MkDocumentPaneController &pane, const QString &text)
    {
        mkTypeAtNoteStart(pane, text);
    }

    static bool waitUntil(const std::function<bool()> &condition)
    {
        // The limit is five seconds of real time, during which events are processed. The manual
        // clock doesn't move here, so waiting for a write can't make another autosave due.
        return QTest::qWaitFor(condition, 5000);
    }

    // Each edit is followed by one second, so the last one is a second old on return: 19 edits
    // from 0 s fall at 0 to 18 s and leave the clock at 19 s.
    void typeEachSecond(MkDocumentPaneController &pane, int edits)
    {
        for (int edit = 0; edit < edits; ++edit) {
            typeInto(pane, QStringLiteral("x"));
            timers.advance(1000ms);
        }
    }

    MkDocumentPaneController &first() const { return documents->activeController(); }

    QTemporaryDir folder;
    MkManualClock clock;
    MkManualTimerFactory timers{clock};
    MkFakeFileDialogs dialogs;
    MkFakePluginRegistrationChannel channel;
    MkPluginRegistrationController plugins{channel, MkNativePlatform::windows};
    MkEditorServices services;
    std::unique_ptr<MkDocumentsController> documents;
    std::unique_ptr<MkDocumentAutosaveController> autosave;
    int saveCalls = 0;
    int saveAsCalls = 0;
    bool holdSaves = false;
    bool failSaves = false;
    QList<std::shared_ptr<QPromise<void>>> heldSaves;
    QList<std::exception_ptr> reported;
};

// ---- timing ----

TEST_F(MkDocumentAutosaveTest, OneEditIsWrittenTwoSecondsLater)
{
    const QString path = openIn(first(), QStringLiteral("a.md"), "stored");
    makeAutosave();
    typeInto(first(), QStringLiteral("new "));

    // Checks both sides of the limit: a shorter delay would save by 1999 ms, and a longer one
    // would not have saved at 2000 ms.
    timers.advance(1999ms);
    EXPECT_EQ(saveCalls, 0);
    timers.advance(1ms);
    EXPECT_EQ(saveCalls, 1);
    ASSERT_TRUE(waitUntil([&] { return bytesOf(path) == "new stored"; }));
    EXPECT_FALSE(first().isDirty());
    // Nothing more is pending once the note is clean.
    timers.advance(60s);
    EXPECT_EQ(saveCalls, 1);
}

TEST_F(MkDocumentAutosaveTest, AnEditAtNineteenSecondsSavesAtTwentyNotTwentyOne)
{
    openIn(first(), QStringLiteral("a.md"), "stored");
    makeAutosave();
    // Edits at 0, 1, …, 18 s: no pause of 2 s.
    typeEachSecond(first(), 19);
    EXPECT_EQ(saveCalls, 0);
    typeInto(first(), QStringLiteral("y")); // at 19 s
    // The idle delay alone would end at 21 s, two seconds after the edit at 19 s. The save at 20 s
    // comes from the limit of twenty seconds after the first unsaved edit, at 0 s.
    timers.advance(999ms);
    EXPECT_EQ(saveCalls, 0);
    timers.advance(1ms);
    EXPECT_EQ(saveCalls, 1);
}

TEST_F(MkDocumentAutosaveTest, ContinuousTypingSavesEveryTwentySecondsFromTheFirstUnsavedEdit)
{
    const QString path = openIn(first(), QStringLiteral("a.md"), "stored");
    makeAutosave();
    typeEachSecond(first(), 20); // edits at 0 … 19 s, now 20 s
    EXPECT_EQ(saveCalls, 1);
    // The note must be clean before typing goes on, so that the next edit is the first unsaved one
    // of a new cycle.
    ASSERT_TRUE(waitUntil([&] { return !first().isDirty(); }));
    EXPECT_TRUE(bytesOf(path).startsWith("xxxxxxxxxxxxxxxxxxxx"));

    // The next cycle counts from its own first edit, at 21 s.
    timers.advance(1000ms);
    typeEachSecond(first(), 19); // edits at 21 … 39 s, now 40 s
    typeInto(first(), QStringLiteral("y"));
    // The clock stands at 40 s. The idle delay would end at 42 s, and a limit counted from the
    // save at 20 s would have ended already; counted from the edit at 21 s it ends at 41 s.
    timers.advance(999ms);
    EXPECT_EQ(saveCalls, 1);
    timers.advance(1ms); // 41 s
    EXPECT_EQ(saveCalls, 2);
    ASSERT_TRUE(waitUntil([&] { return !first().isDirty(); }));
}

// ---- leaving a tab ----

TEST_F(MkDocumentAutosaveTest, LeavingADirtyTabSavesItAtOnceAndSwitchingWithoutEditsSavesNothing)
{
    MkDocumentPaneController &left = first();
    const QString path = openIn(left, QStringLiteral("a.md"), "stored");
    makeAutosave();
    typeInto(left, QStringLiteral("new "));

    // Creating a pane also makes it the active one, so the dirty pane is left here. The save is
    // expected without any advance of the clock.
    MkDocumentPaneController &right = documents->createControllerAfter(&left);
    EXPECT_EQ(saveCalls, 1);
    ASSERT_TRUE(waitUntil([&] { return bytesOf(path) == "new stored"; }));
    openIn(right, QStringLiteral("b.md"), "other");

    ASSERT_TRUE(documents->switchToController(left));
    ASSERT_TRUE(documents->switchToController(right));
    ASSERT_TRUE(documents->switchToController(left));
    // Gives a save wrongly started by one of the three switches time to show up in the count.
    mkSettleEvents();
    EXPECT_EQ(saveCalls, 1);
    // The save at the switch cancelled the pending timer.
    timers.advance(5s);
    EXPECT_EQ(saveCalls, 1);
}

// ---- what is never autosaved ----

TEST_F(MkDocumentAutosaveTest, AnUntitledPaneIsNeverAutosavedButSaveNowRunsTheSave)
{
    makeAutosave();
    typeInto(first(), QStringLiteral("draft"));
    // Thirty seconds is past both the idle delay and the twenty-second limit, so neither of them
    // starts a save.
    timers.advance(30s);
    EXPECT_EQ(saveCalls, 0);

    // The fake dialog is cancelled: the operation ran and asked where to save.
    EXPECT_FALSE(mkWaitFor(autosave->saveNow(&first())));
    EXPECT_EQ(saveCalls, 1);
    EXPECT_EQ(dialogs.saveRequests.size(), 1);
}

TEST_F(MkDocumentAutosaveTest, APaneChangedOnDiskIsNotSavedAndShowsNothing)
{
    const QString path = openIn(first(), QStringLiteral("a.md"), "stored");
    makeAutosave();
    typeInto(first(), QStringLiteral("mine "));
    writeFile(QStringLiteral("a.md"), "theirs, longer");
    // The clock hasn't moved since the edit, so the pane is known to have changed on disk before
    // any autosave could fall due.
    mkWaitFor(first().verifyOpenedFileState());
    ASSERT_EQ(first().openFileState(), MkOpenFileState::changedOnDisk);

    timers.advance(30s);
    EXPECT_EQ(saveCalls, 0);
    // An explicit save is refused as well, before the operation is called: the count stays at 0,
    // no error is reported, and both the file and the unsaved text are kept.
    EXPECT_FALSE(mkWaitFor(autosave->saveNow(&first())));
    EXPECT_EQ(saveCalls, 0);
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_EQ(bytesOf(path), QByteArray("theirs, longer"));
    EXPECT_TRUE(first().isDirty());
}

TEST_F(MkDocumentAutosaveTest, ThePredicateKeepsAPaneFromAutosaveOnly)
{
    const QString path = openIn(first(), QStringLiteral("a.md"), "stored");
    // The predicate rejects every pane, which stops the timed save but not the explicit one below.
    makeAutosave(true, [](const MkDocumentPaneController &) { return false; });
    typeInto(first(), QStringLiteral("new "));
    timers.advance(30s);
    EXPECT_EQ(saveCalls, 0);
    EXPECT_TRUE(mkWaitFor(autosave->saveNow(&first())));
    EXPECT_EQ(bytesOf(path), QByteArray("new stored"));
}

// ---- the queue ----

TEST_F(MkDocumentAutosaveTest, TwoQuickSavesRunInTurnAndTheSecondFindsThePaneClean)
{
    const QString path = openIn(first(), QStringLiteral("a.md"), "stored");
    makeAutosave();
    typeInto(first(), QStringLiteral("new "));
    holdSaves = true;

    // Both saves are started without waiting, so that the second is requested while the first is
    // still held.
    MkStartedTask<bool> firstSave(autosave->saveNow(&first()));
    MkStartedTask<bool> secondSave(autosave->saveNow(&first()));
    mkSettleEvents();
    // The second waits behind the first, which waits at its gate.
    EXPECT_EQ(saveCalls, 1);
    EXPECT_FALSE(firstSave.done());
    EXPECT_FALSE(secondSave.done());

    // Turned off before the release, so a second call of the operation would run through and raise
    // the count instead of stopping at a new gate.
    holdSaves = false;
    releaseHeldSaves();
    ASSERT_TRUE(waitUntil([&] { return firstSave.done() && secondSave.done(); }));
    EXPECT_TRUE(firstSave.value());
    // The second save gives true without calling the operation, because the first has already
    // written the text; the count below stays at 1.
    EXPECT_TRUE(secondSave.value());
    EXPECT_EQ(saveCalls, 1);
    EXPECT_EQ(bytesOf(path), QByteArray("new stored"));
}

TEST_F(MkDocumentAutosaveTest, AFailingSaveIsReportedOncePerEditCycle)
{
    const QString path = openIn(first(), QStringLiteral("a.md"), "stored");
    makeAutosave();
    failSaves = true;
    typeInto(first(), QStringLiteral("a"));
    timers.advance(2s);
    ASSERT_EQ(saveCalls, 1);
    // Repeated failures without an edit stay silent.
    EXPECT_FALSE(mkWaitFor(autosave->saveNow(&first())));
    EXPECT_FALSE(mkWaitFor(autosave->saveNow(&first())));
    // One timed save and two explicit ones make three calls, yet only the first failure since the
    // edit was reported.
    EXPECT_EQ(saveCalls, 3);
    EXPECT_EQ(reported.size(), 1);
    EXPECT_THROW(std::rethrow_exception(reported.first()), MkFileSystemException);

    // A new edit opens a new cycle, so the fourth failing call is reported again, as the second
    // error.
    typeInto(first(), QStringLiteral("b"));
    timers.advance(2s);
    EXPECT_EQ(saveCalls, 4);
    EXPECT_EQ(reported.size(), 2);
    EXPECT_TRUE(first().isDirty());
    EXPECT_EQ(bytesOf(path), QByteArray("stored"));
}

// ---- switches and closing ----

TEST_F(MkDocumentAutosaveTest, SwitchingOffCancelsWhatIsPendingAndSaveStillWorks)
{
    const QString path = openIn(first(), QStringLiteral("a.md"), "stored");
    makeAutosave();
    typeInto(first(), QStringLiteral("new "));
    autosave->setEnabled(false);
    // Checked before the clock moves: the timer is cancelled at once, not merely ignored when it
    // fires.
    EXPECT_EQ(timers.activeTimerCount(), 0);
    timers.advance(30s);
    EXPECT_EQ(saveCalls, 0);

    EXPECT_TRUE(mkWaitFor(autosave->saveNow(&first())));
    EXPECT_EQ(bytesOf(path), QByteArray("new stored"));

    // Switching on again schedules a dirty pane afresh.
    typeInto(first(), QStringLiteral("more "));
    // The edit was made while autosave was off, so switching on has to find the dirty pane itself.
    // The second save then comes two seconds later, after the explicit one above.
    autosave->setEnabled(true);
    timers.advance(2s);
    EXPECT_EQ(saveCalls, 2);
}

TEST_F(MkDocumentAutosaveTest, ASaveQueuedForAPaneThenClosedGivesFalse)
{
    MkDocumentPaneController &keep = first();
    openIn(keep, QStringLiteral("a.md"), "stored");
    MkDocumentPaneController &closing = documents->createControllerAfter(&keep);
    const QString path = openIn(closing, QStringLiteral("b.md"), "other");
    makeAutosave();
    typeInto(closing, QStringLiteral("new "));
    holdSaves = true;

    MkStartedTask<bool> running(autosave->saveNow(&closing));
    MkStartedTask<bool> queued(autosave->saveNow(&closing));
    mkSettleEvents();
    // The second waits in the pane's queue behind the first, which waits at its gate.
    EXPECT_EQ(saveCalls, 1);
    holdSaves = false;

    // Closes the pane while one save is held at its gate and another waits behind it; both must
    // still complete, or their callers would wait forever.
    documents->closeController(closing);
    releaseHeldSaves();
    ASSERT_TRUE(waitUntil([&] { return running.done() && queued.done(); }));
    EXPECT_FALSE(running.value());
    EXPECT_FALSE(queued.value());
    // The queued save gave false without reaching the operation, and the unchanged bytes show that
    // the held one wrote nothing after its gate opened.
    EXPECT_EQ(saveCalls, 1);
    EXPECT_EQ(bytesOf(path), QByteArray("other"));
    // The pane left the list; the one kept still saves.
    typeInto(keep, QStringLiteral("kept "));
    EXPECT_TRUE(mkWaitFor(autosave->saveNow(&keep)));
}

TEST_F(MkDocumentAutosaveTest, AfterDisposeNothingIsSaved)
{
    openIn(first(), QStringLiteral("a.md"), "stored");
    makeAutosave();
    typeInto(first(), QStringLiteral("new "));
    autosave->dispose();
    timers.advance(30s);
    EXPECT_EQ(saveCalls, 0);
    EXPECT_FALSE(mkWaitFor(autosave->saveNow(&first())));
    // Disposing again must do no harm, since TearDown does it once more.
    autosave->dispose();
}

TEST_F(MkDocumentAutosaveTest, FlushAllSavesEveryEligiblePaneAndWaits)
{
    MkDocumentPaneController &a = first();
    const QString pathA = openIn(a, QStringLiteral("a.md"), "one");
    MkDocumentPaneController &b = documents->createControllerAfter(&a);
    const QString pathB = openIn(b, QStringLiteral("b.md"), "two");
    makeAutosave();
    typeInto(a, QStringLiteral("A"));
    typeInto(b, QStringLiteral("B"));

    // Neither the clock nor the active pane has changed since the edits, so only this call can
    // have saved them. The bytes are compared straight afterwards, which holds only if it waits
    // for the writes.
    mkWaitFor(autosave->flushAll());
    EXPECT_EQ(bytesOf(pathA), QByteArray("Aone"));
    EXPECT_EQ(bytesOf(pathB), QByteArray("Btwo"));
    EXPECT_EQ(timers.activeTimerCount(), 0);
}

TEST_F(MkDocumentAutosaveTest, SaveAsIntentRunsTheSaveAsOperation)
{
    openIn(first(), QStringLiteral("a.md"), "stored");
    // Autosave is off, so the call comes from the explicit request alone, and the intent selects
    // which operation runs.
    makeAutosave(false);
    EXPECT_FALSE(mkWaitFor(autosave->saveNow(&first(), MkDocumentSaveIntent::saveAs)));
    EXPECT_EQ(saveAsCalls, 1);
    EXPECT_EQ(saveCalls, 0);
}

// ---- real clock and timers ----

TEST_F(MkDocumentAutosaveTest, OnTheSystemClockOneEditReachesTheDisk)
{
    const QString path = openIn(first(), QStringLiteral("a.md"), "stored");
    // A shorter idle delay than the product's two seconds; the manual-clock tests above hold
    // the product's delays.
    makeAutosave(true, {}, &MkTimerFactory::system(), &MkClock::system(), 100ms);
    typeInto(first(), QStringLiteral("new "));
    // The lambda is kept in a variable because the coroutine reads its captures through it after
    // each suspension, so it must outlive the task.
    const auto reachesDisk = [&]() -> QCoro::Task<bool> {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (bytesOf(path) == "new stored") {
                co_return true;
            }
            // Sleeping by a timer keeps the event loop running, which the autosave timer and the
            // write need. A hundred tries of 100 ms give it about ten seconds.
            co_await QCoro::sleepFor(100ms);
        }
        co_return false;
    };
    EXPECT_TRUE(mkWaitFor(reachesDisk()));
}

// ---- the wired save path ----

TEST(MkDocumentAutosaveWiringTest, AFailingWriteKeepsTheFileAndReportsIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    MkFakeFileDialogs dialogs;
    MkFakePluginRegistrationChannel channel;
    MkPluginRegistrationController plugins{channel, MkNativePlatform::windows};
    MkEditorServices services;
    services.fileDialogs = &dialogs;
    services.pluginRegistrationController = &plugins;
    MkFakeFileReplacementPlatform replacement;
    MkSafeFileOperations failingFiles{MkCrossProcessLeaseService::instance(), replacement};
    // No further panes are made here, so the pane factory is left empty. The only pane gets file
    // operations built on the fake replacement platform.
    MkDocumentsController documents(
        {}, {},
        std::make_unique<MkDocumentPaneController>(services, std::nullopt,
                                                   MkTimerFactory::system(), failingFiles));
    MkDocumentPaneController &pane = documents.activeController();

    const QString path = folder.filePath(QStringLiteral("a.md"));
    ASSERT_TRUE(mkWriteTestFile(path, "old bytes"));
    mkWaitFor(pane.openSourceFileAtPath(path, MkDocTypes::markdown()));

    QStringList messages;
    OpenedNoteActionsDependencies dependencies;
    dependencies.activePane = [&]() { return &documents.activeController(); };
    dependencies.showMessage = [&](const QString &message) { messages.append(message); };
    OpenedNoteActions actions(std::move(dependencies));
    MkManualClock clock;
    MkManualTimerFactory timers{clock};
    MkDocumentAutosaveController autosave(
        documents,
        [&](std::exception_ptr) {
            // Worded differently from the message of the note actions, so the comparison below
            // shows which of the two spoke.
            messages.append(QStringLiteral("Could not save changes; they remain unsaved. Check "
                                           "folder access and available disk space."));
        },
        [&](MkDocumentPaneController &target) { return actions.saveSourceFile(true, &target); },
        {}, true, {}, timers, clock);

    mkTypeAtNoteStart(pane, QStringLiteral("new "));
    // Set once the note is open and edited, so the failure meets the autosave's write.
    replacement.failAlwaysWith(5);
    timers.advance(2s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 5000));

    // Exactly one message, the one naming the file: the note actions told the user themselves, and
    // the autosave reporter added nothing.
    EXPECT_EQ(messages, QStringList{QStringLiteral(
                            "Could not save \"a.md\"; changes remain unsaved. Check folder access "
                            "and available disk space.")});
    EXPECT_TRUE(pane.isDirty());
    EXPECT_EQ(mkReadTestFile(path), QByteArray("old bytes"));
    // The autosave controller refers to the documents, so it is disposed first. Events are settled
    // while the locals captured by the lambdas are still alive.
    autosave.dispose();
    documents.dispose();
    mkSettleEvents();
}

TEST_F(MkDocumentAutosaveTest, AThrowingSaveShowsTheAutosaveMessageOncePerEditCycle)
{
    openIn(first(), QStringLiteral("a.md"), "stored");
    QStringList messages;
    autosave = std::make_unique<MkDocumentAutosaveController>(
        *documents,
        [&](std::exception_ptr) {
            messages.append(QStringLiteral("Could not save changes; they remain unsaved. Check "
                                           "folder access and available disk space."));
        },
        [](MkDocumentPaneController &) -> QCoro::Task<bool> {
            throw MkFileSystemException(QStringLiteral("Could not write the file"));
            // Not reached, but it makes the lambda a coroutine, so the exception is kept in the
            // task and raised when awaited instead of leaving the call itself.
            co_return false;
        },
        MkDocumentAutosaveController::Eligibility(), true,
        MkDocumentAutosaveController::SaveOperation(), timers, clock);
    for (int cycle = 1; cycle <= 2; ++cycle) {
        typeInto(first(), QStringLiteral("x"));
        timers.advance(2s);
        // Each cycle fails twice, once by timer and once here, but adds one message: the count is
        // 1 after the first cycle and 2 after the second.
        EXPECT_FALSE(mkWaitFor(autosave->saveNow(&first())));
        EXPECT_EQ(messages.size(), cycle);
    }
    EXPECT_EQ(messages.first(), QStringLiteral("Could not save changes; they remain unsaved. "
                                               "Check folder access and available disk space."));
}

} // namespace
