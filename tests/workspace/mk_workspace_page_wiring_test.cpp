// What the workspace page's callbacks lead to: the page's own small rules, the settings that
// reach open notes directly, and the page's reactions to the window, the application and the
// workspace closing.

#include "config/mk_app_config_observer.h"
#include "config/mk_app_config_store.h"
#include "editor/note_editor/mk_documents_controller.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "foundation/mk_async.h"
#include "persistence/mk_app_storage_paths.h"
#include "search/controller/mk_note_search_controller.h"
#include "workspace/actions/mk_workspace_document_actions.h"
#include "workspace/controller/mk_workspace_document_session_controller.h"
#include "workspace/controller/mk_workspace_page_settings.h"
#include "workspace/controller/mk_workspace_settings_controller.h"
#include "workspace/controller/mk_workspace_surface_controller.h"
#include "workspace/helpers/mk_workspace_page_rules.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/support/mk_workspace_page_fixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>


namespace {

// Makes a cloud workspace in which only the id varies, so a test that compares results by
// workspace depends on that argument alone.
MkCloudWorkspaceConfig wiringCloudWorkspace(const QString &id)
{
    return MkCloudWorkspaceConfig(id, QStringLiteral("webdav"), QStringLiteral("Cloud"),
                                  QStringLiteral("me"), QStringLiteral("account"),
                                  QStringLiteral("root"), QStringLiteral("/Notes"));
}

// A note without a cloud reference is local and may autosave whatever runs. A cloud note may do so
// only if the running workspace's id equals the one in its reference, so a missing id counts as a
// mismatch.
TEST(MkWorkspacePageWiringTest, ACloudNoteAutosavesOnlyWhileItsOwnWorkspaceRuns)
{
    // The first field is the id of the workspace that owns the note. With "c1" here, a running
    // "c1" allows autosaving, while "c2" or nothing running refuses it.
    const MkCloudDocumentReference cloudNote{QStringLiteral("c1"), std::nullopt, QStringLiteral("item"),
                                             QStringLiteral("a.md"), QStringLiteral("Notes/a.md"),
                                             QStringLiteral("e1"), QStringLiteral("/cache/a.md"), std::nullopt};
    struct Case
    {
        const char *name;
        std::optional<MkCloudDocumentReference> reference;
        std::optional<QString> running;
        bool expected;
    };
    const QList<Case> cases = {
        {"a local note, nothing running", std::nullopt, std::nullopt, true},
        {"a local note beside a cloud workspace", std::nullopt, QStringLiteral("c1"), true},
        {"a cloud note of the running workspace", cloudNote, QStringLiteral("c1"), true},
        {"a cloud note of another workspace", cloudNote, QStringLiteral("c2"), false},
        {"a cloud note with nothing running", cloudNote, std::nullopt, false},
    };
    for (const Case &test : cases) {
        EXPECT_EQ(MkWorkspacePageRules::canAutosaveDocument(test.reference, test.running),
                  test.expected)
            << test.name;
    }
}

// The prefix keeps local and cloud identities apart even when their ids are equal. A local
// identity also carries the folder, so id "ws" at /home/me/notes gives "local:ws:/home/me/notes",
// while a cloud one is the id alone.
TEST(MkWorkspacePageWiringTest, TheDictionaryIdentityNamesTheActiveWorkspace)
{
    const MkWorkspaceConfig local(QStringLiteral("ws"), QStringLiteral("Notes"),
                                  QStringLiteral("/home/me/notes"));
    EXPECT_EQ(MkWorkspacePageRules::customDictionaryIdentity(local, std::nullopt),
              std::optional<QString>(QStringLiteral("local:ws:/home/me/notes")));
    EXPECT_EQ(MkWorkspacePageRules::customDictionaryIdentity(std::nullopt,
                                                             wiringCloudWorkspace(QStringLiteral("c1"))),
              std::optional<QString>(QStringLiteral("cloud:c1")));
    EXPECT_EQ(MkWorkspacePageRules::customDictionaryIdentity(std::nullopt, std::nullopt),
              std::nullopt);
}

// The listed folder wins even when a root is given. Without either there is no value at all,
// rather than an empty path.
TEST(MkWorkspacePageWiringTest, AnExportStartsInTheListedFolderElseTheRoot)
{
    const std::optional<QString> listed = QStringLiteral("/notes/sub");
    const std::optional<QString> root = QStringLiteral("/notes");
    EXPECT_EQ(MkWorkspacePageRules::exportFolder(listed, root), listed);
    EXPECT_EQ(MkWorkspacePageRules::exportFolder(std::nullopt, root), root);
    EXPECT_EQ(MkWorkspacePageRules::exportFolder(std::nullopt, std::nullopt), std::nullopt);
}

class MkWorkspacePageWiringPageTest : public MkWorkspacePageFixture
{
protected:
    // Waits for the open to finish and for the events it leaves behind before looking the pane up,
    // because the lookup goes by the full path of a note that must already be open. A test that
    // uses the pane checks it for null first.
    MkDocumentPaneController *openNote(const QString &relative)
    {
        mkWaitFor(page->bindings().documentActions->openPath(path(relative)));
        settle();
        return page->documents().controllerForPath(path(relative));
    }

    // Runs `event` and gives how many configuration checks it started.
    int checksAfter(const std::function<void()> &event)
    {
        // A write of the configuration (a recent note, say) starts a check of its own after a
        // debounce; those are over first, however late a loaded machine runs them.
        QTest::qWait(400);
        settle();
        waitUntil([&] { return page->appConfigObserver().isIdle(); }, std::chrono::seconds(10));
        settle();
        // Taken only once the observer is idle, so that a check still running from earlier work is
        // not credited to the event.
        const int before = page->appConfigObserver().checksStarted();
        event();
        // Returns as soon as a first check starts. When none is expected the whole 500 ms pass,
        // which is what gives a result of 0 its meaning.
        waitUntil([&] { return page->appConfigObserver().checksStarted() > before; },
                  std::chrono::milliseconds(500));
        // Leaves time for a surplus check to start, so that a result of 1 means one check and not
        // merely the first of several.
        QTest::qWait(100);
        settle();
        return page->appConfigObserver().checksStarted() - before;
    }
};

// The rules have to arrive in two places, the open pane and the page's own settings values,
// without the settings emitting their change signal.
TEST_F(MkWorkspacePageWiringPageTest, RawOutlineRulesReachOpenNotesWithoutARebuild)
{
    start();
    MkDocumentPaneController *pane = openNote(QStringLiteral("a.md"));
    ASSERT_NE(pane, nullptr);
    settle();
    // Every other setting changes the page's copy with a rebuild; these rules go to the panes.
    QSignalSpy rebuilds(&page->settings(), &MkWorkspacePageSettings::changed);
    const QList<MkOutlineRule> rules = {
        MkOutlineRule(QStringLiteral("Part *"), 2, MkOutlinePatternSyntax::simple)};
    mkWaitFor(page->settingsController().applyRawOutlineRules(rules));
    settle();
    EXPECT_EQ(pane->rawOutlineRules(), rules);
    EXPECT_EQ(page->settings().values().rawOutlineRules, rules);
    EXPECT_EQ(rebuilds.count(), 0);
}

// The same three events run on both sides of the first frame: before it they must start no check,
// and after it exactly one each.
TEST_F(MkWorkspacePageWiringPageTest, FocusRestoreAndResumeRecheckTheConfigurationOnlyAfterStartUp)
{
    // The lambdas capture only the fixture, so the page is looked up when an event runs. The list
    // can therefore be built before create() is called.
    const QList<std::pair<const char *, std::function<void()>>> events = {
        {"focus", [this] { Q_EMIT windowManager.focused(); }},
        {"restore", [this] { Q_EMIT windowManager.restored(); }},
        {"resume", [this] { page->handleAppLifecycleState(MkAppLifecycleState::resumed); }},
    };
    // Only creates the page, leaving the first frame to completeFirstFrame() below, so that the
    // first loop runs in the state before start-up.
    create();
    for (const auto &[name, event] : events) {
        EXPECT_EQ(checksAfter(event), 0) << name << " before start-up";
    }
    completeFirstFrame();
    for (const auto &[name, event] : events) {
        EXPECT_EQ(checksAfter(event), 1) << name << " after start-up";
    }
}

// What counts is the change from hidden to visible. The test therefore leaves the start page by
// opening a note, and returns to it by closing that note.
TEST_F(MkWorkspacePageWiringPageTest, TheStartPageShownAgainRechecksTheConfigurationOnce)
{
    start();
    ASSERT_TRUE(page->surfaceController().isStartPageVisible());
    openNote(QStringLiteral("a.md"));
    ASSERT_FALSE(page->surfaceController().isStartPageVisible());
    // The note is the only one opened, so closing it brings the start page back inside the
    // measured event.
    const int checks = checksAfter([this] { mkWaitFor(page->session().closeActiveFile()); });
    ASSERT_TRUE(page->surfaceController().isStartPageVisible());
    EXPECT_EQ(checks, 1);
    // Staying on the start page checks no more, whatever notifies.
    EXPECT_EQ(checksAfter([this] { page->viewModel().refreshSearchResults(); }), 0);
}

// The in-memory state and the stored configuration are checked separately, since a workspace
// closed only in memory would be started again next time.
TEST_F(MkWorkspacePageWiringPageTest, ClosingTheWorkspaceStoresThatNoneStartsNext)
{
    start();
    ASSERT_TRUE(page->viewModel().hasActiveWorkspace());
    mkWaitFor(page->closeWorkspace());
    EXPECT_FALSE(page->viewModel().hasActiveWorkspace());
    // Reads the stored kind, not the view model, to show that the choice was written.
    EXPECT_EQ(storedConfig().startupWorkspaceKind(), MkStartupWorkspaceKind::none);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
    // With none active, closing again changes nothing.
    mkWaitFor(page->closeWorkspace());
    EXPECT_EQ(storedConfig().startupWorkspaceKind(), MkStartupWorkspaceKind::none);
}

// A failed write must be reported once and must not stop the later steps of closing, of which the
// search index losing its workspace id is the one observed here.
TEST_F(MkWorkspacePageWiringPageTest, AClosedWorkspaceWhoseConfigurationCannotBeWrittenIsStillClosed)
{
    start();
    // The storage folder becomes a file: the configuration cannot be written any more (nor read,
    // so the registry has no active cloud workspace to clear).
    const QString roaming = MkAppStoragePaths::roamingDataRootSync();
    // The folder has to go first, since a file cannot be created at a path that a directory still
    // occupies.
    ASSERT_TRUE(QDir(roaming).removeRecursively());
    ASSERT_TRUE(mkWriteTestFile(roaming, "not a folder"));
    mkWaitFor(page->closeWorkspace());
    EXPECT_FALSE(page->viewModel().hasActiveWorkspace());
    // Comparing the whole list also rules out a second message from a later step.
    EXPECT_EQ(messages, QStringList{QStringLiteral("Could not save config")});
    // The rest of closing ran: the index follows the workspace that is now none.
    EXPECT_FALSE(page->searchController().indexWorkspaceId().has_value());
    // Takes away the file standing at the folder's path, so that it does not stay behind after the
    // test.
    QFile::remove(roaming);
}

} // namespace
