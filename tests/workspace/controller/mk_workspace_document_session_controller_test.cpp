/*
 * Drives the document session through a complete harness: opening, closing, dropping and recording
 * files across tabs and two panes. A test that expects a question about unsaved changes puts the
 * answers in harness.decisions beforehand, waits for the session's task with mkWaitFor, and then
 * reads the outcome from the tab list, the split, the surface, the view model or the stored
 * configuration. harness.confirmations counts the questions asked and harness.messages collects
 * what the user was told. Where a result arrives only through later events, mkSettleEvents runs
 * before the checks.
 */
#include "workspace/controller/mk_workspace_document_session_controller.h"

#include "editor/note_editor/backing/mk_open_file_monitor.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "workspace/mk_recent_document.h"
#include "workspace/support/mk_workspace_harness.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class MkWorkspaceDocumentSessionTest : public testing::Test
{
protected:
    // The tabs of both panes in the documents controller's order. Which pane a tab sits in has to
    // be asked of harness.split.
    QList<MkDocumentPaneController *> panes() const { return harness.documents.controllers(); }

    // Three tabs holding a.md, b.md and c.md, the last one active.
    QList<MkDocumentPaneController *> threeNotes()
    {
        // The first note fills the empty tab the harness starts with, so only two tabs are added
        // to reach three.
        harness.openInActivePane(harness.writeNote(QStringLiteral("a.md")));
        harness.openInNewTab(harness.writeNote(QStringLiteral("b.md")));
        harness.openInNewTab(harness.writeNote(QStringLiteral("c.md")));
        EXPECT_EQ(panes().size(), 3);
        return panes();
    }

    MkWorkspaceHarness harness;
};

TEST_F(MkWorkspaceDocumentSessionTest, ARefusalInABatchClosesNothing)
{
    const QList<MkDocumentPaneController *> notes = threeNotes();
    // Only the middle note is dirty, so one question is asked. The clean a.md before it must
    // survive the refusal too, which means nothing may close until the answers are in.
    MkWorkspaceHarness::makeDirty(*notes.at(1));
    harness.decisions = {NoteCloseDecision::cancel};

    mkWaitFor(harness.session->closeAllDocuments());
    EXPECT_EQ(harness.confirmations, 1);
    EXPECT_EQ(panes(), notes);
    for (MkDocumentPaneController *pane : notes) {
        EXPECT_TRUE(pane->hasOpenedFile());
    }
}

TEST_F(MkWorkspaceDocumentSessionTest, ClosingAllCleanTabsLeavesOneEmptyTabAndTheStartPage)
{
    threeNotes();
    // Splitting first means that closing everything also has to undo the split, not just empty the
    // tabs.
    mkWaitFor(harness.split->toggleSplit());
    ASSERT_FALSE(harness.surface->isStartPageVisible());

    EXPECT_TRUE(mkWaitFor(harness.session->closeAllDocumentsIfConfirmed()));
    mkSettleEvents();
    ASSERT_EQ(panes().size(), 1);
    EXPECT_FALSE(panes().constFirst()->hasOpenedFile());
    EXPECT_FALSE(harness.split->isSplit());
    EXPECT_DOUBLE_EQ(harness.split->splitFraction(), 0.5);
    EXPECT_TRUE(harness.surface->isStartPageVisible());
}

TEST_F(MkWorkspaceDocumentSessionTest, ClosingOtherDocumentsKeepsTheChosenOneInTheActivePane)
{
    const QList<MkDocumentPaneController *> notes = threeNotes();
    // The kept note is clean and both others are dirty, so exactly two questions are expected.
    // c.md is the active tab at this point, so the kept note also has to become active, in the
    // split and in the documents controller alike.
    MkWorkspaceHarness::makeDirty(*notes.at(0));
    MkWorkspaceHarness::makeDirty(*notes.at(2));
    harness.decisions = {NoteCloseDecision::discard, NoteCloseDecision::discard};

    mkWaitFor(harness.session->closeOtherDocuments(*notes.at(1)));
    mkSettleEvents();
    EXPECT_EQ(harness.confirmations, 2);
    EXPECT_EQ(panes(), QList<MkDocumentPaneController *>{notes.at(1)});
    EXPECT_EQ(harness.split->activeController(), notes.at(1));
    EXPECT_EQ(&harness.documents.activeController(), notes.at(1));
}

TEST_F(MkWorkspaceDocumentSessionTest, ASecondRefusalAmongTheOthersClosesNothing)
{
    const QList<MkDocumentPaneController *> notes = threeNotes();
    MkWorkspaceHarness::makeDirty(*notes.at(0));
    MkWorkspaceHarness::makeDirty(*notes.at(2));
    // The first answer already allows a.md to close, but that must not take effect before the
    // answer for c.md is known. Comparing the lists by pointer shows that the same tabs remain in
    // the same order.
    harness.decisions = {NoteCloseDecision::discard, NoteCloseDecision::cancel};

    mkWaitFor(harness.session->closeOtherDocuments(*notes.at(1)));
    EXPECT_EQ(harness.confirmations, 2);
    EXPECT_EQ(panes(), notes);
}

TEST_F(MkWorkspaceDocumentSessionTest, AFileOpenInAnyTabIsShownNotOpenedTwice)
{
    const QString path = harness.writeNote(QStringLiteral("a.md"));
    harness.openInActivePane(path);
    MkDocumentPaneController *withFile = panes().constFirst();
    // With a single tab, splitting adds an empty one below and makes it active. There are thus two
    // tabs before the file is asked for again, and a third would mean it was opened twice.
    mkWaitFor(harness.split->toggleSplit());
    // The file's tab sits in the upper pane while the lower one is active.
    ASSERT_EQ(harness.split->activePane(), 1);

    mkWaitFor(harness.session->openFileInNewTab(path));
    EXPECT_EQ(panes().size(), 2);
    EXPECT_EQ(harness.split->activeController(), withFile);
    // The file's tab is brought to the pane being worked in, and the empty tab no longer sits
    // there.
    EXPECT_EQ(harness.split->paneControllers(1), QList<MkDocumentPaneController *>{withFile});

    // Opening through the document actions has to find the existing tab as well.
    mkWaitFor(harness.documentActions->openPath(path));
    EXPECT_EQ(panes().size(), 2);
}

TEST_F(MkWorkspaceDocumentSessionTest, ANewTabWhileSplitGoesToThePrimaryPane)
{
    // Splitting leaves the lower pane active, so finding the new tab in pane 0 cannot come from
    // simply using the active pane.
    mkWaitFor(harness.split->toggleSplit());
    const QString path = harness.writeNote(QStringLiteral("a.md"));

    MkDocumentPaneController &pane = harness.openInNewTab(path);
    EXPECT_EQ(harness.split->activePane(), 0);
    EXPECT_EQ(harness.split->paneControllers(0).constLast(), &pane);
    EXPECT_EQ(harness.storedWorkspace().recentFiles(), QStringList{path});
}

TEST_F(MkWorkspaceDocumentSessionTest, ANewTabOfAFileThatIsNotTextAddsNoTab)
{
    // The length is given because the data holds a zero byte; without it the array would end after
    // the first two bytes. The byte 0xff never occurs in valid UTF-8.
    const QString path = harness.writeNote(QStringLiteral("binary.md"), QByteArray("\xff\xfe\x00\x01", 4));

    mkWaitFor(harness.session->openFileInNewTab(path));
    EXPECT_EQ(panes().size(), 1);
    EXPECT_EQ(harness.messages, QStringList{OpenedNoteActions::onlyUtf8TextMessage()});
}

TEST_F(MkWorkspaceDocumentSessionTest, ADroppedFileThatIsNotUtf8IsNotShownAndLeftToTheDropToTell)
{
    // In UTF-8 the byte 0xe9 starts a three-byte sequence, but a line feed follows it, so the text
    // cannot be decoded.
    const QString path = harness.writeNote(QStringLiteral("latin1.md"), QByteArray("caf\xe9\n"));

    EXPECT_EQ(mkWaitFor(harness.session->openDroppedFile(path)),
              MkOpenSourceFileResult::unsupportedText);
    EXPECT_FALSE(panes().constFirst()->hasOpenedFile());
    // The drop target says it; the open path stays quiet so the user reads it once.
    EXPECT_TRUE(harness.messages.isEmpty());
}

TEST_F(MkWorkspaceDocumentSessionTest, ADroppedFileIsRefusedWhenTheUserKeepsUnsavedChanges)
{
    const QString kept = harness.writeNote(QStringLiteral("a.md"));
    harness.openInActivePane(kept);
    MkWorkspaceHarness::makeDirty(*panes().constFirst());
    // The dropped file would replace the note in this tab, so its unsaved edits are asked about
    // first. A refusal is reported as cancelled, apart from unsupportedText, and leaves path,
    // edits and messages as they were.
    harness.decisions = {NoteCloseDecision::cancel};
    const QString dropped = harness.writeNote(QStringLiteral("b.md"));

    EXPECT_EQ(mkWaitFor(harness.session->openDroppedFile(dropped)),
              MkOpenSourceFileResult::cancelled);
    EXPECT_EQ(harness.confirmations, 1);
    EXPECT_TRUE(panes().constFirst()->isDirty());
    EXPECT_EQ(panes().constFirst()->filePath(), kept);
    EXPECT_TRUE(harness.messages.isEmpty());
}

TEST_F(MkWorkspaceDocumentSessionTest, ADroppedFileShowsTheDocumentPage)
{
    // Starting on another page proves that the drop itself brings the document page forward.
    harness.surface->showAgendaPage();
    const QString dropped = harness.writeNote(QStringLiteral("b.md"));

    EXPECT_EQ(mkWaitFor(harness.session->openDroppedFile(dropped)), MkOpenSourceFileResult::opened);
    EXPECT_EQ(harness.surface->surface(), MkWorkspaceSurface::document);
    EXPECT_EQ(panes().constFirst()->filePath(), dropped);
    // A second drop of the same file only shows it.
    EXPECT_EQ(mkWaitFor(harness.session->openDroppedFile(dropped)), MkOpenSourceFileResult::opened);
    EXPECT_EQ(panes().size(), 1);
}

TEST_F(MkWorkspaceDocumentSessionTest, RecordingPutsThePathFirstAndKeepsTen)
{
    QStringList opened;
    // Eleven files are one more than the list holds, so n0.md falls off. The list called opened
    // runs newest first, from n10.md down to n0.md, which puts n5.md at index 5.
    for (int index = 0; index < 11; ++index) {
        const QString path = harness.writeNote(QStringLiteral("n%1.md").arg(index));
        harness.openInActivePane(path);
        opened.prepend(path);
    }
    harness.openInActivePane(opened.at(5));
    // Opening the file has recorded it already; recording the same path once more must not add a
    // second entry.
    mkWaitFor(harness.session->recordRecentFile(*panes().constFirst(), opened.at(5)));

    // The ten newest are n10 to n1. Taking n5 out and putting it in front gives n5, n10 to n6, n4
    // to n1, which is still ten entries.
    QStringList expected = opened.mid(0, 10);
    expected.removeAll(opened.at(5));
    expected.prepend(opened.at(5));
    EXPECT_EQ(harness.storedWorkspace().recentFiles(), expected);
    EXPECT_EQ(harness.viewModel.recentFiles(), expected);
}

TEST_F(MkWorkspaceDocumentSessionTest, FilesOutsideTheWorkspaceAndDraftsAreNotRecorded)
{
    const QString outside = harness.writeOutside(QStringLiteral("x.md"));
    harness.openInActivePane(outside);
    mkWaitFor(harness.session->recordRecentFile(*panes().constFirst(), outside));
    mkWaitFor(harness.session->createWorkspaceNote());
    // The pane now holds an untitled draft. Recording a path for it has to leave both the stored
    // and the shown list empty.
    mkWaitFor(harness.session->recordRecentFile(*panes().constFirst(), outside));

    EXPECT_TRUE(harness.storedWorkspace().recentFiles().isEmpty());
    EXPECT_TRUE(harness.viewModel.recentFiles().isEmpty());
}

TEST_F(MkWorkspaceDocumentSessionTest, ARecentFileThatIsGoneLeavesTheListSilently)
{
    const QString kept = harness.writeNote(QStringLiteral("kept.md"));
    const QString gone = harness.writeNote(QStringLiteral("gone.md"));
    harness.openInActivePane(kept);
    harness.openInActivePane(gone);
    mkSettleEvents();
    // The extra parentheses keep the preprocessor from taking the comma inside the braces as a
    // separator of macro arguments.
    ASSERT_EQ(harness.viewModel.recentFiles(), (QStringList{gone, kept}));
    // Closing the file first means no tab shows it any more, so opening it from the list really
    // has to look for the missing file.
    mkWaitFor(harness.session->closeActiveFile());
    ASSERT_TRUE(QFile::remove(gone));

    mkWaitFor(harness.session->openRecentDocument(MkRecentDocument::local(gone)));
    EXPECT_EQ(harness.viewModel.recentFiles(), QStringList{kept});
    EXPECT_EQ(harness.storedWorkspace().recentFiles(), QStringList{kept});
    EXPECT_TRUE(harness.messages.isEmpty());
    EXPECT_FALSE(panes().constFirst()->hasOpenedFile());

    mkWaitFor(harness.session->openRecentDocument(MkRecentDocument::local(kept)));
    EXPECT_EQ(panes().constFirst()->filePath(), kept);
    mkWaitFor(harness.session->clearRecentDocuments());
    EXPECT_TRUE(harness.storedWorkspace().recentFiles().isEmpty());
    EXPECT_TRUE(harness.viewModel.recentFiles().isEmpty());
}

TEST_F(MkWorkspaceDocumentSessionTest, AFailedWriteOfTheRecentListKeepsTheShownList)
{
    const QString first = harness.writeNote(QStringLiteral("first.md"));
    harness.openInActivePane(first);
    mkSettleEvents();
    ASSERT_EQ(harness.viewModel.recentFiles(), QStringList{first});
    // A folder where the configuration file should be makes every write fail.
    const QString file = harness.configStore.activeFile();
    // The file has to go first, since a folder cannot be made at a path where a file exists.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));

    // The added letter makes this a path the list does not hold, so there is a change to write.
    // When that write fails, the shown list must stay equal to what was last stored.
    mkWaitFor(harness.session->recordRecentFile(*panes().constFirst(), first + QStringLiteral("x")));
    EXPECT_EQ(harness.messages,
              QStringList{MkWorkspaceDocumentSessionController::kRecentFilesSaveFailed});
    EXPECT_EQ(harness.viewModel.recentFiles(), QStringList{first});
}

TEST_F(MkWorkspaceDocumentSessionTest, ANewNoteReplacesTheActiveDocumentWithADraft)
{
    harness.openInActivePane(harness.writeNote(QStringLiteral("a.md")));
    MkDocumentPaneController *pane = panes().constFirst();
    MkWorkspaceHarness::makeDirty(*pane);
    // The first attempt is refused and must leave the file open; the second, with discard, empties
    // the same tab instead of adding another.
    harness.decisions = {NoteCloseDecision::cancel};
    mkWaitFor(harness.session->createWorkspaceNote());
    EXPECT_TRUE(pane->hasOpenedFile());

    harness.decisions = {NoteCloseDecision::discard};
    mkWaitFor(harness.session->createWorkspaceNote());
    EXPECT_EQ(panes(), QList<MkDocumentPaneController *>{pane});
    EXPECT_FALSE(pane->hasOpenedFile());
    EXPECT_EQ(pane->interactionMode(), NoteInteractionMode::edit);
    EXPECT_TRUE(std::holds_alternative<MkLocalWorkspaceDraftScope>(harness.scopes.scopeFor(*pane)));
    EXPECT_FALSE(harness.surface->isStartPageVisible());
}

TEST_F(MkWorkspaceDocumentSessionTest, MovingBetweenPanesNeedsTheSplit)
{
    MkDocumentPaneController *first = panes().constFirst();
    harness.session->createNewTabAfterDocument(*first);
    MkDocumentPaneController *second = panes().constLast();

    // The number is the pane the tab sits in now. While there is no split there is no other pane,
    // so the call does nothing.
    harness.session->moveDocumentToOtherPane(*second, 0);
    EXPECT_FALSE(harness.split->isSplit());

    harness.session->splitDocumentDown(*second);
    ASSERT_TRUE(harness.split->isSplit());
    EXPECT_EQ(harness.split->paneControllers(1), QList<MkDocumentPaneController *>{second});

    // The second tab was alone in the lower pane. Moving it up empties that pane, which ends the
    // split and puts the tab after the first one.
    harness.session->moveDocumentToOtherPane(*second, 1);
    EXPECT_FALSE(harness.split->isSplit());
    EXPECT_EQ(harness.split->paneControllers(0), (QList<MkDocumentPaneController *>{first, second}));
}

TEST_F(MkWorkspaceDocumentSessionTest, ANewTabInThePaneGoesRightAfterTheGivenTab)
{
    MkDocumentPaneController *first = panes().constFirst();
    harness.session->createNewTabAfterDocument(*first);
    MkDocumentPaneController *last = panes().constLast();
    // Showing the first of the two tabs makes it the one to insert after. The new tab then belongs
    // at index 1; appending would have put it at index 2.
    harness.split->showDocumentInPane(*first, 0);

    harness.session->createNewTabInActivePane();
    const QList<MkDocumentPaneController *> tabs = harness.split->paneControllers(0);
    ASSERT_EQ(tabs.size(), 3);
    EXPECT_EQ(tabs.at(0), first);
    EXPECT_EQ(tabs.at(2), last);
    EXPECT_EQ(harness.split->activeController(), tabs.at(1));
}

TEST_F(MkWorkspaceDocumentSessionTest, ClosingTheWorkspaceKeepsDocumentsOutsideIt)
{
    harness.openInActivePane(harness.writeNote(QStringLiteral("inside.md")));
    // This tab becomes the active one, yet the choice of what to close goes by workspace:
    // inside.md goes and the outside file stays, with no empty tab added.
    MkDocumentPaneController &outside = harness.openInNewTab(harness.writeOutside(QStringLiteral("x.md")));

    EXPECT_TRUE(mkWaitFor(harness.session->closeActiveWorkspaceDocumentsForWorkspaceClose()));
    mkSettleEvents();
    EXPECT_EQ(panes(), QList<MkDocumentPaneController *>{&outside});
}

TEST_F(MkWorkspaceDocumentSessionTest, AWorkspaceSwitchStopsWhenTheUserCancels)
{
    harness.openInActivePane(harness.writeNote(QStringLiteral("a.md")));
    MkWorkspaceHarness::makeDirty(*panes().constFirst());
    // Being on the agenda page shows both outcomes: a refusal leaves the page alone, while a
    // completed switch moves to the start page.
    harness.surface->showAgendaPage();
    harness.decisions = {NoteCloseDecision::cancel};

    EXPECT_FALSE(mkWaitFor(harness.session->closeAllDocumentsForWorkspaceSwitch()));
    EXPECT_EQ(harness.surface->surface(), MkWorkspaceSurface::agenda);

    harness.decisions = {NoteCloseDecision::discard};
    EXPECT_TRUE(mkWaitFor(harness.session->closeAllDocumentsForWorkspaceSwitch()));
    EXPECT_EQ(harness.surface->surface(), MkWorkspaceSurface::start);
}

} // namespace

namespace {

TEST_F(MkWorkspaceDocumentSessionTest, AnotherProcesssRecentListIsAdoptedWithoutWriting)
{
    const QString theirs = harness.writeNote(QStringLiteral("theirs.md"));
    // Another process records a file in this workspace and in one this process does not know.
    mkWaitFor(harness.configStore.update([theirs](const MkAppConfig &config) {
        // This update goes straight to the store and not through the session, so the view model
        // still shows its old list until the observed configuration is reconciled.
        QList<MkWorkspaceConfig> workspaces;
        for (const MkWorkspaceConfig &workspace : config.localWorkspaces()) {
            workspaces.append(workspace.copyWith(QStringList{theirs}));
        }
        workspaces.append(MkWorkspaceConfig(QStringLiteral("unknown"), QStringLiteral("Unknown"),
                                            QStringLiteral("/elsewhere"), {QStringLiteral("/x.md")}));
        MkAppConfig::Changes changes;
        changes.localWorkspaces = workspaces;
        return config.copyWith(changes);
    }));
    const MkAppConfig observed = mkWaitFor(harness.configStore.load());
    QFile file(harness.configStore.activeFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The raw bytes are kept to compare afterwards: adopting another process's list must leave the
    // configuration file as it is.
    const QByteArray before = file.readAll();
    file.close();

    mkWaitFor(harness.session->reconcileObservedAppConfig(observed));
    EXPECT_EQ(harness.viewModel.recentFiles(), QStringList{theirs});
    // Only workspaces already known here take over their lists; the one named unknown is not
    // added.
    EXPECT_EQ(harness.viewModel.localWorkspaces().size(), 1);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(MkWorkspaceDocumentSessionTest, AnObservedConfigurationWithTheSameListsChangesNothing)
{
    int notifications = 0;
    QObject::connect(&harness.viewModel, &MkWorkspaceViewModel::changed, [&] { ++notifications; });
    // The inner wait loads the configuration and the outer one reconciles it. Nothing was changed
    // in between, so the view model must not signal.
    mkWaitFor(harness.session->reconcileObservedAppConfig(mkWaitFor(harness.configStore.load())));
    EXPECT_EQ(notifications, 0);
}

} // namespace
