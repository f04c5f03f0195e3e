/*
 * Runs New File and Save As of the cloud item actions against a fake runtime client, with scripted
 * answers in place of the dialogs. A test seeds the remote tree with startIn, passes the answers
 * in the order the dialogs ask for them, and then compares the fake's requests with the messages,
 * the open panes and the tracked references. The last two tests also attach a real search index
 * through startIndex, to follow a created note into the index. That index must be started after
 * startIn and is disposed in TearDown.
 */
#include "cloud/workspace/support/mk_cloud_item_actions_fixture.h"

#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/pane/mk_document_save_attempt.h"
#include "search/index/mk_search_index.h"

#include <QCoroFuture>
#include <QTest>

namespace {

// The folders stepped through in the picker, from the top down, as pairs of item id and name. The
// whole list ends in "Notes/Ideas", and its first entry alone ends in "Notes".
const QList<std::pair<QString, QString>> kIdeas {{QStringLiteral("notes-id"), QStringLiteral("Notes")},
                                                 {QStringLiteral("ideas-id"), QStringLiteral("Ideas")}};

void documentsFillRoot(MkFakeCloudRuntimeClient &fake)
{
    fake.putFolder(QStringLiteral("Notes"), QStringLiteral("notes-id"));
    fake.putFolder(QStringLiteral("Notes/Ideas"), QStringLiteral("ideas-id"));
    fake.putFile(QStringLiteral("Notes/Copy.md"), QStringLiteral("copy-id"), "c", QStringLiteral("ec"));
    fake.putFile(QStringLiteral("Notes/todo.md"), QStringLiteral("todo-id"), "t", QStringLiteral("et"));
}

// Folders only: the cloud index's full pass over them has no note to pause after.
void documentsFillFolders(MkFakeCloudRuntimeClient &fake)
{
    fake.putFolder(QStringLiteral("Notes"), QStringLiteral("notes-id"));
    fake.putFolder(QStringLiteral("Notes/Ideas"), QStringLiteral("ideas-id"));
}

} // namespace

// New cloud files in the current folder and Save As of an open cloud note into a picked folder.
class MkCloudDocumentActionsTest : public CloudItemActionsTest
{
protected:
    QCoro::Task<void> newFile() { return actions->createFileInCurrentFolder(); }
    // "Notes/plan.md" open in the active pane with an edit typed at its start.
    MkDocumentPaneController &openEditedPlan()
    {
        // Typing makes the pane dirty while the remote file keeps "# Plan\n", so a test can tell
        // the pane's text from the stored one.
        MkDocumentPaneController &pane =
            openW1Note(QStringLiteral("Notes/plan.md"), QStringLiteral("plan-id"), "# Plan\n");
        mkTypeAtNoteStart(pane, QStringLiteral("new "));
        return pane;
    }
    // The result has three values: true once the new note is saved, false when the user cancels or
    // the save is refused, and no value when the pane holds no cloud note.
    std::optional<bool> saveAs(MkDocumentPaneController &pane, QStringList answers)
    {
        // The attempt is captured before any dialog is answered, so a pane that changes during the
        // dialogs no longer matches it.
        return answering(std::move(answers), actions->saveTrackedDocumentAs(pane, pane.captureSaveAttempt()));
    }

    void TearDown() override
    {
        // The index is disposed only after the fixture's own tear-down. The pointer is null in
        // tests that never call startIndex, and in the test that disposes the index itself this is
        // a second dispose.
        CloudItemActionsTest::TearDown();
        if (searchIndex) {
            searchIndex->dispose();
        }
    }
    // A real search index for "w1", with the cloud index's first pass over the tree done.
    void startIndex()
    {
        searchIndex = std::shared_ptr<SearchIndex>(
            SearchIndex::openAtPath(root.filePath(QStringLiteral("index.sqlite"))));
        const QFuture<void> pass = actions->localIndexController().start(searchIndex, workspace(QStringLiteral("w1")));
        // mkWaitFor is given a task, so a small coroutine awaits the future. The future is a
        // parameter and not a capture, which puts a copy of it into the coroutine's own frame.
        mkWaitFor([](QFuture<void> waited) -> QCoro::Task<void> { co_await waited; }(pass));
    }
    // Both halves of indexing: the search index holds the note's row, and the cloud index's
    // manifest maps its path (relative to the logical root) back to the remote item.
    bool isIndexed(const QString &remotePath)
    {
        return searchIndex->loadMetadata().contains(remotePath)
            && actions->localIndexController().indexedItemForPath(remotePath).has_value();
    }

    std::shared_ptr<SearchIndex> searchIndex;
};

TEST_F(MkCloudDocumentActionsTest, NewFileCompletesAndChecksTheNameThenOpensTheCreatedNote)
{
    MkFakeCloudRuntimeClient &fake = startIn(documentsFillRoot, {QStringLiteral("Notes")});
    answering({QStringLiteral("notes")}, newFile());
    answering({QStringLiteral("notes.txt")}, newFile());
    answering({QStringLiteral("a:b")}, newFile());
    answering({QStringLiteral("TODO.md")}, newFile());
    answering({kCancel}, newFile());
    EXPECT_EQ(dialogTitles.first(), QStringLiteral("New File"));
    // Only the two refused names give a message; cancelling is silent.
    EXPECT_EQ(messages, (QStringList {QStringLiteral("This name contains characters that WebDAV does not allow."),
                                      QStringLiteral("An item with that name already exists.")}));
    // The refused names are caught before the worker is asked, so just the two accepted ones reach
    // it.
    ASSERT_EQ(fake.requestCount(QStringLiteral("createItem")), 2);
    EXPECT_EQ(fake.mutations().at(0).name, QStringLiteral("notes.md"));
    EXPECT_EQ(fake.mutations().at(0).parentRemotePath, QStringLiteral("Notes"));
    EXPECT_EQ(fake.mutations().at(0).parentItemId, QStringLiteral("notes-id"));
    EXPECT_EQ(fake.mutations().at(0).bytes, QByteArray());
    EXPECT_EQ(fake.mutations().at(1).name, QStringLiteral("notes.txt"));
    // Each opened in the active pane, and listed.
    ASSERT_EQ(createdOpened.size(), 2);
    EXPECT_EQ(createdOpened.at(0).remotePath, QStringLiteral("Notes/notes.md"));
    ASSERT_TRUE(open->referenceForController(*active));
    // Both files opened in the same pane, so it now tracks the later one.
    EXPECT_EQ(open->referenceForController(*active)->remotePath, QStringLiteral("Notes/notes.txt"));
    EXPECT_TRUE(listedNames().contains(QStringLiteral("notes.md")));
}

TEST_F(MkCloudDocumentActionsTest, ACreatedFileThatCannotBeOpenedSaysSoAndAWorkerNameConflictIsTakenName)
{
    MkFakeCloudRuntimeClient &fake = startIn(documentsFillRoot, {QStringLiteral("Notes")});
    // The creation succeeds remotely but leaves no cached copy to open. The file must then be
    // reported as created, since it does exist.
    fake.setCacheCreatedFiles(false);
    answering({QStringLiteral("draft")}, newFile());
    // This worker error is turned into the same message as a collision found in the listing, while
    // another error, like the one below, gives the general text and hides the worker's wording.
    fake.failCall(QStringLiteral("createItem"), 1, QStringLiteral("NameAlreadyExists"));
    answering({QStringLiteral("other")}, newFile());
    fake.failCall(QStringLiteral("createItem"), 1, QStringLiteral("Disk full"));
    answering({QStringLiteral("third")}, newFile());
    EXPECT_EQ(messages,
              (QStringList {QStringLiteral("The file was created in WebDAV, but Mnemark could not open it."),
                            QStringLiteral("An item with that name already exists."),
                            QStringLiteral("Could not create the file in WebDAV.")}));
    EXPECT_TRUE(createdOpened.isEmpty());
    EXPECT_TRUE(fake.entry(QStringLiteral("Notes/draft.md")));
}

TEST_F(MkCloudDocumentActionsTest, SaveAsWritesThePanesTextIntoThePickedFolderAndTheOldNoteStays)
{
    MkFakeCloudRuntimeClient &fake = startIn(documentsFillRoot, {QStringLiteral("Notes")});
    MkDocumentPaneController &pane = openEditedPlan();
    // Taken before the save, to show that saving changes neither the text sent nor the text in the
    // pane.
    const QString text = textOf(pane);
    const std::optional<bool> saved = saveAs(pane, {pick(kIdeas),
                                                    QStringLiteral("copy")});
    EXPECT_EQ(saved, std::optional<bool>(true));
    EXPECT_EQ(dialogTitles, QStringList {QStringLiteral("Save As")});
    ASSERT_EQ(fake.requestCount(QStringLiteral("createItem")), 1);
    const MkFakeCloudRuntimeClient::Mutation created = fake.mutations().last();
    EXPECT_EQ(created.name, QStringLiteral("copy.md"));
    EXPECT_EQ(created.parentRemotePath, QStringLiteral("Notes/Ideas"));
    EXPECT_EQ(created.parentItemId, QStringLiteral("ideas-id"));
    // The new note gets the unsaved edit, whereas the old one below still has its bytes from
    // before it.
    EXPECT_EQ(created.bytes, text.toUtf8());
    // The pane shows the new note, clean and tracked; the old one is as it was.
    EXPECT_FALSE(pane.isDirty());
    ASSERT_TRUE(open->referenceForController(pane));
    EXPECT_EQ(open->referenceForController(pane)->remotePath, QStringLiteral("Notes/Ideas/copy.md"));
    EXPECT_EQ(textOf(pane), text);
    EXPECT_EQ(fake.remoteBytes(QStringLiteral("Notes/plan.md")), QByteArray("# Plan\n"));
    EXPECT_EQ(messages, QStringList());
}

TEST_F(MkCloudDocumentActionsTest, SaveAsRefusesATakenNameAndCreatesNothingOnceThePaneMovedOn)
{
    MkFakeCloudRuntimeClient &fake = startIn(documentsFillRoot, {QStringLiteral("Notes")});
    MkDocumentPaneController &pane = openEditedPlan();
    // "copy.md" is refused in "Notes" because of "Copy.md" there; the same name is accepted in
    // "Notes/Ideas" in the test above.
    EXPECT_EQ(saveAs(pane, {pick({kIdeas.first()}), QStringLiteral("copy.md")}),
              std::optional<bool>(false));
    EXPECT_EQ(messages, QStringList {QStringLiteral("An item with that name already exists.")});
    // Cancelled in the picker.
    EXPECT_EQ(saveAs(pane, {kCancel}), std::optional<bool>(false));
    // Neither the refusal nor the cancelling may mark the edits as saved.
    EXPECT_TRUE(pane.isDirty());
    // Another note opened in the pane while the name was asked for.
    onNameDialog = [this] { openW1Note(QStringLiteral("Notes/todo.md"), QStringLiteral("todo-id"), "t"); };
    EXPECT_EQ(saveAs(pane, {pick(), QStringLiteral("later")}), std::optional<bool>(false));
    onNameDialog = nullptr;
    EXPECT_EQ(fake.requestCount(QStringLiteral("createItem")), 0);
    EXPECT_EQ(open->referenceForController(pane)->remotePath, QStringLiteral("Notes/todo.md"));
}

TEST_F(MkCloudDocumentActionsTest, APaneThatIsNoCloudNoteIsLeftToTheOrdinarySaveAs)
{
    startIn(documentsFillRoot);
    MkDocumentPaneController &local = makePane();
    // No value, unlike false, tells the caller that nothing was handled here, so the ordinary Save
    // As still has to run. No dialog may have been shown by then.
    EXPECT_EQ(mkWaitFor(actions->saveTrackedDocumentAs(local, local.captureSaveAttempt())), std::nullopt);
    EXPECT_EQ(unexpectedDialogs, 0);
}

TEST_F(MkCloudDocumentActionsTest, ANewMarkdownFileIsIndexedAsANoteAndANewTextFileIsNot)
{
    startIn(documentsFillFolders, {QStringLiteral("Notes")});
    startIndex();
    // Shows that the entry found later comes from the creation and not from the first pass.
    EXPECT_FALSE(isIndexed(QStringLiteral("Notes/notes.md")));
    // The text file comes first, so that it is already in the folder when the pass after the
    // note's creation lists it.
    answering({QStringLiteral("list.txt")}, newFile());
    answering({QStringLiteral("notes")}, newFile());
    // Indexed in the background, after the note opened.
    EXPECT_TRUE(QTest::qWaitFor([this] { return isIndexed(QStringLiteral("Notes/notes.md")); }, 5000));
    // The pass restarted after it lists the text file by name only: the one note is notes.md.
    const QFuture<void> pass = actions->localIndexController().currentPass();
    mkWaitFor([](QFuture<void> waited) -> QCoro::Task<void> { co_await waited; }(pass));
    EXPECT_EQ(searchIndex->markdownFileCount(), 1);
    EXPECT_EQ(messages, QStringList());
}

TEST_F(MkCloudDocumentActionsTest, ASaveAsResultIsIndexedAndAFailedIndexingIsToldButTheSaveStands)
{
    MkFakeCloudRuntimeClient &fake = startIn(documentsFillFolders, {QStringLiteral("Notes")});
    startIndex();
    MkDocumentPaneController &pane = openEditedPlan();
    EXPECT_EQ(saveAs(pane, {pick({kIdeas}), QStringLiteral("copy")}), std::optional<bool>(true));
    // Checked without polling, unlike after New File: Save As has finished the indexing by the
    // time it returns.
    EXPECT_TRUE(isIndexed(QStringLiteral("Notes/Ideas/copy.md")));
    EXPECT_EQ(messages, QStringList());
    // The index's database closed under the controller: writing the note's entry fails.
    mkTypeAtNoteStart(pane, QStringLiteral("more "));
    searchIndex->dispose();
    // The result stays true although the index fails, because the note is already stored remotely.
    // A false would tell the caller that the edits are still unsaved.
    EXPECT_EQ(saveAs(pane, {pick({kIdeas}), QStringLiteral("second")}), std::optional<bool>(true));
    EXPECT_EQ(messages, QStringList {QStringLiteral("The note was saved, but the search index could not be updated.")});
    EXPECT_EQ(fake.remoteBytes(QStringLiteral("Notes/Ideas/second.md")), textOf(pane).toUtf8());
    EXPECT_FALSE(pane.isDirty());
    EXPECT_EQ(open->referenceForController(pane)->remotePath, QStringLiteral("Notes/Ideas/second.md"));
}
