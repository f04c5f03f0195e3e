/*
 * Checks the parts that lazy previews are computed from, without painting anything. A block's node
 * and markdown give a style, the style and a width give a character grid, and the grid turns
 * points into markdown offsets. The resolver tests add registered bounds on top, going from a
 * global point to a registered node and then to an offset on that grid, and from the document
 * selection to one range per node. The fixture's resolver reads the fixture's selection through a
 * callback, so a test sets the selection before it asks for ranges.
 */
#include "editor/mk_editor/view/lazy/mk_lazy_preview_geometry.h"
#include "editor/mk_editor/view/lazy/mk_lazy_preview_markdown.h"
#include "editor/mk_editor/view/lazy/mk_lazy_preview_style.h"

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/node_view/document_root/mk_lazy_preview_position_resolver.h"
#include "editor/mk_editor/view_model/helpers/mk_document_order.h"

#include <gtest/gtest.h>

namespace {

struct StyleRow
{
    const char *name;
    std::function<MkNode::Ptr()> makeNode;
    QString markdown;
    LazyPreviewStyle expected;
};

TEST(LazyPreviewStyle, EachBlockKindGetsItsStyleUnderTheDefaultTypography)
{
    const QString id = QStringLiteral("n");
    const auto paragraph = [id](std::optional<int> level) {
        return [id, level] {
            MkParagraphNode::Options options;
            options.headingLevel = level;
            return MkNode::Ptr(std::make_shared<MkParagraphNode>(id, QStringLiteral("x"), options));
        };
    };
    // The plain text style: 18 px type at 1.5 line height gives 27 px rows, which start 6 px down.
    const LazyPreviewStyle body{18, 1.5, 6, 0, 400, false, false};
    // A paragraph's heading style follows its own level, so "# not" without a level stays body
    // text. For a quote node the "### " marker wins over the node kind and also leaves the quote
    // flag off. The "> " and fence markers do restyle a plain paragraph. The quote row with "more"
    // on a second line shows that only the start of the text has to carry the marker.
    const StyleRow rows[] = {
        {"level-2 heading", paragraph(2), QStringLiteral("## Title"),
         {26, 1.25, 8, 0, 700, false, false}},
        {"'# ' paragraph without a level", paragraph(std::nullopt), QStringLiteral("# not"), body},
        {"heading marker of another block", [id] { return std::make_shared<MkQuoteNode>(id); },
         QStringLiteral("### deep  \nmore"), {22, 1.25, 8, 0, 700, false, false}},
        {"quote", [id] { return std::make_shared<MkQuoteNode>(id); }, QStringLiteral("text"),
         {18, 1.5, 6, 0, 400, false, true}},
        {"'>' line", paragraph(std::nullopt), QStringLiteral("> quoted"),
         {18, 1.5, 6, 0, 400, false, true}},
        {"code block",
         [id] { return std::make_shared<MkCodeBlockNode>(id, std::nullopt, QStringLiteral("x")); },
         QStringLiteral("x"), {15, 1.45, 24, 16, 400, true, false}},
        {"fence line", paragraph(std::nullopt), QStringLiteral("```cpp"),
         {15, 1.45, 24, 16, 400, true, false}},
    };
    for (const StyleRow &row : rows) {
        const MkNode::Ptr node = row.makeNode();
        EXPECT_EQ(LazyPreviewStyle::fromMarkdown(*node, row.markdown), row.expected) << row.name;
    }
}

TEST(LazyPreviewGeometry, PointsMapOntoTheCharacterGrid)
{
    const auto node = std::make_shared<MkParagraphNode>(QStringLiteral("n"), QStringLiteral("x"));
    const QString text(50, QLatin1Char('a'));
    const LazyPreviewStyle style = LazyPreviewStyle::fromMarkdown(*node, text);
    // At 18 px a cell is 0.55 * 18 = 9.9 px wide, so 200 px hold 20 whole cells (200 / 9.9 =
    // 20.2).
    const LazyPreviewGeometry geometry(text.size(), style, 200);
    EXPECT_DOUBLE_EQ(geometry.characterWidth(), 9.9);
    EXPECT_DOUBLE_EQ(geometry.lineHeight(), 27);
    EXPECT_EQ(geometry.charactersPerLine(), 20);
    // Column is round(100 / 9.9) = 10. At y 30 the row is (30 - 6) / 27, still row 0, which gives
    // offset 10; at y 40 it is row 1, which gives 20 + 10 = 30.
    EXPECT_EQ(geometry.markdownOffsetForPoint(text, {100, 30}), 10);
    EXPECT_EQ(geometry.markdownOffsetForPoint(text, {100, 40}), 30);
    // Points outside the text clamp to its start or its end, and an empty text yields 0 instead of
    // failing.
    EXPECT_EQ(geometry.markdownOffsetForPoint(text, {-50, -50}), 0);
    EXPECT_EQ(geometry.markdownOffsetForPoint(text, {100, 1000}), 50);
    EXPECT_EQ(geometry.markdownOffsetForPoint(QString(), {100, 40}), 0);
}

TEST(LazyPreviewGeometry, ABlankLineIsARowOfItsOwn)
{
    const auto node = std::make_shared<MkParagraphNode>(QStringLiteral("n"), QStringLiteral("x"));
    const QString text = QStringLiteral("first\n\nthird");
    // The rows start at offsets 0, 6 and 7. The blank row holds no characters, so an x of 100 px
    // still resolves to its start, 6.
    const LazyPreviewGeometry geometry(text.size(), LazyPreviewStyle::fromMarkdown(*node, text), 200);
    // Rows start 6 px down and are 27 px high.
    EXPECT_EQ(geometry.markdownOffsetForPoint(text, {100, 6 + 27 + 5}), 6);
    EXPECT_EQ(geometry.markdownOffsetForPoint(text, {0, 6 + 54 + 5}), 7);
}

class LazyPreviewResolverTest : public testing::Test
{
protected:
    void SetUp() override
    {
        document = MkDocument::fromMarkdown(QStringLiteral("first block\n\nsecond block\n\nthird block"),
                                            std::nullopt);
        // Walks the top blocks in document order; the tests rely on index 0, 1 and 2 being first,
        // second and third.
        for (MkNode::Ptr block = firstTopBlockNodeIn(*document->root()); block;
             block = nextTopBlockNode(*block))
            blocks.append(block);
        ASSERT_EQ(blocks.size(), 3);
    }

    // The selection is read through `this` on each call, so a test may assign it after making the
    // resolver, but the resolver must not outlive the fixture. Both comparators hold their own
    // copy of the lookup, since the local one is gone once this returns.
    MkLazyPreviewPositionResolver makeResolver()
    {
        const MkNodeLookup lookup = [root = document->root()](const QString &id) -> const MkNode * {
            return root->nodeById(id).get();
        };
        return MkLazyPreviewPositionResolver(
            [this] { return selection; },
            [lookup](const DocumentPosition &a, const DocumentPosition &b) {
                return compareDocumentPosition(a, b, lookup);
            },
            [lookup](const MkNode &a, const MkNode &b) { return compareNodeOrder(a, b, lookup); });
    }

    // Marks the offset as counted in markdown characters. Without that space the resolver is
    // expected to paint no selection for the previews.
    static DocumentPosition markdownAt(const MkNode::Ptr &node, qsizetype offset)
    {
        return DocumentPosition(node, TextNodePosition(offset), MkPositionAffinity::downstream,
                                OffsetSpace::markdown);
    }

    std::unique_ptr<MkDocument> document;
    QList<MkNode::Ptr> blocks;
    std::optional<DocumentSelection> selection;
};

TEST_F(LazyPreviewResolverTest, ASelectionAcrossThreePreviewsCoversTailWholeAndHead)
{
    const MkLazyPreviewPositionResolver resolver = makeResolver();
    // Extent first: the ends are ordered by document position.
    selection = DocumentSelection(markdownAt(blocks.at(2), 4), markdownAt(blocks.at(0), 6));
    // The ranges are cut to the text passed in, not to the block's own text, so any 11 characters
    // will do: the first block gets 6 to 11, the middle one 0 to 11 and the last one 0 to 4.
    const QString text = QStringLiteral("0123456789A");
    const auto first = resolver.selectionRangeForNode(*blocks.at(0), text);
    const auto middle = resolver.selectionRangeForNode(*blocks.at(1), text);
    const auto last = resolver.selectionRangeForNode(*blocks.at(2), text);
    ASSERT_TRUE(first && middle && last);
    EXPECT_EQ(std::pair(first->contentStart(), first->contentEnd()), std::pair(qsizetype(6), text.size()));
    EXPECT_EQ(std::pair(middle->contentStart(), middle->contentEnd()), std::pair(qsizetype(0), text.size()));
    EXPECT_EQ(std::pair(last->contentStart(), last->contentEnd()), std::pair(qsizetype(0), qsizetype(4)));

    // Both ends lie in one block and again run backwards. Ordered they are 2 to 9, and the three
    // characters of "abc" cut that to 2 to 3.
    selection = DocumentSelection(markdownAt(blocks.at(1), 9), markdownAt(blocks.at(1), 2));
    const auto inside = resolver.selectionRangeForNode(*blocks.at(1), QStringLiteral("abc"));
    ASSERT_TRUE(inside);
    EXPECT_EQ(std::pair(inside->contentStart(), inside->contentEnd()), std::pair(qsizetype(2), qsizetype(3)));
    // This block lies before the selection, so it has no range at all, not an empty one.
    EXPECT_FALSE(resolver.selectionRangeForNode(*blocks.at(0), text));

    // Collapsed or content-space selections paint nothing.
    selection = DocumentSelection(markdownAt(blocks.at(0), 2), markdownAt(blocks.at(0), 2));
    EXPECT_FALSE(resolver.selectionRangeForNode(*blocks.at(0), text));
    // One end in content space is enough to drop the highlight, even for the middle block that
    // lies wholly between the ends.
    selection = DocumentSelection(DocumentPosition(blocks.at(0), TextNodePosition(1)),
                                  markdownAt(blocks.at(2), 2));
    EXPECT_FALSE(resolver.selectionRangeForNode(*blocks.at(1), text));
}

TEST_F(LazyPreviewResolverTest, TheNewerNodeObjectsRegistrationWins)
{
    MkLazyPreviewPositionResolver resolver = makeResolver();
    const MkNode::Ptr older = blocks.at(0);
    // A replacement block of the same id, as a re-read of the block would give.
    const auto newer = std::make_shared<MkParagraphNode>(older->id(), QStringLiteral("other text"));
    // Entries are matched by id when registering, so the second call replaces the first and leaves
    // a single entry.
    resolver.registerBounds(older, QRectF(0, 0, 200, 30));
    resolver.registerBounds(newer, QRectF(0, 40, 200, 30));
    ASSERT_EQ(resolver.registrations().size(), 1);
    EXPECT_EQ(resolver.registrations().first().node, MkNode::Ptr(newer));
    // Removal goes by object, not id. A late goodbye from the replaced node must not take away the
    // entry its successor now owns.
    resolver.unregister(*older);
    EXPECT_EQ(resolver.registrations().size(), 1);
    resolver.unregister(*newer);
    EXPECT_TRUE(resolver.registrations().isEmpty());

    // The same object only moves its entry.
    resolver.registerBounds(blocks.at(1), QRectF(0, 0, 10, 10));
    resolver.registerBounds(blocks.at(2), QRectF(0, 100, 10, 10));
    // Registering again updates the bounds in place, so this block is still the first of the two
    // entries.
    resolver.registerBounds(blocks.at(1), QRectF(0, 50, 10, 10));
    ASSERT_EQ(resolver.registrations().size(), 2);
    EXPECT_EQ(resolver.registrations().first().bounds, QRectF(0, 50, 10, 10));
    // Caret-navigation registrations are kept apart.
    resolver.registerCaretNavigation(blocks.at(0), QRectF(0, 0, 5, 5));
    EXPECT_EQ(resolver.caretNavigationRegistrations().size(), 1);
    EXPECT_EQ(resolver.registrations().size(), 2);
}

TEST_F(LazyPreviewResolverTest, AMissDropsDetachedNodesAndAHitMapsTheGrid)
{
    MkLazyPreviewPositionResolver resolver = makeResolver();
    const auto detached = std::make_shared<MkParagraphNode>(QStringLiteral("gone"),
                                                            QStringLiteral("gone"));
    resolver.registerBounds(detached, QRectF(0, 0, 200, 30));
    resolver.registerBounds(blocks.at(1), QRectF(0, 100, 200, 30));

    // A hit keeps the stale entry; it is skipped, not removed.
    const auto hit = resolver.positionAtGlobalOffset({50, 110});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->node(), blocks.at(1));
    EXPECT_EQ(hit->offsetSpace(), OffsetSpace::markdown);
    EXPECT_EQ(hit->offset(), 5); // round(50 / 9.9)
    EXPECT_EQ(resolver.registrations().size(), 2);
    // The only entry under this point is not in the document, so the lookup misses, and a miss is
    // when such entries are cleared out.
    EXPECT_FALSE(resolver.positionAtGlobalOffset({10, 10})); // inside the detached one's bounds
    ASSERT_EQ(resolver.registrations().size(), 1);
    EXPECT_EQ(resolver.registrations().first().node, blocks.at(1));
    // The right edge is outside.
    EXPECT_FALSE(resolver.positionAtGlobalOffset({200, 110}));
    // Asking for a given node needs only its registration: the point lies 100 px above the bounds
    // and still gives a position. A node that was never registered gives none.
    EXPECT_TRUE(resolver.positionForNodeAtGlobalOffset(*blocks.at(1), {0, 0}));
    EXPECT_FALSE(resolver.positionForNodeAtGlobalOffset(*blocks.at(2), {0, 0}));
}

TEST(LazyPreviewMarkdown, UnparsedBlocksShowTheirRawMarkdown)
{
    const auto document = MkDocument::fromMarkdown(QStringLiteral("**bold** text"), std::nullopt);
    const MkNode::Ptr block = firstTopBlockNodeIn(*document->root());
    EXPECT_EQ(lazyPreviewMarkdown(*block), QStringLiteral("**bold** text"));
    // Parsing the block must not change what its preview shows; the inline markers stay visible
    // both before and after. The root is not a previewable block and yields no text.
    document->ensureNodeMaterialized(*block);
    EXPECT_EQ(lazyPreviewMarkdown(*block), QStringLiteral("**bold** text"));
    EXPECT_EQ(lazyPreviewMarkdown(*document->root()), std::nullopt);
}

} // namespace
