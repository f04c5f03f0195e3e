/*
 * Tests the file search panel through its widgets, against a view model with a real search index
 * supplied by the base fixture. Input goes both ways: typing and clicking must reach the view
 * model, and changes made in the view model must show in the panel. The panel's body is either a
 * message or the result tree, depending on the query, the date range and the workspace. The
 * fixture records calls to the outer actions, so a test can tell which button ran what.
 */
#include "workspace/panels/file_search/mk_file_search_panel.h"

#include "workspace/helpers/mk_end_aligned_scroll_text.h"
#include "workspace/helpers/mk_file_modified_date_filter_dialog.h"
#include "workspace/panels/file_search/mk_file_search_empty_state.h"
#include "workspace/panels/file_search/mk_file_search_result_tree.h"
#include "workspace/panels/file_search/mk_file_search_test_fixture.h"
#include "workspace/panels/file_search/mk_search_date_chip.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

class FileSearchPanelTest : public MkFileSearchTest
{
protected:
    FileSearchPanelTest()
    {
        // The window is the Qt parent and deletes the panel, so the fixture keeps a plain pointer.
        panel = new FileSearchPanel(&window);
        layout->addWidget(panel);
        panel->setInputs({&viewModel});
    }

    // The text of the body: the count line's or the empty state's message.
    QString bodyText() const
    {
        // The type of the body widget tells which state is shown. For another widget, such as the
        // result tree, the text is empty and a comparison with a message fails.
        if (auto *empty = qobject_cast<FileSearchEmptyState *>(panel->body())) {
            return empty->messageLabel()->text();
        }
        if (auto *label = qobject_cast<QLabel *>(panel->body())) {
            return label->text();
        }
        return QString();
    }

    // Null unless the body is the empty state, so the tests check the message before they use it.
    FileSearchEmptyState *emptyState() const
    {
        return qobject_cast<FileSearchEmptyState *>(panel->body());
    }

    FileSearchPanel *panel = nullptr;
};

TEST_F(FileSearchPanelTest, AnEmptyOrBlankQueryCountsTheIndexedFiles)
{
    showWindow();
    EXPECT_EQ(bodyText(), QStringLiteral("3 files indexed"));
    EXPECT_EQ(panel->locationLabel()->text(), root);
    EXPECT_EQ(panel->queryField()->placeholderText(), QStringLiteral("Search files"));
    // Blanks alone do not count as a search, so the panel still shows the number of files.
    QTest::keyClicks(panel->queryField(), QStringLiteral("   "));
    settleEvents();
    // The field's text goes over as typed, untrimmed.
    EXPECT_EQ(viewModel.searchQuery(), QStringLiteral("   "));
    EXPECT_EQ(bodyText(), QStringLiteral("3 files indexed"));
    EXPECT_FALSE(panel->foldButton()->isVisible());
}

TEST_F(FileSearchPanelTest, TypingSearchesAtOnceAndShowsTheTree)
{
    showWindow();
    QTest::keyClicks(panel->queryField(), QStringLiteral("b"));
    settleEvents();
    EXPECT_EQ(viewModel.searchQuery(), QStringLiteral("b"));
    ASSERT_NE(panel->resultTree(), nullptr);
    // The tree must be the body itself, not just exist beside a message.
    EXPECT_EQ(panel->body(), panel->resultTree());
    ASSERT_FALSE(panel->resultTree()->rows().isEmpty());
    EXPECT_TRUE(panel->clearAction()->isVisible());
    // Clearing has to empty the field and the query in the view model together, after which the
    // count line returns.
    panel->clearAction()->trigger();
    settleEvents();
    EXPECT_EQ(viewModel.searchQuery(), QString());
    EXPECT_EQ(panel->queryField()->text(), QString());
    EXPECT_EQ(bodyText(), QStringLiteral("3 files indexed"));

    // A query set elsewhere shows in the field.
    viewModel.setSearchQuery(QStringLiteral("a.md"));
    settleEvents();
    EXPECT_EQ(panel->queryField()->text(), QStringLiteral("a.md"));
}

TEST_F(FileSearchPanelTest, NothingFoundAndARangeWithoutQuerySayNoFilesFound)
{
    showWindow();
    // The view model is changed directly here, and the panel follows at once: the checks come
    // without processing events in between.
    viewModel.setSearchQuery(QStringLiteral("zzz"));
    EXPECT_EQ(bodyText(), QStringLiteral("No files found"));
    EXPECT_EQ(emptyState()->iconName(), QStringLiteral("search_off"));
    viewModel.setSearchQuery(QString());
    // A date range alone is already a filter, so the panel reports that nothing was found instead
    // of the number of indexed files.
    viewModel.setFileSearchModifiedDateRange(
        FileModifiedDateRange(*MkDateTime::local(2024, 3, 1), *MkDateTime::local(2024, 4, 1)));
    EXPECT_EQ(bodyText(), QStringLiteral("No files found"));
}

TEST_F(FileSearchPanelTest, TheChipShowsTheRangeAndTheMenuOffersToClearIt)
{
    showWindow();
    EXPECT_FALSE(panel->dateChip()->isVisible());
    {
        // The block destroys this menu before a second one is built. Without a range the entry for
        // clearing it is missing.
        MkPopupMenu menu(panel);
        panel->populateOptionsMenu(menu);
        EXPECT_EQ(menuLabels(menu), QStringList{"Modified date…"});
    }
    // The end of the range is exclusive: midnight on 1 April stands for a last day of 31 March,
    // which is the date on the chip.
    const FileModifiedDateRange march(*MkDateTime::local(2024, 3, 1),
                                      *MkDateTime::local(2024, 4, 1));
    viewModel.setFileSearchModifiedDateRange(march);
    EXPECT_TRUE(panel->dateChip()->isVisible());
    EXPECT_EQ(panel->dateChip()->label()->text(), QStringLiteral("Modified: 3/1/24 – 3/31/24"));
    {
        MkPopupMenu menu(panel);
        panel->populateOptionsMenu(menu);
        EXPECT_EQ(menuLabels(menu), (QStringList{"Modified date…", "Clear modified-date filter"}));
    }
    // c.txt, changed in March, is the one file of the range.
    viewModel.setSearchQuery(QStringLiteral("c"));
    ASSERT_EQ(viewModel.searchResults().size(), 1);
    EXPECT_EQ(viewModel.searchResults()[0].path(), QStringLiteral("c.txt"));
    // Running the choice by its key does what picking the menu entry does. The button on the chip
    // is the second way to clear the range and is tried below.
    panel->runOptionsChoice(QStringLiteral("clearModifiedDate"));
    EXPECT_FALSE(viewModel.fileSearchModifiedDateRange());
    EXPECT_FALSE(panel->dateChip()->isVisible());

    viewModel.setFileSearchModifiedDateRange(march);
    panel->dateChip()->deleteButton()->click();
    EXPECT_FALSE(viewModel.fileSearchModifiedDateRange());
}

TEST_F(FileSearchPanelTest, ModifiedDateOpensTheDialogWhoseRangeBecomesTheFilter)
{
    showWindow();
    const FileModifiedDateRange march(*MkDateTime::local(2024, 3, 1),
                                      *MkDateTime::local(2024, 4, 1));
    viewModel.setFileSearchModifiedDateRange(march);
    // The choice returns while the dialog is still open, so the dialog has to be looked up among
    // the top-level windows. The visibility check passes over one that was closed earlier but not
    // yet deleted.
    const auto openDialog = [this] {
        panel->runOptionsChoice(QStringLiteral("modifiedDate"));
        settleEvents();
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<FileModifiedDateFilterDialog *>(widget);
                dialog != nullptr && dialog->isVisible()) {
                return dialog;
            }
        }
        // The cast gives both returns the same pointer type, which the deduced return type of the
        // lambda needs.
        return static_cast<FileModifiedDateFilterDialog *>(nullptr);
    };
    FileModifiedDateFilterDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->startDate(), QDate(2024, 3, 1));
    // The dialog shows the last day included, one day before the exclusive end of 1 April.
    EXPECT_EQ(dialog->endDate(), QDate(2024, 3, 31));
    // Rejecting the dialog leaves the filter as it was.
    dialog->reject();
    settleEvents();
    EXPECT_EQ(viewModel.fileSearchModifiedDateRange(), march);

    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setToday();
    dialog->applyButton()->click();
    settleEvents();
    ASSERT_TRUE(viewModel.fileSearchModifiedDateRange());
    // Today differs with every run, so the test asks just for a range other than March.
    EXPECT_NE(viewModel.fileSearchModifiedDateRange(), march);
}

TEST_F(FileSearchPanelTest, TheFoldButtonShowsWithResultsAndFoldsTheTree)
{
    // Two files in one folder give the tree a branch that can be folded.
    indexFile(QStringLiteral("docs/x.md"), 4);
    indexFile(QStringLiteral("docs/y.md"), 4);
    showWindow();
    EXPECT_FALSE(panel->foldButton()->isVisible());
    viewModel.setSearchQuery(QStringLiteral("md"));
    ASSERT_TRUE(panel->foldButton()->isVisible());
    EXPECT_EQ(panel->foldButton()->toolTip(), QStringLiteral("Collapse all"));
    EXPECT_EQ(panel->resultTree()->rows().size(), 5);
    panel->foldButton()->click();
    EXPECT_TRUE(viewModel.fileSearchFolded());
    EXPECT_EQ(panel->foldButton()->toolTip(), QStringLiteral("Expand all"));
    // Folding takes away the two files under docs: 5 - 2 = 3 rows.
    EXPECT_EQ(panel->resultTree()->rows().size(), 3);
    panel->foldButton()->click();
    EXPECT_EQ(panel->resultTree()->rows().size(), 5);
}

TEST_F(FileSearchPanelTest, ArrowDownEntersTheResultsOnlyWhenThereAreAny)
{
    showWindow();
    panel->queryField()->setFocus();
    QTest::keyClicks(panel->queryField(), QStringLiteral("zzz"));
    settleEvents();
    // Nothing matches "zzz", so there is no row to move to, and both the focus and the text stay
    // in the field.
    QTest::keyClick(panel->queryField(), Qt::Key_Down);
    settleEvents();
    EXPECT_TRUE(panel->queryField()->hasFocus());
    EXPECT_EQ(panel->queryField()->text(), QStringLiteral("zzz"));

    panel->queryField()->clear();
    QTest::keyClicks(panel->queryField(), QStringLiteral("md"));
    settleEvents();
    QTest::keyClick(panel->queryField(), Qt::Key_Down);
    settleEvents();
    ASSERT_NE(panel->resultTree(), nullptr);
    EXPECT_TRUE(panel->resultTree()->hasFocus());
    // Entering the tree selects its first row.
    EXPECT_EQ(viewModel.searchSelectedIndex, 0);
    // Submitting does the same.
    QTest::keyClick(panel->resultTree(), Qt::Key_Up);
    settleEvents();
    EXPECT_TRUE(panel->queryField()->hasFocus());
    QTest::keyClick(panel->queryField(), Qt::Key_Return);
    settleEvents();
    EXPECT_TRUE(panel->resultTree()->hasFocus());
}

TEST_F(FileSearchPanelTest, WhileIndexingTheSpinnerAndCountReplaceTheRefreshButton)
{
    showWindow();
    EXPECT_TRUE(panel->refreshButton()->isVisible());
    EXPECT_FALSE(panel->progress()->isVisible());
    viewModel.setFullTextIndexing(true);
    EXPECT_TRUE(panel->progress()->isVisible());
    // Indexing has begun but no count is known yet, so the spinner shows alone; the label appears
    // with the first count.
    EXPECT_FALSE(panel->scanCountLabel()->isVisible());
    EXPECT_FALSE(panel->refreshButton()->isVisible());
    viewModel.setFullTextIndexScanCount(12);
    EXPECT_TRUE(panel->scanCountLabel()->isVisible());
    EXPECT_EQ(panel->scanCountLabel()->text(), QStringLiteral("12"));
    viewModel.setFullTextIndexing(false);
    EXPECT_FALSE(panel->progress()->isVisible());
    ASSERT_TRUE(panel->refreshButton()->isVisible());
    // The button is back once indexing ends, and the recorded call shows that it still works.
    panel->refreshButton()->click();
    EXPECT_EQ(calls, QStringList{"refresh"});
}

TEST_F(FileSearchPanelTest, WithoutAWorkspaceTheFieldIsOffAndAWorkspaceIsOffered)
{
    // The hooks just record a name, so the list of calls shows which button led to which hook, and
    // in what order.
    viewModel.showAddWorkspaceDialog = [this]() -> QCoro::Task<void> {
        calls.append(QStringLiteral("addWorkspace"));
        co_return;
    };
    viewModel.showWorkspaceSwitcher = [this]() -> QCoro::Task<void> {
        calls.append(QStringLiteral("switchWorkspace"));
        co_return;
    };
    showWindow();
    // A null id with the fallback switched off leaves no workspace active although the list still
    // has one. That is why the button offers to switch.
    viewModel.setLocalWorkspaces(std::nullopt, viewModel.localWorkspaces(), true, false);
    ASSERT_FALSE(viewModel.hasActiveWorkspace());
    EXPECT_FALSE(panel->queryField()->isEnabled());
    EXPECT_EQ(panel->locationLabel()->text(), QStringLiteral("No active workspace"));
    EXPECT_EQ(bodyText(), QStringLiteral("No active workspace"));
    EXPECT_EQ(emptyState()->iconName(), QStringLiteral("folder"));
    EXPECT_FALSE(panel->optionsButton()->isVisible());
    EXPECT_FALSE(panel->refreshButton()->isVisible());
    QPushButton *button = emptyState()->actionButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Switch workspace..."));
    button->click();
    settleEvents();

    viewModel.setLocalWorkspaces(std::nullopt, {}, true, false);
    // The button is fetched again because the empty state may have been rebuilt. With an empty
    // list there is nothing to switch to, so it offers to add a workspace.
    button = emptyState()->actionButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Add workspace..."));
    button->click();
    settleEvents();
    EXPECT_EQ(calls, (QStringList{"switchWorkspace", "addWorkspace"}));

    viewModel.showAddWorkspaceDialog = nullptr;
    // Assigning a hook sends no change signal, so the inputs are set again to make the panel look
    // at it. Without the hook there is no button.
    panel->setInputs({&viewModel});
    EXPECT_EQ(emptyState()->actionButton(), nullptr);
}

TEST_F(FileSearchPanelTest, AFocusRequestFocusesTheFieldOnce)
{
    showWindow();
    viewModel.setActiveRightPanelTab(MkRightPanelTab::files);
    // The request for the folder list is used up first, and the file search field must not have
    // reacted to it.
    viewModel.consumeFolderListFocusRequest();
    settleEvents();
    EXPECT_FALSE(panel->queryField()->hasFocus());
    viewModel.setActiveRightPanelTab(MkRightPanelTab::search);
    settleEvents();
    EXPECT_TRUE(panel->queryField()->hasFocus());
    // The panel has consumed the request itself, so none is left to take the focus a second time.
    EXPECT_FALSE(viewModel.consumeFileSearchFocusRequest());

    // The focus is moved away so that its return can be seen. The search tab is already active
    // this time, and revealing it must still ask for focus.
    window.setFocus();
    settleEvents();
    viewModel.revealFileSearch();
    settleEvents();
    EXPECT_TRUE(panel->queryField()->hasFocus());
    EXPECT_FALSE(viewModel.consumeFileSearchFocusRequest());
}

TEST_F(FileSearchPanelTest, ACloudWorkspaceShowsItsIconAndRefreshesOnlyWithItsAction)
{
    viewModel.setCloudWorkspaces(
        QStringLiteral("c"), {MkCloudWorkspaceConfig(QStringLiteral("c"), QStringLiteral("dropbox"),
                                                     QStringLiteral("Cloud"), QStringLiteral("me"),
                                                     QStringLiteral("acc"), QStringLiteral("root"),
                                                     QStringLiteral("/c"))});
    showWindow();
    EXPECT_TRUE(panel->cloudIcon()->isVisible());
    EXPECT_EQ(panel->cloudIcon()->toolTip(), QStringLiteral("Cloud workspace"));
    EXPECT_TRUE(panel->queryField()->isEnabled());
    // The cloud workspace has no refresh hook yet, so the button is hidden instead of shown
    // without effect.
    EXPECT_FALSE(panel->refreshButton()->isVisible());
    viewModel.refreshCloudSearchIndex = [this]() -> QCoro::Task<void> {
        calls.append(QStringLiteral("cloudRefresh"));
        co_return;
    };
    // Setting the inputs again lets the panel notice the new hook. The click must then run the
    // cloud refresh and not the local one.
    panel->setInputs({&viewModel});
    ASSERT_TRUE(panel->refreshButton()->isVisible());
    panel->refreshButton()->click();
    settleEvents();
    EXPECT_EQ(calls, QStringList{"cloudRefresh"});
}

} // namespace
