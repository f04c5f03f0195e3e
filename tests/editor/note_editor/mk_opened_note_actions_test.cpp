#include "editor/note_editor/mk_opened_note_actions.h"

#include "editor/doc_type/mk_doc_types.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_started_task.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "platform/file_dialogs/mk_fake_file_dialogs.h"
#include "platform/plugin_registration/mk_fake_plugin_registration_channel.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "platform/window/mk_frame_scheduler.h"
#include "srs/cards/mk_srs_card.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// What the fake search index was asked.
struct MkRecordedSearchCall
{
    // One of file, snapshot, collision or claim, depending on the callback that recorded the call.
    QString operation;
    QString path;
    // Set for snapshot and collision calls, which are given the state of the written file, and
    // empty for the other two.
    std::optional<WorkspaceEntryStatus> status;
    bool hadSnapshotWithTodos = false;
};

class MkOpenedNoteActionsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The services hold plain pointers to the fakes and are filled in before the pane is built
        // from them.
        services.fileDialogs = &dialogs;
        services.pluginRegistrationController = &plugins;
        pane = std::make_unique<MkDocumentPaneController>(services);
    }

    // The actions go first, because their callbacks hand out the pane. The pane is disposed before
    // it is destroyed, and waiting events run last, while the fixture's other members still exist.
    void TearDown() override
    {
        actions.reset();
        pane->dispose();
        pane.reset();
        mkSettleEvents();
    }

    // Builds a new action object in place of any earlier one. Tests that need other callbacks, or
    // fewer, fill in the dependencies themselves.
    OpenedNoteActions &makeActions()
    {
        OpenedNoteActionsDependencies dependencies;
        // Looks the pane up on each call, so a test may put another pane in place after the
        // actions were made.
        dependencies.activePane = [this] { return pane.get(); };
        // A coroutine lambda does not copy its captures into its frame but reaches them through
        // the lambda object. That object belongs to the actions, so they must not be destroyed
        // while such a task is still running.
        dependencies.confirmUnsavedChanges = [this]() -> QCoro::Task<NoteCloseDecision> {
            ++confirmations;
            co_return decision;
        };
        // The path is taken by value: a coroutine keeps its own copy of such a parameter, while a
        // reference could outlive the caller's string.
        dependencies.search.upsertMarkdownFile = [this](QString path) -> QCoro::Task<void> {
            calls.append({QStringLiteral("file"), path, std::nullopt, false});
            co_return;
        };
        dependencies.search.upsertMarkdownSnapshot =
            [this](WorkspaceEntryStatus status, QString path, QString,
                   std::optional<MkMarkdownSemanticSnapshot> snapshot) -> QCoro::Task<void> {
            calls.append({QStringLiteral("snapshot"), path, status, snapshot && snapshot->todos()});
            // The call is recorded before it fails. The exception then comes out where the task is
            // awaited, not where it is created.
            if (failIndex) {
                throw MkStateException(QStringLiteral("index closed"));
            }
            co_return;
        };
        dependencies.search.upsertMarkdownSnapshotAndCheckSrsCardIdCollision =
            [this](WorkspaceEntryStatus status, QString path,
                   std::optional<MkMarkdownSemanticSnapshot> snapshot,
                   QString) -> QCoro::Task<bool> {
            calls.append({QStringLiteral("collision"), path, status,
                          snapshot && snapshot->todos() && snapshot->cards()});
            // An answer of true makes the save go on to claim the card ids for the file.
            co_return collides;
        };
        dependencies.search.claimSrsCardIdsForEditedFile = [this](QString path) -> QCoro::Task<void> {
            calls.append({QStringLiteral("claim"), path, std::nullopt, false});
            // Runs while the save is still waiting for the claim, so a test can change the file or
            // the pane in the middle of a save.
            if (onClaim) {
                onClaim(path);
            }
            co_return;
        };
        dependencies.search.loadAllSrsCards = [this] { return indexedCards; };
        dependencies.search.loadSrsReviewEventCardIds = [this] { return reviewedIds; };
        dependencies.folderPanelDirectory = [this] { return folderPanel; };
        dependencies.workspaceRoot = [this] { return root; };
        dependencies.refreshAfterFileChange = [this] { ++refreshes; };
        dependencies.showMessage = [this](const QString &message) { messages.append(message); };
        dependencies.recordRecentFile = [this](const QString &path) { recent.append(path); };
        // With false the note counts as outside the workspace, and the save leaves the index
        // alone.
        dependencies.participatesInWorkspace = [this](const MkDocumentPaneController &) {
            return participating;
        };
        // The actions get only a pointer, so the clock must outlive them; it does, as TearDown
        // resets them before the fixture's members go.
        dependencies.clock = &clock;
        actions = std::make_unique<OpenedNoteActions>(std::move(dependencies));
        return *actions;
    }

    // Overwrites a file that already has this name, which is how the tests play another program
    // changing an open note. A failed write is reported, but the path is returned all the same.
    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(mkWriteTestFile(path, bytes));
        return path;
    }

    static QByteArray bytesOf(const QString &path) { return mkReadTestFile(path); }

    // Goes to the pane directly and not through the actions, so no confirmation is asked and no
    // recent file is recorded.
    QString open(const QString &name, const QByteArray &bytes)
    {
        const QString path = writeFile(name, bytes);
        mkWaitFor(pane->openSourceFileAtPath(path, MkDocTypes::markdown()));
        return path;
    }

    // The text goes in at the very start of the note: "new " typed into "stored" gives "new
    // stored", and later typing stands before earlier typing.
    static void typeInto(MkDocumentPaneController &target, const QString &text)
    {
        mkTypeAtNoteStart(target, text);
    }

    // The cards differ only in id and path, the two values that decide whether an id is taken; the
    // rest is the same filler for each.
    static SrsCard cardAt(const QString &path, std::optional<QString> id)
    {
        return SrsCard(std::move(id), path, QStringLiteral("Q"), QString(), 0, std::nullopt, 1,
                       false, false, ReviewSchedule());
    }

    // Saves the pane that activePane returns and waits until the whole task is done, including the
    // index update, so the recorded calls can be read right after it.
    bool save() { return mkWaitFor(actions->saveSourceFile()); }

    QStringList operations() const
    {
        QStringList names;
        for (const MkRecordedSearchCall &call : calls) {
            names.append(call.operation);
        }
        return names;
    }

    // The order of the members matters. The plugin controller uses the channel and the services
    // point to the dialogs and the controller, so the later ones are destroyed first.
    QTemporaryDir folder;
    MkManualClock clock;
    MkFakeFileDialogs dialogs;
    MkFakePluginRegistrationChannel channel;
    MkPluginRegistrationController plugins{channel, MkNativePlatform::windows};
    MkEditorServices services;
    std::unique_ptr<MkDocumentPaneController> pane;
    std::unique_ptr<OpenedNoteActions> actions;

    // Cancel unless a test chooses otherwise, so a question that was not expected keeps the note
    // in place.
    NoteCloseDecision decision = NoteCloseDecision::cancel;
    int confirmations = 0;
    QList<MkRecordedSearchCall> calls;
    bool failIndex = false;
    bool collides = false;
    std::function<void(const QString &)> onClaim;
    QList<SrsCard> indexedCards;
    QStringList reviewedIds;
    std::optional<QString> folderPanel;
    std::optional<QString> root;
    int refreshes = 0;
    QStringList messages;
    QStringList recent;
    bool participating = true;
};

// ---- card ids ----

TEST_F(MkOpenedNoteActionsTest, NewCardTagsGetIdsAsOneUndoStepBeforeTheWrite)
{
    root = folder.path();
    const QByteArray note = "[A](mk:card:model=1.3)\n\n[B](mk:card:model=1.3)\n";
    const QString path = open(QStringLiteral("a.md"), note);
    makeActions();
    // The clock stands at 0: id "0" has review events and "2" belongs to another note, while
    // the index's stale copy of this note's own card ("1") does not count.
    reviewedIds = {QStringLiteral("0")};
    // Paths are compared without regard to case, so "A.MD" is this very note. Counting up from 0,
    // the review event takes 0, the first tag gets 1, other.md holds 2, and the second tag gets 3.
    indexedCards = {cardAt(QStringLiteral("other.md"), QStringLiteral("2")),
                    cardAt(QStringLiteral("A.MD"), QStringLiteral("1"))};

    // Nothing was typed here: the save itself adds the ids first and then writes the changed note.
    EXPECT_TRUE(save());
    EXPECT_EQ(messages, QStringList{QStringLiteral("Added IDs to 2 card tags")});
    const QByteArray written = bytesOf(path);
    EXPECT_TRUE(written.contains("[A](mk:card:id=1,model=1.3)")) << written.constData();
    EXPECT_TRUE(written.contains("[B](mk:card:id=3,model=1.3)")) << written.constData();
    EXPECT_FALSE(pane->isDirty());
    // The ids came as one edit: one undo takes both away.
    ASSERT_TRUE(pane->undo());
    EXPECT_FALSE(pane->exportSource().contains(QStringLiteral("id=")));
    // One index call is enough, since for a note with cards the collision check takes the place of
    // the plain snapshot update.
    EXPECT_EQ(operations(), QStringList{QStringLiteral("collision")});
}

TEST_F(MkOpenedNoteActionsTest, OneNewCardTagIsReportedInTheSingular)
{
    const QString path = open(QStringLiteral("a.md"), "[A](mk:card:model=1.3)\n");
    participating = false;
    makeActions();
    // Outside the workspace nothing of the index is consulted.
    indexedCards = {cardAt(QStringLiteral("other.md"), QStringLiteral("0"))};
    // The card of other.md already has id 0, but it is not looked at here, so the clock's 0 is
    // given to the tag unchanged.
    EXPECT_TRUE(save());
    EXPECT_EQ(messages, QStringList{QStringLiteral("Added an ID to 1 card tag")});
    EXPECT_TRUE(bytesOf(path).contains("mk:card:id=0,"));
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(MkOpenedNoteActionsTest, TheIndexUpdateDependsOnWhetherTheNoteHasCards)
{
    struct Case
    {
        const char *name;
        QByteArray note;
        QString operation;
    };
    // A note with cards takes the index update that also checks for id collisions, and one without
    // cards takes the plain update. The id in the first note is already valid, so none is added
    // and messages stays empty.
    const Case cases[] = {
        {"valid card ids", "[A](mk:card:id=lqu5m2o0,model=1.3)", QStringLiteral("collision")},
        {"no cards", "plain text", QStringLiteral("snapshot")},
    };
    makeActions();
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        calls.clear();
        const QString path = open(QStringLiteral("a.md"), row.note);
        typeInto(*pane, QStringLiteral("x "));
        EXPECT_TRUE(save());
        ASSERT_EQ(operations(), QStringList{row.operation});
        EXPECT_EQ(calls.first().path, path);
        ASSERT_TRUE(calls.first().status);
        // The typed "x " adds two bytes, so the status must describe the file after the write and
        // not the one that was opened.
        EXPECT_EQ(calls.first().status->size, qint64(row.note.size() + 2));
        EXPECT_TRUE(calls.first().hadSnapshotWithTodos);
    }
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MkOpenedNoteActionsTest, ACollisionThatRewritesTheFileReloadsTheCleanPane)
{
    const QString path = open(QStringLiteral("a.md"), "[A](mk:card:id=lqu5m2o0,model=1.3)");
    makeActions();
    collides = true;
    // Plays the index giving the card another id: the file on disk gets ".0" after the id while
    // the pane still holds the text it saved.
    onClaim = [&](const QString &claimed) {
        writeFile(QFileInfo(claimed).fileName(), "x [A](mk:card:id=lqu5m2o0.0,model=1.3)");
    };
    typeInto(*pane, QStringLiteral("x "));
    EXPECT_TRUE(save());
    // The claim comes second, as it is made only once the check has reported a collision.
    EXPECT_EQ(operations(), (QStringList{QStringLiteral("collision"), QStringLiteral("claim")}));
    EXPECT_EQ(messages,
              QStringList{QStringLiteral("Reloaded note after indexing updated the saved file")});
    EXPECT_EQ(pane->exportSource(), QStringLiteral("x [A](mk:card:id=lqu5m2o0.0,model=1.3)"));
    EXPECT_FALSE(pane->isDirty());
    EXPECT_EQ(pane->currentCaretLineNumber(), std::optional<int>(0));
    EXPECT_EQ(bytesOf(path), QByteArray("x [A](mk:card:id=lqu5m2o0.0,model=1.3)"));
}

TEST_F(MkOpenedNoteActionsTest, ACollisionDoesNotReloadWhenTheUserTypedMeanwhile)
{
    open(QStringLiteral("a.md"), "[A](mk:card:id=lqu5m2o0,model=1.3)");
    makeActions();
    collides = true;
    // The typing comes before the rewrite, so the pane is dirty by the time the claim ends. A
    // reload would drop "typed ", so the pane keeps its text and no message appears.
    onClaim = [&](const QString &claimed) {
        typeInto(*pane, QStringLiteral("typed "));
        writeFile(QFileInfo(claimed).fileName(), "[A](mk:card:id=lqu5m2o0.0,model=1.3)");
    };
    typeInto(*pane, QStringLiteral("x "));
    EXPECT_TRUE(save());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(pane->isDirty());
    EXPECT_TRUE(pane->exportSource().contains(QStringLiteral("typed x ")))
        << pane->exportSource().toStdString();
}

TEST_F(MkOpenedNoteActionsTest, AnIndexFailureAfterASaveStillCountsAsSaved)
{
    // A note without cards uses the snapshot call, the one that failIndex makes throw. The file is
    // written by then, so the save returns true, the pane is clean, and only the message tells of
    // the index.
    const QString path = open(QStringLiteral("a.md"), "text");
    makeActions();
    failIndex = true;
    typeInto(*pane, QStringLiteral("new "));
    EXPECT_TRUE(save());
    EXPECT_EQ(messages,
              QStringList{QStringLiteral("Note saved, but the search index could not be updated")});
    EXPECT_EQ(bytesOf(path), QByteArray("new text"));
    EXPECT_FALSE(pane->isDirty());
}

TEST_F(MkOpenedNoteActionsTest, WithoutSearchOperationsTheSaveActsAsWithoutAnIndex)
{
    const QString path = open(QStringLiteral("a.md"), "[A](mk:card:model=1.3)\n");
    // Just three callbacks are set, and the actions have to manage without the others. There is no
    // clock either, so the id cannot be foretold and the last check looks only for "id=".
    OpenedNoteActionsDependencies dependencies;
    dependencies.activePane = [this] { return pane.get(); };
    dependencies.participatesInWorkspace = [](const MkDocumentPaneController &) { return true; };
    dependencies.showMessage = [this](const QString &message) { messages.append(message); };
    actions = std::make_unique<OpenedNoteActions>(std::move(dependencies));
    EXPECT_TRUE(save());
    EXPECT_EQ(messages, QStringList{QStringLiteral("Added an ID to 1 card tag")});
    EXPECT_TRUE(bytesOf(path).contains("mk:card:id="));
}

// ---- saving: dialogs and refusals ----

TEST_F(MkOpenedNoteActionsTest, AnUntitledSaveOpensTheDialogInThePanelsFolderElseTheRoot)
{
    struct Case
    {
        const char *name;
        std::optional<QString> panel;
        std::optional<QString> root;
        std::optional<QString> expected;
    };
    // This folder is not created; the fake dialog merely records it as the directory to start in.
    const QString panelFolder = folder.filePath(QStringLiteral("panel"));
    const Case cases[] = {
        {"folder panel", panelFolder, folder.path(), panelFolder},
        {"workspace root", std::nullopt, folder.path(), folder.path()},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    makeActions();
    int index = 0;
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Each case needs a pane without a file, because a note that already has a path is saved
        // there without a dialog. The actions find the new pane, as activePane reads the field
        // again.
        pane = std::make_unique<MkDocumentPaneController>(services);
        folderPanel = row.panel;
        root = row.root;
        dialogs.saveRequests.clear();
        refreshes = 0;
        // The number makes the name new in each round, so the bytes checked below cannot come from
        // an earlier case.
        const QString target = folder.filePath(QStringLiteral("new%1.md").arg(++index));
        dialogs.saveAnswers = {target};
        typeInto(*pane, QStringLiteral("draft"));
        EXPECT_TRUE(save());
        ASSERT_EQ(dialogs.saveRequests.size(), 1);
        EXPECT_EQ(dialogs.saveRequests.first().initialDirectory, row.expected);
        EXPECT_EQ(bytesOf(target), QByteArray("draft"));
        // A new file has come into the folder, so the listing is refreshed once.
        EXPECT_EQ(refreshes, 1);
    }
}

TEST_F(MkOpenedNoteActionsTest, SaveOnAFileChangedOnDiskWritesNothingAndSaysWhy)
{
    const QString path = open(QStringLiteral("a.md"), "stored");
    makeActions();
    typeInto(*pane, QStringLiteral("mine "));
    // The text is longer than "stored", so the change shows in the file's size even if both writes
    // carry the same time.
    writeFile(QStringLiteral("a.md"), "theirs, longer");
    // Makes the pane look at the file again, so that it knows of the change before the save is
    // tried.
    mkWaitFor(pane->verifyOpenedFileState());
    ASSERT_EQ(pane->openFileState(), MkOpenFileState::changedOnDisk);

    EXPECT_FALSE(save());
    EXPECT_EQ(messages,
              QStringList{QStringLiteral("The file changed on disk; reload it or use Save As")});
    EXPECT_EQ(bytesOf(path), QByteArray("theirs, longer"));
    EXPECT_TRUE(pane->isDirty());
    // Nothing was written, so the index has nothing to learn.
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(MkOpenedNoteActionsTest, ACancelledSaveAsReportsNothing)
{
    open(QStringLiteral("a.md"), "stored");
    makeActions();
    typeInto(*pane, QStringLiteral("new "));
    // No answer is queued in saveAnswers, which the fake dialog treats as a cancel. The recorded
    // request shows that the dialog did open.
    EXPECT_FALSE(mkWaitFor(actions->saveSourceFileAs(pane.get())));
    EXPECT_EQ(dialogs.saveRequests.size(), 1);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(refreshes, 0);
}

TEST_F(MkOpenedNoteActionsTest, SaveAsWritesTheNewFileAndRefreshesTheListing)
{
    open(QStringLiteral("a.md"), "stored");
    makeActions();
    const QString target = folder.filePath(QStringLiteral("b.md"));
    dialogs.saveAnswers = {target};
    // The note has no unsaved text, yet Save As writes it in full. The pane then moves on to b.md,
    // and the index is told of the new path only.
    EXPECT_TRUE(mkWaitFor(actions->saveSourceFileAs(pane.get())));
    EXPECT_EQ(bytesOf(target), QByteArray("stored"));
    EXPECT_EQ(pane->filePath(), std::optional<QString>(target));
    EXPECT_EQ(refreshes, 1);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().path, target);
}

TEST_F(MkOpenedNoteActionsTest, ATrackedSaveHookDecidesTheOutcome)
{
    const QString path = open(QStringLiteral("a.md"), "stored");
    OpenedNoteActionsDependencies dependencies;
    dependencies.activePane = [this] { return pane.get(); };
    int offered = 0;
    // The hook gets the save with the pane's current text while the file is still unchanged. The
    // value it returns is the outcome: false makes the save fail and the file stays at "stored".
    dependencies.trackedSave = [&](MkDocumentPaneController &,
                                   MkDocumentSaveAttempt attempt) -> QCoro::Task<std::optional<bool>> {
        ++offered;
        EXPECT_EQ(attempt.source, QStringLiteral("new stored"));
        co_return false;
    };
    actions = std::make_unique<OpenedNoteActions>(std::move(dependencies));
    typeInto(*pane, QStringLiteral("new "));
    EXPECT_FALSE(save());
    EXPECT_EQ(offered, 1);
    EXPECT_EQ(bytesOf(path), QByteArray("stored"));
}

// ---- closing ----

TEST_F(MkOpenedNoteActionsTest, ConfirmingBeforeClosingFollowsTheChoice)
{
    struct Case
    {
        const char *name;
        bool dirty;
        // Changes the file behind the pane after typing, which makes the save fail.
        bool conflict;
        NoteCloseDecision choice;
        bool mayClose;
        int asked;
    };
    // Closing is held back in two cases, a cancel and a save that failed. In the second the typed
    // text is not on disk, and closing would lose it.
    const Case cases[] = {
        {"clean note asks nothing", false, false, NoteCloseDecision::cancel, true, 0},
        {"save succeeds", true, false, NoteCloseDecision::save, true, 1},
        {"save fails", true, true, NoteCloseDecision::save, false, 1},
        {"discard", true, false, NoteCloseDecision::discard, true, 1},
        {"cancel", true, false, NoteCloseDecision::cancel, false, 1},
    };
    makeActions();
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        confirmations = 0;
        // Puts the file back to "stored" for each case. This does not go through the actions, so
        // the count covers only what confirmCloseIfDirty asks.
        const QString path = open(QStringLiteral("a.md"), "stored");
        if (row.dirty) {
            typeInto(*pane, QStringLiteral("new "));
        }
        if (row.conflict) {
            writeFile(QStringLiteral("a.md"), "theirs, longer");
            mkWaitFor(pane->verifyOpenedFileState());
        }
        decision = row.choice;
        EXPECT_EQ(mkWaitFor(actions->confirmCloseIfDirty()), row.mayClose);
        EXPECT_EQ(confirmations, row.asked);
        if (row.choice == NoteCloseDecision::save && row.mayClose) {
            EXPECT_EQ(bytesOf(path), QByteArray("new stored"));
        }
    }
}

// ---- opening ----

TEST_F(MkOpenedNoteActionsTest, OpeningThePathThePaneShowsOnlyFocusesIt)
{
    const QString path = open(QStringLiteral("a.md"), "stored");
    makeActions();
    typeInto(*pane, QStringLiteral("unsaved "));
    // With unsaved text in the pane, opening the file anew would have to ask first or lose that
    // text. Neither happens: the pane keeps its text, and the path is not recorded as recent.
    mkWaitFor(actions->openSourceFileAtPath(path));
    mkWaitFor(actions->openMarkdownFileAtPath(path));
    mkWaitFor(actions->openMarkdownFileAtLine(path, 0));
    EXPECT_EQ(confirmations, 0);
    EXPECT_TRUE(recent.isEmpty());
    EXPECT_TRUE(pane->exportSource().startsWith(QStringLiteral("unsaved ")));
}

TEST_F(MkOpenedNoteActionsTest, ALatin1FileIsRefusedAndThePreviousNoteStays)
{
    const QString previous = open(QStringLiteral("a.md"), "stored");
    // The byte E9 would begin a longer UTF-8 sequence, but a space follows, so the file is not
    // valid UTF-8. The space also ends the hex escape, which would otherwise take in a letter such
    // as a.
    const QString latin1 = writeFile(QStringLiteral("b.md"), "caf\xe9 au lait");
    makeActions();
    // The five ways to open must refuse alike. The first is wrapped in a coroutine because its
    // task carries a result, while the list needs tasks without one. The lambdas stay in the array
    // until their tasks are done.
    const std::function<QCoro::Task<void>()> openings[] = {
        [&]() -> QCoro::Task<void> { co_await actions->openSourceFileAtPath(latin1); },
        [&] { return actions->openMarkdownFileAtPath(latin1); },
        [&] { return actions->openMarkdownFileAtLine(latin1, 0); },
        [&] { return actions->openMarkdownFileAtSearchBlock(latin1, 0); },
        [&] { return actions->openMarkdownFileAtAnchor(latin1, QStringLiteral("x")); },
    };
    for (const auto &opening : openings) {
        messages.clear();
        mkWaitFor(opening());
        EXPECT_EQ(messages,
                  QStringList{QStringLiteral("Only valid UTF-8 text files can be opened")});
        EXPECT_EQ(pane->filePath(), std::optional<QString>(previous));
        EXPECT_EQ(pane->exportSource(), QStringLiteral("stored"));
    }
    EXPECT_TRUE(recent.isEmpty());
}

TEST_F(MkOpenedNoteActionsTest, OpeningRecordsARecentFileOnlyWhenThePaneShowsIt)
{
    makeActions();
    // The file does not exist, so the pane still shows no note after both calls, and nothing may
    // be recorded.
    const QString missing = folder.filePath(QStringLiteral("missing.md"));
    mkWaitFor(actions->openMarkdownFileAtPath(missing));
    mkWaitFor(actions->openSourceFileAtPath(missing));
    EXPECT_TRUE(recent.isEmpty());
    EXPECT_EQ(pane->filePath(), std::nullopt);

    const QString note = writeFile(QStringLiteral("a.md"), "line 0\n\nline 2\n");
    mkWaitFor(actions->openMarkdownFileAtLine(note, 2));
    EXPECT_EQ(pane->filePath(), std::optional<QString>(note));
    const QString text = writeFile(QStringLiteral("b.txt"), "plain");
    mkWaitFor(actions->openSourceFileAtPath(text));
    EXPECT_EQ(pane->filePath(), std::optional<QString>(text));
    // The entries stand in the order of opening, one for each file that the pane really showed.
    EXPECT_EQ(recent, (QStringList{note, text}));
}

TEST_F(MkOpenedNoteActionsTest, ADirtyNoteIsReplacedOnlyAfterTheConfirmation)
{
    const QString first = open(QStringLiteral("a.md"), "stored");
    const QString second = writeFile(QStringLiteral("b.md"), "second");
    makeActions();
    typeInto(*pane, QStringLiteral("new "));
    decision = NoteCloseDecision::cancel;
    // Asks once and is cancelled, so the pane keeps a.md. The same call with discard asks again
    // and goes through, which makes two questions in all.
    mkWaitFor(actions->openMarkdownFileAtPath(second));
    EXPECT_EQ(pane->filePath(), std::optional<QString>(first));
    decision = NoteCloseDecision::discard;
    mkWaitFor(actions->openMarkdownFileAtPath(second));
    EXPECT_EQ(pane->filePath(), std::optional<QString>(second));
    EXPECT_EQ(confirmations, 2);
    // Discarding drops the typed text; it is not written to the old file.
    EXPECT_EQ(bytesOf(first), QByteArray("stored"));
}

TEST_F(MkOpenedNoteActionsTest, OpeningAPathTellsAKeptNoteFromAFileThatIsNotText)
{
    const QString first = open(QStringLiteral("a.md"), "stored");
    const QString second = writeFile(QStringLiteral("b.md"), "second");
    const QString latin1 = writeFile(QStringLiteral("c.txt"), "caf\xe9 au lait");
    makeActions();
    typeInto(*pane, QStringLiteral("new "));

    decision = NoteCloseDecision::cancel;
    // The result tells three outcomes apart: cancelled when the confirmation kept the old note,
    // unsupportedText when the file cannot be shown, and opened when the pane shows the path.
    EXPECT_EQ(mkWaitFor(actions->openSourceFileAtPath(second)), MkOpenSourceFileResult::cancelled);
    EXPECT_EQ(pane->filePath(), std::optional<QString>(first));
    EXPECT_TRUE(messages.isEmpty());

    decision = NoteCloseDecision::discard;
    // A caller that tells the user itself gets the outcome without a message.
    EXPECT_EQ(mkWaitFor(actions->openSourceFileAtPath(latin1, false)),
              MkOpenSourceFileResult::unsupportedText);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(mkWaitFor(actions->openSourceFileAtPath(latin1)),
              MkOpenSourceFileResult::unsupportedText);
    EXPECT_EQ(messages, QStringList{OpenedNoteActions::onlyUtf8TextMessage()});
    // The choice was to discard, yet a refused file still leaves the first note in the pane.
    EXPECT_EQ(pane->filePath(), std::optional<QString>(first));

    EXPECT_EQ(mkWaitFor(actions->openSourceFileAtPath(second)), MkOpenSourceFileResult::opened);
    EXPECT_EQ(pane->filePath(), std::optional<QString>(second));
    // The note it shows already only gets the focus.
    EXPECT_EQ(mkWaitFor(actions->openSourceFileAtPath(second)), MkOpenSourceFileResult::opened);
    EXPECT_EQ(bytesOf(first), QByteArray("stored"));
}

TEST_F(MkOpenedNoteActionsTest, ABlankAnchorOpensWithoutScrolling)
{
    // Frames run only when the test pumps them, so a scroll that was put off shows up as a pending
    // callback. The scoped object is declared second and destroyed first, so the scheduler
    // outlives its use.
    MkManualFrameScheduler frames;
    MkScopedFrameScheduler scoped(frames);
    const QString note = writeFile(QStringLiteral("a.md"), "intro\n\n# Title\n\ntext\n");
    makeActions();
    mkWaitFor(actions->openMarkdownFileAtAnchor(note, QStringLiteral("  ")));
    EXPECT_EQ(pane->filePath(), std::optional<QString>(note));
    EXPECT_EQ(recent, QStringList{note});

    // Uses up what the first opening put off, so that the checks below see only new callbacks. The
    // limit of 10 ends the loop even if callbacks keep asking for further frames.
    for (int frame = 0; frame < 10 && frames.hasPendingCallbacks(); ++frame) {
        frames.pumpFrame();
    }
    // A tab counts as blank too, and the note is already shown, so this call must not ask for a
    // frame.
    mkWaitFor(actions->openMarkdownFileAtAnchor(note, QStringLiteral("\t")));
    EXPECT_FALSE(frames.hasPendingCallbacks());
    // A real anchor waits for the next frame to scroll.
    mkWaitFor(actions->openMarkdownFileAtAnchor(note, QStringLiteral("title")));
    EXPECT_TRUE(frames.hasPendingCallbacks());
}

// ---- helpers ----

TEST(OpenedNoteActionsPathsTest, SearchPathsAreNormalisedFullBaseAndRootRelative)
{
    // Backslashes become slashes and letters become lower case, so one path written in different
    // ways compares as equal.
    EXPECT_EQ(OpenedNoteActions::normalizeSearchPath(QStringLiteral("A\\B/C.md")),
              QStringLiteral("a/b/c.md"));
    // The full path comes first, then the file name, then the path below the root, so
    // "/W/Notes/A.md" under "/W" also gives "notes/a.md". Without a root the third entry is left
    // out, and an empty path gives no entries.
    EXPECT_EQ(OpenedNoteActions::currentSearchPaths(QStringLiteral("/W/Notes/A.md"),
                                                    QStringLiteral("/W")),
              (QStringList{QStringLiteral("/w/notes/a.md"), QStringLiteral("a.md"),
                           QStringLiteral("notes/a.md")}));
    EXPECT_EQ(OpenedNoteActions::currentSearchPaths(QStringLiteral("/W/A.md"), std::nullopt),
              (QStringList{QStringLiteral("/w/a.md"), QStringLiteral("a.md")}));
    EXPECT_TRUE(OpenedNoteActions::currentSearchPaths(QString(), QStringLiteral("/W")).isEmpty());
    // A file that is not there gives an empty result rather than an exception.
    EXPECT_EQ(OpenedNoteActions::fileStat(QStringLiteral("/no/such/file")), std::nullopt);
}

} // namespace
