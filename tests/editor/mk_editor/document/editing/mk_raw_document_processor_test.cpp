/*
 * Checks a processor that treats a document as plain lines: source text becomes one paragraph per
 * line, a helper hangs those paragraphs in a single section under a root, and the same processor
 * then serializes or queries that root. When no line ending is configured, the one written back is
 * taken from the parsed source, so parsing has to come before serializing. Other tests map source
 * offsets to paragraph positions and back, take headings from outline rules, and read inline text
 * through the edit codec, which leaves markers as plain characters.
 */
#include "editor/mk_editor/document/editing/mk_raw_document_processor.h"

#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/content/mk_raw_text_content.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/outline/mk_txt_outline.h"
#include "foundation/mk_exceptions.h"

#include <gtest/gtest.h>

namespace {

// Line i of the source ends up at root->childAt(0)->childAt(i), because all parsed nodes go into
// one section. The position and outline queries take a root, not the bare node list, hence the
// wrapping.
std::shared_ptr<MkDocumentRootNode> rawRootFor(MkDocumentProcessor &processor, const QString &source)
{
    return MkDocumentRootNode::create(
        {std::make_shared<MkSectionNode>("section", processor.parse(source).nodes())}, "root");
}

struct LineEndingCase
{
    const char *source;
    const char *written;
};

class MkRawLineEndingTest : public testing::TestWithParam<LineEndingCase>
{
};

TEST_P(MkRawLineEndingTest, AdoptsTheSourcesLineEnding)
{
    MkRawDocumentProcessor processor;
    auto root = rawRootFor(processor, QString::fromUtf8(GetParam().source));
    EXPECT_EQ(processor.serialize(*root, true).toStdString(), GetParam().written);
}

// The first three outputs use the ending that occurs first in their source: "a\nb\r\nc" and
// "a\r\nb\nc" both hold one of each, yet the first is written with LF and the second with CRLF. A
// lone "\r" also splits lines but is written as "\n", and a final break survives the round trip.
INSTANTIATE_TEST_SUITE_P(Sources, MkRawLineEndingTest,
                         testing::Values(LineEndingCase{"a\r\nb\r\nc\nd", "a\r\nb\r\nc\r\nd"},
                                         LineEndingCase{"a\nb\r\nc", "a\nb\nc"},
                                         LineEndingCase{"a\r\nb\nc", "a\r\nb\r\nc"},
                                         LineEndingCase{"a\rb", "a\nb"},
                                         LineEndingCase{"abc", "abc"},
                                         LineEndingCase{"line\n", "line\n"}));

TEST(MkRawDocumentProcessorTest, AGivenLineEndingIsKept)
{
    // Configuring an ending turns detection off. The LF in the source still splits the lines, but
    // it is written back as the configured CRLF.
    MkRawDocumentProcessor processor({.lineEnding = QStringLiteral("\r\n")});
    auto root = rawRootFor(processor, QStringLiteral("a\nb"));
    EXPECT_FALSE(processor.detectsLineEnding());
    EXPECT_EQ(processor.serialize(*root, false), QStringLiteral("a\r\nb"));
}

TEST(MkRawDocumentProcessorTest, OneParagraphPerLine)
{
    MkRawDocumentProcessor processor;
    const QList<MkNode::Ptr> nodes = processor.parse(QStringLiteral("line\n")).nodes();
    // The break in "line\n" separates "line" from an empty last paragraph, which is what lets the
    // trailing newline be written again. The size is asserted first because the lines below index
    // into the list.
    ASSERT_EQ(nodes.size(), 2);
    EXPECT_EQ(static_cast<const MkParagraphNode &>(*nodes[0]).text(), QStringLiteral("line"));
    EXPECT_EQ(static_cast<const MkParagraphNode &>(*nodes[1]).text(), QString());
    // Empty source still gives one paragraph, so a document has a line to put the caret in.
    EXPECT_EQ(processor.parse(QString()).nodes().size(), 1);
}

TEST(MkRawDocumentProcessorTest, RefusesOtherLineEndings)
{
    // The constructor itself has to throw for each ending; reaching ADD_FAILURE means the value
    // was accepted.
    for (const QString &ending : {QStringLiteral("\r"), QString(), QStringLiteral("\n\n")}) {
        try {
            MkRawDocumentProcessor processor({.lineEnding = ending});
            ADD_FAILURE() << "accepted " << ending.toStdString();
        } catch (const MkArgumentException &error) {
            EXPECT_EQ(error.message(),
                      QStringLiteral("Raw documents support only LF or CRLF line endings."));
        }
    }
    // The edit codec checks its ending on its own, so building one without a processor does not
    // get round the rule.
    EXPECT_THROW(MkRawEditCodec(nullptr, QStringLiteral("\r")), MkArgumentException);
}

TEST(MkRawDocumentProcessorTest, BlockPositionsFollowTheLineEnding)
{
    MkRawDocumentProcessor processor({.lineEnding = QStringLiteral("\r\n")});
    // Source offsets here are a=0, b=1, "\r"=2, "\n"=3, c=4, d=5, and 6 is the end of the text.
    auto root = rawRootFor(processor, QStringLiteral("ab\r\ncd"));
    const MkNode &first = *root->childAt(0)->childAt(0);
    const MkNode &second = *root->childAt(0)->childAt(1);
    // Returns the raw node pointer so that nodes are compared by identity. It dereferences the
    // optional result unchecked, so it suits only a root that has blocks.
    const auto at = [&](qsizetype offset) {
        const auto position = processor.blockPositionForSourceOffset(*root, offset);
        return std::make_pair<const MkNode *, qsizetype>(position->node().get(),
                                                         position->offset());
    };
    EXPECT_EQ(at(-5), std::make_pair(&first, qsizetype(0)));
    // The "\r" directly after block 0 still ends block 0; the "\n" belongs to the next line.
    EXPECT_EQ(at(2), std::make_pair(&first, qsizetype(2)));
    EXPECT_EQ(at(3), std::make_pair(&second, qsizetype(0)));
    EXPECT_EQ(at(5), std::make_pair(&second, qsizetype(1)));
    // Offsets beyond either end are clamped: -5 gives the start of the first line, and 99 gives
    // the end of the second.
    EXPECT_EQ(at(99), std::make_pair(&second, qsizetype(2)));

    // The second line starts at source offset 4, so position 1 maps to 5. Position 9 is clamped to
    // the line's length of 2 and maps to 6.
    EXPECT_EQ(processor.sourceOffsetForBlockPosition(*root, second, 1), 5);
    EXPECT_EQ(processor.sourceOffsetForBlockPosition(*root, second, 9), 6);
    // Clamping applies to offsets only. A node that is not in the tree, or a root with no blocks,
    // yields no result.
    EXPECT_EQ(processor.sourceOffsetForBlockPosition(*root, MkNode("absent"), 0), std::nullopt);
    EXPECT_EQ(processor.blockPositionForSourceOffset(*MkDocumentRootNode::create({}, "r"), 0),
              std::nullopt);
}

TEST(MkRawDocumentProcessorTest, HeadingsComeFromTheOutlineUnlessStylingIsOff)
{
    const QString source = QStringLiteral("# Title\nbody\nChapter 2");
    MkRawDocumentProcessor styled;
    auto root = rawRootFor(styled, source);
    const auto &title = static_cast<const MkParagraphNode &>(*root->childAt(0)->childAt(0));
    EXPECT_EQ(title.paragraphContent().display(title).headingLevel, 1);
    // The default rules accept both the Markdown heading and "Chapter 2" but not "body". The title
    // is collected without its "# " marker.
    const QList<NoteOutlineItem> items = styled.outline().collect(*root);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], NoteOutlineItem(title.id(), 1, QStringLiteral("Title")));
    EXPECT_EQ(items[1].title(), QStringLiteral("Chapter 2"));

    // Switching heading styling off wins over supplied rules: the rule that would match "body" is
    // dropped and the outline stays empty.
    MkRawDocumentProcessor plain({.outlineRules = QList<MkOutlineRule>{MkOutlineRule(
                                      QStringLiteral("body"), 2, MkOutlinePatternSyntax::simple)},
                                  .styleMarkdownHeadings = false});
    auto plainRoot = rawRootFor(plain, source);
    EXPECT_TRUE(plain.outline().collect(*plainRoot).isEmpty());
    EXPECT_TRUE(plain.txtOutline().rules().isEmpty());

    // Supplied rules replace the default ones: "# Title" and "Chapter 2" no longer count, and only
    // "body" is collected, at the level its rule gives.
    MkRawDocumentProcessor custom(
        {.outlineRules = QList<MkOutlineRule>{
             MkOutlineRule(QStringLiteral("body"), 2, MkOutlinePatternSyntax::simple)}});
    auto customRoot = rawRootFor(custom, source);
    const QList<NoteOutlineItem> customItems = custom.outline().collect(*customRoot);
    ASSERT_EQ(customItems.size(), 1);
    EXPECT_EQ(customItems[0].level(), 2);
}

TEST(MkRawDocumentProcessorTest, ParagraphsOutlivingTheProcessorAreNoHeadings)
{
    // The same paragraph is asked twice, once while its processor exists and once after the inner
    // scope has destroyed it. The heading level is worked out on each call, and the call has to
    // cope with the processor being gone.
    std::shared_ptr<MkParagraphNode> paragraph;
    {
        MkRawDocumentProcessor processor;
        paragraph = processor.editCodec()->parseParagraph(QStringLiteral("# Title"));
        EXPECT_EQ(paragraph->paragraphContent().display(*paragraph).headingLevel, 1);
    }
    EXPECT_EQ(paragraph->paragraphContent().display(*paragraph).headingLevel, std::nullopt);
}

TEST(MkRawEditCodecTest, InlineContentIsOnePlainRun)
{
    MkRawDocumentProcessor processor;
    const QList<MkNode::Ptr> nodes = processor.editCodec()->parseInline(QStringLiteral("**a**"));
    ASSERT_EQ(nodes.size(), 1);
    // The cast to a reference throws if the node has another type, which fails the test. The
    // asterisks stay in the text, and the run uses the shared raw content object.
    const auto &run = dynamic_cast<const MkInlineTextNode &>(*nodes[0]);
    EXPECT_EQ(run.text(), QStringLiteral("**a**"));
    EXPECT_EQ(run.nodeContent(), MkRawTextContent::shared());
}

} // namespace
