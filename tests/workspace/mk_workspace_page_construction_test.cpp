// The workspace page's composition root: what it builds, in which order, and how the objects
// built early reach those built after them.

#include "cloud/runtime/mk_cloud_provider_registry.h"
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "editor/note_editor/mk_documents_controller.h"
#include "editor/note_editor/pane/mk_document_autosave_controller.h"
#include "foundation/mk_exceptions.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "workspace/controller/mk_workspace_settings_controller.h"
#include "workspace/controller/mk_workspace_surface_controller.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/support/mk_workspace_page_fixture.h"

#include "foundation/mk_async.h"

#include <utility>

namespace {

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class MkWorkspacePageConstructionTest : public MkWorkspacePageFixture
{
};

TEST_F(MkWorkspacePageConstructionTest, EveryObjectIsBuiltOnceInItsFixedOrder)
{
    create();
    // Comparing whole lists checks order, omissions and duplicates at once, since an object built
    // twice makes the list longer. A new member of the page has to be entered here at the position
    // where it is built. Tests below lean on this order too: the autosave controller comes long
    // after the view model, and the cloud actions come after the surface controller.
    const QStringList expected = {
        QStringLiteral("applicationActivityController"),
        QStringLiteral("workspaceViewModel"),
        QStringLiteral("customDictionaryController"),
        QStringLiteral("keyEventNormalizer"),
        QStringLiteral("reviewEngine"),
        QStringLiteral("editorServices"),
        QStringLiteral("workspaceLayoutController"),
        QStringLiteral("imageViewerController"),
        QStringLiteral("documentPaneFactory"),
        QStringLiteral("firstPane"),
        QStringLiteral("documentsController"),
        QStringLiteral("editorSplitController"),
        QStringLiteral("documentLifecycleController"),
        QStringLiteral("documentActions"),
        QStringLiteral("todoReminderService"),
        QStringLiteral("appConfigStore"),
        QStringLiteral("cloudWorkspaceStore"),
        QStringLiteral("summonHotKeyActions"),
        QStringLiteral("surfaceController"),
        QStringLiteral("todoReminderNavigationActions"),
        QStringLiteral("workspacePanelActions"),
        QStringLiteral("searchController"),
        QStringLiteral("coreBindings"),
        QStringLiteral("helpActions"),
        QStringLiteral("settingsController"),
        QStringLiteral("openedNoteActions"),
        QStringLiteral("cloudDocumentOpenController"),
        QStringLiteral("documentScopeController"),
        QStringLiteral("documentSessionController"),
        QStringLiteral("appConfigObserver"),
        QStringLiteral("documentAutosaveController"),
        QStringLiteral("activeEditorActions"),
        QStringLiteral("noteExportController"),
        QStringLiteral("pdfExportController"),
        QStringLiteral("viewModelConnector"),
        QStringLiteral("lifecycleController"),
        QStringLiteral("workspaceFileActions"),
        QStringLiteral("cloudWorkspaceActions"),
        QStringLiteral("cloudDocumentSaveController"),
        QStringLiteral("startupConfigActions"),
        QStringLiteral("dailyNoteActions"),
        QStringLiteral("keyActions"),
        QStringLiteral("mobileBackActions"),
        QStringLiteral("reviewSession"),
        QStringLiteral("reviewCoordinator"),
        QStringLiteral("reviewSummaryController"),
        QStringLiteral("cloudReviewCoordinator"),
        QStringLiteral("reviewWorkspaceActions"),
        QStringLiteral("bindings"),
        QStringLiteral("runtime constructed"),
    };
    EXPECT_EQ(built, expected);
    // The first pane came before the documents controller, which never saw an empty list.
    EXPECT_EQ(page->documents().controllers().size(), 1);
}

TEST_F(MkWorkspacePageConstructionTest, AMemberReadBeforeItIsBuiltRaisesAStateErrorNamingIt)
{
    QString early;
    // The hook runs in the middle of construction, with the half-built page and the name of the
    // member just finished. The early return narrows it to the moment after the view model, when
    // the autosave controller does not exist yet.
    services.onBuilt = [&](MkWorkspacePage &building, const QString &member) {
        if (member != QStringLiteral("workspaceViewModel")) {
            return;
        }
        try {
            building.autosave();
        } catch (const MkStateException &error) {
            // Caught inside the hook, so construction carries on and create() returns normally.
            early = error.message();
        }
    };
    create();
    // `early` stays empty when nothing is thrown, so this check also fails if the early read went
    // through.
    EXPECT_TRUE(early.contains(QStringLiteral("documentAutosaveController"))) << early.toStdString();

    // The same guard from the other side: assigning to a filled member has to throw, name the
    // member and leave the old value, so 1 stays and 2 is dropped.
    std::unique_ptr<int> member = std::make_unique<int>(1);
    try {
        MkWorkspacePage::assignOnce(member, std::make_unique<int>(2), "searchController");
        ADD_FAILURE() << "a second assignment was accepted";
    } catch (const MkStateException &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("searchController")));
    }
    EXPECT_EQ(*member, 1);
}

TEST_F(MkWorkspacePageConstructionTest, AGetterHandedEarlyAnswersTheObjectBuiltAfterIt)
{
    // An optional tells "the hook did not run" apart from "the getter answered null"; a plain bool
    // would blur the two.
    std::optional<bool> answeredWhileBuilding;
    services.onBuilt = [&](MkWorkspacePage &building, const QString &member) {
        if (member == QStringLiteral("surfaceController")) {
            // Unlike autosave() above, this getter answers null before its object exists instead
            // of throwing, so code that holds it has to allow for null while the page is being
            // built.
            answeredWhileBuilding =
                building.surfaceController().dependencies().cloudWorkspaceActions() != nullptr;
        }
    };
    create();
    ASSERT_TRUE(answeredWhileBuilding.has_value());
    EXPECT_FALSE(*answeredWhileBuilding);
    // The same getter, asked again after construction, now finds the object. Comparing it with the
    // bindings shows that it looks the member up on each call and did not keep the null it gave
    // earlier.
    MkCloudWorkspaceActions *actions = page->surfaceController().dependencies().cloudWorkspaceActions();
    EXPECT_NE(actions, nullptr);
    EXPECT_EQ(actions, page->bindings().cloudWorkspaceActions);
}

TEST_F(MkWorkspacePageConstructionTest, TheCloudActionsHoldTheSixBuiltInProviderModules)
{
    create();
    MkCloudWorkspaceActions *actions = page->bindings().cloudWorkspaceActions;
    ASSERT_NE(actions, nullptr);
    // Pairs of the provider id used for lookup and the name shown to the user.
    const std::pair<const char *, const char *> expected[] = {
        {"onedrive", "OneDrive"}, {"dropbox", "Dropbox"}, {"google_drive", "Google Drive"},
        {"baidu_pan", "Baidu Pan"}, {"webdav", "WebDAV"},  {"s3", "S3"}};
    for (const auto &[id, name] : expected) {
        const QString providerId = QString::fromLatin1(id);
        const MkCloudProviderModule *module = actions->providerRegistry().find(providerId);
        // An ASSERT, since the next line dereferences the module.
        ASSERT_NE(module, nullptr) << id;
        EXPECT_EQ(module->id, providerId);
        EXPECT_EQ(actions->providerDisplayName(providerId), QString::fromLatin1(name));
    }
    // An unknown id has two different outcomes: the lookup gives null, while the display name
    // falls back to the general word "Cloud", so callers of the latter need no null check.
    EXPECT_EQ(actions->providerRegistry().find(QStringLiteral("ftp")), nullptr);
    EXPECT_EQ(actions->providerDisplayName(QStringLiteral("ftp")), QStringLiteral("Cloud"));
}

TEST_F(MkWorkspacePageConstructionTest, AutosaveStartsDisabledUntilTheConfigurationTurnsItOn)
{
    MkAppConfig::Changes changes;
    // Stored as on before the page is created. The "off" seen right after create() therefore means
    // that the configuration has not been applied yet, not that it says off.
    changes.documentAutosaveEnabled = true;
    storeConfig(changes);
    create();
    EXPECT_FALSE(page->autosave().isEnabled());
    completeFirstFrame();
    // Checked without a wait, so the setting has to be in force by the time completeFirstFrame()
    // returns.
    EXPECT_TRUE(page->autosave().isEnabled());
}

TEST_F(MkWorkspacePageConstructionTest, TheStopwatchStartsPausedUnlessTheApplicationIsResumed)
{
    // Each lifecycle state known at construction, and whether a shown card's stopwatch may run.
    const QList<std::pair<MkAppLifecycleState, bool>> cases = {
        {MkAppLifecycleState::resumed, true},
        {MkAppLifecycleState::inactive, false},
        {MkAppLifecycleState::paused, false},
    };
    for (const auto &[state, permitted] : cases) {
        // Has to be set before create(), because the test is about the state known at
        // construction. Each round destroys its page so the next one starts from its own state.
        services.initialLifecycleState = state;
        create();
        // The permission is read from the session itself, so no card has to be shown. Inactive is
        // treated like paused here, not like resumed.
        EXPECT_EQ(page->reviewSession().isElapsedTimingPermitted(), permitted)
            << static_cast<int>(state);
        destroyPage();
    }
}

} // namespace
