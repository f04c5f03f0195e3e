// Reviews on the workspace page as the program builds it: its search index over three notes in
// a temporary workspace, the review actions, and the review-event log those ratings reach.

#include "config/mk_app_config_store.h"
#include "editor/note_editor/backing/mk_open_file_monitor.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_async.h"
#include "persistence/mk_app_storage_paths.h"
#include "search/controller/mk_note_search_controller.h"
#include "srs/review_events/mk_local_review_event_layout.h"
#include "srs/review_events/mk_review_event_log_codec.h"
#include "srs/review_session/answer_editor/mk_review_card_back_editor_widget.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "srs/review_session/page/mk_deferred_review_answer_slot.h"
#include "srs/review_session/page/mk_review_card_view.h"
#include "srs/review_session/page/mk_review_page_fixture.h"
#include "srs/review_session/page/mk_review_session_widget.h"
#include "srs/review_session/page/mk_review_source_document_view.h"
#include "theme/mk_app_themes.h"
#include "ui/app/mk_completion.h"
#include "ui/mk_view_context.h"
#include "ui/note_editor/mk_unsaved_changes_dialog.h"
#include "workspace/actions/mk_active_editor_actions.h"
#include "workspace/actions/mk_daily_note_actions.h"
#include "workspace/actions/mk_review_workspace_actions.h"
#include "workspace/actions/mk_workspace_document_actions.h"
#include "workspace/controller/mk_workspace_lifecycle_controller.h"
#include "workspace/controller/mk_workspace_surface_controller.h"
#include "workspace/mk_workspace_page.h"
#include "workspace/mk_mobile_back_actions.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/support/mk_temporary_storage_roots.h"
#include "workspace/support/mk_workspace_dialogs.h"
#include "workspace/widgets/page/mk_workspace_page_content.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

// Polls a condition without blocking the event loop. The condition is taken by value, because the
// coroutine's frame then owns it and a temporary passed by the caller cannot go away during a
// sleep. It is tested before the deadline, so it runs at least once, and one that already holds
// returns without any sleep.
QCoro::Task<bool> reviewPageEventually(std::function<bool()> condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            co_return false;
        }
        // Hands control back to the event loop, which is what lets the awaited state come about.
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
    co_return true;
}

// Blocks the test while events keep running. The timeout is an upper bound, not a delay, and
// running out gives false, so callers wrap the call in ASSERT_TRUE.
bool waitOnReviewPage(std::function<bool()> condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(15))
{
    return mkWaitFor(reviewPageEventually(std::move(condition), timeout));
}

// Brings the page to rest after an action. Handling one event can post others, hence several
// rounds; their fixed number keeps a chain of events that renews itself from hanging the test.
void settleReviewPage()
{
    for (int round = 0; round < 6; ++round) {
        QApplication::processEvents();
        // processEvents() does not deliver deferred deletions by itself, so widgets released with
        // deleteLater() would otherwise linger and still be found by findChild().
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Runs `onHide` as the window hides, before anything else happens in the event loop.
class WindowHideProbe final : public QObject
{
public:
    // Keeps a reference to the window, so the window has to outlive the probe. The tests use a
    // local probe on the fixture's window.
    WindowHideProbe(QWidget &window, std::function<void()> onHide)
        : m_window(window), m_onHide(std::move(onHide))
    {
        m_window.installEventFilter(this);
    }
    ~WindowHideProbe() override { m_window.removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_window && event->type() == QEvent::Hide && m_onHide) {
            m_onHide();
            // Cleared after the first hide, so a later one cannot overwrite what the callback
            // recorded.
            m_onHide = nullptr;
        }
        // The event is observed and passed on, so the window hides as it would without the probe.
        return false;
    }

private:
    QWidget &m_window;
    std::function<void()> m_onHide;
};

// Runs a real page in a window on temporary folders. The constructor writes the notes and the
// configuration, start() builds the page over them, and the helpers build on one another:
// startOnBack() calls start(), and startEditingTheAnswer() calls startOnBack(). An ASSERT in a
// helper leaves just that helper, so callers wrap these calls in ASSERT_NO_FATAL_FAILURE to stop
// as well.
class MkWorkspacePageReviewTest : public testing::Test
{
public:
    MkWorkspacePageReviewTest()
    {
        window.resize(1200, 800);
        MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), false);
        layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        QDir().mkpath(root());
        mkWriteTestFile(path(QStringLiteral("a.md")), "# A\n\n[Alpha](mk:card)\nFirst\n");
        mkWriteTestFile(path(QStringLiteral("b.md")), "[Beta](mk:card)\nSecond\n");
        // Two cards in this note and one in each of the others make the four due cards that
        // start() checks and the rating counts rely on.
        mkWriteTestFile(path(QStringLiteral("c.md")),
                        "[Gamma](mk:card)\nThird\n\n[Delta](mk:card)\nFourth\n");
        MkAppConfig::Changes changes;
        changes.localWorkspaces = QList<MkWorkspaceConfig>{
            MkWorkspaceConfig(QStringLiteral("ws"), QStringLiteral("Notes"), root())};
        // The last active id together with the local startup kind makes the page restore this
        // workspace, which start() waits for.
        changes.lastActiveLocalWorkspaceId = std::optional<QString>(QStringLiteral("ws"));
        changes.startupWorkspaceKind = MkStartupWorkspaceKind::local;
        // These have to be the same locations that start() gives the page; a configuration written
        // elsewhere would not be found.
        MkAppConfigStore store(MkAppConfigLocations::fixed(
            storage.executableFolder(), MkAppStoragePaths::roamingDataRootSync()));
        mkWaitFor(store.update([changes](const MkAppConfig &config) {
            return config.copyWith(changes);
        }));
    }

    ~MkWorkspacePageReviewTest() override
    {
        // The page goes first, while the window, the folders and the message list it reports to
        // still exist. Deleting a null page does nothing, so a test that failed before start()
        // built one ends normally too.
        delete page;
        window.hide();
        settleReviewPage();
    }

    QString root() const { return workspaceFolder.filePath(QStringLiteral("notes")); }
    QString path(const QString &relative) const { return QDir(root()).filePath(relative); }

    // Builds and shows the page, completes its first frame by hand and returns once the workspace
    // is restored and indexed. The due cards are counted last, because the tests take four of them
    // for granted.
    void start()
    {
        MkWorkspacePageArguments arguments;
        arguments.firstFrame = firstFrame;
        // A counter instead of a flag, so that the condition below also rejects a second restore
        // that has already happened.
        arguments.onWorkspaceRestored = [this] { ++restored; };
        MkWorkspacePageServices services;
        services.configLocations = MkAppConfigLocations::fixed(
            storage.executableFolder(), MkAppStoragePaths::roamingDataRootSync());
        services.documentsFolder = storage.documentsFolder();
        services.shutdownLogger = []() -> QCoro::Task<void> { co_return; };
        page = new MkWorkspacePage(std::move(arguments), std::move(services), &window);
        QObject::connect(page, &MkWorkspacePage::messageShown,
                         [this](const QString &message) { messages.append(message); });
        layout->addWidget(page);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        firstFrame->complete();
        ASSERT_TRUE(waitOnReviewPage([this] { return page->isStartupFinished() && restored == 1; }));
        // Awaited here so that the index covers the three notes before its due cards are counted.
        mkWaitFor(page->searchController().syncRoot(root()));
        settleReviewPage();
        ASSERT_EQ(page->searchController().loadDueSrsCards().size(), 4);
    }

    ReviewWorkspaceActions &review() const { return *page->bindings().reviewActions; }
    // Dereferences without a check, so it may be used only once the page has a review session,
    // which means after start().
    ReviewSessionViewModel &session() const { return *review().reviewSession(); }

    // Starts a review and takes `ratings` cards through reveal and accept, in that order. With the
    // four due cards, 2 leaves the third card showing and 4 ends the review.
    void startAndRate(int ratings)
    {
        mkWaitFor(review().startReview({}));
        ASSERT_EQ(session().state(), ReviewSessionState::showingFront);
        for (int rating = 0; rating < ratings; ++rating) {
            // Stops with a clear failure when more ratings are asked for than there are cards.
            ASSERT_TRUE(session().isShowingCard());
            mkWaitFor(session().revealBack());
            mkWaitFor(review().acceptCurrentReviewCard());
        }
        settleReviewPage();
    }

    // Every batch of the workspace's daily logs.
    QList<MkReviewEventBatch> loggedBatches() const
    {
        QList<MkReviewEventBatch> batches;
        // A folder that does not exist yet lists no files, so the result is empty; tests use this
        // to show that nothing has been written so far.
        const QDir logs(MkLocalReviewEventLayout::clientLogRoot(root()));
        for (const QString &name : logs.entryList(QDir::Files, QDir::Name)) {
            // Checks the name of each file on the way: it has to fit the daily pattern and begin
            // with the current UTC date and an underscore. These are EXPECTs, because a function
            // that returns a value cannot contain an ASSERT.
            EXPECT_TRUE(MkLocalReviewEventLayout::dailyLogFilePattern().match(name).hasMatch())
                << name.toStdString();
            EXPECT_TRUE(name.startsWith(MkLocalReviewEventLayout::utcDate(MkClock::system().now())
                                        + u'_'))
                << name.toStdString();
            batches += MkReviewEventLogCodec::decode(mkReadTestFile(logs.filePath(name)),
                                                     kMkReviewEventMaxLineBytes)
                           .batches;
        }
        return batches;
    }

    // Null until the page has built its review widget, so waits test the pointer before they use
    // it.
    ReviewSessionWidget *reviewPage() const { return page->findChild<ReviewSessionWidget *>(); }
    ReviewSourceDocumentView *sourceView() const
    {
        return page->findChild<ReviewSourceDocumentView *>();
    }
    // The view may exist while hidden, so finding it is not enough.
    bool sourceShown() const { return sourceView() != nullptr && sourceView()->isVisible(); }
    // A card names its note relative to the workspace, so "b.md" becomes the file of that name
    // below root(). There has to be a current card.
    QString currentNotePath() const { return path(session().currentCard()->filePath()); }

    // A review started from the page, its first card's back showing and its answer ready.
    void startOnBack()
    {
        ASSERT_NO_FATAL_FAILURE(start());
        mkWaitFor(review().startReview({}));
        // The review widget and its card view may appear after startReview() has returned, so both
        // pointers are awaited before the back is revealed.
        ASSERT_TRUE(waitOnReviewPage([this] { return reviewPage() && reviewPage()->cardView(); }));
        mkWaitFor(session().revealBack());
        // Settling inside the condition lets queued work and deletions run between polls. The card
        // view is fetched afresh each time, so no pointer is carried over a rebuild.
        ASSERT_TRUE(waitOnReviewPage([this] {
            settleReviewPage();
            return reviewPage()->cardView() && reviewPage()->cardView()->isAnswerReady();
        }));
    }
    // "Open source file" in the card view's header.
    void openSource()
    {
        auto *open = reviewPage()->cardView()->findChild<QToolButton *>(
            QStringLiteral("reviewOpenSource"));
        // click() does nothing on a disabled button, so the state is checked first; otherwise the
        // failure would surface later as a timeout with no hint of its cause.
        ASSERT_TRUE(open != nullptr && open->isVisible() && open->isEnabled());
        open->click();
        ASSERT_TRUE(waitOnReviewPage([this] {
            settleReviewPage();
            // A refusal to open the note would appear as a message, which is why the collected
            // messages are printed on failure.
            return sourceShown();
        })) << messages.join(u'\n').toStdString();
    }
    // A review on its first card's back, whose answer editor is in edit mode with "Unsaved "
    // typed into it.
    void startEditingTheAnswer(ReviewCardBackEditorWidget *&answer)
    {
        ASSERT_NO_FATAL_FAILURE(startOnBack());
        answer = reviewPage()->cardView()->answerSlot()->editor();
        ASSERT_NE(answer, nullptr);
        answer->enterEditMode();
        ASSERT_NO_FATAL_FAILURE(mkTypeAtAnswerStart(*answer, QStringLiteral("Unsaved ")));
        settleReviewPage();
    }
    MkDocumentPaneController &sourcePane() const
    {
        // Valid while the note is open beside the review; call openSource() or its equivalent
        // first.
        return *page->surfaceController().reviewSourcePane();
    }
    void typeInSource(const QString &text)
    {
        mkTypeAtNoteStart(sourcePane(), text);
        // Lets the title and the save button catch up with the edit before a test reads them.
        settleReviewPage();
    }
    void waitForTheCardAgain()
    {
        // Four things have to hold together: the note is gone, the review page is visible, the
        // session still shows the back, and the answer can be used. Any one alone could be true
        // halfway through the change.
        ASSERT_TRUE(waitOnReviewPage([this] {
            settleReviewPage();
            return !sourceShown() && reviewPage()->isVisible()
                   && session().state() == ReviewSessionState::showingBack
                   && reviewPage()->cardView()->isAnswerReady();
        }));
    }

    // The order of the members matters. The storage roots have to be in place before the
    // constructor's body asks for paths, and the window, declared after both folders, is destroyed
    // before them.
    MkTemporaryStorageRoots storage;
    QTemporaryDir workspaceFolder;
    QWidget window;
    QVBoxLayout *layout = nullptr;
    std::shared_ptr<MkCompletion> firstFrame = std::make_shared<MkCompletion>();
    MkWorkspacePage *page = nullptr;
    QStringList messages;
    int restored = 0;
};

TEST_F(MkWorkspacePageReviewTest, AReviewOfEveryDueCardEndsInOneBatchTheIndexAlsoHolds)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(startAndRate(4));
    EXPECT_EQ(session().state(), ReviewSessionState::finished);
    mkWaitFor(review().exitReviewPage());
    EXPECT_EQ(session().state(), ReviewSessionState::idle);

    const QList<MkReviewEventBatch> batches = loggedBatches();
    // An ASSERT, because constFirst() below needs a batch to exist.
    ASSERT_EQ(batches.size(), 1);
    const QList<SrsReviewEvent> &events = batches.constFirst().events();
    ASSERT_EQ(events.size(), 4);
    QSet<QString> ids;
    QStringList paths;
    for (const SrsReviewEvent &event : events) {
        ids.insert(event.id());
        paths.append(event.path());
    }
    // Sorted, so the test does not depend on the order in which the cards were shown. "c.md"
    // appears twice for its two cards.
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QStringLiteral("a.md"), QStringLiteral("b.md"),
                                  QStringLiteral("c.md"), QStringLiteral("c.md")}));
    // Four ids in a set mean that the four events belong to different cards.
    EXPECT_EQ(ids.size(), 4);
    // The log file and the search index have to agree, so the same cards are looked up in the
    // index, which must also stop listing them as due.
    EXPECT_EQ(page->searchController().loadSrsReviewEventsForCardIds(ids).size(), 4);
    EXPECT_TRUE(page->searchController().loadDueSrsCards().isEmpty());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}

TEST_F(MkWorkspacePageReviewTest, LeavingTheProgramMidReviewWritesTheRatingsSoFar)
{
    struct Case
    {
        const char *name;
        std::function<void(MkWorkspacePageReviewTest &)> leave;
    };
    const Case cases[] = {
        {"the window's close button", [](MkWorkspacePageReviewTest &t) { t.window.close(); }},
        {"File, Exit",
         [](MkWorkspacePageReviewTest &t) { mkWaitFor(t.page->bindings().exitApp()); }},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Resets what the first round left behind. With the old log in place the second round
        // would find two batches, and without a new counter and a new completion start() could not
        // tell the second start from the first.
        if (page != nullptr) {
            delete page;
            page = nullptr;
            QDir(MkLocalReviewEventLayout::featureRoot(root())).removeRecursively();
            restored = 0;
            firstFrame = std::make_shared<MkCompletion>();
            mkWriteTestFile(path(QStringLiteral("a.md")), "# A\n\n[Alpha](mk:card)\nFirst\n");
            mkWriteTestFile(path(QStringLiteral("b.md")), "[Beta](mk:card)\nSecond\n");
            mkWriteTestFile(path(QStringLiteral("c.md")),
                            "[Gamma](mk:card)\nThird\n\n[Delta](mk:card)\nFourth\n");
        }
        ASSERT_NO_FATAL_FAILURE(start());
        // Another window has the focus, so leaving the program takes none from this one (the
        // close button of a taskbar, a menu reached without focusing): no blur writes the events.
        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        // Confirms the premise described above; with the focus still here, a blur could write the
        // events and the test would pass without testing the exit.
        ASSERT_FALSE(window.isActiveWindow());
        ASSERT_NO_FATAL_FAILURE(startAndRate(2));
        // Nothing is on disk after two ratings, so the batch found at the hide has to come from
        // leaving.
        EXPECT_TRUE(loggedBatches().isEmpty());

        // What the log holds the moment the window goes: the program ends right after, so a
        // write started only then would not finish.
        std::optional<QList<MkReviewEventBatch>> atClose;
        // Installed after the ratings and before leaving. It reads the log from within the hide
        // event, so a write finishing later cannot be counted.
        WindowHideProbe probe(window, [&] { atClose = loggedBatches(); });
        testCase.leave(*this);
        ASSERT_TRUE(waitOnReviewPage([this] { return !window.isVisible(); }));
        ASSERT_TRUE(atClose.has_value());
        const QList<MkReviewEventBatch> batches = *atClose;
        ASSERT_EQ(batches.size(), 1);
        EXPECT_EQ(batches.constFirst().events().size(), 2);
    }
}

TEST_F(MkWorkspacePageReviewTest, TheCardsNoteOpensBesideTheReviewAndItsSaveReturnsToTheBack)
{
    ASSERT_NO_FATAL_FAILURE(startOnBack());
    // Taken from the session, since the test does not assume which card comes first.
    const QString note = currentNotePath();
    ASSERT_NO_FATAL_FAILURE(openSource());
    EXPECT_FALSE(reviewPage()->isVisible());
    EXPECT_EQ(sourceView()->title(), QFileInfo(note).fileName());
    // An unchanged note has nothing to save, and no warning is expected as long as the file agrees
    // with it.
    EXPECT_FALSE(sourceView()->saveButton()->isEnabled());
    EXPECT_EQ(sourceView()->warningStrip(), nullptr);

    typeInSource(QStringLiteral("Top "));
    EXPECT_EQ(sourceView()->title(), QFileInfo(note).fileName() + QStringLiteral(" *"));
    ASSERT_TRUE(sourceView()->saveButton()->isEnabled());
    // Saving leaves the note as well: no click on the back button follows, yet the card has to
    // come back.
    sourceView()->saveButton()->click();
    ASSERT_NO_FATAL_FAILURE(waitForTheCardAgain());
    EXPECT_TRUE(mkReadTestFile(note).contains("Top ")) << mkReadTestFile(note).toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}

TEST_F(MkWorkspacePageReviewTest, GoingBackWithUnsavedChangesAsksFirst)
{
    struct Case
    {
        const char *name;
        // Picks the button to press; `staysOnTheNote` and `written` then state where the user ends
        // up and whether the file has changed.
        std::function<QPushButton *(MkUnsavedChangesDialog &)> answer;
        bool staysOnTheNote;
        bool written;
    };
    const Case cases[] = {
        {"Cancel", [](MkUnsavedChangesDialog &d) { return d.cancelButton(); }, true, false},
        {"Don't Save", [](MkUnsavedChangesDialog &d) { return d.discardButton(); }, false, false},
        {"Save", [](MkUnsavedChangesDialog &d) { return d.saveButton(); }, false, true},
    };
    ASSERT_NO_FATAL_FAILURE(startOnBack());
    const QString note = currentNotePath();
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Cancel keeps the note open for the next round, while the other two answers close it and
        // make a new opening necessary.
        if (!sourceShown()) {
            ASSERT_NO_FATAL_FAILURE(openSource());
        }
        // Read anew in each round, so `written` is judged against the file as this round found it.
        // The text left in the pane after Cancel does not matter, because files are compared, not
        // panes.
        const QByteArray before = mkReadTestFile(note);
        typeInSource(QStringLiteral("Edit "));
        QStringList asked;
        // Registered before the click that opens the dialog, so the answer is ready when it
        // appears. Title and labels are copied first, because the click may close the dialog.
        mkWhenDialogOpens<MkUnsavedChangesDialog>([&](MkUnsavedChangesDialog &dialog) {
            asked.append(dialog.windowTitle());
            for (QLabel *label : dialog.findChildren<QLabel *>()) {
                asked.append(label->text());
            }
            testCase.answer(dialog)->click();
        });
        sourceView()->backButton()->click();
        ASSERT_TRUE(waitOnReviewPage([&] {
            settleReviewPage();
            return !asked.isEmpty();
        }));
        EXPECT_TRUE(asked.contains(QStringLiteral("Unsaved changes")));
        EXPECT_TRUE(asked.contains(
            QStringLiteral("Do you want to save your changes before returning to Review?")));
        if (testCase.staysOnTheNote) {
            // Gives an unwanted return to the card time to happen before the note is checked.
            settleReviewPage();
            EXPECT_TRUE(sourceShown());
        } else {
            ASSERT_NO_FATAL_FAILURE(waitForTheCardAgain());
        }
        EXPECT_EQ(mkReadTestFile(note) != before, testCase.written);
    }
}

TEST_F(MkWorkspacePageReviewTest, ANoteChangedOrDeletedOnDiskIsFlaggedAndItsSaveRefused)
{
    ASSERT_NO_FATAL_FAILURE(startOnBack());
    const QString note = currentNotePath();
    ASSERT_NO_FATAL_FAILURE(openSource());
    typeInSource(QStringLiteral("Mine "));
    // Another window writes the note meanwhile.
    mkWriteTestFile(note, mkReadTestFile(note) + "\nTheirs\n");
    // Read after the foreign write, so the comparison below shows that the refused save left the
    // other version byte for byte.
    const QByteArray theirs = mkReadTestFile(note);
    sourceView()->saveButton()->click();
    ASSERT_TRUE(waitOnReviewPage([this] {
        settleReviewPage();
        return !messages.isEmpty();
    }));
    EXPECT_EQ(messages.constLast(),
              QStringLiteral("Could not save the review source: The note changed in another "
                             "window; reload it before saving"));
    // The view stays open after the refusal, so the typed text still has a place to be worked on.
    EXPECT_TRUE(sourceShown());
    EXPECT_EQ(mkReadTestFile(note), theirs);

    QFile::remove(note);
    // Asks the monitor for a check now instead of depending on when it would notice the deletion
    // itself.
    mkWaitFor(sourcePane().openFileMonitor().verifyNow());
    settleReviewPage();
    ASSERT_NE(sourceView()->warningStrip(), nullptr);
    EXPECT_EQ(sourceView()->warningText(), QStringLiteral("Deleted on disk"));
}

TEST_F(MkWorkspacePageReviewTest, AnUnsavedAnswerEditSurvivesAVisitToTheNoteThatChangesNothing)
{
    ReviewCardBackEditorWidget *answer = nullptr;
    ASSERT_NO_FATAL_FAILURE(startEditingTheAnswer(answer));
    ASSERT_TRUE(answer->isDirty());

    // Calls the surface controller directly instead of pressing the card header's button, and then
    // waits for the view just as openSource() does.
    mkWaitFor(page->surfaceController().openCurrentReviewSource());
    ASSERT_TRUE(waitOnReviewPage([this] {
        settleReviewPage();
        return sourceShown();
    }));
    sourceView()->backButton()->click();
    ASSERT_NO_FATAL_FAILURE(waitForTheCardAgain());
    // The same widget, not a rebuilt one, has to be in the slot. This comes first, because the
    // lines below use the old pointer.
    ASSERT_EQ(reviewPage()->cardView()->answerSlot()->editor(), answer);
    EXPECT_TRUE(answer->isDirty());
    EXPECT_TRUE(answer->isEditing());
    EXPECT_TRUE(answer->pane()->exportSource().contains(QStringLiteral("Unsaved ")));
}

TEST_F(MkWorkspacePageReviewTest, LeavingTheAnswerEditorWithUnsavedChangesAsksFirst)
{
    struct Case
    {
        const char *name;
        std::function<QPushButton *(MkUnsavedChangesDialog &)> answer;
        bool stillEditing;
    };
    const Case cases[] = {
        {"Cancel", [](MkUnsavedChangesDialog &d) { return d.cancelButton(); }, true},
        {"Don't Save", [](MkUnsavedChangesDialog &d) { return d.discardButton(); }, false},
    };
    ReviewCardBackEditorWidget *answer = nullptr;
    ASSERT_NO_FATAL_FAILURE(startEditingTheAnswer(answer));
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Brings each round back to a dirty editor in edit mode. After Cancel both conditions
        // still hold, so nothing is typed a second time; an answer that ended editing would need
        // both steps.
        if (!answer->isEditing()) {
            answer->enterEditMode();
        }
        if (!answer->isDirty()) {
            ASSERT_NO_FATAL_FAILURE(mkTypeAtAnswerStart(*answer, QStringLiteral("Unsaved ")));
            settleReviewPage();
        }
        ASSERT_TRUE(answer->isDirty());
        QStringList asked;
        mkWhenDialogOpens<MkUnsavedChangesDialog>([&](MkUnsavedChangesDialog &dialog) {
            asked.append(dialog.windowTitle());
            testCase.answer(dialog)->click();
        });
        // The call is awaited through the whole dialog, so the handler that answers it has to be
        // registered beforehand.
        mkWaitFor(page->confirmLeaveReviewAnswerEditMode());
        settleReviewPage();
        // Comparing the whole list also shows that one dialog appeared and not two in a row.
        EXPECT_EQ(asked, QStringList{QStringLiteral("Unsaved changes")});
        EXPECT_EQ(answer->isEditing(), testCase.stillEditing);
    }
}

TEST_F(MkWorkspacePageReviewTest, UndoWithTheAnswerEditorShowingActsOnItAlone)
{
    ReviewCardBackEditorWidget *answer = nullptr;
    ASSERT_NO_FATAL_FAILURE(startEditingTheAnswer(answer));
    ASSERT_TRUE(answer->pane()->exportSource().contains(QStringLiteral("Unsaved ")));
    // There may be no active note at all, in which case the last check is skipped.
    MkDocumentPaneController *note = page->activeController();
    const std::optional<QString> noteSource =
        note != nullptr ? std::optional<QString>(note->exportSource()) : std::nullopt;

    // The typed text may take more than one undo step, so this repeats until the editor has none
    // left. The bound of 20 ends the loop if the undo went elsewhere and canUndo() stayed true.
    for (int step = 0; step < 20 && answer->canUndo(); ++step) {
        // Uses the page's own command instead of the editor's, since the choice of target is what
        // is being tested.
        page->bindings().undo();
        settleReviewPage();
    }
    EXPECT_FALSE(answer->pane()->exportSource().contains(QStringLiteral("Unsaved ")));
    if (note != nullptr) {
        EXPECT_EQ(note->exportSource(), *noteSource);
    }
}

TEST_F(MkWorkspacePageReviewTest, TheBackActionLeavesTheNoteBesideTheReviewBeforeTheReview)
{
    ASSERT_NO_FATAL_FAILURE(startOnBack());
    ASSERT_NO_FATAL_FAILURE(openSource());
    const MobileBackNavigation &back = page->mobileBackActions().navigation();
    // Checked before the call, because invoking an empty std::function throws.
    ASSERT_TRUE(back.leaveReview);
    mkWaitFor(back.leaveReview());
    ASSERT_NO_FATAL_FAILURE(waitForTheCardAgain());
    // The note beside the review belongs to the review surface, so closing it leaves the selected
    // surface as it was. The same action, called again, then leaves the review itself.
    EXPECT_EQ(page->surfaceController().selectedSurface(), MkWorkspaceSurface::reviewSession);

    mkWaitFor(back.leaveReview());
    ASSERT_TRUE(waitOnReviewPage([this] {
        settleReviewPage();
        return page->surfaceController().selectedSurface() != MkWorkspaceSurface::reviewSession;
    }));
}

// Today's note, opened while the review runs and again once it finished with "Done!" still in
// the left panel, takes input and saves: by Ctrl+S and by the close dialog's "Save".
TEST_F(MkWorkspacePageReviewTest, NotesShownDuringAndAfterAReviewSave)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // Runs one full round on today's note: open, type, save, type again, close with "Save". With
    // "During " the file begins with "Closed During " afterwards. The second round opens the same
    // note, so its file begins with "After Closed During " after the save and with "Closed After
    // Closed During " after the close.
    const auto editAndSave = [this](const QString &typed) {
        SCOPED_TRACE(typed.toStdString());
        mkWaitFor(page->bindings().dailyNoteActions->openTodayDailyNote());
        ASSERT_EQ(page->surfaceController().selectedSurface(), MkWorkspaceSurface::document);
        MkDocumentPaneController *pane = page->activeController();
        ASSERT_TRUE(pane && pane->filePath());
        const QString note = *pane->filePath();
        // The pane may still be suspended when its surface is selected, so typing waits until it
        // is responsive. This is an EXPECT, so the round continues and also shows whether input
        // and saving work.
        EXPECT_TRUE(waitOnReviewPage(
            [&] {
                settleReviewPage();
                return pane->lifecycleState() == MkDocumentPaneLifecycleState::responsive;
            },
            std::chrono::seconds(5)))
            << "the shown note stays suspended";
        mkTypeAtNoteStart(*pane, typed);
        mkWaitFor(page->bindings().activeEditorActions->save());
        settleReviewPage();
        EXPECT_FALSE(pane->isDirty());
        EXPECT_TRUE(mkReadTestFile(note).startsWith(typed.toUtf8())) << mkReadTestFile(note).toStdString();

        // Makes the note dirty again after the save; without an edit, closing would have nothing
        // to ask about.
        mkTypeAtNoteStart(*pane, QStringLiteral("Closed "));
        mkWhenDialogOpens<MkUnsavedChangesDialog>(
            [](MkUnsavedChangesDialog &dialog) { dialog.saveButton()->click(); });
        mkWaitFor(page->bindings().closeActiveFile());
        settleReviewPage();
        EXPECT_TRUE(mkReadTestFile(note).startsWith("Closed " + typed.toUtf8()))
            << mkReadTestFile(note).toStdString();
    };

    ASSERT_NO_FATAL_FAILURE(startAndRate(1));
    ASSERT_TRUE(session().isShowingCard());
    ASSERT_NO_FATAL_FAILURE(editAndSave(QStringLiteral("During ")));

    // Goes back from the note to the running review, where the next card is still waiting.
    review().closeReviewSummaryPage();
    settleReviewPage();
    ASSERT_EQ(page->surfaceController().selectedSurface(), MkWorkspaceSurface::reviewSession);
    // One card was rated before the note was opened, so three more complete the four.
    for (int rating = 0; rating < 3; ++rating) {
        ASSERT_TRUE(session().isShowingCard());
        mkWaitFor(session().revealBack());
        mkWaitFor(review().acceptCurrentReviewCard());
    }
    settleReviewPage();
    ASSERT_EQ(session().state(), ReviewSessionState::finished);
    ASSERT_NO_FATAL_FAILURE(editAndSave(QStringLiteral("After ")));
    // Editing and closing a note must not reset the session or start it again.
    EXPECT_EQ(session().state(), ReviewSessionState::finished);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}

// A note edited before the review is suspended with its edit while the review's page shows;
// leaving the program then asks about it, and "Save" writes it before the window goes.
TEST_F(MkWorkspacePageReviewTest, LeavingTheProgramMidReviewSavesAnEditedNoteWhenAsked)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const QString note = path(QStringLiteral("b.md"));
    ASSERT_EQ(mkWaitFor(page->bindings().documentActions->openPath(note)),
              MkOpenSourceFileResult::opened);
    // Kept for the whole test: the pane is suspended during the review, not destroyed, so the
    // pointer stays usable for the checks below.
    MkDocumentPaneController *pane = page->activeController();
    ASSERT_TRUE(pane && pane->filePath() == note);
    mkTypeAtNoteStart(*pane, QStringLiteral("Edited "));
    ASSERT_TRUE(pane->isDirty());
    mkWaitFor(review().startReview({}));
    settleReviewPage();
    ASSERT_EQ(page->surfaceController().selectedSurface(), MkWorkspaceSurface::reviewSession);
    // The premise of the test: the edit now sits in a suspended pane, and leaving the program has
    // to find it there.
    ASSERT_EQ(pane->lifecycleState(), MkDocumentPaneLifecycleState::suspended);

    // A count instead of a flag, since the user must be asked exactly once.
    int asked = 0;
    mkWhenDialogOpens<MkUnsavedChangesDialog>([&](MkUnsavedChangesDialog &dialog) {
        ++asked;
        dialog.saveButton()->click();
    });
    mkWaitFor(page->bindings().exitApp());
    // The hide may follow after the exit task has finished, so the window gets a wait of its own
    // before the file is read.
    ASSERT_TRUE(waitOnReviewPage([this] { return !window.isVisible(); }, std::chrono::seconds(5)))
        << "the window stayed open";
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(mkReadTestFile(note).contains("Edited ")) << mkReadTestFile(note).toStdString();
}

} // namespace
