/*
 * Checks how code fence lines are found among a document's top blocks, paired into closures, and
 * turned into a plan when a fence line is committed. The index holds the fence lines and their
 * pairing at one moment, the planner reads a plan for one paragraph from it, and the cache
 * remembers the blocks with fences so that later events need not read the whole note. The first
 * fence event scans everything; after that, structural changes and further events keep the tracked
 * set in step with the tree.
 */
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_index.h"
#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_index_cache.h"
#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_planner.h"
#include "editor/mk_editor/view_model/syntax/mk_syntax_test_tree.h"

#include <gtest/gtest.h>

namespace {

using Kind = MkCodeFenceCommitKind;
using Placement = MkCodeFenceCaretPlacement;

// Each call uses a new cache, so the plan rests on a full scan of the root. The id must exist,
// since the paragraph is dereferenced.
MkCodeFenceCommitPlan planFor(const std::shared_ptr<MkDocumentRootNode> &root,
                              const QString &paragraphId)
{
    MkBlockSyntaxIndexCache cache;
    const MkNode::Ptr paragraph = root->nodeById(paragraphId);
    return MkBlockSyntaxPlanner::planCodeFenceCommit(*paragraph,
                                                     cache.scanForFenceEvent(*root, paragraph));
}

QStringList boundaryIds(const QList<MkBlockSyntaxBoundary> &boundaries)
{
    QStringList ids;
    for (const auto &boundary : boundaries) {
        ids.append(boundary.id());
    }
    return ids;
}

TEST(MkBlockSyntaxIndexTest, FenceLineIsThreeBackticksAndNoBacktickAfter)
{
    struct Case
    {
        QString text;
        bool isFence;
    };
    // Text may follow the three backticks, as in «```js», but a further backtick anywhere rules
    // the line out. The line must also start with them: leading space or a heading mark makes it
    // ordinary text.
    const QList<Case> cases{{"```", true},       {"```js", true},   {"``` js x", true},
                            {"````", false},     {" ```", false},   {"~~~", false},
                            {"```js`", false},   {"``", false},
                            {"# ```", false},    {"", false}};
    for (const Case &testCase : cases) {
        EXPECT_EQ(MkBlockSyntaxIndex::isFenceLine(testCase.text), testCase.isFence)
            << testCase.text.toStdString();
    }
}

TEST(MkBlockSyntaxIndexTest, LinesWithInfoBecomeInteriorUntilABareFenceCloses)
{
    const auto root = mkSyntaxRoot({mkSyntaxParagraph("a", "```js"), mkSyntaxParagraph("x", "text"),
                                    mkSyntaxParagraph("b", "```ts"), mkSyntaxParagraph("c", "```")});
    // «a» opens. «b» carries info text and so cannot close, which makes it interior; the bare «c»
    // closes. The plain paragraph «x» gets no entry at all.
    const MkBlockSyntaxIndex index = MkBlockSyntaxIndex::scan(*root);

    ASSERT_EQ(index.closures().size(), 1);
    const MkBlockSyntaxClosure &closure = index.closures().constFirst();
    EXPECT_EQ(closure.opening().blockId(), "a");
    // The id joins the root, the block, the kind and the boundary's number within its block.
    EXPECT_EQ(boundaryIds(closure.interior()), QStringList{"root:b:codeFence:0"});
    ASSERT_TRUE(closure.closing());
    EXPECT_EQ(closure.closing()->id(), "root:c:codeFence:0");
    EXPECT_EQ(index.entryForBlock("x"), nullptr);

    // Committing the interior line reparses the whole closure from «a» to «c», with the caret kept
    // inside the body.
    EXPECT_EQ(planFor(root, "b"),
              MkCodeFenceCommitPlan::reparseClosure("a", "c", Placement::afterCurrentBodyLine));
}

TEST(MkBlockSyntaxIndexTest, CommitPlansFollowThePairing)
{
    struct Case
    {
        const char *name;
        QList<MkNode::Ptr> blocks;
        QString committed;
        MkCodeFenceCommitPlan plan;
    };
    const auto quoteWithFence = [] {
        return std::make_shared<MkQuoteNode>("q", QList<MkNode::Ptr>{mkSyntaxParagraph("p", "```")});
    };
    // Both lines of a bare pair give the same closure and differ only in caret placement: the
    // first leads into the code body, the second to after the closure. Headings and paragraphs of
    // two lines do not take part in pairing, so a bare fence beside one stands alone.
    const QList<Case> cases{
        {"bare pair, first", {mkSyntaxParagraph("a", "```"), mkSyntaxParagraph("b", "```")}, "a",
         MkCodeFenceCommitPlan::reparseClosure("a", "b", Placement::codeBodyStart)},
        {"bare pair, second", {mkSyntaxParagraph("a", "```"), mkSyntaxParagraph("b", "```")}, "b",
         MkCodeFenceCommitPlan::reparseClosure("a", "b", Placement::afterClosure)},
        {"lone fence with info", {mkSyntaxParagraph("a", "```python"), mkSyntaxParagraph("b", "x")},
         "a", MkCodeFenceCommitPlan::standaloneBlock()},
        {"not a fence", {mkSyntaxParagraph("a", "````")}, "a", MkCodeFenceCommitPlan::noChange()},
        {"heading", {mkSyntaxParagraph("a", "```", 1), mkSyntaxParagraph("b", "```")}, "b",
         MkCodeFenceCommitPlan::standaloneBlock()},
        {"two-line paragraph",
         {mkSyntaxParagraph("a", "```\n```"), mkSyntaxParagraph("b", "```")}, "b",
         MkCodeFenceCommitPlan::standaloneBlock()},
        {"paragraph inside a quote", {mkSyntaxParagraph("a", "```"), quoteWithFence()}, "p",
         MkCodeFenceCommitPlan::noChange()},
        {"fence above a code block opening bare",
         {mkSyntaxParagraph("a", "```js"), mkSyntaxCodeBlock("code", "```\nx\n```")}, "a",
         MkCodeFenceCommitPlan::reparseClosure("a", "code", Placement::codeBodyStart)},
        {"bare fence after a self-closed code block",
         {mkSyntaxCodeBlock("code", "```js\nx\n```"), mkSyntaxParagraph("b", "```")}, "b",
         MkCodeFenceCommitPlan::standaloneBlock()},
    };
    // A block's own fences pair in document order with those around it. «```js» above a code block
    // that opens bare is closed by that block's first line, while a block opening with «```js»
    // closes itself and leaves the next bare fence alone.
    for (const Case &testCase : cases) {
        EXPECT_EQ(planFor(mkSyntaxRoot(testCase.blocks), testCase.committed), testCase.plan)
            << testCase.name;
    }
}

TEST(MkBlockSyntaxIndexTest, CodeBlocksGiveTheirFirstAndLastLine)
{
    const auto root = mkSyntaxRoot({mkSyntaxCodeBlock("one", "```"),
                                    mkSyntaxCodeBlock("many", "```js\nlet a;\n\nlet b;\n```")});
    const MkBlockSyntaxIndex index = MkBlockSyntaxIndex::scan(*root);

    const MkBlockSyntaxEntry *single = index.entryForBlock("one");
    ASSERT_NE(single, nullptr);
    // A block of one line still gives two boundaries, as that line is both its first and its last;
    // the number at the end of the id tells them apart.
    ASSERT_EQ(single->boundaries.size(), 2);
    EXPECT_EQ(single->boundaries[0].lineText(), "```");
    EXPECT_EQ(single->boundaries[1].lineText(), "```");
    EXPECT_EQ(single->boundaries[1].id(), "root:one:codeFence:1");

    const MkBlockSyntaxEntry *many = index.entryForBlock("many");
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many->boundaries[0].lineText(), "```js");
    EXPECT_EQ(many->boundaries[1].lineText(), "```");
    // The one-line block's two bare lines pair; the other block closes itself.
    ASSERT_EQ(index.closures().size(), 2);
    EXPECT_EQ(index.closures()[1].opening().id(), "root:many:codeFence:0");
    EXPECT_EQ(index.closures()[1].closing()->id(), "root:many:codeFence:1");
}

TEST(MkBlockSyntaxIndexTest, PreviewTextReplacesTheParagraphsMarkdown)
{
    // The stored «``» is not a fence, so the plan below can only come from the preview text.
    const auto root = mkSyntaxRoot({mkSyntaxParagraph("a", "``"), mkSyntaxParagraph("b", "```")});
    MkBlockSyntaxIndexCache cache;
    const MkNode::Ptr typed = root->nodeById("a");

    const MkBlockSyntaxIndex index = cache.previewParagraphFenceEvent(typed, "```", *root);

    EXPECT_EQ(MkBlockSyntaxPlanner::planCodeFenceCommit(*typed, index),
              MkCodeFenceCommitPlan::reparseClosure("a", "b", Placement::codeBodyStart));
    // The previewed paragraph is tracked along with «b», although its stored Markdown has no fence
    // yet.
    EXPECT_EQ(cache.trackedBlocks().keys().size(), 2);
}

TEST(MkBlockSyntaxIndexTest, CandidatesAreOrderedDedupedAndLimitedToThisRootsTopBlocks)
{
    QList<MkNode::Ptr> blocks;
    for (int index = 0; index < 250; ++index) {
        blocks.append(mkSyntaxParagraph(QStringLiteral("p%1").arg(index), "plain"));
    }
    blocks[10] = mkSyntaxParagraph("first", "```");
    blocks[240] = mkSyntaxParagraph("last", "```");
    const auto root = mkSyntaxRoot(blocks);
    const auto other = mkSyntaxRoot({mkSyntaxParagraph("foreign", "```")}, "other");
    const MkNode::Ptr detached = mkSyntaxParagraph("detached", "```");
    const auto quote =
        std::make_shared<MkQuoteNode>("q", QList<MkNode::Ptr>{mkSyntaxParagraph("inner", "```")});
    // The quote itself is a top block, but the fence inside it is not, so «inner» must be left out
    // although it belongs to this root.
    insertTopBlockNodeAfter(*root->nodeById("p5"), quote);

    // The candidates come out of order and name «last» twice, next to a block of another root, one
    // without a root and a nested one. What remains follows document order, not the order of this
    // list.
    const MkBlockSyntaxIndex index = MkBlockSyntaxIndex::fromTrackedBlocks(
        *root, {root->nodeById("last"), other->nodeById("foreign"), detached,
                root->nodeById("inner"), root->nodeById("first"), root->nodeById("last")});

    ASSERT_EQ(index.entries().size(), 2);
    EXPECT_EQ(index.entries()[0].blockId, "first");
    EXPECT_EQ(index.entries()[1].blockId, "last");
    EXPECT_EQ(index.rootId(), "root");
}

TEST(MkBlockSyntaxIndexTest, DetachedOrMovedBlocksAreIgnoredByTheCache)
{
    const auto root = mkSyntaxRoot({mkSyntaxParagraph("a", "```"), mkSyntaxParagraph("b", "x"),
                                    mkSyntaxParagraph("c", "```")});
    const auto other = mkSyntaxRoot({mkSyntaxParagraph("o", "text")}, "other");
    MkBlockSyntaxIndexCache cache;
    // The first event scans the whole root, which is how «c» comes to be tracked although the
    // event concerns «a».
    cache.scanForFenceEvent(*root, root->nodeById("a"));
    ASSERT_NE(cache.fenceBlockForId(*root, "c"), nullptr);

    // Moved under another root without this view seeing a change set.
    const MkNode::Ptr moved = removeTopBlockNode(*root->nodeById("c"));
    insertTopBlockNodeAfter(*other->nodeById("o"), moved);

    // Tracking alone is not enough: the block must still be under the root asked for. The other
    // root fails too, since the cache was filled for the first one.
    EXPECT_EQ(cache.fenceBlockForId(*root, "c"), nullptr);
    EXPECT_EQ(cache.fenceBlockForId(*other, "c"), nullptr);
    const MkNode::Ptr paragraph = root->nodeById("a");
    // With «c» gone, «a» has no partner, so the plan changes from a closure to a standalone block.
    // The same scan also drops the moved block from the tracked set.
    EXPECT_EQ(MkBlockSyntaxPlanner::planCodeFenceCommit(*paragraph,
                                                        cache.scanForFenceEvent(*root, paragraph)),
              MkCodeFenceCommitPlan::standaloneBlock());
    EXPECT_FALSE(cache.trackedBlocks().contains("c"));
}

TEST(MkBlockSyntaxIndexTest, StructuralChangesTrackAttachedFencesAndDropDetachedOnes)
{
    const auto root = mkSyntaxRoot({mkSyntaxParagraph("a", "```"), mkSyntaxParagraph("b", "x")});
    MkBlockSyntaxIndexCache cache;
    const MkSyntaxNodeLookup lookup = mkSyntaxLookup(*root);

    // Before the first event nothing is tracked, whatever the change set says.
    insertTopBlockNodeAfter(*root->nodeById("b"), mkSyntaxParagraph("early", "```"));
    cache.applyStructuralChanges(root->takeChanges(), lookup, *root);
    EXPECT_FALSE(cache.hasIndex());
    EXPECT_TRUE(cache.trackedBlocks().isEmpty());

    // The event paragraph «b» is plain text and is not tracked; the two found are «a» and «early»,
    // which this scan meets in the tree.
    cache.scanForFenceEvent(*root, root->nodeById("b"));
    EXPECT_EQ(cache.trackedBlocks().size(), 2);

    insertTopBlockNodeAfter(*root->nodeById("b"),
                            std::make_shared<MkQuoteNode>("q", QList<MkNode::Ptr>{}));
    // Added to the quote after the quote is in the tree, so the change set reports a fence that is
    // attached but not a top block. It must not be tracked.
    root->nodeById("q")->addChild(mkSyntaxParagraph("quoted", "```"));
    insertTopBlockNodeAfter(*root->nodeById("q"), mkSyntaxCodeBlock("code", "```\ny\n```"));
    removeTopBlockNode(*root->nodeById("early"));
    cache.applyStructuralChanges(root->takeChanges(), lookup, *root);

    // «code» was added, «early» removed, and «a» stays although the changes do not touch it. The
    // extra parentheses protect the commas from the macro.
    EXPECT_EQ(QSet<QString>(cache.trackedBlocks().keyBegin(), cache.trackedBlocks().keyEnd()),
              (QSet<QString>{"a", "code"}));
}

TEST(MkBlockSyntaxIndexTest, ChangeOfRootOnlyClears)
{
    const auto root = mkSyntaxRoot({mkSyntaxParagraph("a", "```")});
    const auto next = mkSyntaxRoot({mkSyntaxParagraph("n", "x")}, "next");
    MkBlockSyntaxIndexCache cache;
    cache.scanForFenceEvent(*root, root->nodeById("a"));

    insertTopBlockNodeAfter(*next->nodeById("n"), mkSyntaxParagraph("fence", "```"));
    // The cache was filled for another root, so these changes only empty it: the new root's fence
    // is not picked up, and the cache is back in its state before a first event.
    cache.applyStructuralChanges(next->takeChanges(), mkSyntaxLookup(*next), *next);

    EXPECT_FALSE(cache.hasIndex());
    EXPECT_FALSE(cache.rootId());
    EXPECT_TRUE(cache.trackedBlocks().isEmpty());
}

TEST(MkBlockSyntaxIndexTest, LaterFenceEventReadsOnlyTrackedBlocksAndTheEventParagraph)
{
    // All paragraphs share this one object, so its count is the total number of reads over the
    // note.
    const auto counting = std::make_shared<MkCountingParagraphContent>();
    QList<MkNode::Ptr> blocks;
    for (int index = 0; index < 1000; ++index) {
        QString text = QStringLiteral("paragraph %1").arg(index);
        if (index == 100 || index == 500 || index == 900) {
            // Only the first of the three carries info text; the later two are bare and could each
            // close it.
            text = index == 100 ? QStringLiteral("```js") : QStringLiteral("```");
        }
        blocks.append(std::make_shared<MkParagraphNode>(
            QStringLiteral("p%1").arg(index), text,
            MkParagraphNode::Options{.nodeContent = counting}));
    }
    const auto root = mkSyntaxRoot(blocks);
    MkBlockSyntaxIndexCache cache;
    cache.scanForFenceEvent(*root, root->nodeById("p100"));
    // The first event has nothing to go on and reads each of the 1000 paragraphs once.
    EXPECT_EQ(counting->readCount, 1000);

    counting->readCount = 0;
    const MkNode::Ptr event = root->nodeById("p700");
    const MkBlockSyntaxIndex index = cache.scanForFenceEvent(*root, event);

    // Three tracked fences and the event paragraph make 4 reads. The plain «p700» is read to see
    // whether it became a fence, but gives no entry.
    EXPECT_EQ(counting->readCount, 4);
    EXPECT_EQ(index.entries().size(), 3);
    // «p500» closes the fence opened at «p100», so «p900» opens one that nothing closes.
    EXPECT_EQ(MkBlockSyntaxPlanner::planCodeFenceCommit(*root->nodeById("p900"), index),
              MkCodeFenceCommitPlan::standaloneBlock());
}

TEST(MkBlockSyntaxIndexTest, ScanOfALazilyReadNoteMaterializesNothing)
{
    QString markdown;
    for (int index = 0; index < 300; ++index) {
        markdown += QStringLiteral("Paragraph %1 with *emphasis*.\n\n").arg(index);
    }
    markdown += QStringLiteral("> quoted\n\n- item\n\n```js\nlet a;\n```\n");
    const auto document = MkDocument::fromMarkdown(markdown, std::nullopt);
    const MkNode::Ptr first = firstTopBlockNodeIn(*document->root());

    MkBlockSyntaxIndexCache cache;
    // The event paragraph holds no fence, yet as the first event it still makes the cache go
    // through the whole note.
    const MkBlockSyntaxIndex index = cache.scanForFenceEvent(*document->root(), first);

    ASSERT_EQ(index.entries().size(), 1);
    EXPECT_EQ(index.entries()[0].boundaries[0].lineText(), "```js");
    int lazyBlocks = 0;
    for (MkNode::Ptr block = first; block; block = nextTopBlockNode(*block)) {
        const MkLazyMarkdownBlock *lazy = block->lazyMarkdownBlock();
        ASSERT_NE(lazy, nullptr);
        // The fence was found, yet no block was parsed for it. A scan that forced parsing would
        // cost the whole note its lazy reading at the first fence typed.
        EXPECT_FALSE(lazy->isMarkdownParsed()) << block->markdownText().toStdString();
        ++lazyBlocks;
    }
    // 300 paragraphs, the quote, the list and the code block; the count proves that the loop
    // reached them all.
    EXPECT_EQ(lazyBlocks, 303);
}

} // namespace
