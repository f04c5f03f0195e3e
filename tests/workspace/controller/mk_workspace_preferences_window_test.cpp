/*
 * Checks the life of the preferences window itself: opening, opening again, closing, and hiding
 * while review history maintenance runs. The fixture supplies a maintenance dialog that is a
 * coroutine waiting on a promise, so a test decides when it closes and whether it then fails.
 * Callbacks note the state of the window at the moment they run, and the tests compare those notes
 * with the state afterwards.
 */
#include "workspace/controller/mk_workspace_settings_controller.h"

#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "startup/mk_windows_legacy_storage_migration.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"
#include "workspace/actions/mk_workspace_help_actions.h"
#include "workspace/controller/mk_workspace_page_settings.h"
#include "workspace/support/mk_settings_controller_harness.h"
#include "workspace/widgets/floating_window/mk_floating_window_overlay.h"

#include <QApplication>
#include <QCheckBox>
#include <QFuture>
#include <QLocale>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class WorkspacePreferencesWindowTest : public testing::Test
{
protected:
    WorkspacePreferencesWindowTest()
        : harness([this](WorkspaceSettingsControllerDependencies &dependencies) {
              dependencies.pageContext = [this] { return &page; };
              // Only the address is taken here: help is declared after the harness and is built
              // later, so nothing may be called through the pointer until the constructor's body
              // is reached.
              dependencies.helpActions = &help;
              dependencies.showReviewHistoryMaintenanceDialog =
                  [this](MkReviewHistoryMaintenanceRequest request) -> QCoro::Task<void> {
                  maintenanceContext = request.context;
                  // The state is noted before the first suspension, while the dialog counts as
                  // open.
                  visibleDuringMaintenance = settings().preferencesEntry()->isVisible();
                  hiddenDuringMaintenance = settings().isPreferencesHidden();
                  const QFuture<void> closed = maintenanceClosed.future();
                  co_await closed;
                  // Checked after the wait, so a failure arises when the dialog closes and not
                  // when it opens.
                  if (maintenanceFails) {
                      throw MkStateException(QStringLiteral("maintenance failed"));
                  }
              };
              dependencies.createLegacyStorageMigration = [this] {
                  return std::make_unique<MkWindowsLegacyStorageMigration>(
                      storage.filePath(QStringLiteral("local")),
                      storage.filePath(QStringLiteral("roaming")),
                      MkWindowsLegacyStorageMigration::SearchIndexSchema());
              };
          }),
          help(helpDependencies())
    {
        // The promise has to be started before a test can finish it and so release the waiting
        // dialog.
        maintenanceClosed.start();
        page.resize(1000, 700);
        MkViewContext::install(&page, buildLightTheme(QLocale(QStringLiteral("en"))), false);
        page.show();
    }

    ~WorkspacePreferencesWindowTest() override
    {
        settings().closePreferences();
        page.hide();
        QApplication::processEvents();
    }

    WorkspaceHelpActionsDependencies helpDependencies()
    {
        WorkspaceHelpActionsDependencies dependencies;
        dependencies.pageContext = [this] { return &page; };
        dependencies.openWelcomeDocument = [this](QString, QString) -> QCoro::Task<void> {
            // Noted inside the action, because afterwards the window is closed either way and the
            // order could no longer be told.
            openWhenWelcomeRan = settings().isPreferencesOpen();
            welcomeOpened = true;
            co_return;
        };
        return dependencies;
    }

    WorkspaceSettingsController &settings() { return *harness.settings; }
    PreferencesDialog *dialog() { return settings().preferencesDialog(); }

    QTemporaryDir storage;
    QWidget page;
    MkSettingsControllerHarness harness;
    WorkspaceHelpActions help;
    QPromise<void> maintenanceClosed;
    bool maintenanceFails = false;
    // These records start with the opposite of what the tests expect, so a callback that never ran
    // can't look like a success.
    QWidget *maintenanceContext = nullptr;
    bool visibleDuringMaintenance = true;
    bool hiddenDuringMaintenance = false;
    bool welcomeOpened = false;
    bool openWhenWelcomeRan = true;
};

TEST_F(WorkspacePreferencesWindowTest, OpensAFloatingWindowOfTheCurrentSettings)
{
    // Turned on before opening, so the checked box further down shows that the window starts from
    // the live settings and not from defaults.
    mkWaitFor(harness.settings->applySpellCheckEnabled(true, false));
    settings().openPreferences();
    ASSERT_TRUE(settings().isPreferencesOpen());
    MkFloatingWindowOverlay *entry = settings().preferencesEntry();
    EXPECT_EQ(entry->inputs().minSize, QSizeF(520, 360));
    EXPECT_EQ(entry->inputs().initialSize, QSizeF(680, 520));
    EXPECT_FALSE(entry->inputs().showWindowControls);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->category(), PreferencesCategory::general);
    EXPECT_TRUE(dialog()->spellCheckBox()->isChecked());
    // With a local workspace the rebuild is offered only when the view model holds one.
    EXPECT_FALSE(bool(dialog()->inputs().rebuildSearchIndex));

    // A change in the window goes through the controller and is stored.
    dialog()->spellCheckBox()->click();
    EXPECT_FALSE(harness.workspace.settings.values().spellCheckEnabled);
    EXPECT_FALSE(harness.stored().spellCheckEnabled());

    QTest::mouseClick(dialog()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(settings().isPreferencesOpen());
}

TEST_F(WorkspacePreferencesWindowTest, ASecondOpeningKeepsTheCategoryAndTheWindow)
{
    settings().openPreferences();
    PreferencesDialog *first = dialog();
    first->setCategory(PreferencesCategory::database);
    settings().openPreferences(PreferencesCategory::recall);
    EXPECT_EQ(dialog(), first);
    // The category passed to the second opening counts only for a new window; after closing, the
    // same request for recall is followed.
    EXPECT_EQ(dialog()->category(), PreferencesCategory::database);

    settings().closePreferences();
    settings().openPreferences(PreferencesCategory::recall);
    EXPECT_EQ(dialog()->category(), PreferencesCategory::recall);
}

TEST_F(WorkspacePreferencesWindowTest, AHelpEntryClosesTheWindowBeforeItsActionRuns)
{
    settings().openPreferences();
    dialog()->inputs().help.openWelcome();
    // The welcome action is a coroutine, so events are run to let it finish.
    QApplication::processEvents();
    EXPECT_TRUE(welcomeOpened);
    EXPECT_FALSE(openWhenWelcomeRan);
    EXPECT_FALSE(settings().isPreferencesOpen());
}

TEST_F(WorkspacePreferencesWindowTest, MaintenanceHidesTheWindowAndBringsItBackAsItWas)
{
    settings().openPreferences();
    dialog()->setCategory(PreferencesCategory::keyboard);
    QScrollArea *keys = dialog()->panelOf(PreferencesCategory::keyboard);
    QApplication::processEvents();
    // Without a scroll range the bar would clamp 40 back to 0, and the check of the kept position
    // would prove nothing.
    ASSERT_GT(keys->verticalScrollBar()->maximum(), 0);
    keys->verticalScrollBar()->setValue(40);
    PreferencesDialog *shown = dialog();

    QCoro::Task<void> maintenance = settings().showReviewHistoryMaintenance();
    // Gives the coroutine time to hide the window and reach its wait; the task is kept in a
    // variable because it can't finish before the promise does.
    mkWaitFor(QCoro::sleepFor(std::chrono::milliseconds(20)));
    EXPECT_FALSE(visibleDuringMaintenance);
    EXPECT_TRUE(hiddenDuringMaintenance);
    EXPECT_EQ(maintenanceContext, &page);
    maintenanceClosed.finish();
    mkWaitFor(std::move(maintenance));

    EXPECT_FALSE(settings().isPreferencesHidden());
    EXPECT_TRUE(settings().preferencesEntry()->isVisible());
    // The same dialog object, category and scroll position show that the window was hidden and not
    // built anew.
    EXPECT_EQ(dialog(), shown);
    EXPECT_EQ(dialog()->category(), PreferencesCategory::keyboard);
    EXPECT_EQ(keys->verticalScrollBar()->value(), 40);
}

TEST_F(WorkspacePreferencesWindowTest, AFailingMaintenanceDialogStillBringsTheWindowBack)
{
    settings().openPreferences();
    maintenanceFails = true;
    QCoro::Task<void> maintenance = settings().showReviewHistoryMaintenance();
    maintenanceClosed.finish();
    // The exception still reaches the caller, but only after the window has been brought back, so
    // the checks below need no further waiting.
    EXPECT_THROW(mkWaitFor(std::move(maintenance)), MkStateException);
    EXPECT_FALSE(settings().isPreferencesHidden());
    EXPECT_TRUE(settings().preferencesEntry()->isVisible());
}

TEST_F(WorkspacePreferencesWindowTest, WithoutAMaintenanceDialogNoneIsOffered)
{
    // A harness without the maintenance callback is needed, since the fixture's own one always has
    // it.
    MkSettingsControllerHarness plain([this](WorkspaceSettingsControllerDependencies &dependencies) {
        dependencies.pageContext = [this] { return &page; };
    });
    plain.settings->openPreferences();
    ASSERT_NE(plain.settings->preferencesDialog(), nullptr);
    EXPECT_FALSE(bool(plain.settings->preferencesDialog()->inputs().showReviewHistoryMaintenance));
    // isVisibleTo asks whether the button itself is hidden within the dialog, so the answer
    // doesn't depend on the dialog being on screen.
    EXPECT_FALSE(plain.settings->preferencesDialog()->maintenanceButton()->isVisibleTo(
        plain.settings->preferencesDialog()));
    plain.settings->closePreferences();
}

} // namespace
