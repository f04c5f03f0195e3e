/*
 * The tests build search results by hand and check how FullTextResultTree turns their paths into a
 * tree, how chains of single folders merge into one row, and how rows are ordered and labelled.
 * The fixture then puts TreeNodeTile widgets over such a tree and passes callbacks that write a
 * text entry into a shared list, so a click or tap is checked by what it asked for. Whether a node
 * is open is held in the view model and not in the tiles, so a test that changes it builds the
 * tiles again to see the effect. The last group works without the fixture, on the code that turns
 * match markers into highlighted runs and on the label that cuts or wraps them to a width.
 */
#include "workspace/panels/file_search/mk_full_text_result_tree.h"

#include "workspace/helpers/mk_workspace_tree_row_interaction.h"
#include "workspace/helpers/mk_workspace_tree_row_label_target.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/file_search/mk_snippet_span.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QLabel>

namespace {

FullTextSearchResult treeTestFile(const QString &path, QList<SearchBlockMatch> matches = {},
                                  QString snippet = {},
                                  SearchSnippetKind kind = SearchSnippetKind::body)
{
    // Without a slash lastIndexOf gives -1, so the folder is empty and mid(0) returns the whole
    // path as the name. For "a/b/x.md" the slash is at 3, which gives the folder "a/b" and the
    // name "x.md".
    const qsizetype slash = path.lastIndexOf(u'/');
    return FullTextSearchResult(SearchEntryType::file, path,
                                slash < 0 ? QString() : path.left(slash), path.mid(slash + 1),
                                std::move(snippet), kind, SearchPathMatchKind::none,
                                std::move(matches));
}

// A folder that is itself a result, as opposed to one that exists merely because a file's path
// runs through it. It carries no snippet and no block matches.
FullTextSearchResult treeTestFolder(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return FullTextSearchResult(SearchEntryType::folder, path,
                                slash < 0 ? QString() : path.left(slash), path.mid(slash + 1),
                                QString(), SearchSnippetKind::path, SearchPathMatchKind::folderPath,
                                {});
}

// Reads the labels as rows would show them: each node is first run to the end of its chain, so a
// folder with a single note yields "sub/note.md" and not "sub". The order given is kept.
QStringList treeTestLabels(const QList<const SearchTreeNode *> &nodes)
{
    QStringList labels;
    for (const SearchTreeNode *node : nodes) {
        labels.append(FullTextResultTree::compressChain(*node).first);
    }
    return labels;
}

// Holds what the tiles need to live: the view model for the open state, the tree their nodes
// belong to, and the list the callbacks write to. The callbacks capture this fixture.
class FullTextResultTreeTest : public MkWorkspaceWidgetTest
{
protected:
    FullTextResultTreeTest()
    {
        // Asked of the view model, so that an open file stays open when the tiles are deleted and
        // built anew.
        callbacks.isNodeExpanded = [this](const QString &key) {
            return viewModel.isFullTextSearchNodeExpanded(key);
        };
        // Both records the key and passes it on, so that a click can be checked in calls and then
        // seen in the next showTiles().
        callbacks.toggleNode = [this](const QString &key) {
            calls.append("toggle " + key);
            viewModel.toggleFullTextSearchNodeExpanded(key);
        };
        callbacks.openFile = [this](const FullTextSearchResult &result) {
            calls.append("file " + result.path());
        };
        // The index is the number of the block in the note, not the position of its row.
        callbacks.openBlock = [this](const FullTextSearchResult &result, qsizetype index) {
            calls.append(QStringLiteral("block %1 %2").arg(result.path()).arg(index));
        };
        callbacks.openFolder = [this](const FullTextSearchResult &result) {
            calls.append("folder " + result.path());
        };
        // Takes a node key such as "dir:m/n" in place of a result, since a folder known from the
        // paths of its notes has no result to hand over.
        callbacks.openFolderKey = [this](const QString &key) { calls.append("folderKey " + key); };
        callbacks.showFileContextMenu = [this](const FullTextSearchResult &result, const QPoint &) {
            calls.append("menu " + result.path());
        };
    }

    // The top-level tiles of the results, shown in the window.
    QList<TreeNodeTile *> showTiles(const QList<FullTextSearchResult> &results)
    {
        // The old tiles go before their tree is replaced, because they were built on references to
        // its nodes. Deleting a widget also takes it out of the window and the layout. Tile
        // pointers kept from an earlier call are therefore dangling after this one and must be
        // fetched again.
        for (TreeNodeTile *tile : tiles) {
            delete tile;
        }
        tiles.clear();
        tree = FullTextResultTree::buildTree(results);
        // The tiles get the sorted order here; the root itself has no row. Depth 0 is the
        // outermost level, and the window owns the tiles as their parent.
        for (const SearchTreeNode *node : FullTextResultTree::orderedChildren(*tree)) {
            auto *tile = new TreeNodeTile(tree, *node, 0, callbacks, &window);
            layout->addWidget(tile);
            tiles.append(tile);
        }
        showWindow();
        return tiles;
    }

    MkWorkspaceViewModel viewModel;
    FullTextResultTreeCallbacks callbacks;
    // Keeps the nodes alive for as long as the tiles made from them are shown.
    std::shared_ptr<SearchTreeNode> tree;
    QList<TreeNodeTile *> tiles;
    // One entry for each callback, in the order they ran. Tests clear it between steps so that a
    // comparison covers a single action.
    QStringList calls;
};

// a has b as its sole child, so the two merge; b has c and d, so the chain stops there. Below it c
// and d hold one note each, and their chains run on into the file.
TEST_F(FullTextResultTreeTest, SingleChildFolderChainsMergeIntoOneRow)
{
    const QList<TreeNodeTile *> top =
        showTiles({treeTestFile("a/b/c/x.md"), treeTestFile("a/b/d/y.md")});
    ASSERT_EQ(top.size(), 1);
    EXPECT_EQ(top[0]->label(), QStringLiteral("a/b"));
    // The key comes from the last node of the chain and holds the full path, while a label covers
    // just the part below the parent row: "c/x.md" stands for "file:a/b/c/x.md".
    EXPECT_EQ(top[0]->endKey(), QStringLiteral("dir:a/b"));
    EXPECT_TRUE(top[0]->hasChildren());
    ASSERT_EQ(top[0]->childTiles().size(), 2);
    EXPECT_EQ(top[0]->childTiles()[0]->label(), QStringLiteral("c/x.md"));
    EXPECT_EQ(top[0]->childTiles()[0]->endKey(), QStringLiteral("file:a/b/c/x.md"));
    EXPECT_EQ(top[0]->childTiles()[1]->label(), QStringLiteral("d/y.md"));
    EXPECT_FALSE(top[0]->childTiles()[1]->hasChildren());
}

TEST_F(FullTextResultTreeTest, FilesComeBeforeFoldersAndAOneNoteFolderIsAFileRow)
{
    // Two notes in sub: sub stays a folder and follows first.md whatever the ranks.
    std::shared_ptr<SearchTreeNode> built = FullTextResultTree::buildTree(
        {treeTestFile("f/sub/one.md"), treeTestFile("f/sub/two.md"), treeTestFile("f/first.md")});
    // f holds sub and first.md, so its chain ends at once and the label is plain "f". The returned
    // node points into built and must be read before built is assigned again.
    const auto [folderLabel, folder] = FullTextResultTree::compressChain(*built->children[0]);
    EXPECT_EQ(folderLabel, QStringLiteral("f"));
    EXPECT_EQ(treeTestLabels(FullTextResultTree::orderedChildren(*folder)),
              (QStringList{"first.md", "sub"}));

    // One note in sub: it merges into a file row, ordered among the files by rank.
    built = FullTextResultTree::buildTree(
        {treeTestFile("f/sub/note.md"), treeTestFile("f/first.md"), treeTestFile("f/z/a/b.md"),
         treeTestFile("f/z/c.md")});
    // The node found above belonged to the tree just replaced, so f is looked up afresh in the new
    // one.
    const SearchTreeNode *f = FullTextResultTree::compressChain(*built->children[0]).second;
    // sub/note.md was the first result and so leads first.md. z holds c.md and the chain a/b.md,
    // two children, so it remains a folder and comes after the files.
    EXPECT_EQ(treeTestLabels(FullTextResultTree::orderedChildren(*f)),
              (QStringList{"sub/note.md", "first.md", "z"}));
}

// An empty path has no segment to hang a node on and yields none. The two results for n.md share
// one node, which ends up with the block matches of the later one.
TEST_F(FullTextResultTreeTest, ResultsWithoutSegmentsAreLeftOutAndLaterSamePathsReplace)
{
    // The three values are the block's index in the note, its heading and its snippet; here the
    // heading is empty.
    const SearchBlockMatch later{4, QString(), QStringLiteral("later")};
    std::shared_ptr<SearchTreeNode> built = FullTextResultTree::buildTree(
        {FullTextSearchResult(SearchEntryType::file, QString(), QString(), QStringLiteral("/"),
                              QString(), SearchSnippetKind::body, SearchPathMatchKind::none, {}),
         treeTestFile("n.md"), treeTestFile("n.md", {later})});
    ASSERT_EQ(built->children.size(), 1);
    // Stops the test if the node has no result, since the next line dereferences it.
    ASSERT_TRUE(built->children[0]->result);
    EXPECT_EQ(built->children[0]->result->blockMatches(), QList<SearchBlockMatch>{later});
}

// The snippet has three pieces and the path four segments. Counted from the end, plan.md, 2024 and
// Projects pair up, and Work is left without a mark. budget.md gives 2024 a second child, so the
// chain ends at that folder instead of running into plan.md.
TEST_F(FullTextResultTreeTest, APathMatchHighlightsItsSegmentAlsoInsideAMergedLabel)
{
    // The index shortened the front of the first snippet: its pieces line up from the end.
    std::shared_ptr<SearchTreeNode> built = FullTextResultTree::buildTree(
        {treeTestFile("Work/Projects/2024/plan.md", {},
                      QStringLiteral("[[[Projects]]]/2024/plan.md"), SearchSnippetKind::path),
         treeTestFile("Work/Projects/2024/budget.md", {}, QStringLiteral("Projects budget"),
                      SearchSnippetKind::body)});
    const auto [label, end] = FullTextResultTree::compressChain(*built->children[0]);
    // compressChain() leaves the markers in its text. They turn into runs when the label view
    // shows it, as the second half of the test checks.
    EXPECT_EQ(label, QStringLiteral("Work/[[[Projects]]]/2024"));
    EXPECT_EQ(end->key, QStringLiteral("dir:Work/Projects/2024"));

    const QList<TreeNodeTile *> top = showTiles(
        {treeTestFile("Projects/2024/plan.md", {}, QStringLiteral("[[[Projects]]]/2024/plan.md"),
                      SearchSnippetKind::path),
         treeTestFile("Projects/2024/notes.md")});
    ASSERT_EQ(top.size(), 1);
    ASSERT_NE(top[0]->labelView(), nullptr);
    // The slash belongs to the unmarked run, so the highlight covers the segment alone.
    EXPECT_EQ(top[0]->labelView()->runs(),
              (QList<SnippetRun>{{"Projects", true}, {"/2024", false}}));
    EXPECT_EQ(top[0]->labelView()->plainText(), QStringLiteral("Projects/2024"));
}

// With no recorded choice a folder is open and a file is closed. A choice is stored under the
// node's key and holds until the fold state for the whole list is flipped, which discards it.
TEST_F(FullTextResultTreeTest, FoldersStartOpenFilesClosedAndExpandAllForgetsSingleChoices)
{
    const SearchBlockMatch first{2, QStringLiteral("Intro"), QStringLiteral("a [[[word]]]")};
    const SearchBlockMatch second{7, QString(), QStringLiteral("the [[[word]]] again")};
    const QList<FullTextSearchResult> results = {treeTestFile("a/x.md", {first, second}),
                                                 treeTestFile("a/y.md", {first})};
    QList<TreeNodeTile *> top = showTiles(results);
    ASSERT_EQ(top.size(), 1);
    EXPECT_TRUE(top[0]->isExpanded());
    ASSERT_EQ(top[0]->childTiles().size(), 2);
    TreeNodeTile *x = top[0]->childTiles()[0];
    EXPECT_TRUE(x->isExpandable());
    EXPECT_FALSE(x->isExpanded());
    EXPECT_TRUE(x->blockRows().isEmpty());
    EXPECT_FALSE(x->chevron()->property("pointsDown").toBool());

    // A click on the row beside its label toggles it.
    QTest::mouseClick(x->row(), Qt::LeftButton, {}, QPoint(x->row()->width() - 4, 18));
    EXPECT_EQ(calls, QStringList{"toggle file:a/x.md"});
    // The click changed the view model; new tiles show it. x has to be fetched again because the
    // old tile is deleted.
    top = showTiles(results);
    x = top[0]->childTiles()[0];
    EXPECT_TRUE(x->isExpanded());
    ASSERT_EQ(x->blockRows().size(), 2);
    EXPECT_TRUE(top[0]->childTiles()[1]->blockRows().isEmpty());

    // Closing the folder is recorded too; "Expand all matches" forgets both choices.
    viewModel.toggleFullTextSearchNodeExpanded(QStringLiteral("dir:a"));
    // At this point two choices are on record, x.md open and a closed. The folder showing open
    // again afterwards proves that its choice is gone.
    viewModel.toggleFullTextSearchFolded();
    top = showTiles(results);
    EXPECT_TRUE(top[0]->isExpanded());
    // y.md was never clicked, so its open rows come from the state of the whole list and not from
    // a choice of its own.
    for (TreeNodeTile *file : top[0]->childTiles()) {
        EXPECT_TRUE(file->isExpanded());
        EXPECT_FALSE(file->blockRows().isEmpty());
    }
    // x.md was clicked open earlier and is closed now, so the earlier choice was dropped and not
    // just covered for a while.
    viewModel.toggleFullTextSearchFolded();
    top = showTiles(results);
    EXPECT_FALSE(top[0]->childTiles()[0]->isExpanded());
}

TEST_F(FullTextResultTreeTest, BlockRowsShowTheHeadingAndTheSnippetAndOpenTheirBlock)
{
    const SearchBlockMatch heading{2, QStringLiteral("[[[Plan]]]"), QString()};
    const SearchBlockMatch body{7, QString(), QStringLiteral("the [[[word]]] again")};
    // Opens the files before the tiles are made, so that the block rows exist without a click on
    // each file.
    viewModel.toggleFullTextSearchFolded();
    // The body match of block 7 is listed before the heading match of block 2, and the rows keep
    // that order: row 0 is block 7, row 1 is block 2.
    const QList<TreeNodeTile *> top =
        showTiles({treeTestFile("x.md", {body, heading}), treeTestFile("plain.md")});
    ASSERT_EQ(top.size(), 2);
    const QList<BlockMatchRow *> &rows = top[0]->blockRows();
    ASSERT_EQ(rows.size(), 2);
    auto *bodyText = qobject_cast<BlockMatchText *>(rows[0]->content());
    ASSERT_NE(bodyText, nullptr);
    // Without a heading of its own the block shows the result's title (here its name).
    EXPECT_EQ(bodyText->titleLabel()->plainText(), QStringLiteral("x.md"));
    ASSERT_NE(bodyText->snippetLabel(), nullptr);
    EXPECT_EQ(bodyText->snippetLabel()->runs(),
              (QList<SnippetRun>{{"the ", false}, {"word", true}, {" again", false}}));
    auto *headingText = qobject_cast<BlockMatchText *>(rows[1]->content());
    ASSERT_NE(headingText, nullptr);
    EXPECT_EQ(headingText->titleLabel()->runs(), (QList<SnippetRun>{{"Plan", true}}));
    // With an empty snippet the row has no snippet label, so code using it must expect null.
    EXPECT_EQ(headingText->snippetLabel(), nullptr);

    // The second row reports block 2, its place in the note, and not its row number 1.
    QTest::mouseClick(rows[1], Qt::LeftButton, {}, rows[1]->rect().center());
    EXPECT_EQ(calls, QStringList{"block x.md 2"});

    // A file without matches has no chevron, toggles nothing and opens by its label.
    calls.clear();
    TreeNodeTile *plain = top[1];
    EXPECT_FALSE(plain->isExpandable());
    // A row that cannot be opened still has its chevron widget, which then carries no picture.
    EXPECT_TRUE(static_cast<QLabel *>(plain->chevron())->pixmap().isNull());
    QTest::mouseClick(plain->row(), Qt::LeftButton, {}, QPoint(plain->row()->width() - 4, 18));
    EXPECT_TRUE(calls.isEmpty());
    plain->handleLabelTap();
    EXPECT_EQ(calls, QStringList{"file plain.md"});
}

// Three kinds of row open in three ways: a file by its result, a folder that was found itself by
// its result, and a folder known from its notes' paths by the key at the end of its chain.
TEST_F(FullTextResultTreeTest, LabelTapsOpenNotesFoldersAndFolderResults)
{
    const QList<TreeNodeTile *> top =
        showTiles({treeTestFile("a/note.md"), treeTestFile("m/n/o.md"), treeTestFile("m/n/p.md"),
                   treeTestFolder("empty")});
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[0]->label(), QStringLiteral("a/note.md"));
    EXPECT_EQ(top[1]->label(), QStringLiteral("empty"));
    EXPECT_EQ(top[2]->label(), QStringLiteral("m/n"));
    // The label itself takes the tap.
    WorkspaceTreeRowLabelTarget *target = top[0]->labelTarget();
    // geometry() counts from the label's parent, so the click point below is right as long as the
    // target is that parent or shares its origin.
    const QWidget *label = top[0]->labelView();
    ASSERT_NE(label, nullptr);
    QTest::mouseMove(target, label->geometry().center());
    QTest::mouseClick(target, Qt::LeftButton, {}, label->geometry().center());
    top[1]->handleLabelTap();
    top[2]->handleLabelTap();
    EXPECT_EQ(calls, (QStringList{"file a/note.md", "folder empty", "folderKey dir:m/n"}));
}

TEST_F(FullTextResultTreeTest, OnlyMarkdownFileRowsOpenTheContextMenu)
{
    const QList<TreeNodeTile *> top =
        showTiles({treeTestFile("notes/A.MD"), treeTestFile("c.txt"), treeTestFile("d/e.md"),
                   treeTestFile("d/f.md"), treeTestFolder("g")});
    ASSERT_EQ(top.size(), 4);
    EXPECT_EQ(top[0]->label(), QStringLiteral("notes/A.MD"));
    // Right-clicks the four rows in turn. The extension is compared without regard to case, so
    // A.MD qualifies, while the text file, the folder d and the folder result g must add nothing
    // to calls.
    for (TreeNodeTile *tile : top) {
        QTest::mouseClick(tile->row(), Qt::RightButton, {}, QPoint(tile->row()->width() - 4, 18));
    }
    EXPECT_EQ(calls, QStringList{"menu notes/A.MD"});
    EXPECT_TRUE(top[0]->isMarkdownFile());
    EXPECT_FALSE(top[1]->isMarkdownFile());
}

TEST_F(FullTextResultTreeTest, ASuppressedTapOnlyClearsTheFlag)
{
    const SearchBlockMatch match{3, QString(), QStringLiteral("[[[w]]]")};
    viewModel.toggleFullTextSearchFolded();
    const QList<TreeNodeTile *> top = showTiles({treeTestFile("a.md", {match})});
    ASSERT_EQ(top.size(), 1);
    TreeNodeTile *tile = top[0];
    // The flag swallows a single tap: the first tap clears it and does nothing else, the second
    // acts as usual.
    tile->suppressTapForPointerSequence();
    EXPECT_TRUE(tile->isTapSuppressed());
    tile->handleLabelTap();
    EXPECT_FALSE(tile->isTapSuppressed());
    EXPECT_TRUE(calls.isEmpty());
    tile->handleLabelTap();
    EXPECT_EQ(calls, QStringList{"file a.md"});

    calls.clear();
    tile->suppressTapForPointerSequence();
    // Taps on the background heed the same flag as taps on the label.
    tile->handleBackgroundTap();
    EXPECT_TRUE(calls.isEmpty());
    tile->handleBackgroundTap();
    EXPECT_EQ(calls, QStringList{"toggle file:a.md"});

    calls.clear();
    // The toggle above closed a.md in the view model, but this tile was not built again and still
    // has its row.
    ASSERT_EQ(tile->blockRows().size(), 1);
    BlockMatchRow *row = tile->blockRows()[0];
    // A block row keeps a suppression of its own, apart from that of its tile.
    row->suppressTapForPointerSequence();
    row->handleTap();
    EXPECT_TRUE(calls.isEmpty());
    row->handleTap();
    EXPECT_EQ(calls, QStringList{"block a.md 3"});

    // Unused, the suppression ends after the next frame.
    tile->suppressTapForPointerSequence();
    // Without this expiry a gesture that is not followed by a tap would swallow the user's next
    // real one.
    settleEvents();
    EXPECT_FALSE(tile->isTapSuppressed());
}

TEST(FullTextSnippetSpanTest, MarkersBecomeHighlightedRuns)
{
    struct Case
    {
        const char *text;
        QList<SnippetRun> runs;
    };
    // An opening marker that is not closed stays as text in a run of its own, and a lone closing
    // marker is plain text. Two marked pieces side by side stay two runs. A "\r\n" becomes one
    // space, as does a single "\r" or "\n".
    const Case cases[] = {
        {"x [[[a]]] y [[[b", {{"x ", false}, {"a", true}, {" y ", false}, {"[[[b", false}}},
        {"plain", {{"plain", false}}},
        {"[[[all]]]", {{"all", true}}},
        {"a ]]] b", {{"a ]]] b", false}}},
        {"[[[one]]][[[two]]]", {{"one", true}, {"two", true}}},
        {"", {}},
        // A block's lines read as running text.
        {"the tomatoes\nTomatoes [[[want]]]\r\nsun\rand", {{"the tomatoes Tomatoes ", false},
                                                       {"want", true},
                                                       {" sun and", false}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(snippetSpan(QString::fromUtf8(c.text)), c.runs) << c.text;
    }
    EXPECT_EQ(mkWithoutMatchMarkers(QStringLiteral("x [[[a]]] y")), QStringLiteral("x a y"));
}

TEST(FullTextSnippetSpanTest, ALabelCutsWithAnEllipsisAndNeverReadsMarkup)
{
    SnippetSpanLabel label;
    label.setMarkedText(QStringLiteral("<b>[[[bold]]]</b> and a rather long tail of words"));
    EXPECT_EQ(label.plainText(), QStringLiteral("<b>bold</b> and a rather long tail of words"));
    // shownLines() works out the lines for a width passed in, so no layout is needed. At 2000
    // pixels nothing is cut and the line equals the plain text.
    const QStringList wide = label.shownLines(2000);
    EXPECT_EQ(wide, QStringList{label.plainText()});
    const QStringList narrow = label.shownLines(60);
    ASSERT_EQ(narrow.size(), 1);
    EXPECT_TRUE(narrow[0].endsWith(QStringLiteral("\u2026")));
    // The ellipsis is one character, so chopped(1) leaves the kept part, which must be an
    // unchanged beginning of the text.
    EXPECT_TRUE(label.plainText().startsWith(narrow[0].chopped(1)));

    label.setMaximumLineCount(3);
    const QStringList wrapped = label.shownLines(60);
    EXPECT_EQ(wrapped.size(), 3);
    EXPECT_TRUE(wrapped.last().endsWith(QStringLiteral("\u2026")));
}

TEST(FullTextSnippetSpanTest, ALabelStartsBeforeItsMatchRatherThanCutTheMatchOff)
{
    SnippetSpanLabel label;
    label.setMarkedText(QStringLiteral("A long first sentence that fills the row well before "
                                       "the word we [[[searched]]] for and its tail"));
    const QFontMetrics metrics(label.font());
    // Measured in the label's own font, so the test does not depend on the platform's font. The
    // width holds the first 21 characters, while the match begins after 65, far beyond an ordinary
    // cut at the end.
    const int width = metrics.horizontalAdvance(QStringLiteral("A long first sentence"));
    // isElided() takes no width, so the label itself is given the one that is passed to
    // shownLines().
    label.resize(width, metrics.height());
    const QStringList shown = label.shownLines(width);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("\u2026"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("searched"))) << shown[0].toStdString();
    EXPECT_TRUE(label.isElided());
    // Some words before the match stay, as far as they fit with it.
    EXPECT_FALSE(shown[0].startsWith(QStringLiteral("\u2026searched")));

    // A match that the usual cut keeps in view leaves the front alone.
    label.setMarkedText(QStringLiteral("A [[[word]]] first and a long tail that never fits"));
    // The match starts at the third character and survives a cut at the end. value(0) yields an
    // empty string for an empty list, so a failure here does not crash.
    EXPECT_TRUE(label.shownLines(width).value(0).startsWith(QStringLiteral("A word")));

    // A block snippet over three lines whose match comes after them.
    label.setMaximumLineCount(3);
    label.setMarkedText(QStringLiteral("one two three four five six seven eight nine ten eleven "
                                       "twelve thirteen fourteen fifteen sixteen seventeen "
                                       "eighteen nineteen twenty [[[needle]]] and the rest"));
    const QStringList lines = label.shownLines(width);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("\u2026")))
        << lines.join(u'|').toStdString();
    // Joined with spaces, because the match may fall on any of the three lines. The failure
    // message joins them with bars to show where they broke.
    EXPECT_TRUE(lines.join(u' ').contains(QStringLiteral("needle")))
        << lines.join(u'|').toStdString();
}

TEST(FullTextSnippetSpanTest, AWrappedSnippetIsGivenTheHeightOfItsLinesInALayout)
{
    // As a block row holds its snippet: inside a widget of its own, in a column.
    QWidget column;
    auto *layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *holder = new QWidget(&column);
    auto *inner = new QHBoxLayout(holder);
    inner->setContentsMargins(0, 0, 0, 0);
    auto *label = new SnippetSpanLabel(holder);
    label->setMaximumLineCount(3);
    label->setMarkedText(QStringLiteral("We walked through the old town and the market, and at "
                                        "last down to the [[[harbour]]] to see the boats."));
    inner->addWidget(label, 1);
    layout->addWidget(holder);
    // The stretch takes the spare height of the column. Without it the holder would be given the
    // whole 400 pixels and the height check would pass even for a label that asks for one line.
    layout->addStretch(1);
    column.resize(160, 400);
    column.show();
    QApplication::processEvents();
    // The label's height depends on its width, which it gets in the first pass. The layout runs
    // again so that the height for that width is taken up.
    layout->activate();
    QApplication::processEvents();
    const int lines = int(label->shownLines(label->width()).size());
    // With a single line the height check would prove nothing about wrapping.
    ASSERT_GT(lines, 1);
    EXPECT_GE(label->height(), lines * QFontMetrics(label->font()).height());
}

} // namespace
