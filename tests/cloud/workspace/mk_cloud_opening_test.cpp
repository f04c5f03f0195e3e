/*
 * Runs the cloud workspace actions against a fake cloud runtime and checks what opened, which
 * messages were shown and how many requests were made. SetUp() stores two hooks, one that fills
 * the fake's folder tree and one that plugs this class's recorders into the actions. Tests adjust
 * those hooks or the registry on disk before calling start() or build(), then drive the actions
 * and wait for their coroutines. Most tests note opens in lists without showing a document; the
 * tests of the check after opening use a real pane and open controller instead. Message and open
 * lists grow throughout a test, so tests clear the messages between steps whose results must be
 * told apart.
 */
#include "cloud/workspace/support/mk_cloud_browsing_test_fixture.h"

#include "cloud/mk_cloud_workspace_store.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/index/mk_cloud_index_manifest.h"
#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "config/mk_app_config_locations.h"
#include "config/mk_app_config_store.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/note_editor/mk_note_interaction_mode.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "platform/file_dialogs/mk_fake_file_dialogs.h"
#include "platform/plugin_registration/mk_fake_plugin_registration_channel.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "platform/url_opener/mk_url_opener.h"
#include "workspace/mk_recent_document.h"

#include <QUrl>

#include <memory>
#include <vector>

namespace {

// Stands in for the system browser. Setting answer to false plays a browser that could not be
// started.
class CloudOpeningUrlOpener : public MkUrlOpener
{
public:
    // The address is recorded before the answer is given, so opened counts attempts, including
    // those that report failure.
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return answer;
    }
    QList<QUrl> opened;
    bool answer = true;
};

} // namespace

// Opening cloud notes: the guards before any request, one open per item at a time, the check for
// a newer revision after opening, web pages, indexed paths and recent notes.
class MkCloudOpeningTest : public CloudBrowsingTest
{
protected:
    // The hooks are stored here and run later, which is why a test can still replace tree, or wrap
    // moreDependencies, before it calls start().
    void SetUp() override
    {
        CloudBrowsingTest::SetUp();
        tree = [](MkFakeCloudRuntimeClient &fake) {
            fake.putFolder(QStringLiteral("Notes"), QStringLiteral("notes-id"));
            fake.putFile(QStringLiteral("Notes/a.md"), QStringLiteral("a-id"), "# A\n\nfirst\n",
                         QStringLiteral("e1"));
            fake.putFile(QStringLiteral("photo.png"), QStringLiteral("photo-id"), "png",
                         QStringLiteral("e1"));
        };
        // The actions receive raw pointers to members of this class. C++ destroys these members
        // before those of the base fixture, so nothing the base holds may use them once TearDown()
        // is over.
        moreDependencies = [this](MkCloudWorkspaceActionsDependencies &dependencies) {
            dependencies.urlOpener = &urlOpener;
            dependencies.cloudWorkspaceStore = &store;
            dependencies.appConfigStore = &configStore;
            // Reads closeAnswer when asked rather than when installed, so a test can refuse the
            // switch after start() has already run.
            dependencies.closeAllDocumentsForWorkspaceSwitch = [this]() -> QCoro::Task<bool> {
                ++closeRequests;
                co_return closeAnswer;
            };
            // Records the request without showing a document. The key joins workspace and path,
            // for example "w2:Notes/a.md", so one comparison proves both.
            dependencies.openCachedIndexedDocument =
                [this](MkCloudCachedFile file, std::optional<MkIndexedDocumentLocation> location)
                -> QCoro::Task<void> {
                openedAt.append({file.workspaceId + u':' + file.remotePath, location});
                co_return;
            };
            // Keeps just the format named by the error; the callback passed along with it is
            // ignored.
            dependencies.showStorageFormatError =
                [this](MkUnsupportedStorageFormatVersionException error,
                       std::function<QCoro::Task<std::optional<QString>>()>) {
                    formatErrors.append(error.format());
                };
        };
    }
    // Goes from users to used. The base fixture is torn down while the open controller it was
    // given still exists, the open controller goes next because its operations hold a raw pointer
    // to the pane, and the panes go last.
    void TearDown() override
    {
        CloudBrowsingTest::TearDown();
        if (open) {
            open->dispose();
        }
        for (const std::unique_ptr<MkDocumentPaneController> &pane : panes) {
            pane->dispose();
        }
        panes.clear();
        mkSettleEvents();
    }

    // Notes open into a real pane through a real open controller.
    void openIntoPanes()
    {
        // The services must be filled in before the pane is built from them on the next lines.
        services.fileDialogs = &dialogs;
        services.pluginRegistrationController = &plugins;
        panes.push_back(std::make_unique<MkDocumentPaneController>(services));
        // This raw pointer stays good if panes grows, because the vector moves the owning pointers
        // and not the controllers themselves.
        MkDocumentPaneController *pane = panes.back().get();
        MkCloudDocumentOpenOperations operations;
        operations.activeController = [pane] { return pane; };
        // Null tells the open controller that no pane shows the path, as when the pane holds a
        // different file.
        operations.controllerForPath = [pane](const QString &path) {
            return pane->filePath() == path ? pane : nullptr;
        };
        operations.showDocumentInActivePane = [](MkDocumentPaneController &) {};
        // Agrees to every close, so a dirty pane never holds up an open at this point.
        operations.confirmCloseIfDirty = [](MkDocumentPaneController &) -> QCoro::Task<bool> {
            co_return true;
        };
        operations.closeController = [](MkDocumentPaneController &) {};
        operations.onTrackedRemotePathsChanged = [](const QSet<QString> &) {};
        operations.bindCloudDocument = [](MkDocumentPaneController &, bool) {};
        open = std::make_unique<MkCloudDocumentOpenController>(operations);
        // The hook from SetUp() is copied before being replaced. The new hook calls the copy
        // first; calling moreDependencies by name from inside would make it call itself without
        // end. This has to happen before start(), or the actions are built without the open
        // controller.
        const auto base = moreDependencies;
        moreDependencies = [this, base](MkCloudWorkspaceActionsDependencies &dependencies) {
            base(dependencies);
            dependencies.documentOpenController = open.get();
            // The file is noted before the open is awaited, so opened shows that the actions asked
            // for it, even if the pane then fails to load it.
            dependencies.openCachedMarkdownFile = [this](MkCloudCachedFile file) -> QCoro::Task<void> {
                opened.append(file);
                co_await open->openInActiveTab(file);
            };
        };
    }
    // Needs openIntoPanes() first, since front() on an empty vector is undefined.
    MkDocumentPaneController &pane() { return *panes.front(); }
    // Takes the text a save would write, so edits not yet saved are included.
    static QString textOf(const MkDocumentPaneController &pane) { return pane.captureSaveAttempt().source; }

    // The check after opening counts as an acquireFile request as well as a validateRemote one, so
    // it is taken off again. One open followed by its check gives 2 - 1 = 1.
    int acquisitions(MkFakeCloudRuntimeClient &fake) const
    {
        return fake.requestCount(QStringLiteral("acquireFile"))
               - fake.requestCount(QStringLiteral("validateRemote"));
    }
    // Writes the fixture's workspaces to the registry on disk and waits for it. The list is copied
    // first, and the update works on that copy.
    void registerWorkspaces()
    {
        const QList<MkCloudWorkspaceConfig> registered = workspaces;
        mkWaitFor(store.update([registered](const MkCloudWorkspaceRegistry &registry) {
            return registry.copyWith(registered);
        }));
    }
    // Loads the registry afresh instead of asking the model, so it proves what was really stored.
    // The ids come back in stored order, and just those of w1.
    QList<QString> storedRecentIds()
    {
        QList<QString> ids;
        for (const MkCloudWorkspaceConfig &stored : mkWaitFor(store.load()).workspaces) {
            if (stored.id() == QStringLiteral("w1")) {
                for (const MkCloudRecentDocument &recent : stored.recentDocuments()) {
                    ids.append(recent.itemId());
                }
            }
        }
        return ids;
    }
    // Workspace w1 is on WebDAV and any other id is taken as Dropbox. The name is the last part of
    // the path: "Notes/a.md" gives "a.md", and "old.md" stays as it is.
    static MkRecentDocument recent(const QString &workspaceId, const QString &itemId,
                                   const QString &path)
    {
        return MkRecentDocument::cloud(workspaceId == QStringLiteral("w1") ? QStringLiteral("webdav")
                                                                          : QStringLiteral("dropbox"),
                                       workspaceId, itemId, path, path.section(u'/', -1));
    }
    // Carries the same id and revision e1 as the file in the fake tree. It is named by "a.md"
    // alone, so tests that expect the path "Notes/a.md" enter the folder first.
    MkCloudProviderItem noteA() const
    {
        MkCloudProviderItem item = fileItem(QStringLiteral("a-id"), QStringLiteral("a.md"));
        item.eTag = QStringLiteral("e1");
        return item;
    }
    // Relies on Notes being first in the root listing, and on start() and attach() having filled
    // that listing; first() must not be called on an empty list.
    void enterNotes() { mkWaitFor(controller().openFolder(controller().items().first())); }
    // Opens Notes/a.md into the pane while the check after opening finds a newer revision; a
    // dirty pane was edited meanwhile.
    void openWithRemoteEditAfterOpening(bool dirty)
    {
        openIntoPanes();
        MkFakeCloudRuntimeClient &fake = start();
        attach();
        enterNotes();
        int acquires = 0;
        // The first acquire is the open itself and delivers e1. The second is the check after
        // opening, and the file becomes e2 at just that moment, so the pane already holds the old
        // text when the newer revision is found.
        fake.setOnAcquire([&](const QString &) {
            if (++acquires == 2) {
                fake.putFile(QStringLiteral("Notes/a.md"), QStringLiteral("a-id"), "# A\n\nsecond\n",
                             QStringLiteral("e2"));
                // Typing inside the hook makes the pane dirty after it has loaded but before the
                // result of the check is dealt with.
                if (dirty) {
                    pane().setInteractionMode(NoteInteractionMode::edit);
                    mkTypeAtNoteStart(pane(), QStringLiteral("mine "));
                }
            }
        });
        mkWaitFor(actions->openItem(noteA()));
        mkSettleEvents();
        // The hook captures the local counter and the local reference to the fake by reference, so
        // it must be removed before this method returns.
        fake.setOnAcquire({});
        EXPECT_EQ(acquires, 2);
        EXPECT_EQ(fake.requestCount(QStringLiteral("validateRemote")), 1);
        // A fatal assertion leaves this helper but not the test that called it, so it stands last,
        // where no later step here depends on it.
        ASSERT_EQ(opened.size(), 1);
    }

    // The registry file as the store keeps it.
    QString registryFile() const
    {
        // The folder must match the config location given to configStore below, or the tests would
        // write a registry the store never reads.
        return root.filePath(QStringLiteral("config/") + MkCloudWorkspaceStore::kUserFileName);
    }
    // A reminder for a note of the workspace's index: its manifest maps the path to the item.
    // The workspace's index as an earlier session left it: its manifest maps Notes/a.md to
    // its item.
    void indexWorkspace(const QString &workspaceId)
    {
        // Each workspace gets its own database file, such as "w2.sqlite". The tests that call this
        // dispose of the index themselves at their end.
        index = std::shared_ptr<SearchIndex>(
            SearchIndex::openAtPath(root.filePath(workspaceId + QStringLiteral(".sqlite"))));
        CloudManifest manifest;
        // The ids and the revision e1 are those of the fake tree, so a path found in the manifest
        // leads to an item that exists there. The folder entry has no revision.
        manifest.insert(QStringLiteral("Notes"), CloudManifestEntry {QStringLiteral("notes-id"), std::nullopt,
                                                                     std::nullopt, std::nullopt, true, false});
        manifest.insert(QStringLiteral("Notes/a.md"),
                        CloudManifestEntry {QStringLiteral("a-id"), QStringLiteral("e1"), std::nullopt,
                                            std::nullopt, false, true});
        // Stored under the index controller's own key and in its encoding, which is what lets the
        // controller pick the manifest up as if it had written it.
        index->setMetadataValue(MkCloudIndexController::kManifestKey, encodeCloudManifest(manifest));
    }

    CloudOpeningUrlOpener urlOpener;
    // False plays a user who refuses to close the open documents, which must stop a workspace
    // switch.
    bool closeAnswer = true;
    int closeRequests = 0;
    QList<std::pair<QString, std::optional<MkIndexedDocumentLocation>>> openedAt;
    QList<MkStorageFormat> formatErrors;
    // Both locations lie under the fixture's root. That member belongs to the base class, so it is
    // ready before this initializer runs.
    MkAppConfigStore configStore {MkAppConfigLocations::fixed(root.filePath(QStringLiteral("exe")),
                                                              root.filePath(QStringLiteral("config")))};
    // Built from configStore and therefore declared after it, as members are constructed in the
    // order of their declaration.
    MkCloudWorkspaceStore store {configStore};
    MkFakeFileDialogs dialogs;
    MkFakePluginRegistrationChannel channel;
    MkPluginRegistrationController plugins {channel, MkNativePlatform::windows};
    MkEditorServices services;
    // Declared before open so that it is destroyed after it; the open controller's operations
    // point into these panes.
    std::vector<std::unique_ptr<MkDocumentPaneController>> panes;
    std::unique_ptr<MkCloudDocumentOpenController> open;
};

TEST_F(MkCloudOpeningTest, OnlyTextFilesOpenAndNothingIsAskedOtherwise)
{
    MkFakeCloudRuntimeClient &fake = start();
    attach();
    mkWaitFor(actions->openItem(fileItem(QStringLiteral("photo-id"), QStringLiteral("photo.png"))));
    EXPECT_EQ(messages, QStringList {QStringLiteral("Only text files can be opened.")});
    EXPECT_EQ(fake.requestCount(QStringLiteral("acquireFile")), 0);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(actions->canOpenFile(fileItem(QStringLiteral("photo-id"), QStringLiteral("photo.png"))));
    EXPECT_TRUE(actions->canOpenFile(fileItem(QStringLiteral("t-id"), QStringLiteral("todo.txt"))));
}

// The first open is held halfway while the second click arrives. The second call has to finish
// while the first is still held: if it queued behind it, the wait before releaseOpens() would
// never end.
TEST_F(MkCloudOpeningTest, TwoQuickClicksOnOneNoteOpenItOnce)
{
    MkFakeCloudRuntimeClient &fake = start();
    attach();
    enterNotes();
    holdOpens();
    QCoro::Task<void> first = actions->openItem(noteA());
    // An open in progress is known by item id and workspace id together, so equal ids in two
    // workspaces do not block each other.
    EXPECT_TRUE(actions->openingItems().value().contains(
        MkCloudWorkspaceActions::OpeningItem {QStringLiteral("a-id"), QStringLiteral("w1")}));
    mkWaitFor(actions->openItem(noteA()));
    releaseOpens();
    mkWaitFor(std::move(first));
    mkSettleEvents();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().remotePath, QStringLiteral("Notes/a.md"));
    EXPECT_EQ(acquisitions(fake), 1);
    EXPECT_TRUE(actions->openingItems().value().isEmpty());
    EXPECT_TRUE(messages.isEmpty());

    // The same item opens again once the first open is over, in a new tab too.
    mkWaitFor(actions->openItemInNewTab(noteA()));
    EXPECT_EQ(openedInNewTab.size(), 1);
}

// Covers two guards in turn: no active workspace after a bare build(), then an active workspace
// whose sign-in has been withdrawn. Each has its own message, and the second is checked to send no
// acquire.
TEST_F(MkCloudOpeningTest, WithoutASignInOrAWorkspaceNothingIsRequested)
{
    build();
    mkWaitFor(actions->openItem(noteA()));
    EXPECT_EQ(messages, QStringList {QStringLiteral("No cloud workspace is active.")});

    messages.clear();
    MkFakeCloudRuntimeClient &fake = start();
    attach();
    actions->setWorkspaceAuthorized(QStringLiteral("w1"), false);
    mkWaitFor(actions->openItem(noteA()));
    EXPECT_EQ(messages, QStringList {QStringLiteral("Sign in to access this cloud workspace.")});
    EXPECT_EQ(fake.requestCount(QStringLiteral("acquireFile")), 0);
}

// The failure path must also take the item out of openingItems(). An entry left behind would make
// later clicks on the note look like repeats of an open still running.
TEST_F(MkCloudOpeningTest, AFailedAcquisitionShowsTheWorkersMessageAndReleasesTheItem)
{
    MkFakeCloudRuntimeClient &fake = start();
    attach();
    enterNotes();
    fake.failCall(QStringLiteral("acquireFile"), 1, QStringLiteral("The download failed."));
    mkWaitFor(actions->openItem(noteA()));
    EXPECT_EQ(messages, QStringList {QStringLiteral("The download failed.")});
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(actions->openingItems().value().isEmpty());
}

TEST_F(MkCloudOpeningTest, OnlyWebAddressesOfTheWebOpenInTheBrowser)
{
    start();
    attach();
    // A foreign scheme, a missing scheme, a script and an empty address are all turned down with
    // the same message before the opener is reached.
    for (const QString &address : {QStringLiteral("ftp://dav.example/a.md"),
                                   QStringLiteral("dav.example/a.md"), QStringLiteral("javascript:alert(1)"),
                                   QString()}) {
        SCOPED_TRACE(address.toStdString());
        messages.clear();
        mkWaitFor(actions->openCloudItemInBrowser(address));
        EXPECT_EQ(messages, QStringList {QStringLiteral("WebDAV did not return a valid web address.")});
    }
    EXPECT_TRUE(urlOpener.opened.isEmpty());

    messages.clear();
    mkWaitFor(actions->openCloudItemInBrowser(QStringLiteral("https://dav.example/a.md")));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(urlOpener.opened, QList<QUrl> {QUrl(QStringLiteral("https://dav.example/a.md"))});

    // Plain http passes the address check too, so the message now comes from the opener's refusal
    // and differs from the one above.
    urlOpener.answer = false;
    mkWaitFor(actions->openCloudItemInBrowser(QStringLiteral("http://dav.example/a.md")));
    EXPECT_EQ(messages, QStringList {QStringLiteral("Could not open this item in WebDAV.")});
}

TEST_F(MkCloudOpeningTest, ARecentNoteThatIsGoneOrAFolderLeavesTheListAndTheRegistry)
{
    tree = [](MkFakeCloudRuntimeClient &fake) {
        fake.putFolder(QStringLiteral("Notes"), QStringLiteral("notes-id"));
        fake.putFile(QStringLiteral("Notes/a.md"), QStringLiteral("a-id"), "# A\n", QStringLiteral("e1"));
    };
    registerWorkspaces();
    MkFakeCloudRuntimeClient &fake = start();
    attach();
    // Recorded as the opens record them: newest first.
    for (const auto &[id, path] : {std::pair {QStringLiteral("gone-id"), QStringLiteral("old.md")},
                                   std::pair {QStringLiteral("notes-id"), QStringLiteral("Notes")},
                                   std::pair {QStringLiteral("a-id"), QStringLiteral("Notes/a.md")}}) {
        mkWaitFor(actions->recordRecentDocument(
            {QString(), QStringLiteral("w1"), QStringLiteral("account-w1"), id,
             path.section(u'/', -1), path, QStringLiteral("e1"), std::nullopt}));
    }
    // The entries were recorded as gone-id, notes-id, a-id, and each new one goes to the front, so
    // they read back in reverse.
    ASSERT_EQ(storedRecentIds(),
              (QList<QString> {QStringLiteral("a-id"), QStringLiteral("notes-id"), QStringLiteral("gone-id")}));

    // The first id is missing from the tree and the second now belongs to a folder. Both count as
    // unavailable and are dropped from the list.
    for (const auto &[id, path] : {std::pair {QStringLiteral("gone-id"), QStringLiteral("old.md")},
                                   std::pair {QStringLiteral("notes-id"), QStringLiteral("Notes")}}) {
        messages.clear();
        mkWaitFor(actions->openRecentDocument(recent(QStringLiteral("w1"), id, path)));
        EXPECT_EQ(messages, QStringList {QStringLiteral("This recent cloud note is no longer available.")});
    }
    // The registry and the model are checked separately, because an entry removed from just one of
    // them would come back or linger in the list.
    EXPECT_EQ(storedRecentIds(), QList<QString> {QStringLiteral("a-id")});
    ASSERT_EQ(model.recentDocuments().size(), 1);
    EXPECT_EQ(model.recentDocuments().first().itemId(), QStringLiteral("a-id"));
    EXPECT_TRUE(opened.isEmpty());

    // Another workspace's entry and a local one do nothing at all.
    const int lookups = fake.requestCount(QStringLiteral("directoryEntryForItemId"));
    messages.clear();
    mkWaitFor(actions->openRecentDocument(recent(QStringLiteral("w2"), QStringLiteral("a-id"),
                                                 QStringLiteral("Notes/a.md"))));
    mkWaitFor(actions->openRecentDocument(MkRecentDocument::local(QStringLiteral("/w/a.md"))));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(fake.requestCount(QStringLiteral("directoryEntryForItemId")), lookups);

    // The note still there opens at its path.
    mkWaitFor(actions->openRecentDocument(recent(QStringLiteral("w1"), QStringLiteral("a-id"),
                                                 QStringLiteral("Notes/a.md"))));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().remotePath, QStringLiteral("Notes/a.md"));

    mkWaitFor(actions->clearRecentDocuments());
    EXPECT_TRUE(storedRecentIds().isEmpty());
    EXPECT_TRUE(model.recentDocuments().isEmpty());
}

// No index is set up here, so the path has no manifest entry to give an item id. The plain open
// and the split view each add the message once, hence the list of two.
TEST_F(MkCloudOpeningTest, AnIndexedPathNoLongerInTheIndexAsksToRefreshIt)
{
    MkFakeCloudRuntimeClient &fake = start();
    attach();
    mkWaitFor(actions->openIndexedDocument(QStringLiteral("Notes/gone.md"), std::nullopt));
    mkWaitFor(actions->openIndexedDocumentInSplitView(QStringLiteral("Notes/gone.md")));
    EXPECT_EQ(messages,
              QStringList(2, QStringLiteral("This cloud item is no longer available. Refresh the cloud "
                                            "index and try again.")));
    EXPECT_EQ(fake.requestCount(QStringLiteral("acquireFile")), 0);
}

// With no local edits to lose, the newer revision replaces the text silently: the title has no "
// *" and no message is shown.
TEST_F(MkCloudOpeningTest, ARemoteEditJustAfterOpeningReloadsACleanPane)
{
    openWithRemoteEditAfterOpening(false);
    // Named as the note, though the pane edits a cache file named by its item and revision.
    EXPECT_NE(pane().filePath()->section(u'/', -1), QStringLiteral("a.md"));
    EXPECT_EQ(pane().title(), QStringLiteral("a.md"));
    EXPECT_TRUE(textOf(pane()).contains(QStringLiteral("second")));
    EXPECT_FALSE(pane().isDirty());
    EXPECT_TRUE(messages.isEmpty());
}

// The local text wins over the newer revision and nothing is merged: "mine" stays, "second" must
// not appear, and the user is told once.
TEST_F(MkCloudOpeningTest, ARemoteEditJustAfterOpeningSparesADirtyPane)
{
    openWithRemoteEditAfterOpening(true);
    EXPECT_EQ(pane().title(), QStringLiteral("a.md *"));
    EXPECT_TRUE(textOf(pane()).contains(QStringLiteral("mine")));
    EXPECT_FALSE(textOf(pane()).contains(QStringLiteral("second")));
    EXPECT_EQ(messages, QStringList {QStringLiteral(
                            "\"a.md\" changed in WebDAV. Your unsaved local edits were kept.")});
}

TEST_F(MkCloudOpeningTest, AReminderOfAnotherWorkspaceSwitchesToItAndOpensItsNoteAtTheLine)
{
    registerWorkspaces();
    // Credentials are keyed by provider and workspace, here "dropbox/w2". The entry must be there
    // before the reminder switches to that workspace.
    credentials.insert(QStringLiteral("dropbox/w2"), QStringLiteral("refresh-1"));
    start(QStringLiteral("w1"));
    // Counted before the switch, so that a higher number later shows a new worker was started for
    // w2 and the one of w1 was not reused.
    const qsizetype workers = spawned.size();
    // The index the window opens for w2 holds its manifest from an earlier session there.
    indexWorkspace(QStringLiteral("w2"));
    listEmptyFolders();

    mkWaitFor(actions->openTodoReminder(QStringLiteral("Notes/a.md"), 2, QStringLiteral("w2")));

    EXPECT_EQ(closeRequests, 1);
    EXPECT_EQ(model.activeCloudWorkspaceId(), QStringLiteral("w2"));
    EXPECT_EQ(mkWaitFor(store.load()).lastActiveWorkspaceId, QStringLiteral("w2"));
    ASSERT_GT(spawned.size(), workers);
    ASSERT_NE(actions->activeCloudRuntime(), nullptr);
    EXPECT_EQ(actions->activeCloudRuntime()->workspaceId(), QStringLiteral("w2"));
    ASSERT_EQ(openedAt.size(), 1) << messages.join(u'|').toStdString();
    EXPECT_EQ(openedAt.first().first, QStringLiteral("w2:Notes/a.md"));
    // The reminder's line number 2 reaches the opener unchanged, as a location of the line kind.
    EXPECT_EQ(openedAt.first().second,
              (MkIndexedDocumentLocation {MkIndexedDocumentLocationKind::line, 2}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    index->dispose();
}

TEST_F(MkCloudOpeningTest, AReminderOfTheActiveWorkspaceOpensWithoutASwitch)
{
    registerWorkspaces();
    credentials.insert(QStringLiteral("webdav/w1"), QStringLiteral("refresh-1"));
    start(QStringLiteral("w1"));
    indexWorkspace(QStringLiteral("w1"));
    // No switch takes place in this test, so the index has to be handed to the controller here;
    // the reminder's path is looked up in it.
    actions->localIndexController().start(index, workspace(QStringLiteral("w1")));
    listEmptyFolders();

    mkWaitFor(actions->openTodoReminder(QStringLiteral("Notes/a.md"), 0, QStringLiteral("w1")));

    // Documents are asked to close just for a switch, so a reminder in the active workspace must
    // leave them alone.
    EXPECT_EQ(closeRequests, 0);
    EXPECT_EQ(model.activeCloudWorkspaceId(), QStringLiteral("w1"));
    ASSERT_EQ(openedAt.size(), 1) << messages.join(u'|').toStdString();
    EXPECT_EQ(openedAt.first().first, QStringLiteral("w1:Notes/a.md"));
    index->dispose();
}

// A refused switch is the user's own choice and stays silent, with w1 still active. A workspace
// missing from the registry is reported instead.
TEST_F(MkCloudOpeningTest, AReminderWhoseSwitchIsRefusedOrWhoseWorkspaceIsGoneOpensNothing)
{
    registerWorkspaces();
    start(QStringLiteral("w1"));
    closeAnswer = false;
    mkWaitFor(actions->openTodoReminder(QStringLiteral("Notes/a.md"), 2, QStringLiteral("w2")));
    EXPECT_EQ(closeRequests, 1);
    EXPECT_EQ(model.activeCloudWorkspaceId(), QStringLiteral("w1"));
    EXPECT_TRUE(openedAt.isEmpty());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();

    mkWaitFor(actions->openTodoReminder(QStringLiteral("Notes/a.md"), 2, QStringLiteral("w9")));
    EXPECT_EQ(messages, QStringList {QStringLiteral("The cloud workspace for this reminder is unavailable.")});
    // Still 1 from the first reminder: the registry is consulted before the user is asked to close
    // anything, so an unknown workspace such as w9 costs no open documents.
    EXPECT_EQ(closeRequests, 1);
    EXPECT_TRUE(openedAt.isEmpty());
}

// The broken file is written before build(), and its folder is made by hand because nothing has
// stored a registry yet. Content that cannot be parsed gives the general loading message and not
// the storage format screen.
TEST_F(MkCloudOpeningTest, AReminderOverAnUnreadableRegistryReportsIt)
{
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("config")));
    ASSERT_TRUE(mkWriteTestFile(registryFile(), "not a registry"));
    build();
    mkWaitFor(actions->openTodoReminder(QStringLiteral("Notes/a.md"), 2, QStringLiteral("w2")));
    EXPECT_EQ(messages, QStringList {QStringLiteral("Could not load cloud workspace configuration.")});
    EXPECT_TRUE(formatErrors.isEmpty());
    EXPECT_EQ(closeRequests, 0);
    EXPECT_TRUE(openedAt.isEmpty());
}

// Unlike the file in the test before, this one is well-formed JSON and fails on its schema version
// of 999 alone. That goes to showStorageFormatError with the registry's format, and no ordinary
// message is added beside it.
TEST_F(MkCloudOpeningTest, AReminderOverARegistryOfANewerVersionOpensTheStorageFormatScreen)
{
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("config")));
    ASSERT_TRUE(mkWriteTestFile(registryFile(), R"({"schemaVersion": 999, "workspaces": []})"));
    build();
    mkWaitFor(actions->openTodoReminder(QStringLiteral("Notes/a.md"), 2, QStringLiteral("w2")));
    EXPECT_EQ(formatErrors, QList<MkStorageFormat> {MkStorageFormat::cloudWorkspaceRegistry});
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_EQ(closeRequests, 0);
    EXPECT_TRUE(openedAt.isEmpty());
}
