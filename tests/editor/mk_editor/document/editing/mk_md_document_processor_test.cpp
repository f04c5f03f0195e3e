/*
 * Checks how Markdown source becomes a document tree and returns to text, including the media
 * block at its end. Tests that need a whole document build it with rootFor, then ask the shared
 * processor to serialize it or to map between source offsets and block positions. The body names
 * assets by id while their data sits in the root's store, so a root without a filled store could
 * not write its media back. The last two tests drive the edit codec that the same processor hands
 * out.
 */
#include "editor/mk_editor/document/editing/mk_md_document_processor.h"

#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/markdown/mk_markdown_asset_codec.h"
#include "editor/mk_editor/document/mk_markdown_test_support.h"
#include "editor/mk_editor/document/editing/mk_md_edit_codec.h"
#include "editor/mk_editor/document/content/mk_md_text_content.h"
#include "editor/mk_editor/document/model/mk_section_node.h"

#include <gtest/gtest.h>

namespace {

const QString kProcessorPng = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
const QString kProcessorWav = QStringLiteral("data:audio/wav;base64,UklGRg==");

// Puts the parsed nodes under a single section, so the blocks are reached through
// root->childAt(0). The embedded assets are copied into the root's store by hand, because parse
// returns them beside the nodes.
std::shared_ptr<MkDocumentRootNode> rootFor(MkDocumentProcessor &processor, const QString &source)
{
    const MkDocumentParseResult result = processor.parse(source);
    auto root = MkDocumentRootNode::create(
        {std::make_shared<MkSectionNode>("section", result.nodes())}, "root");
    for (const auto &[id, dataUri] : result.embeddedAssets()) {
        root->assetStore().addDataUri(id, dataUri);
    }
    return root;
}

// Builds the media block with the same codec the processor's output is compared against, so the
// tests hold no copy of its format.
QString processorAssetBlockOf(const QList<std::pair<QString, QString>> &assets)
{
    QList<std::shared_ptr<const MkAsset>> list;
    for (const auto &[id, dataUri] : assets) {
        list.append(std::make_shared<const MkAsset>(id, dataUri));
    }
    return MkMarkdownAssetCodec::buildAssetBlock(list);
}

MkDocumentProcessor &processor()
{
    return *MkMdDocumentProcessor::shared();
}

TEST(MkMdDocumentProcessorTest, ParseCutsTheMediaBlockOffAndReadsTheBodyLazily)
{
    const QString block = processorAssetBlockOf({{"image:1", kProcessorPng}});
    const MkDocumentParseResult result =
        processor().parse(QStringLiteral("# T\n![a](mk:image:1)\n\n") + block);
    // The blank line in front of the media block goes away with it: no separator follows the
    // paragraph, which is still described by its raw Markdown.
    EXPECT_EQ(mkDescribeBlocks(result.nodes()), "H1:T <\\n>P~![a](mk:image:1)");
    ASSERT_EQ(result.embeddedAssets().size(), 1);
    EXPECT_EQ(result.embeddedAssets()[0].first, QStringLiteral("image:1"));
}

TEST(MkMdDocumentProcessorTest, SerializeWritesOnlyTheAssetsTheBodyStillNames)
{
    // The fragment #width=20&height=10 is no part of the id, so image:1 counts as named. mk:card:x
    // has no stored asset and adds nothing, while audio:2 is stored but unnamed and is left out.
    const QString body = QStringLiteral("![a](mk:image:1#width=20&height=10) [card](mk:card:x)");
    auto root = rootFor(processor(), body + QStringLiteral("\n\n")
                                         + processorAssetBlockOf({{"image:1", kProcessorPng}, {"audio:2", kProcessorWav}}));
    EXPECT_EQ(processor().serialize(*root, true),
              body + QStringLiteral("\n\n") + processorAssetBlockOf({{"image:1", kProcessorPng}}));
    EXPECT_EQ(processor().serialize(*root, false), body);

    auto plain = rootFor(processor(), QStringLiteral("no references\n\n")
                                          + processorAssetBlockOf({{"image:1", kProcessorPng}}));
    // With no asset named, the separating blank line is left out along with the block.
    EXPECT_EQ(processor().serialize(*plain, true), QStringLiteral("no references"));
}

TEST(MkMdDocumentProcessorTest, ReferencedAssetIdsDropFragmentAndQueryAndRepeat)
{
    // An id ends at a closing bracket, quote, # or ?, and at white space including the wide space
    // U+3000. The bare "mk:" and "mk:#x" give empty ids and are skipped; the second "mk:a" is
    // dropped, and first appearance sets the order.
    EXPECT_EQ(MkMdDocumentProcessor::referencedAssetIds(QStringLiteral(
                  "(mk:a#f) mk:b?q=1 \"mk:a\" mk: <mk:c> mk:#x mk:d\u3000mk:e")),
              (QList<QString>{"a", "b", "c", "d", "e"}));
}

TEST(MkMdDocumentProcessorTest, BlockPositionPrefersTheShortestSpan)
{
    auto root = rootFor(processor(), QStringLiteral("intro\n\n```\nbody\n```\nsee [link](u)"));
    const MkNode &section = *root->childAt(0);
    // The code body and the link are read below as children of these blocks, so both blocks must
    // be materialized first.
    processor().ensureNodeMaterialized(*section.childAt(1));
    processor().ensureNodeMaterialized(*section.childAt(2));
    // intro [0, 5), code block [7, 19) with its body [11, 15), paragraph [20, 33).
    const MkNode &code = *section.childAt(1);
    const MkNode &body = *code.childAt(1);
    const MkNode &paragraph = *section.childAt(2);
    // A missing position becomes {nullptr, -1}, which lets a failed lookup show up as a plain
    // mismatch instead of a dereferenced empty optional.
    const auto at = [&](qsizetype offset) {
        const auto position = processor().blockPositionForSourceOffset(*root, offset);
        return position ? std::make_pair<const MkNode *, qsizetype>(position->node().get(),
                                                                    position->offset())
                        : std::make_pair<const MkNode *, qsizetype>(nullptr, -1);
    };
    EXPECT_EQ(at(12), std::make_pair(&body, qsizetype(1)));
    // Ends count as inside: 15 closes the body, 15 - 11 = 4. At 19 the body is out of reach and
    // the enclosing code block answers, 19 - 7 = 12.
    EXPECT_EQ(at(15), std::make_pair(&body, qsizetype(4)));
    EXPECT_EQ(at(19), std::make_pair(&code, qsizetype(12)));
    // Between blocks: the next text node from its start.
    EXPECT_EQ(at(6), std::make_pair(&code, qsizetype(0)));
    // An offset past the source is held to the end of the last block, 33 - 20 = 13. This counts
    // Markdown characters; the displayed "see link" has just 8.
    EXPECT_EQ(at(1000), std::make_pair(&paragraph, qsizetype(13)));

    EXPECT_EQ(processor().sourceOffsetForBlockPosition(*root, body, 3), 14);
    EXPECT_EQ(processor().sourceOffsetForBlockPosition(*root, paragraph, 99), 33);
    // Inline nodes get no span of their own; their paragraph answers for them.
    const MkNode &link = *paragraph.childAt(1);
    ASSERT_TRUE(dynamic_cast<const MkInlineLinkNode *>(&link));
    EXPECT_EQ(at(26), std::make_pair(&paragraph, qsizetype(6)));
    EXPECT_EQ(processor().sourceOffsetForBlockPosition(*root, link, 0), std::nullopt);
    EXPECT_EQ(processor().blockPositionForSourceOffset(*MkDocumentRootNode::create({}, "r"), 0),
              std::nullopt);
}

TEST(MkMdEditCodecTest, ParagraphOfAnotherBlockKindKeepsTheWholeLine)
{
    const MkEditCodec &codec = *processor().editCodec();
    // Block markers other than a heading's stay in the text, so the result is one paragraph and
    // not a list.
    const auto item = codec.parseParagraph(QStringLiteral("- item"));
    EXPECT_EQ(item->text(), QStringLiteral("- item"));
    EXPECT_FALSE(item->headingLevel());
    EXPECT_TRUE(item->hasChildren());

    EXPECT_EQ(codec.parseParagraph(QStringLiteral("## Head"))->headingLevel(), 2);

    const auto empty = codec.parseParagraph(QString());
    EXPECT_EQ(empty->text(), QString());
    // Empty input still yields one empty text run, so the paragraph has an inline child that
    // carries the Markdown text content.
    ASSERT_EQ(empty->childCount(), 1);
    const auto *run = dynamic_cast<const MkInlineTextNode *>(empty->childAt(0).get());
    ASSERT_TRUE(run);
    EXPECT_EQ(run->text(), QString());
    EXPECT_EQ(run->nodeContent(), MkMdTextContent::shared());
}

TEST(MkMdEditCodecTest, BlocksReadFullyAndWriteBack)
{
    const MkEditCodec &codec = *processor().editCodec();
    const QList<MkNode::Ptr> blocks = codec.parseBlocks(QStringLiteral("- a\n\n> *q*"));
    // The quote's paragraph and its text show up without a separate materializing call, unlike the
    // blocks that the processor's parse returns.
    EXPECT_EQ(mkDescribeBlocks(blocks), "L[- a] <\\n\\n>Q{P:q}");
    EXPECT_EQ(codec.serializeNodes(blocks), QStringLiteral("- a\n\n> *q*"));
    EXPECT_EQ(codec.parseInline(QStringLiteral("a **b**")).size(), 2);
}

} // namespace
