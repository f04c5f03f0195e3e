/*
 * Checks how the open controller ties editor panes to remote cloud notes through their cache
 * files. Opening a cached file binds a pane and gives it a reference with item id, remote path,
 * ETag and cache path; later renames, deletions, refreshes and synchronized versions find the pane
 * through that reference and update it, reload it or close it. The fixture records the
 * controller's callbacks in published, bindings, confirmations, shown and closed, so a test
 * compares the pane's state with what was announced. The recurring rule is when unsaved edits must
 * survive and when they may be replaced.
 */
#include "support/mk_cloud_document_test_fixture.h"

#include "editor/doc_type/mk_doc_types.h"
#include "editor/note_editor/pane/mk_document_save_attempt.h"
#include "foundation/mk_exceptions.h"

namespace {

class MkCloudDocumentOpenControllerTest : public MkCloudDocumentTestFixture
{
protected:
    // Each publication holds the full set of open remote paths, so the last one is the current
    // state. An empty result can also mean that nothing was ever published; a test that needs the
    // difference looks at published itself.
    QSet<QString> lastPublished() const { return published.isEmpty() ? QSet<QString> {} : published.last(); }
};

TEST_F(MkCloudDocumentOpenControllerTest, OpeningTracksThePaneAndANewerCacheFileReloadsItInPlace)
{
    const MkCloudCachedFile first = openNote(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "# One\n");
    MkDocumentPaneController &pane = *active;
    EXPECT_EQ(lastPublished(), QSet<QString> {QStringLiteral("Notes/a.md")});
    ASSERT_TRUE(open->referenceForController(pane));
    EXPECT_EQ(*open->referenceForController(pane), first.documentReference());

    // The edit makes the pane dirty, which is why replacing its text below has to be confirmed
    // first.
    mkTypeAtNoteStart(pane, QStringLiteral("edit "));
    MkDocumentPaneController &other = makePane();
    // With another pane active, the test can tell reloading the pane that has the note from
    // filling the active one.
    active = &other;
    shown.clear();
    // The same item and remote path in a different cache file, which is what a newer revision
    // looks like here.
    const MkCloudCachedFile newer = fileAt(writeCache(QStringLiteral("e2-a.md"), "# Two\n"),
                                           QStringLiteral("Notes/a.md"), QStringLiteral("i1"),
                                           QStringLiteral("e2"));
    EXPECT_TRUE(mkWaitFor(open->openInActiveTab(newer)));

    // Asked once, for the pane that holds the note and not for the active one.
    EXPECT_EQ(confirmations, QList<MkDocumentPaneController *> {&pane});
    EXPECT_EQ(pane.filePath(), newer.cachePath);
    // The line end that closes the file is not part of the pane's text, so "# Two\n" reads back as
    // "# Two".
    EXPECT_EQ(textOf(pane), QStringLiteral("# Two"));
    EXPECT_FALSE(other.filePath());
    // The list was cleared before the open, so its first entry belongs to it; value(0) gives null
    // instead of failing if nothing was shown.
    EXPECT_EQ(shown.value(0), &pane);
    EXPECT_EQ(open->referenceForController(pane)->eTag, QStringLiteral("e2"));
}

TEST_F(MkCloudDocumentOpenControllerTest, ADirtyPaneOverANewRevisionOfTheSameCacheFileKeepsItsEdits)
{
    const MkCloudCachedFile file = openNote(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "# One\n");
    MkDocumentPaneController &pane = *active;
    mkTypeAtNoteStart(pane, QStringLiteral("edit "));
    const QString edited = textOf(pane);
    MkCloudCachedFile renewed = file;
    // Only the ETag differs. The cache path is still the one the pane shows, so there is no other
    // file to load.
    renewed.eTag = QStringLiteral("e2");

    EXPECT_TRUE(mkWaitFor(open->openInActiveTab(renewed)));

    EXPECT_EQ(textOf(pane), edited);
    EXPECT_TRUE(pane.isDirty());
    // The edits were made on top of e1. Taking over e2 would claim that they are based on a
    // revision the pane never loaded.
    EXPECT_EQ(open->referenceForController(pane)->eTag, QStringLiteral("e1"));
    EXPECT_TRUE(confirmations.isEmpty());
}

TEST_F(MkCloudDocumentOpenControllerTest, APaneSwitchedToALocalFileDropsOutAtTheNextLookup)
{
    openNote(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "# One\n");
    MkDocumentPaneController &pane = *active;
    const QString local = folder.filePath(QStringLiteral("local.md"));
    ASSERT_TRUE(mkWriteTestFile(local, "local\n"));
    // The pane changes its file on its own, without the open controller taking part, so the stored
    // reference no longer fits the path shown.
    mkWaitFor(pane.openSourceFileAtPath(local, MkDocTypes::markdown()));

    // The lookup already has to answer with nothing. The lines after it check that the path is no
    // longer published and the pane is unbound.
    EXPECT_FALSE(open->referenceForController(pane));
    EXPECT_EQ(lastPublished(), QSet<QString> {});
    ASSERT_FALSE(bindings.isEmpty());
    EXPECT_EQ(bindings.last(), std::make_pair(&pane, false));
}

TEST_F(MkCloudDocumentOpenControllerTest, ACacheFileThatIsNotUtf8FailsAndThePaneKeepsItsNote)
{
    const MkCloudCachedFile note = openNote(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "# One\n");
    // The length is given because the data holds a zero byte, at which a plain C string would end.
    // The literal is split because b, a and d are hex digits and would otherwise be read as part
    // of the escape; the result is six bytes.
    const MkCloudCachedFile binary = fileAt(writeCache(QStringLiteral("bin.md"), QByteArray("\xff\xfe\x00" "bad", 6)),
                                            QStringLiteral("Notes/bin.md"), QStringLiteral("i2"),
                                            QStringLiteral("e1"));
    try {
        // Bad content is reported by an exception, while a refusal by the user gives false.
        mkWaitFor(open->openInActiveTab(binary));
        ADD_FAILURE() << "opened a file that is not UTF-8";
    } catch (const MkCloudFileCacheException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Only valid UTF-8 text files can be opened."));
    }
    // The failed open must leave the pane's file, its text and its reference together as they
    // were.
    EXPECT_EQ(active->filePath(), note.cachePath);
    EXPECT_EQ(textOf(*active), QStringLiteral("# One"));
    EXPECT_EQ(open->referenceForController(*active)->itemId, QStringLiteral("i1"));
}

TEST_F(MkCloudDocumentOpenControllerTest, RefreshingARemoteFileSkipsDirtyPanesAndKeepsTheViewOfCleanOnes)
{
    openNote(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "# One\n\nbody\n");
    MkDocumentPaneController &pane = *active;
    // Set before the refresh, so that the check below shows the reload keeping the mode.
    pane.setInteractionMode(NoteInteractionMode::view);

    // The item id changed (a re-upload): the pane is found by its remote path.
    const MkCloudCachedFile newer = fileAt(writeCache(QStringLiteral("e2-a.md"), "# One\n\nnew body\n"),
                                           QStringLiteral("Notes/a.md"), QStringLiteral("i1-new"),
                                           QStringLiteral("e2"));
    // True means that the pane took the newer file. The reference then carries the new item id, so
    // later lookups by id work as well.
    EXPECT_TRUE(mkWaitFor(open->refreshRemoteFile(newer)));
    EXPECT_EQ(pane.filePath(), newer.cachePath);
    EXPECT_EQ(textOf(pane), QStringLiteral("# One\n\nnew body"));
    EXPECT_EQ(pane.interactionMode(), NoteInteractionMode::view);
    EXPECT_EQ(open->referenceForController(pane)->itemId, QStringLiteral("i1-new"));

    pane.setInteractionMode(NoteInteractionMode::edit);
    mkTypeAtNoteStart(pane, QStringLiteral("mine "));
    const QString edited = textOf(pane);
    const MkCloudCachedFile third = fileAt(writeCache(QStringLiteral("e3-a.md"), "third\n"),
                                           QStringLiteral("Notes/a.md"), QStringLiteral("i1-new"),
                                           QStringLiteral("e3"));
    // A refresh comes from the remote side, so it does not replace unsaved edits. The result is
    // false and the reference stays at e2, the revision the edits are based on.
    EXPECT_FALSE(mkWaitFor(open->refreshRemoteFile(third)));
    EXPECT_EQ(textOf(pane), edited);
    EXPECT_EQ(open->referenceForController(pane)->eTag, QStringLiteral("e2"));
}

TEST_F(MkCloudDocumentOpenControllerTest, RenamingAFolderReKeysTheNotesBelowItOnly)
{
    for (const bool reportedByWorker : {false, true}) {
        SCOPED_TRACE(reportedByWorker ? "reported by the worker" : "renamed here");
        // Both rounds use the same item ids. A pane still tracked from the first round would be
        // taken for the note and reloaded, leaving the new pane empty.
        open->dispose();
        MkDocumentPaneController &a = makePane();
        MkDocumentPaneController &b = makePane();
        MkDocumentPaneController &c = makePane();
        // Cache files of their own: the first round's panes still show theirs, and an open of
        // the same file would show that pane instead of filling the new one.
        const QString eTag = reportedByWorker ? QStringLiteral("e2") : QStringLiteral("e1");
        active = &a;
        openNote(QStringLiteral("notes/a.md"), QStringLiteral("ia"), "a\n", eTag);
        active = &b;
        openNote(QStringLiteral("notes/sub/b.md"), QStringLiteral("ib"), "b\n", eTag);
        active = &c;
        // "notes2" starts with "notes" but does not lie below "notes/". Matching by bare prefix
        // would move this note too.
        openNote(QStringLiteral("notes2/c.md"), QStringLiteral("ic"), "c\n", eTag);
        // Only b gets an unsaved edit, so the two rounds can be told apart by what becomes of it.
        mkTypeAtNoteStart(b, QStringLiteral("draft "));
        const QString draft = textOf(b);

        // The new path comes before the old one in the arguments. Each path below the folder keeps
        // its remainder: "notes/sub/b.md" becomes "Archive/sub/b.md".
        EXPECT_TRUE(mkWaitFor(open->reconcileItemRename(
            true, QStringLiteral("folder"), std::nullopt, QStringLiteral("Archive"),
            QStringLiteral("Archive"), QStringLiteral("notes"), kAccount, kWorkspace, std::nullopt,
            reportedByWorker)));

        for (MkDocumentPaneController *pane : {&a, &b, &c}) {
            ASSERT_TRUE(open->referenceForController(*pane));
        }
        EXPECT_EQ(open->referenceForController(a)->remotePath, QStringLiteral("Archive/a.md"));
        EXPECT_EQ(open->referenceForController(b)->remotePath, QStringLiteral("Archive/sub/b.md"));
        EXPECT_EQ(open->referenceForController(c)->remotePath, QStringLiteral("notes2/c.md"));
        // A rename made here reloads the pane from its cache file, so it is clean and shows "b"
        // again. One reported by the worker changes only the reference and keeps the draft.
        EXPECT_EQ(b.isDirty(), reportedByWorker);
        EXPECT_EQ(textOf(b), reportedByWorker ? draft : QStringLiteral("b"));
        EXPECT_EQ(lastPublished(), (QSet<QString> {QStringLiteral("Archive/a.md"), QStringLiteral("Archive/sub/b.md"),
                                                   QStringLiteral("notes2/c.md")}));
    }
}

TEST_F(MkCloudDocumentOpenControllerTest, RenamingAFileWithoutItsNewCacheFileReKeysButReportsFailure)
{
    openNote(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "a\n");
    // No cache file is passed for the new name, so the result is false. The reference still moves
    // to the new name, path and ETag, because the remote rename has already happened.
    EXPECT_FALSE(mkWaitFor(open->reconcileItemRename(false, QStringLiteral("i1"), QStringLiteral("e5"),
                                                     QStringLiteral("b.md"), QStringLiteral("Notes/b.md"),
                                                     QStringLiteral("Notes/a.md"), kAccount, kWorkspace)));
    const MkCloudDocumentReference renamed = *open->referenceForController(*active);
    EXPECT_EQ(renamed.itemName, QStringLiteral("b.md"));
    EXPECT_EQ(renamed.remotePath, QStringLiteral("Notes/b.md"));
    EXPECT_EQ(renamed.eTag, QStringLiteral("e5"));
}

TEST_F(MkCloudDocumentOpenControllerTest, DeletingClosesTheTabsOfTheFolderOrOfTheItem)
{
    MkDocumentPaneController &a = *active;
    openNote(QStringLiteral("notes/a.md"), QStringLiteral("ia"), "a\n");
    MkDocumentPaneController &b = makePane();
    active = &b;
    openNote(QStringLiteral("notes/b.md"), QStringLiteral("ib"), "b\n");
    MkDocumentPaneController &c = makePane();
    active = &c;
    openNote(QStringLiteral("notes2/c.md"), QStringLiteral("ic"), "c\n");

    // For a single file only the tab of that item closes, although a.md lies in the same folder.
    open->reconcileItemDelete(false, QStringLiteral("ib"), kAccount, QStringLiteral("notes/b.md"), kWorkspace);
    EXPECT_EQ(closed, QList<MkDocumentPaneController *> {&b});
    open->reconcileItemDelete(true, QStringLiteral("folder"), kAccount, QStringLiteral("notes"), kWorkspace);
    // The folder's deletion adds a alone: b is no longer tracked and is not closed twice, and c is
    // outside the folder.
    EXPECT_EQ(closed, (QList<MkDocumentPaneController *> {&b, &a}));
    EXPECT_EQ(lastPublished(), QSet<QString> {QStringLiteral("notes2/c.md")});
}

TEST_F(MkCloudDocumentOpenControllerTest, ASynchronizedVersionReKeysWithoutReloading)
{
    const MkCloudCachedFile file = openNote(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "a\n");
    mkTypeAtNoteStart(*active, QStringLiteral("x"));
    const QString edited = textOf(*active);

    // The last argument is the item id known so far, by which the pane is found; the first ones
    // are the new ETag, id and name. The id itself may change, as from i1 to i2 here.
    open->recordSynchronizedVersion(QStringLiteral("e9"), QStringLiteral("i2"), QStringLiteral("z.md"), kAccount,
                                    QStringLiteral("Notes/z.md"), kWorkspace, QStringLiteral("i1"));

    const MkCloudDocumentReference now = *open->referenceForController(*active);
    EXPECT_EQ(now.itemId, QStringLiteral("i2"));
    EXPECT_EQ(now.eTag, QStringLiteral("e9"));
    EXPECT_EQ(now.remotePath, QStringLiteral("Notes/z.md"));
    // The pane keeps its cache file and its edits, since only the remote side of the reference has
    // moved on.
    EXPECT_EQ(now.cachePath, file.cachePath);
    EXPECT_EQ(textOf(*active), edited);
    // The lookup has to work under the new id right away.
    EXPECT_EQ(open->trackedItemETag(QStringLiteral("i2"), kAccount, kWorkspace), QStringLiteral("e9"));
    EXPECT_EQ(lastPublished(), QSet<QString> {QStringLiteral("Notes/z.md")});
}

TEST_F(MkCloudDocumentOpenControllerTest, APaneStillOpeningIsNotOpenYetButResolvesItsResources)
{
    std::optional<MkCloudTrackedDocumentState> whileOpening;
    std::optional<MkCloudDocumentReference> resources;
    // Runs inside the open, when the pane is bound but the open has not finished. Only the first
    // binding is recorded, so later ones cannot overwrite that moment.
    onBind = [&](MkDocumentPaneController &pane, bool on) {
        if (on && !whileOpening) {
            whileOpening = open->trackedDocumentState(QStringLiteral("i1"), kAccount, kWorkspace);
            resources = open->resourceReferenceForController(pane);
        }
    };
    openNote(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "a\n");

    // A half-opened pane must not count as clean or dirty, yet the note's resources are resolved
    // while it loads, so the resource lookup answers earlier than the state does.
    EXPECT_EQ(whileOpening, MkCloudTrackedDocumentState::notOpen);
    ASSERT_TRUE(resources);
    EXPECT_EQ(resources->itemId, QStringLiteral("i1"));
    EXPECT_EQ(open->trackedDocumentState(QStringLiteral("i1"), kAccount, kWorkspace),
              MkCloudTrackedDocumentState::clean);
    mkTypeAtNoteStart(*active, QStringLiteral("x"));
    EXPECT_EQ(open->trackedDocumentState(QStringLiteral("i1"), kAccount, kWorkspace),
              MkCloudTrackedDocumentState::dirty);
    // An item id alone is not enough: the same id under another account is a different document.
    EXPECT_EQ(open->trackedDocumentState(QStringLiteral("i1"), QStringLiteral("other"), kWorkspace),
              MkCloudTrackedDocumentState::notOpen);
}

TEST_F(MkCloudDocumentOpenControllerTest, AdoptingACreatedDocumentShowsItsPathCleanWithoutReadingIt)
{
    openNote(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "a\n");
    // Makes the pane dirty, so that its clean state after the adoption means something.
    mkTypeAtNoteStart(*active, QStringLiteral("copy "));
    const MkDocumentSaveAttempt attempt = active->captureSaveAttempt();
    // Bytes the pane must not read back: it adopts the attempt's text.
    const MkCloudCachedFile created = fileAt(writeCache(QStringLiteral("copy.md"), attempt.source.toUtf8()),
                                             QStringLiteral("Notes/copy.md"), QStringLiteral("i7"),
                                             QStringLiteral("e1"));

    // The pane moves to the created file's path and counts as saved with the text of the attempt.
    // Its reference to the first note is replaced, so "Notes/a.md" is no longer published.
    EXPECT_TRUE(mkWaitFor(open->adoptCreatedDocument(*active, created, attempt)));

    EXPECT_EQ(active->filePath(), created.cachePath);
    EXPECT_FALSE(active->isDirty());
    EXPECT_EQ(textOf(*active), attempt.source);
    EXPECT_EQ(open->referenceForController(*active)->itemId, QStringLiteral("i7"));
    EXPECT_EQ(lastPublished(), QSet<QString> {QStringLiteral("Notes/copy.md")});
}

TEST_F(MkCloudDocumentOpenControllerTest, ARefusedSaveQuestionLeavesTheActivePaneAsItWas)
{
    const QString local = folder.filePath(QStringLiteral("local.md"));
    ASSERT_TRUE(mkWriteTestFile(local, "local\n"));
    mkWaitFor(active->openSourceFileAtPath(local, MkDocTypes::markdown()));
    // The save question is only asked about unsaved edits, so the local file is made dirty first.
    mkTypeAtNoteStart(*active, QStringLiteral("x"));
    confirmAnswer = false;
    const MkCloudCachedFile file = fileAt(writeCache(QStringLiteral("a.md"), "a\n"), QStringLiteral("Notes/a.md"),
                                          QStringLiteral("i1"), QStringLiteral("e1"));

    EXPECT_FALSE(mkWaitFor(open->openInActiveTab(file)));
    EXPECT_EQ(active->filePath(), local);
    EXPECT_TRUE(active->isDirty());
    // Checks the list itself, because a refused open must publish nothing at all, not even an
    // empty set.
    EXPECT_TRUE(published.isEmpty());
}

} // namespace

TEST_F(MkCloudDocumentOpenControllerTest, ALookupWhileAnotherNoteOpensInThePaneLeavesThePaneBound)
{
    openNote(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "# One\n");
    MkDocumentPaneController &pane = *active;
    const MkCloudCachedFile next = fileAt(writeCache(QStringLiteral("b.md"), "# Two\n"), QStringLiteral("Notes/b.md"),
                                          QStringLiteral("i2"), QStringLiteral("e1"));
    // The pane already shows the new file while its opening still runs: a lookup then finds the
    // old reference stale.
    std::optional<std::optional<MkCloudDocumentReference>> midway;
    const QMetaObject::Connection lookup = QObject::connect(&pane, &MkDocumentPaneController::changed, [&] {
        // The changed signal also comes at other times; only the first one at which the pane shows
        // the new path is of use.
        if (!midway && pane.filePath() == next.cachePath) {
            midway = open->referenceForController(pane);
        }
    });
    // Drops the bindings of the first open, so that the last entry belongs to the second.
    bindings.clear();

    EXPECT_TRUE(mkWaitFor(open->openInActiveTab(next)));
    // The lambda refers to local variables of this test, so it must not stay connected to a pane
    // that changes later.
    QObject::disconnect(lookup);

    ASSERT_TRUE(midway);
    // The old reference names a.md's cache file while the pane shows that of b.md, so the lookup
    // has to answer with nothing.
    EXPECT_FALSE(*midway);
    ASSERT_FALSE(bindings.isEmpty());
    // Dropping the stale reference must not undo the running open: whatever the lookup did in
    // between, the pane ends up bound and tracked as i2.
    EXPECT_EQ(bindings.last(), std::make_pair(&pane, true));
    ASSERT_TRUE(open->referenceForController(pane));
    EXPECT_EQ(open->referenceForController(pane)->itemId, QStringLiteral("i2"));
    EXPECT_EQ(lastPublished(), QSet<QString> {QStringLiteral("Notes/b.md")});
}
