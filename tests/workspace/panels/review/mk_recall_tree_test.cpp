/*
 * Checks the recall tree of the idle review panel: which card files land under Included or
 * Excluded, when folders and files merge into one row, how folding behaves, and where clicks,
 * menus and action buttons lead. A test builds Inputs from card file counts, shows them, and reads
 * the rows back as labels or as row objects that give access to their buttons. The base fixture
 * provides the panel, the model and the lookup helpers. Callbacks set here record into opened,
 * excluded and restored. After folding, rows and buttons are looked up again instead of being
 * reused.
 */
#include "workspace/panels/review/mk_recall_tree.h"

#include "workspace/panels/review/mk_review_idle_panel_test_fixture.h"

#include "ui/controls/mk_popup_menu.h"
#include "workspace/helpers/mk_workspace_file_open_menu.h"

#include <QTest>
#include <QTimer>
#include <QWidgetAction>

namespace {

class RecallTreeTest : public MkReviewIdlePanelTestBase
{
protected:
    RecallTreeTest()
    {
        // A hidden section lists no rows, so both are made visible here. The test about hidden
        // sections turns Included off again before it shows anything.
        model.setRecallIncludedSectionVisible(true);
        model.setRecallExcludedSectionVisible(true);
        model.openPath = [this](const QString &path) -> QCoro::Task<void> {
            opened.append(path);
            co_return;
        };
    }

    // The numbers of a file are its total and then its due cards: {"a.md", 2, 1} means two cards,
    // one of them due. Section counts are written the other way round, as due/total.
    MkReviewIdlePanel::Inputs withFiles(const QList<SrsCardFileStat> &files)
    {
        MkReviewIdlePanel::Inputs inputs = workspaceInputs();
        inputs.cardFiles = files;
        inputs.onExcludeRecallPath = [this](QString path, bool isFolder) -> QCoro::Task<void> {
            // The flag tells a folder from a file, so excluding the folder "a" is recorded as
            // {"a", true}. The tests compare it together with the path.
            excluded.append({path, isFolder});
            co_return;
        };
        inputs.onRestoreRecallPath = [this](QString path, bool isFolder) -> QCoro::Task<void> {
            restored.append({path, isFolder});
            co_return;
        };
        return inputs;
    }

    void expand(const QString &label)
    {
        const std::optional<MkShownRecallRow> row = rowLabelled(label);
        // ASSERT_TRUE in a helper leaves just the helper. If the row is missing, the failure is
        // recorded but the calling test carries on with its next statement.
        ASSERT_TRUE(row && row->isFolder) << label.toStdString();
        row->button(QStringLiteral("recallFolderChevron"))->click();
        settle();
    }

    QStringList opened;
    QList<std::pair<QString, bool>> excluded;
    QList<std::pair<QString, bool>> restored;
};

TEST_F(RecallTreeTest, NoCardFilesAndNoExclusionsShowOnlyTheHint)
{
    show(withFiles({}));
    const QList<QLabel *> hint = inContent<QLabel>(QStringLiteral("recallTagCardHint"));
    ASSERT_EQ(hint.size(), 1);
    EXPECT_EQ(hint[0]->text(), QStringLiteral("Select text at the end of a line and choose Card to "
                                              "add it to your recall queue."));
    EXPECT_TRUE(sectionTitles().isEmpty());
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(RecallTreeTest, AllExcludedLeavesIncludedEmptyAndUnmatchedExclusionsLeaveExcludedEmpty)
{
    MkReviewIdlePanel::Inputs inputs =
        withFiles({{QStringLiteral("a.md"), 2, 1}, {QStringLiteral("b.md"), 3, 0}});
    // Both files are excluded, so all five cards move over: 1 + 0 due of 2 + 3 gives "1/5" there
    // and "0/0" under Included.
    inputs.excludedFilePaths = {QStringLiteral("a.md"), QStringLiteral("b.md")};
    show(inputs);
    EXPECT_EQ(sectionTitles(), (QStringList{QStringLiteral("Included"), QStringLiteral("Excluded")}));
    EXPECT_EQ(sectionCounts(QStringLiteral("Included")), QStringLiteral("0/0"));
    EXPECT_EQ(sectionCounts(QStringLiteral("Excluded")), QStringLiteral("1/5"));
    EXPECT_EQ(rowLabels(), (QStringList{QStringLiteral("a.md"), QStringLiteral("b.md")}));

    // These exclusions match none of the card files. The files return to Included, and the
    // Excluded section stays with zero counts.
    inputs.excludedFilePaths = {QStringLiteral("gone.md")};
    inputs.excludedFolderPaths = {QStringLiteral("old")};
    show(inputs);
    EXPECT_EQ(sectionCounts(QStringLiteral("Included")), QStringLiteral("1/5"));
    EXPECT_EQ(sectionCounts(QStringLiteral("Excluded")), QStringLiteral("0/0"));
    // The labels are the same as in the first half, although the rows now belong to the other
    // section. Only the counts tell the two states apart.
    EXPECT_EQ(rowLabels(), (QStringList{QStringLiteral("a.md"), QStringLiteral("b.md")}));

    // Without card files the exclusions still bring both sections, empty.
    inputs.cardFiles.clear();
    show(inputs);
    EXPECT_EQ(sectionTitles(), (QStringList{QStringLiteral("Included"), QStringLiteral("Excluded")}));
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(RecallTreeTest, ASingleDeepFileIsOneFileRowWhoseButtonExcludesTheFile)
{
    show(withFiles({{QStringLiteral("a/b/c.md"), 4, 2}}));
    const QList<MkShownRecallRow> shown = rows();
    ASSERT_EQ(shown.size(), 1);
    // The folders a and b each lead to a single entry, so the whole chain is merged into the
    // file's row and the label carries the full path.
    EXPECT_EQ(shown[0].label, QStringLiteral("a/b/c.md"));
    EXPECT_FALSE(shown[0].isFolder);
    EXPECT_EQ(shown[0].total, QStringLiteral("4"));
    QToolButton *exclude = shown[0].button(QStringLiteral("recallRowActionButton"));
    ASSERT_NE(exclude, nullptr);
    EXPECT_EQ(exclude->toolTip(), QStringLiteral("Exclude"));
    exclude->click();
    // The callback receives the file's whole path with false for "not a folder", even though the
    // row also stands for the folders above it.
    EXPECT_EQ(excluded, (QList<std::pair<QString, bool>>{{QStringLiteral("a/b/c.md"), false}}));
    // No folder, so nothing to fold.
    QToolButton *foldAll = sectionButton(QStringLiteral("Included"), QStringLiteral("recallFoldAllButton"));
    EXPECT_FALSE(foldAll->isEnabled());
    EXPECT_EQ(foldAll->toolTip(), QStringLiteral("Expand all"));
}

TEST_F(RecallTreeTest, TwoFilesOfAFolderStartCollapsedUnderItsRow)
{
    show(withFiles({{QStringLiteral("a/x.md"), 2, 1}, {QStringLiteral("a/y.md"), 3, 0}}));
    QList<MkShownRecallRow> shown = rows();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].label, QStringLiteral("a"));
    EXPECT_TRUE(shown[0].isFolder);
    EXPECT_EQ(shown[0].total, QStringLiteral("5"));
    // Fold states are kept under "dir:" followed by the folder's path, so they do not depend on
    // the row or on its label.
    EXPECT_EQ(panel->foldMap().foldState(QStringLiteral("dir:a")), ReviewFoldState::collapsed);

    expand(QStringLiteral("a"));
    EXPECT_EQ(rowLabels(), (QStringList{QStringLiteral("a"), QStringLiteral("x.md"),
                                        QStringLiteral("y.md")}));
    // Takes the folder's row as it is after expand(); the one read earlier was taken before the
    // tree was unfolded.
    shown[0] = *rowLabelled(QStringLiteral("a"));
    shown[0].button(QStringLiteral("recallRowActionButton"))->click();
    EXPECT_EQ(excluded, (QList<std::pair<QString, bool>>{{QStringLiteral("a"), true}}));

    // A new build keeps the fold state; only the first build folds.
    show(withFiles({{QStringLiteral("a/x.md"), 2, 1}, {QStringLiteral("a/y.md"), 3, 0},
                    {QStringLiteral("n/p.md"), 1, 0}, {QStringLiteral("n/q.md"), 1, 0}}));
    // Folder n arrives with the second build and stands open with p.md and q.md showing, unlike a,
    // which began collapsed. Folder a is open because expand() opened it.
    EXPECT_EQ(rowLabels(), (QStringList{QStringLiteral("a"), QStringLiteral("x.md"),
                                        QStringLiteral("y.md"), QStringLiteral("n"),
                                        QStringLiteral("p.md"), QStringLiteral("q.md")}));
}

TEST_F(RecallTreeTest, FileRowsComeBeforeFolderRowsInPathOrder)
{
    // The files are passed in already sorted by path. The tree moves file rows ahead of folder
    // rows and otherwise keeps that sequence.
    show(withFiles({{QStringLiteral("a/x.md"), 1, 0},
                    {QStringLiteral("a/y.md"), 1, 0},
                    {QStringLiteral("b.md"), 1, 0},
                    {QStringLiteral("c/d/e.md"), 1, 0},
                    {QStringLiteral("c/d/f.md"), 1, 0},
                    {QStringLiteral("g/h.md"), 1, 0},
                    {QStringLiteral("z.md"), 1, 0}}));
    // g holds one file only: it is merged into that file's row.
    EXPECT_EQ(rowLabels(), (QStringList{QStringLiteral("b.md"), QStringLiteral("g/h.md"),
                                        QStringLiteral("z.md"), QStringLiteral("a"),
                                        QStringLiteral("c/d")}));
    // Folder c holds nothing but d, so the two share one row, "c/d", and one fold key, "dir:c/d".
    // There is no separate key for c.
    EXPECT_EQ(MkRecallTree::allFolderKeys(*panel->treeModel().included),
              (QStringList{QStringLiteral("dir:a"), QStringLiteral("dir:c/d")}));
}

TEST_F(RecallTreeTest, AnExcludedFolderWithOneFileStaysItsOwnRestorableRow)
{
    MkReviewIdlePanel::Inputs inputs = withFiles({{QStringLiteral("a/b.md"), 2, 2}});
    // Under Included a folder with one file would merge into that file's row. Here the folder
    // itself is what was excluded, so it needs a row of its own for the button that restores it.
    inputs.excludedFolderPaths = {QStringLiteral("a")};
    show(inputs);
    EXPECT_EQ(sectionCounts(QStringLiteral("Excluded")), QStringLiteral("2/2"));
    expand(QStringLiteral("a"));
    const QList<MkShownRecallRow> shown = rows();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].label, QStringLiteral("a"));
    EXPECT_TRUE(shown[0].isFolder);
    EXPECT_EQ(shown[1].label, QStringLiteral("b.md"));
    QToolButton *restore = shown[0].button(QStringLiteral("recallRowActionButton"));
    EXPECT_EQ(restore->toolTip(), QStringLiteral("Restore"));
    restore->click();
    // The row's label is just "b.md", but the callback gets the full "a/b.md". Both clicks can use
    // the same list of rows because the recording callback changes no inputs in between.
    shown[1].button(QStringLiteral("recallRowActionButton"))->click();
    EXPECT_EQ(restored, (QList<std::pair<QString, bool>>{{QStringLiteral("a"), true},
                                                         {QStringLiteral("a/b.md"), false}}));
}

TEST_F(RecallTreeTest, FoldAllOnAHiddenSectionOpensItFullyExpanded)
{
    // With the section hidden, its fold button still works on the folders in it: it is enabled and
    // offers to expand, as nothing is showing yet.
    model.setRecallIncludedSectionVisible(false);
    show(withFiles({{QStringLiteral("a/x.md"), 1, 0},
                    {QStringLiteral("a/s/p.md"), 1, 0},
                    {QStringLiteral("a/s/q.md"), 1, 0}}));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(sectionButton(QStringLiteral("Included"), QStringLiteral("recallSectionVisibilityButton"))
                  ->toolTip(),
              QStringLiteral("Show Included"));
    QToolButton *foldAll = sectionButton(QStringLiteral("Included"), QStringLiteral("recallFoldAllButton"));
    ASSERT_TRUE(foldAll->isEnabled());
    EXPECT_EQ(foldAll->toolTip(), QStringLiteral("Expand all"));
    foldAll->click();
    settle();

    EXPECT_TRUE(model.recallIncludedSectionVisible());
    // One click opens the section and both levels of folders. Inside a, the file x.md comes before
    // the folder s, and the labels below a folder are relative to it.
    EXPECT_EQ(rowLabels(), (QStringList{QStringLiteral("a"), QStringLiteral("x.md"),
                                        QStringLiteral("s"), QStringLiteral("p.md"),
                                        QStringLiteral("q.md")}));
    foldAll = sectionButton(QStringLiteral("Included"), QStringLiteral("recallFoldAllButton"));
    EXPECT_EQ(foldAll->toolTip(), QStringLiteral("Collapse all"));
    foldAll->click();
    settle();
    // Collapsing folds the nested folder away with its parent, so a is the single row left, while
    // the section itself stays visible.
    EXPECT_EQ(rowLabels(), QStringList{QStringLiteral("a")});
    EXPECT_TRUE(model.recallIncludedSectionVisible());
}

TEST_F(RecallTreeTest, APathOfSeparatorsOnlyIsLeftOutButCounted)
{
    // The first path is two slashes and a backslash, which both count as separators, so no name is
    // left for a row. Its cards still add up: 2 + 1 due of 3 + 1 gives "3/4".
    show(withFiles({{QStringLiteral("//\\"), 3, 2}, {QStringLiteral("a.md"), 1, 1}}));
    EXPECT_EQ(sectionCounts(QStringLiteral("Included")), QStringLiteral("3/4"));
    EXPECT_EQ(rowLabels(), QStringList{QStringLiteral("a.md")});
}

TEST_F(RecallTreeTest, LocalFileRowsOpenTheNoteAndAPathLeavingTheRootOpensNothing)
{
    int panelsClosed = 0;
    // Answers false here and true in the cloud test. The note is opened in both cases, so opening
    // does not depend on this result.
    model.closeMobilePanel = [&panelsClosed] {
        ++panelsClosed;
        return false;
    };
    // The second path contains a backslash, which is turned into a slash: it is listed as "a/n.md"
    // and opened under that path below the root.
    show(withFiles({{QStringLiteral("../escape.md"), 1, 0}, {QStringLiteral("a\\n.md"), 1, 0},
                    {QStringLiteral("z.md"), 1, 0}}));
    const QList<MkShownRecallRow> shown = rows();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0].label, QStringLiteral("../escape.md"));
    // A path that climbs out of the root gets no interaction widget, so there is nothing to click
    // on or open. The click goes to the bare row instead, to show that it has no effect either.
    EXPECT_EQ(shown[0].interaction, nullptr);
    QTest::mouseClick(shown[0].row, Qt::LeftButton);
    EXPECT_TRUE(opened.isEmpty());

    const std::optional<MkShownRecallRow> merged = rowLabelled(QStringLiteral("a/n.md"));
    ASSERT_TRUE(merged && merged->interaction != nullptr);
    QTest::mouseClick(merged->interaction, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{root + QStringLiteral("/a/n.md")});
    // Just the click that opened a note closed the panel; the one on the escaping path did not add
    // to the count.
    EXPECT_EQ(panelsClosed, 1);
}

// Chooses the entry labelled `label` of the next popup menu, once it is open.
void chooseInNextMenu(const QString &label, QStringList *labels)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, label, labels] {
        auto *menu = qobject_cast<MkPopupMenu *>(QApplication::activePopupWidget());
        // The timer is already running before the menu appears, so it keeps asking every 5
        // milliseconds until a popup of the right type is visible.
        if (menu == nullptr || !menu->isVisible()) {
            return;
        }
        // Stopped before an entry is chosen, so it cannot fire again for the same menu.
        // deleteLater() is used because the timer is still in the middle of emitting its own
        // signal.
        timer->stop();
        timer->deleteLater();
        std::optional<QVariant> chosen;
        for (QAction *action : menu->actions()) {
            auto *entry = qobject_cast<QWidgetAction *>(action);
            auto *view = entry != nullptr
                             ? qobject_cast<MkPopupMenuItemView *>(entry->defaultWidget())
                             : nullptr;
            // Actions without an item view have no label and are passed over, so labels holds just
            // the entries with a text.
            if (view != nullptr) {
                labels->append(view->label()->text());
                if (view->label()->text() == label) {
                    chosen = action->data();
                }
            }
        }
        // The optional tells "no such entry" apart from an entry whose data is an empty QVariant.
        if (chosen) {
            menu->select(*chosen);
        } else {
            // Closes a menu without the wanted entry, so it does not stay open. The test then
            // fails on its expectations.
            menu->close();
        }
    });
    timer->start();
}

TEST_F(RecallTreeTest, AFileRowsMenuOpensElsewhereOrListsItsFolder)
{
    QStringList listed;
    model.updateFileEntries = [&listed](const QString &folder) { listed.append(folder); };
    QStringList split;
    model.openFileInSplitView = [&split](const QString &path) -> QCoro::Task<void> {
        split.append(path);
        co_return;
    };
    show(withFiles({{QStringLiteral("a/n.md"), 1, 0}}));
    const std::optional<MkShownRecallRow> row = rowLabelled(QStringLiteral("a/n.md"));
    ASSERT_TRUE(row && row->interaction != nullptr);

    QStringList labels;
    chooseInNextMenu(QStringLiteral("Open folder"), &labels);
    QTest::mouseClick(row->interaction, Qt::RightButton);
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Open in New Tab"), QStringLiteral("Open in Split View"),
                                   QStringLiteral("Open in New Window"), QStringLiteral("Open folder")}));
    // "Open folder" passes on the folder of the file and not the file itself: "a/n.md" leads to
    // "/a" below the root. It also switches the right panel to its files tab.
    EXPECT_EQ(listed, QStringList{root + QStringLiteral("/a")});
    EXPECT_EQ(model.activeRightPanelTab(), MkRightPanelTab::files);

    // The second menu would otherwise append its entries after those of the first.
    labels.clear();
    chooseInNextMenu(QStringLiteral("Open in Split View"), &labels);
    QTest::mouseClick(row->interaction, Qt::RightButton);
    EXPECT_EQ(split, QStringList{root + QStringLiteral("/a/n.md")});
    // The split view has its own slot, so openPath must not have been called for either of the two
    // choices.
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(RecallTreeTest, HoveringAFileRowMarksOnlyThatRow)
{
    show(withFiles({{QStringLiteral("a.md"), 1, 0}, {QStringLiteral("b.md"), 1, 0}}));
    const QList<MkShownRecallRow> shown = rows();
    ASSERT_EQ(shown.size(), 2);
    // The enter event is made by hand and sent straight to the row, so the result does not depend
    // on where the real pointer is. sendEvent() returns after the event was handled, so the font
    // can be checked at once.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(shown[0].interaction, &enter);
    EXPECT_TRUE(shown[0].row->findChild<MkElidedLabel *>()->font().underline());
    EXPECT_FALSE(shown[1].row->findChild<MkElidedLabel *>()->font().underline());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(shown[0].interaction, &leave);
    EXPECT_FALSE(shown[0].row->findChild<MkElidedLabel *>()->font().underline());
}

TEST_F(RecallTreeTest, ACloudWorkspaceOpensThroughItsSlotWithoutMenusOrExclusions)
{
    MkWorkspaceViewModel cloud;
    cloud.setCloudWorkspaces(QStringLiteral("c"),
                             {MkCloudWorkspaceConfig(QStringLiteral("c"), QStringLiteral("webdav"),
                                                     QStringLiteral("C"), {}, {}, {}, {})});
    // This is a view model of the test's own, so what the fixture's constructor set on model does
    // not apply to it.
    cloud.setRecallIncludedSectionVisible(true);
    QList<std::pair<QString, bool>> indexed;
    cloud.openIndexedDocument = [&indexed](const QString &path,
                                           const std::optional<MkIndexedDocumentLocation> &location)
        -> QCoro::Task<void> {
        indexed.append({path, location.has_value()});
        co_return;
    };
    int panelsClosed = 0;
    cloud.closeMobilePanel = [&panelsClosed] {
        ++panelsClosed;
        return true;
    };
    // Built without withFiles(), so neither the exclude nor the restore callback is set. The row
    // still has its action button, but it is disabled.
    MkReviewIdlePanel::Inputs inputs;
    inputs.viewModel = &cloud;
    inputs.cardFiles = {{QStringLiteral("notes/a.md"), 2, 1}, {QStringLiteral("b.md"), 1, 1}};
    show(inputs);

    EXPECT_EQ(sectionTitles(), QStringList{QStringLiteral("Included")});
    // File rows follow the order of the input here: "notes/a.md" stays ahead of "b.md", although
    // it would sort after it.
    EXPECT_EQ(rowLabels(), (QStringList{QStringLiteral("notes/a.md"), QStringLiteral("b.md")}));
    const std::optional<MkShownRecallRow> row = rowLabelled(QStringLiteral("notes/a.md"));
    ASSERT_TRUE(row && row->interaction != nullptr);
    EXPECT_FALSE(row->button(QStringLiteral("recallRowActionButton"))->isEnabled());

    // No menu helper is started before this click, since a cloud row is expected to open no popup
    // at all.
    QTest::mouseClick(row->interaction, Qt::RightButton);
    EXPECT_TRUE(indexed.isEmpty());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    QTest::mouseClick(row->interaction, Qt::LeftButton);
    // The false says that no location was passed: a recall row opens the note as a whole and not
    // at a particular line.
    EXPECT_EQ(indexed, (QList<std::pair<QString, bool>>{{QStringLiteral("notes/a.md"), false}}));
    EXPECT_EQ(panelsClosed, 1);
}

} // namespace
