/*
 * Drives the item actions of the cloud folder panel through to a fake runtime and reads back what
 * came out. The fixture's startIn fills the runtime and shows a folder, answering supplies the
 * replies to the dialogs, and item(name) gives the row to act on. A refusal is shown by a message
 * together with an unchanged request count; a success is shown by the recorded mutation and the
 * new listing. Counts, mutations, messages and the clipboard carry over from step to step within a
 * test, so the order of the steps matters, and mutations().last() means the latest request.
 */
#include "cloud/workspace/support/mk_cloud_item_actions_fixture.h"

#include "cloud/workspace/mk_cloud_document_open_controller.h"

#include <QFile>

namespace {

const QString kItemsInvalidName = QStringLiteral("This name contains characters that WebDAV does not allow.");
const QString kItemsNameTaken = QStringLiteral("An item with that name already exists.");

void itemsFillRoot(MkFakeCloudRuntimeClient &fake)
{
    // The root shows five entries, each with a use: "Notes" and "notes.md" are near in name but
    // differ in kind, plain.md is listed without a revision, and draft.md has a "local:" id as
    // well as no revision.
    fake.putFolder(QStringLiteral("Notes"), QStringLiteral("notes-id"), QStringLiteral("en"));
    fake.putFile(QStringLiteral("Notes/x.md"), QStringLiteral("x-id"), "# X\n", QStringLiteral("ex"));
    fake.putFile(QStringLiteral("a.md"), QStringLiteral("a-id"), "# A\n", QStringLiteral("ea"));
    fake.putFile(QStringLiteral("notes.md"), QStringLiteral("n-id"), "# N\n", QStringLiteral("en"));
    fake.putFile(QStringLiteral("plain.md"), QStringLiteral("p-id"), "# P\n", std::nullopt);
    fake.putFile(QStringLiteral("draft.md"), QStringLiteral("local:1"), "# D\n", std::nullopt);
}

} // namespace

// Changing cloud items from the folder panel: the name rules before any request, the revision
// sent, the worker's error texts, free copy names, where paste is offered, delete and combining
// daily notes.
class MkCloudItemOperationsTest : public CloudItemActionsTest
{
protected:
    QCoro::Task<void> rename(const QString &name)
    {
        return actions->renameItem(item(name), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    }
    QCoro::Task<void> remove(const QString &name) { return actions->deleteItem(item(name), std::nullopt); }
};

TEST_F(MkCloudItemOperationsTest, RenameChecksTheNameBeforeAnyRequest)
{
    MkFakeCloudRuntimeClient &fake = startIn(itemsFillRoot);
    struct Case
    {
        QString answer;
        std::optional<QString> message;
    };
    // The unchanged name ends quietly, without message or request. The long name has 253 + 3 = 256
    // characters, a name of blanks counts as invalid, and "NOTES.md" clashes with the listed
    // "notes.md" because letter case is ignored when looking for a taken name.
    const QList<Case> cases {
        {QStringLiteral("a.md"), std::nullopt},
        {QStringLiteral("b."), kItemsInvalidName},
        {QStringLiteral("a:b.md"), kItemsInvalidName},
        {QString(253, u'x') + QStringLiteral(".md"), kItemsInvalidName},
        {QStringLiteral("   "), kItemsInvalidName},
        {QStringLiteral("NOTES.md"), kItemsNameTaken},
    };
    for (const Case &check : cases) {
        // Only the first 20 characters go into the trace, so that the 256-character name does not
        // flood a failure report.
        SCOPED_TRACE(check.answer.left(20).toStdString());
        messages.clear();
        answering({check.answer}, rename(QStringLiteral("a.md")));
        EXPECT_EQ(messages, check.message ? QStringList {*check.message} : QStringList {});
        EXPECT_EQ(fake.requestCount(QStringLiteral("renameItem")), 0);
    }
    EXPECT_EQ(dialogTitles.first(), QStringLiteral("Rename"));

    // A change of letter case alone is a rename, into the same folder, with the listing's revision.
    answering({QStringLiteral("A.md")}, rename(QStringLiteral("a.md")));
    ASSERT_EQ(fake.requestCount(QStringLiteral("renameItem")), 1);
    const MkFakeCloudRuntimeClient::Mutation sent = fake.mutations().last();
    EXPECT_EQ(sent.name, QStringLiteral("A.md"));
    EXPECT_EQ(sent.parentRemotePath, QString());
    EXPECT_EQ(sent.parentItemId, QStringLiteral("root-w1"));
    EXPECT_EQ(sent.source.remotePath, QStringLiteral("a.md"));
    EXPECT_EQ(sent.source.eTag, QStringLiteral("ea"));
    EXPECT_TRUE(listedNames().contains(QStringLiteral("A.md")));
    EXPECT_EQ(unexpectedDialogs, 0);
}

TEST_F(MkCloudItemOperationsTest, TheRevisionSentIsTheOpenNotesElseTheListingsAndNoneOnlyForLocalItems)
{
    MkFakeCloudRuntimeClient &fake = startIn(itemsFillRoot);
    // The open note tracks "e1"; the listing has moved on to "ea2".
    MkDocumentPaneController &pane = openW1Note(QStringLiteral("a.md"), QStringLiteral("a-id"), "# A\n");
    // The note has to be open before the revision moves on, and the refresh has to follow the
    // change. Only then do the two sources differ and show which one is sent.
    fake.putFile(QStringLiteral("a.md"), QStringLiteral("a-id"), "# A\n", QStringLiteral("ea2"));
    mkWaitFor(actions->controller().refresh(false));
    answering({QStringLiteral("b.md")}, rename(QStringLiteral("a.md")));
    ASSERT_EQ(fake.requestCount(QStringLiteral("renameItem")), 1);
    // Sending the revision of the open text lets the server notice that the item has changed since
    // that text was loaded. The listing's "ea2" would hide this from it.
    EXPECT_EQ(fake.mutations().last().source.eTag, QStringLiteral("e1"));
    // The open tab follows the rename.
    ASSERT_TRUE(open->referenceForController(pane));
    EXPECT_EQ(open->referenceForController(pane)->remotePath, QStringLiteral("b.md"));
    EXPECT_EQ(messages, QStringList());

    // Listed without a revision: refused here.
    answering({QStringLiteral("plain2.md")}, rename(QStringLiteral("plain.md")));
    answering({kYes}, remove(QStringLiteral("plain.md")));
    EXPECT_EQ(messages, (QStringList {QStringLiteral("Could not rename this WebDAV item."),
                                      QStringLiteral("Could not delete this item.")}));
    // Still the one rename from above and no delete at all, so both refusals came before the
    // runtime was asked.
    EXPECT_EQ(fake.requestCount(QStringLiteral("renameItem")), 1);
    EXPECT_EQ(fake.requestCount(QStringLiteral("deleteItem")), 0);

    // Created offline and not uploaded yet: sent without one.
    answering({kYes}, remove(QStringLiteral("draft.md")));
    ASSERT_EQ(fake.requestCount(QStringLiteral("deleteItem")), 1);
    // The "local:" id is what sets this item apart from plain.md: both lack a revision, but only
    // an item that the server does not know yet may be sent without one.
    EXPECT_EQ(fake.mutations().last().source.itemId, QStringLiteral("local:1"));
    EXPECT_EQ(fake.mutations().last().source.eTag, std::nullopt);
    EXPECT_FALSE(listedNames().contains(QStringLiteral("draft.md")));
}

TEST_F(MkCloudItemOperationsTest, TheWorkersErrorTextsBecomeTheirMessages)
{
    MkFakeCloudRuntimeClient &fake = startIn(itemsFillRoot);
    // The number 1 makes the next call of that name fail. Each failure is therefore set up right
    // before the action that is to meet it.
    fake.failCall(QStringLiteral("deleteItem"), 1, QStringLiteral("Request failed (412)"));
    answering({kYes}, remove(QStringLiteral("a.md")));
    fake.failCall(QStringLiteral("createItem"), 1, QStringLiteral("Item already exists (409)"));
    answering({QStringLiteral("Ideas")},
              actions->createFolderInCurrentFolder(std::nullopt, std::nullopt, std::nullopt));
    fake.failCall(QStringLiteral("renameItem"), 1, QStringLiteral("The WebDAV item changed before the operation."));
    answering({QStringLiteral("b.md")}, rename(QStringLiteral("a.md")));
    fake.failCall(QStringLiteral("renameItem"), 1, QStringLiteral("Server unreachable"));
    answering({QStringLiteral("b.md")}, rename(QStringLiteral("a.md")));
    // A 412 and the text about a changed item lead to the same advice to refresh, and a 409
    // becomes the message for a taken name. A text that matches none of these falls back to the
    // general message of the action, so "Server unreachable" itself is not shown.
    EXPECT_EQ(messages,
              (QStringList {QStringLiteral("\"a.md\" changed in WebDAV. Refresh the folder and try again."),
                            kItemsNameTaken,
                            QStringLiteral("\"a.md\" changed in WebDAV. Refresh the folder and try again."),
                            QStringLiteral("Could not rename this WebDAV item.")}));
    // The first action was a delete, yet the first title recorded is that of the new folder, so
    // the delete question does not show up in this list.
    EXPECT_EQ(dialogTitles.first(), QStringLiteral("New Folder"));
    // The same five root entries as at the start: the failed calls neither added "Ideas" nor
    // removed or renamed a.md.
    EXPECT_EQ(listedNames().count(), 5);

    // The worker renamed it but did not hand over the moved copy: the open tab cannot follow.
    messages.clear();
    openW1Note(QStringLiteral("a.md"), QStringLiteral("a-id"), "# A\n");
    // Without the cached copy the fake has no moved file to hand over. The rename on the server
    // still counts as done, so the listing must show b.md, and the message must speak only of the
    // tab.
    ASSERT_TRUE(QFile::remove(fake.cachePathFor(QStringLiteral("a.md"))));
    answering({QStringLiteral("b.md")}, rename(QStringLiteral("a.md")));
    EXPECT_EQ(messages, QStringList {QStringLiteral(
                            "The item was renamed in WebDAV, but an open tab could not be refreshed.")});
    EXPECT_TRUE(listedNames().contains(QStringLiteral("b.md")));
}

TEST_F(MkCloudItemOperationsTest, APastedCopyTakesTheFirstFreeCopyNameOnlyInItsOwnFolder)
{
    MkFakeCloudRuntimeClient &fake = startIn(
        [](MkFakeCloudRuntimeClient &fake) {
            fake.putFolder(QStringLiteral("Docs"), QStringLiteral("docs-id"));
            // "Report copy.md" is already taken, which forces the search on to "Report copy 2.md".
            // The addition goes before the extension.
            fake.putFile(QStringLiteral("Docs/Report.md"), QStringLiteral("r-id"), "r", QStringLiteral("er"));
            fake.putFile(QStringLiteral("Docs/Report copy.md"), QStringLiteral("rc-id"), "r", QStringLiteral("erc"));
            fake.putFolder(QStringLiteral("Docs/Sub"), QStringLiteral("sub-id"));
            fake.putFolder(QStringLiteral("Docs/Plans"), QStringLiteral("plans-id"), QStringLiteral("ep"));
        },
        {QStringLiteral("Docs")});
    actions->copyItemToClipboard(item(QStringLiteral("Report.md")));
    mkWaitFor(actions->pasteIntoCurrentFolder());
    ASSERT_EQ(fake.requestCount(QStringLiteral("transferItem")), 1);
    EXPECT_EQ(fake.mutations().last().kind, MkCloudItemTransferKind::copy);
    EXPECT_EQ(fake.mutations().last().name, QStringLiteral("Report copy 2.md"));
    EXPECT_EQ(fake.mutations().last().parentRemotePath, QStringLiteral("Docs"));
    EXPECT_TRUE(listedNames().contains(QStringLiteral("Report copy 2.md")));
    // A copy stays on the clipboard and keeps its name in another folder.
    ASSERT_TRUE(actions->folderClipboard().value());
    // In "Sub" no item has the name, so the copy stays "Report.md". The clipboard must still hold
    // the original item and not the name chosen for the first paste.
    mkWaitFor(actions->pasteClipboardInto(item(QStringLiteral("Sub"))));
    EXPECT_EQ(fake.mutations().last().name, QStringLiteral("Report.md"));
    EXPECT_EQ(fake.mutations().last().parentRemotePath, QStringLiteral("Docs/Sub"));
    EXPECT_EQ(fake.mutations().last().parentItemId, QStringLiteral("sub-id"));
    EXPECT_TRUE(fake.entry(QStringLiteral("Docs/Sub/Report.md")));

    actions->copyItemToClipboard(item(QStringLiteral("Plans")));
    mkWaitFor(actions->pasteIntoCurrentFolder());
    // A folder name has no extension to keep, so the addition goes at its end.
    EXPECT_EQ(fake.mutations().last().name, QStringLiteral("Plans copy"));
    EXPECT_EQ(messages, QStringList());
}

TEST_F(MkCloudItemOperationsTest, PasteIsOfferedOnlyWhereTheItemCanGoAndACutLeavesTheClipboardEmpty)
{
    MkFakeCloudRuntimeClient &fake = startIn([](MkFakeCloudRuntimeClient &fake) {
        itemsFillRoot(fake);
        fake.putFolder(QStringLiteral("A"), QStringLiteral("a-folder"), QStringLiteral("eA"));
        fake.putFolder(QStringLiteral("A/B"), QStringLiteral("b-folder"), QStringLiteral("eB"));
    });
    // Without an argument the question is about the folder now shown. With an empty clipboard the
    // answer is no.
    EXPECT_FALSE(actions->canPasteInto(std::nullopt));
    // A cut file, not into its own folder.
    actions->cutItemToClipboard(item(QStringLiteral("a.md")));
    // The root is shown, which is where a.md already lies, so moving it there would do nothing.
    // The row "notes.md" is refused further down because it is a file and cannot take items.
    EXPECT_FALSE(actions->canPasteInto(std::nullopt));
    EXPECT_TRUE(actions->canPasteInto(item(QStringLiteral("Notes"))));
    EXPECT_FALSE(actions->canPasteInto(item(QStringLiteral("notes.md"))));
    // A copied folder, not on its own row; a cut folder, not into itself or below it.
    actions->copyItemToClipboard(item(QStringLiteral("A")));
    // The row of the copied folder itself is refused, while the root that contains it is allowed,
    // since a copy there gets a new name.
    EXPECT_FALSE(actions->canPasteInto(item(QStringLiteral("A"))));
    EXPECT_TRUE(actions->canPasteInto(std::nullopt));
    actions->cutItemToClipboard(item(QStringLiteral("A")));
    // Opening A makes it the folder shown, so the next two checks cover a move of A into itself
    // and into its child B. Either would put the folder below itself.
    mkWaitFor(actions->controller().openFolder(item(QStringLiteral("A"))));
    EXPECT_FALSE(actions->canPasteInto(std::nullopt));
    EXPECT_FALSE(actions->canPasteInto(item(QStringLiteral("B"))));
    mkWaitFor(actions->controller().goUp());

    // Cut and pasted: moved, and the clipboard is empty.
    actions->cutItemToClipboard(item(QStringLiteral("a.md")));
    mkWaitFor(actions->controller().openFolder(item(QStringLiteral("Notes"))));
    ASSERT_TRUE(actions->canPasteInto(std::nullopt));
    mkWaitFor(actions->pasteIntoCurrentFolder());
    ASSERT_EQ(fake.requestCount(QStringLiteral("transferItem")), 1);
    EXPECT_EQ(fake.mutations().last().kind, MkCloudItemTransferKind::move);
    EXPECT_EQ(fake.mutations().last().source.remotePath, QStringLiteral("a.md"));
    EXPECT_EQ(fake.mutations().last().name, QStringLiteral("a.md"));
    EXPECT_EQ(fake.mutations().last().parentItemId, QStringLiteral("notes-id"));
    // The move has used up the cut item. A second paste would refer to a path that no longer
    // exists, whereas a copy may stay on the clipboard.
    EXPECT_FALSE(actions->folderClipboard().value());
    EXPECT_TRUE(listedNames().contains(QStringLiteral("a.md")));

    // Another workspace shown: nothing of w1 can be pasted there.
    actions->copyItemToClipboard(item(QStringLiteral("x.md")));
    EXPECT_TRUE(actions->canPasteInto(std::nullopt));
    // The clipboard is not touched between the two checks; only the workspace shown changes. The
    // item must be tied to the workspace it was taken from, or w2 would accept a path of w1.
    mkWaitFor(actions->controller().activate(workspace(QStringLiteral("w2"))));
    EXPECT_FALSE(actions->canPasteInto(std::nullopt));
}

TEST_F(MkCloudItemOperationsTest, DeleteAsksFirstAndClosesTheTabsBelowADeletedFolder)
{
    MkFakeCloudRuntimeClient &fake = startIn(itemsFillRoot);
    // Answering no must end the action before any request. The question also names the effect on
    // open notes, which the second half of the test then brings about.
    answering({kNo}, remove(QStringLiteral("a.md")));
    EXPECT_EQ(dialogTexts, QStringList {QStringLiteral(
                               "Delete\nDelete \"a.md\"? Any open notes inside it will be closed.")});
    EXPECT_EQ(fake.requestCount(QStringLiteral("deleteItem")), 0);

    // The open note is inside the folder and is not the deleted item itself, so its tab has to be
    // found by its path below "Notes". Afterwards the pane is closed and no longer has a cloud
    // reference.
    MkDocumentPaneController &pane = openW1Note(QStringLiteral("Notes/x.md"), QStringLiteral("x-id"), "# X\n");
    answering({kYes}, remove(QStringLiteral("Notes")));
    ASSERT_EQ(fake.requestCount(QStringLiteral("deleteItem")), 1);
    EXPECT_EQ(fake.mutations().last().source.remotePath, QStringLiteral("Notes"));
    EXPECT_EQ(fake.mutations().last().source.eTag, QStringLiteral("en"));
    EXPECT_TRUE(closed.contains(&pane));
    EXPECT_FALSE(open->referenceForController(pane));
    EXPECT_FALSE(listedNames().contains(QStringLiteral("Notes")));
    EXPECT_EQ(messages, QStringList());
}

TEST_F(MkCloudItemOperationsTest, CombiningDailyNotesReportsWhatTheWorkerDid)
{
    MkFakeCloudRuntimeClient &fake = startIn([](MkFakeCloudRuntimeClient &fake) {
        fake.putFolder(QStringLiteral("Daily"), QStringLiteral("daily-id"));
    });
    // No receipt has been set yet, so the runtime returns its default one, which leads to the
    // message that nothing was found.
    mkWaitFor(actions->combineDailyNotes(QStringLiteral("daily-id"), QStringLiteral("Daily")));
    MkCloudDailyNoteCombineReceipt combined;
    // Only the added notes and the queued source files are set; the skipped and failed counts stay
    // at their defaults and appear as 0 in the message.
    combined.addedCount = 2;
    combined.queuedSourceArchiveCount = 2;
    fake.setCombineReceipt(combined);
    mkWaitFor(actions->combineDailyNotes(QStringLiteral("daily-id"), QStringLiteral("Daily")));
    fake.failCall(QStringLiteral("combineDailyNotes"), 1, QStringLiteral("The daily folder is busy."));
    mkWaitFor(actions->combineDailyNotes(QStringLiteral("daily-id"), QStringLiteral("Daily")));
    // The three messages stand in the order of the three calls. Unlike an unknown error during a
    // rename, the runtime's own text is shown here word for word.
    EXPECT_EQ(messages, (QStringList {QStringLiteral("No completed daily notes found"),
                                      QStringLiteral("Combined daily notes: 2 added, 0 skipped, 0 failed; "
                                                     "2 source files queued for archiving"),
                                      QStringLiteral("The daily folder is busy.")}));
    EXPECT_EQ(fake.mutations().first().parentRemotePath, QStringLiteral("Daily"));
    EXPECT_EQ(fake.mutations().first().parentItemId, QStringLiteral("daily-id"));
}
