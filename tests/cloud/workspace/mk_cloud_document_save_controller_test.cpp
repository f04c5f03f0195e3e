/*
 * Drives the cloud save controller with a real pane and a fake runtime, and checks the order it
 * keeps: queue the save as held, write the local cache, commit, then index Markdown and, on a card
 * id collision, run the claim. The fixture's callbacks read flags that a test sets and append what
 * they receive to lists that it inspects afterwards. A parameterised table covers the refusals;
 * the other tests cover successful saves, failures after the local write, and the route through
 * the opened-note actions.
 */
#include "support/mk_cloud_document_test_fixture.h"

#include "cloud/mk_cloud_workspace_config.h"
#include "cloud/workspace/mk_cloud_document_save_controller.h"
#include "editor/note_editor/mk_opened_note_actions.h"
#include "editor/note_editor/pane/mk_document_save_attempt.h"
#include "foundation/mk_time.h"

#include <QFile>

namespace {

using Save = MkFakeCloudRuntimeClient::SaveState;

// The fake runtime with a hook inside the enqueue, and a note of what the cache held at commit.
class MkHookedCloudRuntimeClient : public MkFakeCloudRuntimeClient
{
public:
    using MkFakeCloudRuntimeClient::MkFakeCloudRuntimeClient;

    // The base version and the event are noted before the fake runs, so they are recorded even
    // when the enqueue throws. The hook runs once the save is queued but before the caller gets
    // its receipt, which lets a test change the pane or the cache file exactly between queueing
    // and the local write.
    QCoro::Task<MkCloudDocumentMutationReceipt>
    enqueueDocumentSave(QString remotePath, QString itemId, QString itemName,
                        std::optional<QString> baseETag, QByteArray bytes) override
    {
        baseETags.append(baseETag);
        events.append(QStringLiteral("enqueue"));
        MkCloudDocumentMutationReceipt receipt = co_await MkFakeCloudRuntimeClient::enqueueDocumentSave(
            remotePath, itemId, itemName, baseETag, bytes);
        if (onEnqueued) {
            onEnqueued();
        }
        co_return receipt;
    }
    QCoro::Task<void> commitDocumentSave(QString operationId) override
    {
        // Reads the cache file before passing the commit on, so the event text shows whether the
        // local write had already happened.
        events.append(QStringLiteral("commit, cache holds ") + QString::fromUtf8(mkReadTestFile(committedCachePath)));
        co_await MkFakeCloudRuntimeClient::commitDocumentSave(operationId);
    }

    QList<std::optional<QString>> baseETags;
    QStringList events;
    // Set by openEdited; without it the commit event could not show the note's cached bytes.
    QString committedCachePath;
    std::function<void()> onEnqueued;
};

// The arguments of one index call, kept so that a test can check them after the save has finished.
struct UploadCall
{
    MkCloudProviderItem item;
    QString text;
    MkCloudDocumentReference reference;
    MkCloudUploadIndexing indexing;
};

class MkCloudDocumentSaveControllerTest : public MkCloudDocumentTestFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the lines below use its folder and its open
        // controller.
        MkCloudDocumentTestFixture::SetUp();
        auto hookedRuntime = std::make_unique<MkHookedCloudRuntimeClient>(
            kWorkspace, folder.filePath(QStringLiteral("cache")));
        // Taken before the move, to keep access to the hook and the event lists through the
        // derived type. It owns nothing and is valid only while runtime holds this object.
        hooked = hookedRuntime.get();
        runtime = std::move(hookedRuntime);
        workspaces = {MkCloudWorkspaceConfig(kWorkspace, QStringLiteral("webdav"), QStringLiteral("Notes"),
                                             QStringLiteral("me"), kAccount, QStringLiteral("root"),
                                             QStringLiteral("/Notes"))};
        MkCloudDocumentSaveDependencies dependencies;
        dependencies.openController = open.get();
        dependencies.currentWorkspaceId = [this] { return currentWorkspace; };
        dependencies.cloudWorkspaces = [this] { return workspaces; };
        dependencies.showMessage = [this](const QString &message) { messages.append(message); };
        // Returning null stands for an unavailable runtime while the fake itself stays alive, so
        // its saves can still be examined.
        dependencies.activeCloudRuntime = [this]() -> MkCloudRuntimeClient * {
            return runtimeAvailable ? runtime.get() : nullptr;
        };
        dependencies.recordUploadedMarkdown = [this](MkCloudProviderItem item, QString text,
                                                     MkCloudDocumentReference reference,
                                                     MkCloudUploadIndexing indexing) -> QCoro::Task<bool> {
            // Recorded before the possible throw, so a failed index write also leaves an entry.
            // The returned bool tells the controller whether a card id collides with another
            // document.
            uploads.append({item, text, reference, indexing});
            if (failIndex) {
                throw MkException(QStringLiteral("index broken"));
            }
            co_return collides;
        };
        dependencies.claimCardIdsForEditedDocument =
            [this](std::function<bool(const QString &)> isOpen,
                   MkCloudDocumentReference) -> QCoro::Task<SrsCardEditIdResult> {
            ++claims;
            // Asks the controller's own predicate about "i1", the id openEdited gives its note, to
            // show that the claim can recognise the document as open.
            claimSawOpen = isOpen(QStringLiteral("i1"));
            // A non-empty first set stands for ids the claim could not settle; the default result
            // means that nothing is left over.
            co_return unresolvedClaim ? SrsCardEditIdResult(MkOrderedIdSet {QStringLiteral("k1")}, {})
                                      : SrsCardEditIdResult();
        };
        saver = std::make_unique<MkCloudDocumentSaveController>(std::move(dependencies));
    }

    // "Notes/a.md" open in the active pane with an edit typed at its start.
    MkCloudCachedFile openEdited(std::optional<QString> eTag = QStringLiteral("e1"),
                                 const QString &remotePath = QStringLiteral("Notes/a.md"))
    {
        MkCloudCachedFile file = fileAt(writeCache(QStringLiteral("a-cache"), "# A\n"), remotePath,
                                        QStringLiteral("i1"), std::move(eTag));
        // The cache file is called "a-cache" in either case, so a plain text note can be told only
        // by its remote path and MIME type.
        if (remotePath.endsWith(QStringLiteral(".txt"))) {
            file.mimeType = QStringLiteral("text/plain");
        }
        EXPECT_TRUE(mkWaitFor(open->openInActiveTab(file)));
        hooked->committedCachePath = file.cachePath;
        // Typing after the open is what makes the pane dirty; a clean one would return true
        // without queueing anything.
        mkTypeAtNoteStart(*active, QStringLiteral("new "));
        return file;
    }

    // The result has three values: nullopt when the pane shows no tracked cloud document, false
    // when the save was refused, true when the note is saved or had nothing to save. The attempt
    // is captured at the moment of the call, so changes made by a hook during the enqueue come
    // after it.
    std::optional<bool> save(std::optional<MkMarkdownSemanticSnapshot> snapshot = std::nullopt)
    {
        return mkWaitFor(saver->saveIfTracked(*active, active->captureSaveAttempt(std::move(snapshot))));
    }

    // Lists the states in the order the saves were queued. Discarded saves stay in the list, which
    // lets a test tell "queued and withdrawn" from "never queued".
    QList<Save> saveStates() const
    {
        QList<Save> states;
        for (const MkFakeCloudRuntimeClient::Save &held : runtime->saves()) {
            states.append(held.state);
        }
        return states;
    }

public:
    // The refusal table arranges its cases through these.
    using MkCloudDocumentTestFixture::active;
    using MkCloudDocumentTestFixture::runtime;
    MkHookedCloudRuntimeClient *hooked = nullptr;
    QList<MkCloudWorkspaceConfig> workspaces;
    std::optional<QString> currentWorkspace = kWorkspace;
    bool runtimeAvailable = true;
    bool failIndex = false;
    bool collides = false;
    bool unresolvedClaim = false;
    int claims = 0;
    bool claimSawOpen = false;
    QList<UploadCall> uploads;
    QStringList messages;

protected:
    // Declared last and therefore destroyed first, before the flags and lists its callbacks refer
    // to and before the open controller it points to in the base fixture.
    std::unique_ptr<MkCloudDocumentSaveController> saver;
};

TEST_F(MkCloudDocumentSaveControllerTest, AnUntrackedPaneIsLeftToTheLocalSaveAndACleanOneNeedsNothing)
{
    // With nothing opened yet, nullopt tells the caller to carry on with the ordinary local save.
    EXPECT_EQ(save(), std::nullopt);
    const MkCloudCachedFile file = fileAt(writeCache(QStringLiteral("a-cache"), "# A\n"), QStringLiteral("Notes/a.md"),
                                          QStringLiteral("i1"), QStringLiteral("e1"));
    ASSERT_TRUE(mkWaitFor(open->openInActiveTab(file)));
    // Tracked but unedited: this counts as success, and no request reaches the runtime.
    EXPECT_EQ(save(), true);
    EXPECT_EQ(runtime->requestCount(QStringLiteral("enqueueDocumentSave")), 0);
    EXPECT_TRUE(messages.isEmpty());
}

// One row of the refusal table. The name becomes the test's suffix, the eTag is the one the note
// is opened with, and arrange may be empty. The outbox holds the expected save states, so an empty
// list means that nothing was left in the queue.
struct SaveRefusal
{
    const char *name;
    std::function<void(MkCloudDocumentSaveControllerTest &test)> arrange;
    std::optional<QString> eTag;
    QString message;
    QList<Save> outbox;
};

class MkCloudDocumentSaveRefusalTest : public MkCloudDocumentSaveControllerTest,
                                       public testing::WithParamInterface<SaveRefusal>
{
};

TEST_P(MkCloudDocumentSaveRefusalTest, IsRefusedWithItsMessageAndThePaneStaysDirty)
{
    const SaveRefusal &refusal = GetParam();
    openEdited(refusal.eTag);
    if (refusal.arrange) {
        // Runs after the note is open and edited, so each obstacle appears between opening and
        // saving.
        refusal.arrange(*this);
    }
    // Taken after arrange, so the comparison below covers only what the save itself does to the
    // text.
    const QString edited = textOf(*active);

    EXPECT_EQ(save(), false);

    EXPECT_EQ(messages, QStringList {refusal.message});
    EXPECT_EQ(saveStates(), refusal.outbox);
    // A refused save must leave the edit in the pane and still marked as unsaved, or the user
    // could close the note and lose it.
    EXPECT_TRUE(active->isDirty());
    EXPECT_EQ(textOf(*active), edited);
}

const QString kEditorChanged =
    QStringLiteral("\"a.md\" was queued for WebDAV, but the editor changed before its local cache could be updated.");

// In all rows but the last the save stops before a held entry exists, so their outbox is empty. In
// the last one the entry is already queued when the local write is refused, so it must end up
// discarded rather than committed.
INSTANTIATE_TEST_SUITE_P(
    Refusals, MkCloudDocumentSaveRefusalTest,
    testing::Values(
        SaveRefusal {"NoETag", {}, std::nullopt,
                     QStringLiteral("Could not safely save \"a.md\" because its cloud version is unknown. Reopen the "
                                    "file and try again."),
                     {}},
        SaveRefusal {"OtherWorkspaceShown",
                     [](MkCloudDocumentSaveControllerTest &test) { test.currentWorkspace = QStringLiteral("w2"); },
                     QStringLiteral("e1"), QStringLiteral("Switch back to this WebDAV workspace before saving."), {}},
        SaveRefusal {"UnknownWorkspace",
                     [](MkCloudDocumentSaveControllerTest &test) { test.workspaces.clear(); }, QStringLiteral("e1"),
                     QStringLiteral("Switch back to this cloud workspace before saving."), {}},
        SaveRefusal {"CacheChangedOnDisk",
                     [](MkCloudDocumentSaveControllerTest &test) {
                         // The bytes on disk no longer match what the pane loaded; saving would
                         // overwrite somebody else's change.
                         ASSERT_TRUE(mkWriteTestFile(*test.active->filePath(), "# Changed elsewhere\n"));
                     },
                     QStringLiteral("e1"),
                     QStringLiteral("The cached copy of \"a.md\" changed; reopen it before saving to WebDAV."), {}},
        SaveRefusal {"NoRuntime", [](MkCloudDocumentSaveControllerTest &test) { test.runtimeAvailable = false; },
                     QStringLiteral("e1"),
                     QStringLiteral("Could not save \"a.md\" because the WebDAV cloud runtime is unavailable. Your "
                                    "edits remain unsaved."),
                     {}},
        SaveRefusal {"EnqueueFails",
                     [](MkCloudDocumentSaveControllerTest &test) {
                         test.runtime->failCall(QStringLiteral("enqueueDocumentSave"), 1, QStringLiteral("disk full"));
                     },
                     QStringLiteral("e1"),
                     QStringLiteral("Could not save \"a.md\" to the local cloud update queue; your edits remain "
                                    "unsaved."),
                     {}},
        SaveRefusal {"LocalWriteRefused",
                     [](MkCloudDocumentSaveControllerTest &test) {
                         // Writing from the hook puts the foreign change after the enqueue, past
                         // the point where the CacheChangedOnDisk row is refused.
                         test.hooked->onEnqueued = [&test] {
                             ASSERT_TRUE(mkWriteTestFile(*test.active->filePath(), "# Someone else\n"));
                         };
                     },
                     QStringLiteral("e1"),
                     QStringLiteral("\"a.md\" was queued for WebDAV, but its open local copy could not be updated."),
                     {Save::discarded}}),
    [](const testing::TestParamInfo<SaveRefusal> &info) { return std::string(info.param.name); });

TEST_F(MkCloudDocumentSaveControllerTest, APaneSwitchingFileDuringTheEnqueueDiscardsTheHeldSave)
{
    const MkCloudCachedFile file = openEdited();
    // The pane lets go of the file while the save is being queued, so the captured attempt no
    // longer belongs to what the pane shows.
    hooked->onEnqueued = [this] { active->closeSourceFile(); };

    EXPECT_EQ(save(), false);

    EXPECT_EQ(messages, QStringList {kEditorChanged});
    EXPECT_EQ(saveStates(), QList<Save> {Save::discarded});
    // The cache keeps its first content: neither the typed text nor anything from the closed pane
    // was written to it.
    EXPECT_EQ(mkReadTestFile(file.cachePath), QByteArray("# A\n"));
}

TEST_F(MkCloudDocumentSaveControllerTest, AGoodSaveQueuesHeldThenWritesLocallyThenCommits)
{
    const MkCloudCachedFile file = openEdited();
    const QByteArray bytes = textOf(*active).toUtf8();

    EXPECT_EQ(save(), true);

    EXPECT_TRUE(messages.isEmpty());
    // The commit event already contains the complete edited text, which proves that the local
    // write came between the two calls. The exact list also rules out a second enqueue or commit.
    EXPECT_EQ(hooked->events, (QStringList {QStringLiteral("enqueue"),
                                            QStringLiteral("commit, cache holds ") + QString::fromUtf8(bytes)}));
    ASSERT_EQ(runtime->saves().size(), 1);
    EXPECT_EQ(runtime->saves().first().state, Save::committed);
    EXPECT_EQ(runtime->saves().first().bytes, bytes);
    EXPECT_EQ(mkReadTestFile(file.cachePath), bytes);
    // The save is based on the version the note was opened with, so the runtime knows which
    // revision the edit started from.
    EXPECT_EQ(hooked->baseETags, QList<std::optional<QString>> {QStringLiteral("e1")});
    EXPECT_FALSE(active->isDirty());
    // The reference keeps "e1" after the commit; saving locally does not make up a new version.
    EXPECT_EQ(open->referenceForController(*active)->eTag, QStringLiteral("e1"));
}

TEST_F(MkCloudDocumentSaveControllerTest, AFailedCommitStillCountsAsSaved)
{
    openEdited();
    runtime->failCall(QStringLiteral("commitDocumentSave"), 1, QStringLiteral("offline"));

    EXPECT_EQ(save(), true);

    EXPECT_EQ(messages, QStringList {QStringLiteral("\"a.md\" was saved locally and remains in the cloud update queue; "
                                                    "synchronization will resume after reconnecting.")});
    // The save stays held instead of being discarded: the local file already has the new text, and
    // the queue entry is what will carry it to the cloud later.
    EXPECT_EQ(saveStates(), QList<Save> {Save::held});
    EXPECT_FALSE(active->isDirty());
}

TEST_F(MkCloudDocumentSaveControllerTest, AMarkdownSaveIsIndexedFromItsBaseRevision)
{
    openEdited();
    const QString text = textOf(*active);

    EXPECT_EQ(save(), true);

    ASSERT_EQ(uploads.size(), 1);
    const UploadCall &call = uploads.first();
    EXPECT_EQ(call.text, text);
    EXPECT_EQ(call.item.id, QStringLiteral("i1"));
    // The item carries the base version "e1", the one the edit started from.
    EXPECT_EQ(call.item.eTag, QStringLiteral("e1"));
    // The size counts UTF-8 bytes, not QString units: an "é" is one unit but two bytes.
    EXPECT_EQ(call.item.size, text.toUtf8().size());
    EXPECT_FALSE(call.item.isFolder);
    EXPECT_FALSE(call.indexing.restartIndexing);
    // This save was captured without a semantic snapshot, and no collision check is asked for.
    EXPECT_FALSE(call.indexing.checkSrsCardIdCollision);
    EXPECT_EQ(claims, 0);
}

TEST_F(MkCloudDocumentSaveControllerTest, AFailedIndexWriteIsReportedAndSkipsTheClaim)
{
    openEdited();
    failIndex = true;
    // Set to show that the claim is skipped because of the failure: the callback throws before it
    // can return this value.
    collides = true;

    EXPECT_EQ(save(), true);

    EXPECT_EQ(messages, QStringList {QStringLiteral("The note was saved, but the search index could not be updated.")});
    EXPECT_EQ(claims, 0);
}

TEST_F(MkCloudDocumentSaveControllerTest, ASharedCardIdRunsTheClaimAndReportsWhatStaysUnresolved)
{
    openEdited();
    mkTypeAtNoteStart(*active, QStringLiteral("[Q](mk:card:id=k1)\n"));
    collides = true;
    unresolvedClaim = true;

    // The snapshot is completed after the card link is typed, so it describes the text being
    // saved, including the id "k1".
    EXPECT_EQ(save(active->completeMarkdownSemantics(std::nullopt, true, true)), true);

    ASSERT_EQ(uploads.size(), 1);
    EXPECT_TRUE(uploads.first().indexing.checkSrsCardIdCollision);
    ASSERT_TRUE(uploads.first().indexing.semanticSnapshot);
    EXPECT_EQ(claims, 1);
    EXPECT_TRUE(claimSawOpen);
    // The save still returns true; the leftover id only adds a message.
    EXPECT_EQ(messages, QStringList {QStringLiteral("The note was saved, but some duplicate card IDs still need "
                                                    "explicit resolution.")});
}

TEST_F(MkCloudDocumentSaveControllerTest, APlainTextNoteIsSavedButNeitherIndexedNorClaimed)
{
    openEdited(QStringLiteral("e1"), QStringLiteral("Notes/a.txt"));
    // Would lead to a claim if the note were indexed by mistake, so the zero count below has some
    // weight.
    collides = true;

    EXPECT_EQ(save(), true);

    EXPECT_EQ(saveStates(), QList<Save> {Save::committed});
    EXPECT_TRUE(uploads.isEmpty());
    EXPECT_EQ(claims, 0);
}

TEST_F(MkCloudDocumentSaveControllerTest, TheOpenedNoteSaveOfACloudNoteCommitsOneSaveThroughTheOutbox)
{
    // Declared before the actions that keep its address, so that it outlives them.
    MkManualClock clock;
    OpenedNoteActionsDependencies dependencies;
    dependencies.activePane = [this] { return active; };
    dependencies.showMessage = [this](const QString &message) { messages.append(message); };
    // Joins the two layers: the opened-note actions offer the pane and the captured attempt to the
    // cloud controller.
    dependencies.trackedSave = [this](MkDocumentPaneController &pane, MkDocumentSaveAttempt attempt) {
        return saver->saveIfTracked(pane, std::move(attempt));
    };
    dependencies.participatesInWorkspace = [](const MkDocumentPaneController &) { return false; };
    dependencies.clock = &clock;
    OpenedNoteActions actions(std::move(dependencies));
    const MkCloudCachedFile file = openEdited();
    const QByteArray bytes = textOf(*active).toUtf8();

    EXPECT_TRUE(mkWaitFor(actions.saveSourceFile()));

    // Exactly one entry: the general save must not queue the note a second time or write around
    // the outbox.
    ASSERT_EQ(runtime->saves().size(), 1);
    EXPECT_EQ(runtime->saves().first().state, Save::committed);
    EXPECT_EQ(runtime->saves().first().bytes, bytes);
    EXPECT_EQ(mkReadTestFile(file.cachePath), bytes);
    EXPECT_FALSE(active->isDirty());
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace
