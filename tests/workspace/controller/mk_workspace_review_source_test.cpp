/*
 * Runs a real review session together with the workspace surface controller, to check that a
 * card's note can be edited during the review and left again. The usual path is to start the
 * cards, reveal a back, open the source pane, and then save, cancel, discard or drop it. Outcomes
 * are read from the pane pointer, which is null while no source is open, from the note on disk,
 * and from the session's state and current card. mkWaitFor runs the tasks to their end, except
 * where a save has to be held halfway.
 */
#include "workspace/controller/mk_workspace_surface_controller.h"

#include "coordination/mk_cross_process_lease_service.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "srs/cards/mk_card_parser.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "workspace/support/mk_workspace_harness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString kNote = QStringLiteral("deck.md");
// The ids are fixed so that tests can tell which card is current after the note was read again.
// The heading comes first because typed text is expected behind its marker: typing "Top " gives "#
// Top Deck".
const QByteArray kDeck = "# Deck\n\n[One](mk:card:id=lqu5m2o0)\n1\n\n[Two](mk:card:id=lqu5m2o1)\n2\n";

// The card's note edited beside a running review: a real session over a note of the harness's
// workspace, its back showing, and the surface controller's private pane.
class WorkspaceReviewSourceTest : public testing::Test
{
protected:
    MkWorkspaceSurfaceController &surface() { return *h.surface; }
    ReviewSessionViewModel &session() { return h.reviewSession; }
    QString notePath() const { return h.root() + u'/' + kNote; }
    // Reads the disk, not the pane. A note that cannot be opened gives an empty array, so the text
    // comparisons fail instead of the test crashing.
    QByteArray readNote() const
    {
        QFile file(notePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Writes the note before starting, and parses the same bytes, so the session's cards match the
    // file that the source pane will open. It returns void because ASSERT_EQ can only be used in
    // such a function.
    void startOnBack(const QByteArray &note = kDeck)
    {
        h.writeNote(kNote, note);
        session().startWithCards(CardParser::parseMarkdown(QString::fromUtf8(note), kNote),
                                 ReviewSessionMode::customRecall, h.root());
        mkWaitFor(session().revealBack());
        ASSERT_EQ(session().state(), ReviewSessionState::showingBack);
    }
    void openSource()
    {
        mkWaitFor(surface().openCurrentReviewSource());
        // A refused open reports its reason as a message, so the collected messages are printed
        // when there is no pane.
        ASSERT_NE(surface().reviewSourcePane(), nullptr) << h.messages.join(u'\n').toStdString();
    }
    // Only valid while the source is open: a finished save, a discard or a workspace switch leaves
    // the pointer null.
    MkDocumentPaneController &pane() { return *surface().reviewSourcePane(); }

    MkWorkspaceHarness h;
};

TEST_F(WorkspaceReviewSourceTest, OpeningNeedsABackAndOpensTheNoteAtTheCardsLine)
{
    h.writeNote(kNote, kDeck);
    session().startWithCards(CardParser::parseMarkdown(QString::fromUtf8(kDeck), kNote),
                             ReviewSessionMode::customRecall, h.root());
    // The card still shows its front here, so the request ends without a pane.
    mkWaitFor(surface().openCurrentReviewSource());
    EXPECT_EQ(surface().reviewSourcePane(), nullptr);

    // Moves on to the second card, so the checks below cannot pass merely because the first card
    // was opened.
    mkWaitFor(session().goToNextCard());
    mkWaitFor(session().revealBack());
    int notifications = 0;
    QObject::connect(&surface(), &MkWorkspaceSurfaceController::changed,
                     [&notifications] { ++notifications; });
    openSource();
    EXPECT_EQ(pane().filePath(), notePath());
    EXPECT_TRUE(pane().exportSource().contains(QStringLiteral("[Two](mk:card:id=lqu5m2o1)\n2")));
    EXPECT_EQ(surface().reviewSourceText(), QString::fromUtf8(kDeck));
    // Counting began after the refused open and the reveal, so this one signal belongs to the
    // successful open.
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(h.messages.isEmpty());

    // A second open keeps the pane that is there.
    MkDocumentPaneController *first = surface().reviewSourcePane();
    mkWaitFor(surface().openCurrentReviewSource());
    EXPECT_EQ(surface().reviewSourcePane(), first);
}

TEST_F(WorkspaceReviewSourceTest, ATextOfNoSupportedTypeIsNotOpened)
{
    // The first lines are a valid card, so the parser has something to start a session with. The
    // 400 control bytes after those 15 bytes are what makes the note unacceptable as text.
    QByteArray binary = "[Q](mk:card)\nA\n";
    binary += QByteArray(400, '\x01');
    startOnBack(binary);
    mkWaitFor(surface().openCurrentReviewSource());
    EXPECT_EQ(surface().reviewSourcePane(), nullptr);
    // Compares the whole list, so a second message for the same refusal would fail too.
    EXPECT_EQ(h.messages, QStringList{QStringLiteral(
                              "Could not open the review source: The review source is not "
                              "supported text.")});
    EXPECT_EQ(session().state(), ReviewSessionState::showingBack);
}

TEST_F(WorkspaceReviewSourceTest, ASaveWritesTheNoteAndShowsTheCardsBackFromTheSavedText)
{
    startOnBack();
    openSource();
    mkTypeAtNoteStart(pane(), QStringLiteral("Top "));
    EXPECT_TRUE(mkWaitFor(surface().saveCurrentReviewSource()));

    EXPECT_TRUE(readNote().startsWith("# Top Deck\n")) << readNote().toStdString();
    // A successful save closes the pane, so pane() must not be called from here on.
    EXPECT_EQ(surface().reviewSourcePane(), nullptr);
    EXPECT_FALSE(surface().isSavingReviewSource());
    EXPECT_EQ(session().state(), ReviewSessionState::showingBack);
    // The note was read again after the save, and the same card has to be found in the changed
    // text.
    EXPECT_EQ(session().currentCard()->id(), QStringLiteral("lqu5m2o0"));
    EXPECT_TRUE(session().modifiedFiles().contains(notePath()));
}

TEST_F(WorkspaceReviewSourceTest, ASecondSaveWhileOneRunsAnswersFalseAndEditsMeanwhileAreSavedToo)
{
    startOnBack();
    openSource();
    mkTypeAtNoteStart(pane(), QStringLiteral("First "));
    // Another writer holds the note, so the save waits in its write.
    MkLeaseHandle otherWriter = MkLeaseHandle::open(
        MkCrossProcessLeaseService::instance().pathResources({notePath()}).first());
    // The lease must be held before the save starts, or the save could finish at once and nothing
    // below would overlap.
    ASSERT_TRUE(otherWriter.tryLock());
    // Starts the save without waiting for it. Waiting here would block the test before it reaches
    // the release that lets the write go on.
    MkStartedTask<bool> first(surface().saveCurrentReviewSource());
    ASSERT_TRUE(surface().isSavingReviewSource());
    // Both calls must answer while the first save is still held, so they refuse instead of queuing
    // behind it.
    EXPECT_FALSE(mkWaitFor(surface().saveCurrentReviewSource()));
    EXPECT_FALSE(mkWaitFor(surface().resolveReviewSourceBeforeExit()));
    // Typed after the first save began. It goes in front of the earlier text, so a file starting
    // with "# Second First Deck" proves that the running save picked up both edits.
    mkTypeAtNoteStart(pane(), QStringLiteral("Second "));
    otherWriter.release();

    QElapsedTimer waited;
    waited.start();
    // The waiting save goes on through the event loop, so events are processed here. The
    // ten-second limit turns a stuck save into a failed check instead of a hanging test.
    while (!first.done() && waited.elapsed() < 10'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_TRUE(first.done());
    // Checked before value(), since a task that failed has no answer to read.
    ASSERT_FALSE(first.failed());
    EXPECT_TRUE(first.value());
    EXPECT_TRUE(readNote().startsWith("# Second First Deck\n")) << readNote().toStdString();
    EXPECT_EQ(surface().reviewSourcePane(), nullptr);
    EXPECT_FALSE(surface().isSavingReviewSource());
}

TEST_F(WorkspaceReviewSourceTest, ANoteChangedElsewhereKeepsThePaneWithItsChanges)
{
    startOnBack();
    openSource();
    // Written after the pane was opened, so the disk no longer holds the text that the pane
    // started from.
    const QByteArray elsewhere = kDeck + "\nAdded elsewhere\n";
    h.writeNote(kNote, elsewhere);
    mkTypeAtNoteStart(pane(), QStringLiteral("Mine "));
    EXPECT_FALSE(mkWaitFor(surface().saveCurrentReviewSource()));

    EXPECT_EQ(h.messages.last(), QStringLiteral("Could not save the review source: The note "
                                                "changed in another window; reload it before "
                                                "saving"));
    EXPECT_EQ(readNote(), elsewhere);
    // Fatal, because pane() dereferences this pointer on the next line.
    ASSERT_NE(surface().reviewSourcePane(), nullptr);
    EXPECT_TRUE(pane().isDirty());
    EXPECT_FALSE(surface().isSavingReviewSource());
    EXPECT_TRUE(session().modifiedFiles().isEmpty());
}

TEST_F(WorkspaceReviewSourceTest, LeavingWithUnsavedChangesAsksAndCancelKeepsBothViews)
{
    startOnBack();
    openSource();
    mkTypeAtNoteStart(pane(), QStringLiteral("Mine "));
    // One answer for each of the three attempts to leave, in order: cancel for the first, no
    // answer for the second, which also counts as staying, and discard for the last.
    h.returnDecisions = {NoteCloseDecision::cancel, std::nullopt, NoteCloseDecision::discard};
    EXPECT_FALSE(mkWaitFor(surface().resolveReviewSourceBeforeExit()));
    mkWaitFor(surface().requestReturnFromReviewSource());
    ASSERT_EQ(h.returnQuestions.size(), 2);
    EXPECT_EQ(h.returnQuestions[0],
              QStringLiteral("Do you want to save your changes before returning to Review?"));
    EXPECT_NE(surface().reviewSourcePane(), nullptr);
    EXPECT_EQ(session().state(), ReviewSessionState::showingBack);

    // Don't save: the note stays as it was and the review shows the card's back again.
    EXPECT_TRUE(mkWaitFor(surface().resolveReviewSourceBeforeExit()));
    EXPECT_EQ(surface().reviewSourcePane(), nullptr);
    EXPECT_EQ(readNote(), kDeck);
    EXPECT_EQ(session().state(), ReviewSessionState::showingBack);
    EXPECT_EQ(session().currentCard()->id(), QStringLiteral("lqu5m2o0"));
}

TEST_F(WorkspaceReviewSourceTest, AfterTheSourceClosesAnotherCurrentCardShowsOnlyItsFront)
{
    startOnBack();
    openSource();
    // The card leaves its note elsewhere; closing the unchanged source reads the note again, and
    // the card that takes its place (another id, another line) is not revealed.
    h.writeNote(kNote, "# Deck\n\nIntro\n\n[Two](mk:card:id=lqu5m2o1)\n2\n");
    // The pane has no edits, so no answer is prepared for a question.
    mkWaitFor(surface().requestReturnFromReviewSource());
    EXPECT_EQ(surface().reviewSourcePane(), nullptr);
    EXPECT_EQ(session().currentCard()->id(), QStringLiteral("lqu5m2o1"));
    EXPECT_EQ(session().state(), ReviewSessionState::showingFront);
}

TEST_F(WorkspaceReviewSourceTest, AWorkspaceSwitchTakesThePaneApart)
{
    startOnBack();
    openSource();
    // A QPointer becomes null when its object is destroyed, so it can show the deletion without
    // touching the dead pane.
    QPointer<MkDocumentPaneController> opened(surface().reviewSourcePane());
    surface().resetAfterWorkspaceSwitch();
    EXPECT_EQ(surface().reviewSourcePane(), nullptr);
    EXPECT_FALSE(surface().reviewSourceText().has_value());
    // Deferred deletions normally wait for the event loop, which this test does not run, so they
    // are delivered by hand before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(opened.isNull());
}

} // namespace
