/*
 * The tests drive the search panel with key presses and clicks over a real index in a temporary
 * folder and a real view model. Typed text waits for a short delay before the panel hands it to
 * the view model, whose change notification makes the panel show its new state, so tests wait out
 * that delay before they read results. The view model's slots are replaced by functions that write
 * what they were asked into calls, and the matched text to be marked into searchTexts. Most checks
 * compare these lists in order, which also covers the sequence of opening a note and closing the
 * mobile panel.
 */
#include "workspace/panels/file_search/mk_full_text_search_panel.h"

#include "search/index/mk_search_index.h"
#include "ui/controls/mk_popup_menu.h"
#include "workspace/helpers/mk_end_aligned_scroll_text.h"
#include "workspace/helpers/mk_file_modified_date_filter_dialog.h"
#include "workspace/helpers/mk_workspace_tree_row_label_target.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/file_search/mk_full_text_result_tree.h"
#include "workspace/panels/file_search/mk_snippet_span.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QWidgetAction>

namespace {

// Makes a result that did not come from the index. Its own snippet is empty, so text to mark in
// the opened note can come from the block matches alone.
FullTextSearchResult fullTextPanelResult(const QString &path, QList<SearchBlockMatch> matches = {},
                                         SearchEntryType type = SearchEntryType::file)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return FullTextSearchResult(type, path, slash < 0 ? QString() : path.left(slash),
                                path.mid(slash + 1), QString(), SearchSnippetKind::body,
                                SearchPathMatchKind::none, std::move(matches));
}

// The panel over a view model whose slots record what they are asked, with the local workspace
// "ws" at a folder of a.md, sub/b.md and c.txt, indexed.
class FullTextSearchPanelTest : public MkWorkspaceWidgetTest
{
protected:
    FullTextSearchPanelTest()
    {
        root = QDir(folder.path()).filePath(QStringLiteral("notes"));
        QDir().mkpath(root + QStringLiteral("/sub"));
        // The database lies beside the notes folder and not in it, so it is not part of the
        // workspace.
        QDir().mkpath(QDir(folder.path()).filePath(QStringLiteral("db")));
        index = std::shared_ptr<SearchIndex>(
            SearchIndex::openAtPath(QDir(folder.path()).filePath(QStringLiteral("db/i.sqlite"))));
        // Writes the note and also enters its text in the index directly, so no scan has to run
        // first. The month becomes the modified date, on the 15th at noon local time, well away
        // from the month boundaries that the date filter tests use.
        const auto note = [this](const QString &relative, const QByteArray &text, int month) {
            const QString path = QDir(root).filePath(relative);
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
            file.close();
            index->upsertMarkdownContent(QString::fromUtf8(text),
                                         *MkDateTime::local(2024, month, 15, 12), path, root,
                                         text.size());
        };
        // Both notes contain "paragraph" and "text", "bee" occurs in sub/b.md alone, and the dates
        // fall in April and May. The queries and the date filter below rely on this.
        note(QStringLiteral("a.md"), "# Harvest notes\n\nSome paragraph text.\n", 4);
        note(QStringLiteral("sub/b.md"), "# B\n\nBee text and a paragraph.\n", 5);
        // Gets an index entry without any text, so it counts as a file but not as markdown.
        index->upsertFileEntry(QDir(root).filePath(QStringLiteral("c.txt")),
                               *MkDateTime::local(2024, 4, 2), 5, root);

        viewModel.setLocalWorkspaces(QStringLiteral("ws"),
                                     {MkWorkspaceConfig(QStringLiteral("ws"), QStringLiteral("W"),
                                                        root)});
        viewModel.setFullTextSearchIndex(index);
        // The slot runs to its end without suspending, so it is done with its reference parameters
        // before the caller goes on.
        viewModel.openSearchBlock = [this](const QString &path, std::optional<int> block,
                                           const QString &searchText) -> QCoro::Task<void> {
            calls.append("block " + path + " " + (block ? QString::number(*block) : "none"));
            searchTexts.append(searchText);
            co_return;
        };
        viewModel.openPath = recording(QStringLiteral("open"));
        viewModel.openFileInNewTab = [this](const QString &path) {
            calls.append("newTab " + path);
        };
        viewModel.openFileInSplitView = recording(QStringLiteral("split"));
        viewModel.openInNewInstance = recording(QStringLiteral("newWindow"));
        viewModel.updateFileEntries = [this](const QString &path) { calls.append("list " + path); };
        // Recorded as well, so that the tests can see that it comes after the note was opened.
        viewModel.closeMobilePanel = [this] {
            calls.append(QStringLiteral("closeMobilePanel"));
            return false;
        };
        viewModel.refreshSearchRoot = [this] { calls.append(QStringLiteral("refresh")); };
        // The counterpart for notes that are addressed by index path. Without a location it adds
        // an empty search text, which keeps searchTexts in step with the calls that open a note.
        viewModel.openIndexedDocument =
            [this](const QString &path,
                   const std::optional<MkIndexedDocumentLocation> &location) -> QCoro::Task<void> {
            calls.append("indexed " + path + " "
                         + (location ? QStringLiteral("block %1").arg(location->index)
                                     : QStringLiteral("none")));
            searchTexts.append(location ? location->searchText : QString());
            co_return;
        };
        viewModel.openIndexedDirectory = recording(QStringLiteral("indexedFolder"));

        panel = new FullTextSearchPanel(&window);
        layout->addWidget(panel);
        // Comes last, when the index, the workspace and the slots are in place. Tests that later
        // change a slot on which a button depends call it again.
        panel->setInputs({&viewModel});
    }

    // The view model lets go of the index before it is disposed, so that nothing asks a closed
    // index for results.
    ~FullTextSearchPanelTest() override
    {
        viewModel.setFullTextSearchIndex(nullptr);
        index->dispose();
    }

    MkWorkspaceViewModel::AsyncPathAction recording(const QString &name)
    {
        // The name is copied into the function, since the reference passed in may be gone when the
        // slot runs.
        return [this, name](const QString &path) -> QCoro::Task<void> {
            calls.append(name + " " + path);
            co_return;
        };
    }

    // The full path under the root that a local workspace is expected to pass to its slots.
    QString absolute(const QString &relative) const { return QDir(root).filePath(relative); }

    void waitForHandOver()
    {
        // Taken from the panel's own delay plus 80 ms of margin, so the tests follow if the delay
        // changes. The events settled afterwards let the rows be rebuilt.
        QTest::qWait(FullTextSearchPanel::kQueryHandOverMs + 80);
        settleEvents();
    }

    void typeQuery(const QString &text)
    {
        // The keys go in at the cursor and do not replace what is there: " more" after "bee" makes
        // "bee more". Select the text first to replace it.
        QTest::keyClicks(panel->queryField(), text);
    }

    // The panel with "paragraph" in force and every file row open.
    void showParagraphResults()
    {
        showWindow();
        typeQuery(QStringLiteral("paragraph"));
        waitForHandOver();
        // Starts from the folded state, so a single call opens the files; a second would close
        // them again.
        viewModel.toggleFullTextSearchFolded();
        panel->setInputs({&viewModel});
        settleEvents();
    }

    // The tile of that merged label among the shown ones, at any depth.
    TreeNodeTile *tileLabelled(const QString &label) const
    {
        // Searches level by level, taking from the front and adding children at the end, so the
        // outermost match wins. The result is null if no row has the label, and the pointer is
        // good until the rows are next rebuilt.
        QList<TreeNodeTile *> pending = panel->topTiles();
        while (!pending.isEmpty()) {
            TreeNodeTile *tile = pending.takeFirst();
            if (tile->label() == label) {
                return tile;
            }
            pending += tile->childTiles();
        }
        return nullptr;
    }

    QString bodyMessage() const
    {
        // Any other kind of body gives an empty string, so a comparison with a message fails
        // cleanly instead of using a null pointer.
        auto *empty = qobject_cast<SearchEmptyState *>(panel->body());
        return empty != nullptr ? empty->messageLabel()->text() : QString();
    }

    QString root;
    std::shared_ptr<SearchIndex> index;
    MkWorkspaceViewModel viewModel;
    // Owned by the window, which is its parent.
    FullTextSearchPanel *panel = nullptr;
    QStringList calls;
    // The matched text each open asked to mark, in call order.
    QStringList searchTexts;
};

TEST_F(FullTextSearchPanelTest, AQueryOfSpacesIsTheEmptyQueryAndShowsTheIndexSummary)
{
    showWindow();
    typeQuery(QStringLiteral("   "));
    // The spaces do start the delay; they are trimmed when the text is handed over.
    EXPECT_TRUE(panel->isQueryHandOverPending());
    waitForHandOver();
    EXPECT_EQ(viewModel.fullTextQuery(), QString());
    auto *summary = qobject_cast<QLabel *>(panel->body());
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->text(), QStringLiteral("2 markdown, 3 files"));
    EXPECT_FALSE(panel->clearAction()->isVisible());
    EXPECT_EQ(panel->queryField()->placeholderText(), QStringLiteral("Search note text"));
    EXPECT_EQ(panel->locationLabel()->text(), root);
}

TEST_F(FullTextSearchPanelTest, ABurstOfKeystrokesRunsOneQueryWithTheTrimmedText)
{
    showWindow();
    // The spy counts change notifications. Twelve key presses give none before the delay ends and
    // a single one after it, which shows that they were gathered into one query.
    QSignalSpy changes(&viewModel, &MkWorkspaceViewModel::changed);
    typeQuery(QStringLiteral(" paragraph  "));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(viewModel.fullTextQuery(), QString());
    waitForHandOver();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(viewModel.fullTextQuery(), QStringLiteral("paragraph"));
    EXPECT_EQ(viewModel.fullTextResults().size(), 2);
    EXPECT_TRUE(panel->clearAction()->isVisible());
    EXPECT_EQ(panel->topTiles().size(), 2);

    // Retyping the query in force runs none.
    panel->queryField()->selectAll();
    typeQuery(QStringLiteral("paragraph"));
    waitForHandOver();
    EXPECT_EQ(changes.count(), 1);

    // Added to the text in the field, so the query is "paragraphzzz", which neither note contains.
    typeQuery(QStringLiteral("zzz"));
    waitForHandOver();
    EXPECT_EQ(bodyMessage(), QStringLiteral("No text found"));
    EXPECT_EQ(qobject_cast<SearchEmptyState *>(panel->body())->actionButton(), nullptr);
}

TEST_F(FullTextSearchPanelTest, TheClearButtonCancelsAPendingHandOver)
{
    showWindow();
    typeQuery(QStringLiteral("paragraph"));
    waitForHandOver();
    ASSERT_EQ(viewModel.fullTextQuery(), QStringLiteral("paragraph"));
    // Leaves one query in force and a longer text waiting, so that clearing has both to deal with.
    typeQuery(QStringLiteral(" text"));
    ASSERT_TRUE(panel->isQueryHandOverPending());
    // Takes effect at once, without the delay: query and field are empty right away.
    panel->clearAction()->trigger();
    EXPECT_EQ(viewModel.fullTextQuery(), QString());
    EXPECT_EQ(panel->queryField()->text(), QString());
    EXPECT_FALSE(panel->isQueryHandOverPending());
    // Waits past the time at which the cancelled text would have arrived, to show that "paragraph
    // text" does not come back.
    waitForHandOver();
    EXPECT_EQ(viewModel.fullTextQuery(), QString());
    EXPECT_FALSE(panel->clearAction()->isVisible());
}

TEST_F(FullTextSearchPanelTest, HidingThePanelDropsThePendingTextAndShowingItAgainShowsTheQuery)
{
    showWindow();
    typeQuery(QStringLiteral("bee"));
    waitForHandOver();
    typeQuery(QStringLiteral(" more"));
    // Hides the panel while " more" is still waiting. The wait after it shows that the text is
    // dropped and not merely put off.
    panel->hide();
    waitForHandOver();
    EXPECT_EQ(viewModel.fullTextQuery(), QStringLiteral("bee"));
    panel->show();
    settleEvents();
    // The field is set back to the query in force, so that it does not show a text that the
    // results do not match.
    EXPECT_EQ(panel->queryField()->text(), QStringLiteral("bee"));
}

TEST_F(FullTextSearchPanelTest, TheDateDialogAppliesTheTypedQueryFirstAndCancelKeepsTheFilter)
{
    showWindow();
    // The end of a range is exclusive: April runs from 4/1 up to, but not including, 5/1.
    const FileModifiedDateRange april(*MkDateTime::local(2024, 4, 1),
                                      *MkDateTime::local(2024, 5, 1));
    viewModel.setFullTextSearchModifiedDateRange(april);
    typeQuery(QStringLiteral("text"));
    ASSERT_TRUE(panel->isQueryHandOverPending());

    // The dialog is a window of its own, so it is looked for among the top-level widgets. One that
    // was closed may still be listed there, hence the check that it is visible. The cast on the
    // last return gives both returns the same type, which the lambda needs.
    const auto openDialog = [this] {
        panel->runOptionsChoice(QStringLiteral("modifiedDate"));
        settleEvents();
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<FileModifiedDateFilterDialog *>(widget);
                dialog != nullptr && dialog->isVisible()) {
                return dialog;
            }
        }
        return static_cast<FileModifiedDateFilterDialog *>(nullptr);
    };
    FileModifiedDateFilterDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // Opening the dialog handed the waiting text over without the delay, so a filter chosen in it
    // applies to what the user typed.
    EXPECT_EQ(viewModel.fullTextQuery(), QStringLiteral("text"));
    EXPECT_FALSE(panel->isQueryHandOverPending());
    // April's filter leaves sub/b.md, changed in May, out.
    ASSERT_EQ(viewModel.fullTextResults().size(), 1);
    EXPECT_EQ(viewModel.fullTextResults()[0].path(), QStringLiteral("a.md"));
    EXPECT_EQ(dialog->startDate(), QDate(2024, 4, 1));
    // The dialog shows the last day that is included, one day before the exclusive end of the
    // range.
    EXPECT_EQ(dialog->endDate(), QDate(2024, 4, 30));
    dialog->reject();
    settleEvents();
    EXPECT_EQ(viewModel.fullTextSearchModifiedDateRange(), april);

    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setToday();
    dialog->applyButton()->click();
    settleEvents();
    ASSERT_TRUE(viewModel.fullTextSearchModifiedDateRange());
    // A filter for today has to end at tomorrow's date, because the end is exclusive. The clock's
    // time is converted to a local date before a calendar day is added.
    EXPECT_EQ(viewModel.fullTextSearchModifiedDateRange()->endExclusive().toLocal().date(),
              MkDateTime::fromMicrosecondsSinceEpoch(
                  MkClock::system().now().microsecondsSinceEpoch())
                  .addCalendarDays(1)
                  .date());
}

TEST_F(FullTextSearchPanelTest, TheChipShowsTheLastDayAndItsDeleteButtonOrTheMenuRemovesIt)
{
    showWindow();
    EXPECT_FALSE(panel->dateChip()->isVisible());
    {
        // The menu is filled but not shown, which is enough to read its labels. The block ends its
        // life before the second menu is made.
        MkPopupMenu menu(panel);
        panel->populateOptionsMenu(menu);
        EXPECT_EQ(menuLabels(menu), QStringList{"Modified date…"});
    }
    const FileModifiedDateRange april(*MkDateTime::local(2024, 4, 1),
                                      *MkDateTime::local(2024, 5, 1));
    // The chip is checked without waiting for events, so the panel has to follow the change
    // notification directly.
    viewModel.setFullTextSearchModifiedDateRange(april);
    EXPECT_TRUE(panel->dateChip()->isVisible());
    // The stored end is 5/1, shown as 4/30, the last day that passes the filter.
    EXPECT_EQ(panel->dateChipLabel()->text(), QStringLiteral("Modified: 4/1/24 – 4/30/24"));
    panel->dateChipDeleteButton()->click();
    EXPECT_FALSE(viewModel.fullTextSearchModifiedDateRange());
    EXPECT_FALSE(panel->dateChip()->isVisible());

    viewModel.setFullTextSearchModifiedDateRange(april);
    {
        MkPopupMenu menu(panel);
        panel->populateOptionsMenu(menu);
        EXPECT_EQ(menuLabels(menu),
                  (QStringList{"Modified date…", "Clear modified-date filter"}));
    }
    // The menu's way of removing the filter, run by the id of its entry.
    panel->runOptionsChoice(QStringLiteral("clearModifiedDate"));
    EXPECT_FALSE(viewModel.fullTextSearchModifiedDateRange());
}

TEST_F(FullTextSearchPanelTest, WithoutAnIndexTheBodyExplainsWhyAndOffersAWorkspaceWhenNoneIsActive)
{
    viewModel.showAddWorkspaceDialog = [this]() -> QCoro::Task<void> {
        calls.append(QStringLiteral("addWorkspace"));
        co_return;
    };
    viewModel.showWorkspaceSwitcher = [this]() -> QCoro::Task<void> {
        calls.append(QStringLiteral("switchWorkspace"));
        co_return;
    };
    showWindow();
    // The workspace is still active here, so choosing another one would not help and no button is
    // offered.
    viewModel.setFullTextSearchIndex(nullptr);
    EXPECT_EQ(bodyMessage(), QStringLiteral("Search index unavailable"));
    EXPECT_EQ(qobject_cast<SearchEmptyState *>(panel->body())->actionButton(), nullptr);
    EXPECT_FALSE(panel->queryField()->isEnabled());
    EXPECT_FALSE(panel->optionsButton()->isVisible());

    // Known but none active.
    viewModel.setLocalWorkspaces(std::nullopt, viewModel.localWorkspaces(), true, false);
    ASSERT_FALSE(viewModel.hasActiveWorkspace());
    EXPECT_EQ(bodyMessage(), QStringLiteral("No active workspace"));
    EXPECT_EQ(panel->locationLabel()->text(), QStringLiteral("No active workspace"));
    QPushButton *button = qobject_cast<SearchEmptyState *>(panel->body())->actionButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Switch workspace..."));
    button->click();
    settleEvents();

    // With no workspace known there is nothing to switch to, so the button offers to add one. It
    // is fetched again because the body may have been replaced by the change.
    viewModel.setLocalWorkspaces(std::nullopt, {}, true, false);
    button = qobject_cast<SearchEmptyState *>(panel->body())->actionButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Add workspace..."));
    button->click();
    settleEvents();
    EXPECT_EQ(calls, (QStringList{"switchWorkspace", "addWorkspace"}));

    // Without the slot the button is left out.
    viewModel.showAddWorkspaceDialog = nullptr;
    // Makes the panel look at the slots again after one was removed.
    panel->setInputs({&viewModel});
    EXPECT_EQ(qobject_cast<SearchEmptyState *>(panel->body())->actionButton(), nullptr);
}

TEST_F(FullTextSearchPanelTest, WhileIndexingTheSpinnerAndCountReplaceTheRefreshButton)
{
    showWindow();
    EXPECT_TRUE(panel->refreshButton()->isVisible());
    EXPECT_FALSE(panel->progress()->isVisible());
    panel->refreshButton()->click();
    EXPECT_EQ(calls, QStringList{"refresh"});

    viewModel.setFullTextIndexing(true);
    EXPECT_FALSE(panel->refreshButton()->isVisible());
    EXPECT_TRUE(panel->progress()->isVisible());
    // Indexing can run before any count is known, and then the spinner stands alone.
    EXPECT_FALSE(panel->scanCountLabel()->isVisible());
    viewModel.setFullTextIndexScanCount(12);
    EXPECT_TRUE(panel->scanCountLabel()->isVisible());
    EXPECT_EQ(panel->scanCountLabel()->text(), QStringLiteral("12"));
    viewModel.setFullTextIndexing(false);
    viewModel.setFullTextIndexScanCount(std::nullopt);
    EXPECT_TRUE(panel->refreshButton()->isVisible());

    // Without a slot to call the button would do nothing, so it is hidden even when no indexing
    // runs.
    viewModel.refreshSearchRoot = nullptr;
    panel->setInputs({&viewModel});
    EXPECT_FALSE(panel->refreshButton()->isVisible());
}

TEST_F(FullTextSearchPanelTest, TheFoldButtonShowsOnlyWithResultsAndNamesItsAction)
{
    showWindow();
    EXPECT_FALSE(panel->foldButton()->isVisible());
    typeQuery(QStringLiteral("paragraph"));
    waitForHandOver();
    ASSERT_TRUE(panel->foldButton()->isVisible());
    // The tooltip names what the next click will do, not the present state; it reads "Collapse"
    // once the files are open.
    EXPECT_EQ(panel->foldButton()->toolTip(), QStringLiteral("Expand all matches"));
    TreeNodeTile *a = tileLabelled(QStringLiteral("a.md"));
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->isExpanded());
    panel->foldButton()->click();
    EXPECT_FALSE(viewModel.fullTextSearchFolded());
    EXPECT_EQ(panel->foldButton()->toolTip(), QStringLiteral("Collapse all matches"));
    // Fetched again, because the fold button has the rows rebuilt and the earlier pointer may be
    // gone.
    a = tileLabelled(QStringLiteral("a.md"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isExpanded());
    EXPECT_FALSE(a->blockRows().isEmpty());
}

TEST_F(FullTextSearchPanelTest, RowsStayThroughOtherNotificationsAndFollowAToggle)
{
    showWindow();
    typeQuery(QStringLiteral("paragraph"));
    waitForHandOver();
    TreeNodeTile *a = tileLabelled(QStringLiteral("a.md"));
    ASSERT_NE(a, nullptr);
    viewModel.setFullTextIndexing(true);
    panel->setInputs({&viewModel});
    // Compares the pointers and not just the labels: the very same tile must survive. Rebuilding
    // on unrelated changes would take a row away from under the user's pointer.
    EXPECT_EQ(tileLabelled(QStringLiteral("a.md")), a);

    // A click beside the label unfolds the file: the rows are built again, a.md open.
    QTest::mouseClick(a->row(), Qt::LeftButton, {}, QPoint(a->row()->width() - 4, 18));
    settleEvents();
    a = tileLabelled(QStringLiteral("a.md"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isExpanded());
    EXPECT_FALSE(a->blockRows().isEmpty());
    // The choice is stored in the view model under the node's key, which is how the rebuilt row
    // knows that it is open.
    EXPECT_TRUE(viewModel.isFullTextSearchNodeExpanded(QStringLiteral("file:a.md")));
}

TEST_F(FullTextSearchPanelTest, AFocusRequestMadeWhileHiddenFocusesTheFieldOnceTheyShowAgain)
{
    // Hidden before the window is shown, so that the request below meets a field that cannot take
    // the focus yet.
    panel->hide();
    showWindow();
    window.activateWindow();
    // A widget does not report the focus while its window is inactive, so the checks below would
    // mean nothing without this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    viewModel.setActiveRightPanelTab(MkRightPanelTab::fullTextSearch);
    settleEvents();
    EXPECT_FALSE(panel->queryField()->hasFocus());
    panel->show();
    QTest::qWait(50);
    settleEvents();
    EXPECT_TRUE(panel->queryField()->hasFocus());
    // Asking for the request uses it up. False here means that the panel has already taken it.
    EXPECT_FALSE(viewModel.consumeFullTextSearchFocusRequest());

    // Consumed: later notifications leave the focus where the user put it.
    auto *elsewhere = new QLineEdit(&window);
    layout->addWidget(elsewhere);
    elsewhere->show();
    elsewhere->setFocus();
    // Any notification will do. Had the request been left standing, this one would pull the focus
    // away from the other field.
    viewModel.setFullTextIndexing(true);
    QTest::qWait(50);
    settleEvents();
    EXPECT_TRUE(elsewhere->hasFocus());
}

TEST_F(FullTextSearchPanelTest, RowsOpenNotesAtTheirBlockAndFoldersInTheFolderPanel)
{
    showParagraphResults();
    TreeNodeTile *a = tileLabelled(QStringLiteral("a.md"));
    ASSERT_NE(a, nullptr);
    ASSERT_FALSE(a->blockRows().isEmpty());
    // Will point into the view model's result list, so it is good until another search replaces
    // that list.
    const FullTextSearchResult *aResult = nullptr;
    for (const FullTextSearchResult &result : viewModel.fullTextResults()) {
        if (result.path() == QStringLiteral("a.md")) {
            aResult = &result;
        }
    }
    ASSERT_NE(aResult, nullptr);
    // Read from the result and not written as a number, since it depends on how the index divides
    // the note into blocks.
    const qsizetype block = aResult->blockMatches().constFirst().blockIndex;
    BlockMatchRow *row = a->blockRows().constFirst();
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    settleEvents();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("block %1 %2").arg(absolute("a.md")).arg(block),
                                  "closeMobilePanel"}));
    // The opened note marks the word that matched.
    EXPECT_EQ(searchTexts, QStringList{QStringLiteral("paragraph")});

    calls.clear();
    a->handleLabelTap();
    settleEvents();
    // A tap on the label opens the note at the first block that matched.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("block %1 %2")
                                      .arg(absolute("a.md"))
                                      .arg(*aResult->firstBlockIndex()),
                                  "closeMobilePanel"}));

    // A result without block matches opens at the note's start; without the block slot, by path.
    calls.clear();
    panel->openFile(fullTextPanelResult(QStringLiteral("sub/b.md")));
    // The slot is looked up at the moment of opening, so this works without passing the inputs
    // again.
    viewModel.openSearchBlock = nullptr;
    panel->openFile(fullTextPanelResult(QStringLiteral("sub/b.md")));
    settleEvents();
    EXPECT_EQ(calls, (QStringList{"block " + absolute("sub/b.md") + " none", "closeMobilePanel",
                                  "open " + absolute("sub/b.md"), "closeMobilePanel"}));

    calls.clear();
    // Puts the search tab in front, so that the change to the files tab can be seen. Listing a
    // local folder switches tabs and does not close the mobile panel.
    viewModel.setActiveRightPanelTab(MkRightPanelTab::fullTextSearch);
    panel->openFolderKey(QStringLiteral("dir:sub"));
    EXPECT_EQ(calls, QStringList{"list " + absolute("sub")});
    EXPECT_EQ(viewModel.activeRightPanelTab(), MkRightPanelTab::files);

    // A folder result found before the notes inside it keeps a "file:" key and opens the folder.
    calls.clear();
    panel->openFolderKey(QStringLiteral("file:sub"));
    panel->openFolder(fullTextPanelResult(QStringLiteral("sub"), {}, SearchEntryType::folder));
    EXPECT_EQ(calls, (QStringList{"list " + absolute("sub"), "list " + absolute("sub")}));
}

TEST(FullTextSearchPanelMatchedTextTest, TheFirstMarkedRunOfTheOpenedBlockIsMarkedInTheNote)
{
    const auto result = [](QString snippet, SearchSnippetKind kind, QList<SearchBlockMatch> blocks) {
        return FullTextSearchResult(SearchEntryType::file, QStringLiteral("n.md"), QString(),
                                    QStringLiteral("n.md"), std::move(snippet), kind,
                                    SearchPathMatchKind::none, std::move(blocks));
    };
    // The indexes 0, 2 and 3 differ from the positions in the list on purpose. Block 2 must give
    // "Orchard", found by its index; taken as a position it would give the third entry and "pear".
    const QList<SearchBlockMatch> blocks{
        {0, QString(), QStringLiteral("first [[[apple]]] pie")},
        {2, QStringLiteral("[[[Orchard]]] notes"), QString()},
        {3, QString(), QStringLiteral("[[[ ]]] then [[[pear]]] and [[[plum]]]")},
    };
    // A body's first marked run wins, and the heading serves when the snippet has none. A run of
    // blanks is passed over, so block 3 gives "pear". With no block the result's own snippet is
    // used, unless it is a path, whose words need not occur in the note. An unknown block such as
    // 7 gives an empty text.
    const struct
    {
        const char *name;
        FullTextSearchResult result;
        std::optional<qsizetype> block;
        QString expected;
    } cases[] = {
        {"the block's body", result(QString(), SearchSnippetKind::body, blocks), 0, "apple"},
        {"a heading that alone matched", result(QString(), SearchSnippetKind::body, blocks), 2,
         "Orchard"},
        {"blank runs skipped", result(QString(), SearchSnippetKind::body, blocks), 3, "pear"},
        {"no block: the result's snippet",
         result(QStringLiteral("the [[[quince]]]"), SearchSnippetKind::title, blocks),
         std::nullopt, "quince"},
        {"only the path matched", result(QStringLiteral("[[[n]]].md"), SearchSnippetKind::path, {}),
         std::nullopt, ""},
        {"nothing marked", result(QStringLiteral("plain"), SearchSnippetKind::body, {}), 7, ""},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FullTextSearchPanel::matchedTextOf(row.result, row.block), row.expected);
    }
}

TEST_F(FullTextSearchPanelTest, APathThatLeavesTheRootOpensNothingAndOffersNoMenu)
{
    showWindow();
    // Extra slashes are dropped, so a leading one does not make the path absolute: it is still
    // taken from the root.
    EXPECT_EQ(panel->absolutePath(QStringLiteral("/sub//b.md")), absolute("sub/b.md"));
    // A path that climbs out of the root has no absolute form here, and callers must handle the
    // empty result.
    EXPECT_EQ(panel->absolutePath(QStringLiteral("../outside.md")), std::nullopt);
    const FullTextSearchResult outside = fullTextPanelResult(QStringLiteral("../outside.md"));
    panel->openFile(outside);
    panel->openFolderKey(QStringLiteral("dir:.."));
    settleEvents();
    EXPECT_TRUE(calls.isEmpty());
    MkPopupMenu menu(panel);
    // False means that nothing was added, so the caller knows not to open an empty menu.
    EXPECT_FALSE(panel->populateFileContextMenu(menu, outside));
    EXPECT_TRUE(menu.actions().isEmpty());
}

TEST_F(FullTextSearchPanelTest, ALocalMarkdownRowOffersTheOpenInItems)
{
    showParagraphResults();
    TreeNodeTile *a = tileLabelled(QStringLiteral("a.md"));
    ASSERT_NE(a, nullptr);
    QStringList shown;
    // Set up before the right-click, because the choice has to be made once the menu is open. The
    // labels are copied out for the check below, and the entry is chosen by the action stored with
    // it.
    whenMenuOpens([&shown](MkPopupMenu &menu) {
        shown = menuLabels(menu);
        menu.select(QVariant::fromValue(MkWorkspaceFileMenuAction::openInNewTab));
    });
    QTest::mouseClick(a->row(), Qt::RightButton, {}, QPoint(a->row()->width() - 4, 18));
    settleEvents();
    EXPECT_EQ(shown, (QStringList{"Open in New Tab", "Open in Split View", "Open in New Window"}));
    EXPECT_EQ(calls, QStringList{"newTab " + absolute("a.md")});

    calls.clear();
    const FullTextSearchResult result = fullTextPanelResult(QStringLiteral("sub/b.md"));
    // Runs the two remaining choices directly, without opening a menu for each.
    panel->runFileMenuChoice(MkWorkspaceFileMenuAction::openInSplitView, result);
    panel->runFileMenuChoice(MkWorkspaceFileMenuAction::openInNewInstance, result);
    settleEvents();
    EXPECT_EQ(calls, (QStringList{"split " + absolute("sub/b.md"),
                                  "newWindow " + absolute("sub/b.md")}));
}

TEST_F(FullTextSearchPanelTest, ACloudWorkspaceOpensByIndexPathAndListsOnlyTheSetMenuItems)
{
    // Makes the workspace with the id "c" the active one, so the cloud takes over from the local
    // workspace set up by the fixture.
    viewModel.setCloudWorkspaces(
        QStringLiteral("c"), {MkCloudWorkspaceConfig(QStringLiteral("c"), QStringLiteral("dropbox"),
                                                     QStringLiteral("Cloud"), QStringLiteral("me"),
                                                     QStringLiteral("acc"), QStringLiteral("root"),
                                                     QStringLiteral("/c"))});
    ASSERT_TRUE(viewModel.activeCloudWorkspace());
    showWindow();
    EXPECT_TRUE(panel->cloudIcon()->isVisible());
    EXPECT_EQ(panel->cloudIcon()->toolTip(), QStringLiteral("Cloud workspace"));
    const FullTextSearchResult note = fullTextPanelResult(
        QStringLiteral("docs/n.md"), {SearchBlockMatch{5, QString(), QStringLiteral("x")}});
    // The path goes out as it stands in the index, "docs/n.md", and is not joined to a local root.
    panel->openBlock(note, 5);
    panel->openFile(fullTextPanelResult(QStringLiteral("docs/m.md")));
    panel->openFolderKey(QStringLiteral("dir:docs"));
    settleEvents();
    EXPECT_EQ(calls, (QStringList{"indexed docs/n.md block 5", "closeMobilePanel",
                                  "indexed docs/m.md none", "closeMobilePanel",
                                  "indexedFolder docs"}));
    // Drops the entries of the two notes opened above, whose results marked no text.
    searchTexts.clear();
    panel->openBlock(fullTextPanelResult(QStringLiteral("docs/n.md"),
                                         {SearchBlockMatch{5, QString(),
                                                           QStringLiteral("a [[[Harvest]]] day")}}),
                     5);
    settleEvents();
    EXPECT_EQ(searchTexts, QStringList{QStringLiteral("Harvest")});

    // Fills a new menu at each call, so entries do not pile up, and checks that the returned value
    // agrees with whether there are any.
    const auto menuFor = [this, &note] {
        MkPopupMenu menu(panel);
        const bool any = panel->populateFileContextMenu(menu, note);
        EXPECT_EQ(any, !menu.actions().isEmpty());
        return menuLabels(menu);
    };
    EXPECT_TRUE(menuFor().isEmpty());
    // An entry appears once its slot is set. The order is the menu's own: the tab entry comes
    // first below although its slot was set second.
    viewModel.openIndexedDocumentInSplitView = recording(QStringLiteral("cloudSplit"));
    EXPECT_EQ(menuFor(), QStringList{"Open in Split View"});
    viewModel.openIndexedDocumentInNewTab = recording(QStringLiteral("cloudTab"));
    EXPECT_EQ(menuFor(), (QStringList{"Open in New Tab", "Open in Split View"}));

    calls.clear();
    // The cloud slots get the index path too, and opening this way does not close the mobile
    // panel.
    panel->runFileMenuChoice(MkWorkspaceFileMenuAction::openInNewTab, note);
    panel->runFileMenuChoice(MkWorkspaceFileMenuAction::openInSplitView, note);
    settleEvents();
    EXPECT_EQ(calls, (QStringList{"cloudTab docs/n.md", "cloudSplit docs/n.md"}));
}

} // namespace
