/*
 * Tests the preference controls that hand work to callbacks: workspace panels, excluded paths, the
 * search index rebuild, the legacy review history import, the log folder and the help rows. The
 * tests open a dialog through the fixture, work its controls, and compare the widgets with what
 * the callbacks recorded. The rebuild and import status callbacks are coroutines that wait on
 * promises held by the test, so the busy state can be looked at before the work is allowed to end.
 * Those callbacks go in through configure, which has to be set before open() builds the dialog.
 */
#include "preferences/mk_preferences_dialog.h"

#include "preferences/mk_mobile_preferences_section.h"
#include "preferences/mk_preferences_dialog_fixture.h"
#include "preferences/mk_preferences_widgets.h"
#include "preferences/sections/mk_database_preferences_section.h"
#include "preferences/sections/mk_diagnostics_preferences_section.h"
#include "preferences/sections/mk_help_preferences_section.h"
#include "preferences/sections/mk_legacy_review_history_import_control.h"
#include "preferences/sections/mk_workspace_panels_preferences_section.h"
#include "preferences/sections/mk_workspace_path_patterns_preferences_section.h"
#include "ui/controls/mk_circular_progress_indicator.h"

#include <QCoroFuture>
#include <QFuture>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QTest>

#include <stdexcept>
#include <vector>

namespace {

using PreferencesPanelsTest = PreferencesDialogFixture;

TEST_F(PreferencesPanelsTest, SixSwitchesInOrderEachReportingItsPanel)
{
    PreferencesDialog::Settings settings;
    settings.enabledWorkspacePanels = {MkWorkspacePanel::outline, MkWorkspacePanel::todo};
    open(settings, PreferencesCategory::workspace);
    WorkspacePanelsPreferencesSection *section = dialog->workspacePanelsSection();
    const QStringList titles{"Outline", "Recall", "Todo", "Folder", "Files", "Fulltext"};
    int previous = -1;
    for (MkWorkspacePanel panel : kMkWorkspacePanels) {
        PreferencesSwitchRow *row = section->panelSwitch(panel);
        // Titles are looked up by the number of the enumerator while the y check follows the order
        // of kMkWorkspacePanels, so both the labels and the layout are pinned to the enum.
        EXPECT_EQ(row->titleLabel()->text(), titles.at(int(panel)));
        EXPECT_GT(row->y(), previous);
        previous = row->y();
        EXPECT_EQ(row->isOn(), panel == MkWorkspacePanel::outline || panel == MkWorkspacePanel::todo);
    }
    dialog->panelBox(MkWorkspacePanel::todo)->click();
    dialog->panelBox(MkWorkspacePanel::files)->click();
    EXPECT_FALSE(section->panelSwitch(MkWorkspacePanel::todo)->isOn());
    EXPECT_TRUE(section->panelSwitch(MkWorkspacePanel::files)->isOn());
    EXPECT_EQ(applied, QStringList({"workspacePanel todo false", "workspacePanel files true"}));
    EXPECT_EQ(dialog->current().enabledWorkspacePanels,
              QList<MkWorkspacePanel>({MkWorkspacePanel::outline, MkWorkspacePanel::files}));
}

// Supplies stored exclude rules and types new ones. The tests compare the visible patterns with
// the full rule list handed to the apply operation, because disabled rules are in the list but not
// on screen.
class PreferencesExcludedPathsTest : public PreferencesDialogFixture
{
protected:
    // Three rules for three situations: "old" matches by name and holds a literal star, "off" is
    // disabled, and "on" differs from "off" only in the case of its first letter.
    PreferencesDialog::Settings withRules()
    {
        PreferencesDialog::Settings settings;
        settings.workspaceIndexExcludeRules = {
            WorkspaceIndexExcludeRule(QStringLiteral("old"),
                                      WorkspaceIndexExcludeRuleType::fileNameContains,
                                      QStringLiteral("a*b")),
            WorkspaceIndexExcludeRule(QStringLiteral("off"), WorkspaceIndexExcludeRuleType::pathPattern,
                                      QStringLiteral("Build/"), false),
            WorkspaceIndexExcludeRule(QStringLiteral("on"), WorkspaceIndexExcludeRuleType::pathPattern,
                                      QStringLiteral("build/")),
        };
        return settings;
    }

    // Replaces whatever the field holds and submits with Return; setting the text alone would add
    // nothing.
    void add(const QString &text)
    {
        QLineEdit *field = dialog->workspaceExcludePatternField();
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    QStringList shownPatterns() { return dialog->databaseSection()->pathPatterns()->patterns(); }
};

TEST_F(PreferencesExcludedPathsTest, OldNameRulesShowAsEscapedPathPatternsAndDisabledOnesHide)
{
    open(withRules(), PreferencesCategory::database);
    // The name rule "a*b" becomes a path pattern: its star is escaped to stay literal, and a
    // wildcard goes on either side to keep the meaning of "contains". The disabled "Build/" is
    // left out, so two of the three rules show.
    EXPECT_EQ(shownPatterns(), QStringList({"*a\\*b*", "build/"}));
    EXPECT_FALSE(dialog->databaseSection()->pathPatterns()->emptyLabel()->isVisible());
    // The conversion is already in the current settings, under the old id, before the user has
    // changed anything.
    EXPECT_EQ(dialog->current().workspaceIndexExcludeRules.first().type(),
              WorkspaceIndexExcludeRuleType::pathPattern);
    EXPECT_EQ(dialog->current().workspaceIndexExcludeRules.first().id(), "old");
}

TEST_F(PreferencesExcludedPathsTest, APatternIsAddedTrimmedWithItsCapitalsOnce)
{
    open({}, PreferencesCategory::database);
    EXPECT_TRUE(dialog->databaseSection()->pathPatterns()->emptyLabel()->isVisible());
    EXPECT_EQ(dialog->databaseSection()->pathPatterns()->emptyLabel()->text(),
              "No custom exclude rules.");
    add(QStringLiteral("  Node_Modules/ "));
    ASSERT_EQ(appliedRules.size(), 1);
    ASSERT_EQ(appliedRules.first().size(), 1);
    const WorkspaceIndexExcludeRule &rule = appliedRules.first().first();
    // The id is built from the lower-cased pattern while the pattern keeps its capitals, so
    // "Node_Modules/" and "node_modules/" come to the same id.
    EXPECT_EQ(rule.id(), "path-pattern-node_modules/");
    EXPECT_EQ(rule.pattern(), "Node_Modules/");
    EXPECT_EQ(rule.type(), WorkspaceIndexExcludeRuleType::pathPattern);
    EXPECT_TRUE(rule.enabled());
    EXPECT_EQ(dialog->workspaceExcludePatternField()->text(), "");
    EXPECT_EQ(shownPatterns(), QStringList{"Node_Modules/"});

    // Known in other letters: only the field is cleared.
    add(QStringLiteral("node_modules/"));
    EXPECT_EQ(appliedRules.size(), 1);
    EXPECT_EQ(dialog->workspaceExcludePatternField()->text(), "");
    // Blank: nothing at all.
    add(QStringLiteral("   "));
    EXPECT_EQ(appliedRules.size(), 1);
    // The Add button does what Enter does.
    dialog->workspaceExcludePatternField()->setText(QStringLiteral("tmp/"));
    dialog->databaseSection()->pathPatterns()->addButton()->click();
    ASSERT_EQ(appliedRules.size(), 2);
    EXPECT_EQ(appliedRules.last().last().pattern(), "tmp/");
}

TEST_F(PreferencesExcludedPathsTest, RemovingAPatternDropsItInEveryCaseDisabledOnesToo)
{
    open(withRules(), PreferencesCategory::database);
    const QList<QPushButton *> buttons = dialog->databaseSection()->pathPatterns()->deleteButtons();
    // Two buttons for three rules, since the disabled one has no row. The assertion also guards
    // the last() calls below against an empty list.
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons.last()->toolTip(), "Delete");
    buttons.last()->click();
    ASSERT_EQ(appliedRules.size(), 1);
    // Removing "build/" takes the disabled "Build/" with it, as the two differ only in case; of
    // three rules one is left.
    ASSERT_EQ(appliedRules.first().size(), 1);
    EXPECT_EQ(appliedRules.first().first().pattern(), "*a\\*b*");
    QApplication::processEvents();
    EXPECT_EQ(shownPatterns(), QStringList{"*a\\*b*"});
}

// Stands in for a slow index rebuild. The callback counts itself, then waits until the test
// finishes the promise, so the running state lasts exactly as long as the test wants.
class PreferencesRebuildTest : public PreferencesDialogFixture
{
protected:
    // Can finish only once: a second rebuild started after that would not wait at all.
    QPromise<void> finished;
    int rebuilds = 0;
    // Read after the wait, so it matters only what it holds when the rebuild resumes.
    bool fails = false;

    // Call before open(), which runs configure while it prepares the inputs. Without this call the
    // dialog gets no rebuild callback.
    void withRebuild()
    {
        finished.start();
        configure = [this](PreferencesDialog::Inputs &inputs) {
            inputs.rebuildSearchIndex = [this]() -> QCoro::Task<void> {
                ++rebuilds;
                // Kept in a local so that the future lives in the coroutine frame while the
                // rebuild is suspended.
                const QFuture<void> done = finished.future();
                co_await done;
                if (fails) {
                    throw std::runtime_error("index gone");
                }
            };
        };
    }
};

TEST_F(PreferencesRebuildTest, WithoutAWorkspaceTheRebuildIsDisabled)
{
    // withRebuild() is not called, so the callback is empty, and that is what disables the button.
    open({}, PreferencesCategory::database);
    EXPECT_FALSE(dialog->rebuildButton()->isEnabled());
    EXPECT_EQ(dialog->rebuildButton()->text(), "Rebuild search index");
}

TEST_F(PreferencesRebuildTest, TwoPressesWhileItRunsStartOneRebuild)
{
    withRebuild();
    open({}, PreferencesCategory::database);
    QPushButton *button = dialog->rebuildButton();
    ASSERT_TRUE(button->isEnabled());
    button->click();
    // The first click has run the callback up to its wait, so this one arrives in the middle of a
    // rebuild and must not start another.
    button->click();
    EXPECT_EQ(rebuilds, 1);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), "Rebuilding search index…");
    EXPECT_TRUE(dialog->databaseSection()->rebuildProgress()->isVisible());
    finished.finish();
    // The end of a future reaches the waiting coroutine through the event loop; without this the
    // dialog would still show the running state.
    QApplication::processEvents();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), "Rebuild search index");
    EXPECT_FALSE(dialog->databaseSection()->rebuildProgress()->isVisible());
}

TEST_F(PreferencesRebuildTest, AFailingRebuildClearsTheStateAndShowsNothing)
{
    withRebuild();
    // The callback now throws after its wait. The dialog has to absorb the exception and still
    // return the button to its idle text, or the rebuild could not be tried again.
    fails = true;
    open({}, PreferencesCategory::database);
    dialog->rebuildButton()->click();
    finished.finish();
    QApplication::processEvents();
    EXPECT_TRUE(dialog->rebuildButton()->isEnabled());
    EXPECT_EQ(dialog->rebuildButton()->text(), "Rebuild search index");
}

// Plays the import backend. Status loads are answered one by one from the test through promises,
// while the import request completes or throws at once.
class PreferencesLegacyImportTest : public PreferencesDialogFixture
{
protected:
    // One promise for each status load, used in the order the loads are asked for.
    std::vector<QPromise<MkLegacyReviewHistoryImportStatus>> statuses;
    int requests = 0;
    bool requestFails = false;

    // The argument is the number of status loads the test will cause, and must not be too low,
    // because the callback indexes the vector unchecked. Call it before open().
    void withImport(int loads)
    {
        statuses.resize(loads);
        for (QPromise<MkLegacyReviewHistoryImportStatus> &status : statuses) {
            status.start();
        }
        configure = [this](PreferencesDialog::Inputs &inputs) {
            inputs.legacyReviewHistoryImportStatus =
                [this]() -> QCoro::Task<MkLegacyReviewHistoryImportStatus> {
                // The counter picks the promise: the load made on opening waits on number 0, a
                // reload after a request on number 1.
                const std::size_t index = std::size_t(loadsAsked++);
                const QFuture<MkLegacyReviewHistoryImportStatus> status = statuses[index].future();
                co_return co_await status;
            };
            inputs.requestLegacyReviewHistoryImport = [this]() -> QCoro::Task<void> {
                // Counted before the throw, so failed requests are included.
                ++requests;
                if (requestFails) {
                    throw std::runtime_error("not written");
                }
                co_return;
            };
        };
    }

    void answer(std::size_t index, MkLegacyReviewHistoryImportStatus status)
    {
        // The result has to be added before finish(), since a finished promise takes no more
        // results. Handling events then lets the waiting load resume and the widgets update.
        statuses[index].addResult(status);
        statuses[index].finish();
        QApplication::processEvents();
    }

    LegacyReviewHistoryImportControl *control() { return dialog->databaseSection()->legacyImport(); }
    int loadsAsked = 0;
};

TEST_F(PreferencesLegacyImportTest, TheCircleUntilTheStatusIsKnownThenItsLine)
{
    struct Case
    {
        MkLegacyReviewHistoryImportStatus status;
        QString line;
        bool button;
    };
    for (const Case &shown :
         {Case{MkLegacyReviewHistoryImportStatus::requested,
               "Import scheduled. Restart Mnemark to continue.", false},
          Case{MkLegacyReviewHistoryImportStatus::completed,
               "Legacy review history has already been imported.", false},
          Case{MkLegacyReviewHistoryImportStatus::unavailable, "No legacy review history was found.",
               false},
          Case{MkLegacyReviewHistoryImportStatus::available, QString(), true}}) {
        // The order matters: the old dialog goes first, while the promise it was given still
        // exists. Clearing the vector makes withImport() create an unfinished promise, as resize()
        // would otherwise keep the finished one and the circle would not show. The counter returns
        // to 0 because there is only one promise to index.
        dialog.reset();
        statuses.clear();
        loadsAsked = 0;
        withImport(1);
        open({}, PreferencesCategory::database);
        EXPECT_TRUE(control()->progress()->isVisible());
        EXPECT_FALSE(control()->button()->isVisible());
        answer(0, shown.status);
        EXPECT_FALSE(control()->progress()->isVisible());
        // For the available status the expected text is empty, so the line must be hidden and the
        // button takes its place.
        EXPECT_EQ(control()->line()->isVisible(), !shown.line.isEmpty());
        EXPECT_EQ(control()->line()->text(), shown.line);
        EXPECT_EQ(control()->button()->isVisible(), shown.button);
    }
    // The last case was the available one and its dialog is still open, so the button can be read
    // here.
    EXPECT_EQ(control()->button()->text(), "Import on next restart");
}

TEST_F(PreferencesLegacyImportTest, ARequestShowsSchedulingThenTheReloadedStatus)
{
    // Two loads: one when the dialog opens, one after the request.
    withImport(2);
    open({}, PreferencesCategory::database);
    answer(0, MkLegacyReviewHistoryImportStatus::available);
    control()->button()->click();
    EXPECT_EQ(requests, 1);
    // The request itself has already completed; the scheduling text stays because the second
    // status load is still waiting for its answer.
    EXPECT_EQ(control()->button()->text(), "Scheduling import…");
    EXPECT_FALSE(control()->button()->isEnabled());
    EXPECT_TRUE(control()->progress()->isVisible());
    answer(1, MkLegacyReviewHistoryImportStatus::requested);
    EXPECT_FALSE(control()->button()->isVisible());
    EXPECT_EQ(control()->line()->text(), "Import scheduled. Restart Mnemark to continue.");
}

TEST_F(PreferencesLegacyImportTest, AFailedRequestIsSilentAndReloads)
{
    withImport(2);
    requestFails = true;
    open({}, PreferencesCategory::database);
    answer(0, MkLegacyReviewHistoryImportStatus::available);
    control()->button()->click();
    // Even a failed request asks for the status again. Answering "available" brings the button
    // back, so the user can retry.
    answer(1, MkLegacyReviewHistoryImportStatus::available);
    EXPECT_EQ(loadsAsked, 2);
    EXPECT_TRUE(control()->button()->isEnabled());
    EXPECT_EQ(control()->button()->text(), "Import on next restart");
}

TEST_F(PreferencesDialogFixture, WithoutAStatusCallbackTheImportIsUnavailable)
{
    // With no status callback there is nothing to wait for, so the control goes straight to the
    // "not found" line without showing the circle.
    open({}, PreferencesCategory::database);
    LegacyReviewHistoryImportControl *control = dialog->databaseSection()->legacyImport();
    EXPECT_FALSE(control->progress()->isVisible());
    EXPECT_EQ(control->line()->text(), "No legacy review history was found.");
}

TEST_F(PreferencesDialogFixture, OpenLogFolderCallsItsCallback)
{
    int opened = 0;
    configure = [&](PreferencesDialog::Inputs &inputs) {
        inputs.openLogFolder = [&]() -> QCoro::Task<void> {
            ++opened;
            co_return;
        };
    };
    open({}, PreferencesCategory::diagnostics);
    EXPECT_EQ(dialog->diagnosticsSection()->openLogFolderButton()->text(), "Open log folder");
    dialog->diagnosticsSection()->openLogFolderButton()->click();
    EXPECT_EQ(opened, 1);
}

TEST_F(PreferencesDialogFixture, TheHelpRowsAreInOrderAndEachRunsItsAction)
{
    QStringList ran;
    configure = [&](PreferencesDialog::Inputs &inputs) {
        PreferencesDialog::HelpActions &help = inputs.help;
        // Makes an action that logs its name. The name is captured by value because the parameter
        // is gone by the time a row is clicked; the list is captured by reference so that all
        // actions write to the same one.
        const auto note = [&](const char *name) { return [&ran, name] { ran.append(name); }; };
        help.openWelcome = note("welcome");
        help.openQuickStart = note("quickStart");
        help.openMarkdownReference = note("markdownReference");
        help.showWelcomeTour = note("welcomeTour");
        help.openWebsite = note("website");
        help.contactSupport = note("support");
        help.openLicenseAgreement = note("licenseAgreement");
        help.showThirdPartyLicenses = note("thirdPartyLicenses");
        help.showAbout = note("about");
    };
    // The flags ask for the touch layout with its help section already expanded.
    open({}, std::nullopt, true, true);
    HelpPreferencesSection *help = dialog->helpSection();
    ASSERT_NE(help, nullptr);
    ASSERT_EQ(help->rows().size(), 9);
    QStringList titles;
    for (QPushButton *row : help->rows()) {
        titles.append(row->accessibleName());
        // Clicking from top to bottom makes the log follow the order of the rows, so the one
        // comparison at the end checks both order and wiring.
        row->click();
    }
    EXPECT_EQ(titles.at(0), "Welcome…");
    EXPECT_EQ(titles.at(1), "Quick Start…");
    EXPECT_EQ(titles.at(2), "Markdown Reference…");
    EXPECT_EQ(titles.at(3), "Welcome Tour…");
    EXPECT_EQ(titles.at(6), "License Agreement");
    EXPECT_EQ(titles.at(7), "Third-party Licenses…");
    EXPECT_EQ(titles.at(8), "About");
    EXPECT_EQ(ran, QStringList({"welcome", "quickStart", "markdownReference", "welcomeTour",
                                "website", "support", "licenseAgreement", "thirdPartyLicenses",
                                "about"}));
    // The desktop layout has no help section.
    dialog.reset();
    // configure is still set, so the help actions are supplied again; it is the layout, not a lack
    // of actions, that leaves the section out.
    open();
    EXPECT_EQ(dialog->helpSection(), nullptr);
}

} // namespace
