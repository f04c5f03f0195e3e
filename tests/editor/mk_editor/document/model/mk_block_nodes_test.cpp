/*
 * Checks how the editor's block nodes turn themselves into Markdown and how they map offsets in
 * their displayed text to offsets in that Markdown and back. Nodes are built directly with known
 * text, and the expected offsets are sums of prefix, marker and text lengths. Cases about recorded
 * edits or change reports hang the blocks under a root, because recorders are set and pending
 * changes are taken there. Where a change report is compared, an earlier takeChanges() drains what
 * the setup caused. Blocks built with pending source answer that source as it stands, and later
 * cases follow what keeps it and what drops it.
 */
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_code_body_node.h"
#include "editor/mk_editor/document/model/blocks/mk_code_fence_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/blocks/mk_horizontal_rule_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/content/mk_md_paragraph_content.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"
#include "editor/mk_editor/document/model/blocks/mk_raw_markdown_node.h"
#include "editor/mk_editor/document/content/mk_raw_paragraph_content.h"
#include "editor/mk_editor/document/content/mk_raw_text_content.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_row_node.h"
#include "editor/mk_editor/document/model/blocks/mk_toc_node.h"
#include "editor/mk_editor/document/history/mk_value_change_operation.h"

#include <gtest/gtest.h>

namespace {

// The text is given as displayed, without markers. With isBold, "ab" is written as **ab**, so two
// characters on either side have to be skipped when offsets are mapped.
MkNode::Ptr run(const QString &id, const QString &text, MkInlineTextNode::Options options = {})
{
    return std::make_shared<MkInlineTextNode>(id, text, std::move(options));
}

// Value changes and attached nodes are observed at the root, so a block has to sit below one
// before a recorder can hear its setters. One section is enough, as the blocks go into it in the
// given order.
std::shared_ptr<MkDocumentRootNode> blockRootOver(const QList<MkNode::Ptr> &blocks)
{
    return MkDocumentRootNode::create({std::make_shared<MkSectionNode>("section", blocks)}, "root");
}

// A paragraph "**ab**" + link "[cd](u)" + image.
std::shared_ptr<MkParagraphNode> mixedParagraph(std::optional<int> headingLevel = std::nullopt)
{
    // The text has five characters because an image counts as one character of content, held here
    // by the question mark. Content lengths of the three children are 2, 2 and 1, their Markdown
    // lengths 6, 7 and 10. The offsets expected below are sums of these numbers, so changing a
    // child here shifts them.
    return std::make_shared<MkParagraphNode>(
        "p", QStringLiteral("abcd?"),
        MkParagraphNode::Options{
            .children = {run("bold", "ab", {.isBold = true}),
                         std::make_shared<MkInlineLinkNode>("link", "cd", "u", true),
                         std::make_shared<MkInlineImageNode>("img", "x.png", "", std::nullopt,
                                                             std::nullopt)},
            .headingLevel = headingLevel});
}

TEST(MkParagraphNodeTest, HeadingPrefixAndMarkdown)
{
    auto heading = mixedParagraph(2);
    EXPECT_EQ(heading->markdownPrefix(), QStringLiteral("## "));
    // The prefix is one hash per level plus a space, so level 2 gives 3. The whole text is then 3
    // + 6 + 7 + 10 = 26 characters.
    EXPECT_EQ(heading->markdownPrefixLength(), 3);
    EXPECT_EQ(heading->markdownText(), QStringLiteral("## **ab**[cd](u)![](x.png)"));
    EXPECT_EQ(heading->markdownLength(), heading->markdownText().size());
    // inlineMarkdown() takes the block's full Markdown and cuts the prefix off, leaving just what
    // the children wrote.
    EXPECT_EQ(heading->inlineMarkdown(heading->markdownText()),
              QStringLiteral("**ab**[cd](u)![](x.png)"));
    EXPECT_EQ(mixedParagraph()->markdownPrefix(), QString());
}

TEST(MkParagraphNodeTest, OffsetsWalkChildrenAfterThePrefix)
{
    auto heading = mixedParagraph(1);
    // "# **ab**[cd](u)![](x.png)": content 0..1 in bold, 2..4 in the link, 4..5 the image.
    struct Case
    {
        qsizetype content;
        qsizetype markdown;
    };
    // Content 0 skips the prefix (2) and the bold marker (2), giving 4. Content 2 is both the end
    // of the bold run (2 + 2 + 2 = 6) and the start of the link label (2 + 6 + 1 = 9), and the
    // earlier child is chosen. Content 3 is 2 + 6 + 1 + 1 = 10. Offsets below or above the content
    // are clamped, -3 to the first position and 99 to the end at 25.
    const QList<Case> toMarkdown{{0, 4},  {2, 6},  // end of the bold run wins over the link start
                                 {3, 10}, {4, 11}, // end of link label, inside "[cd](u)"
                                 {5, 25}, {-3, 4}, {99, 25}};
    for (const Case &testCase : toMarkdown) {
        EXPECT_EQ(heading->contentOffsetToMarkdownOffset(testCase.content), testCase.markdown)
            << testCase.content;
    }
    // Offsets inside the prefix or the opening bold marker fall back to content 0, since nothing
    // displayed lies before them.
    EXPECT_EQ(heading->markdownOffsetToContentOffset(0), 0);
    EXPECT_EQ(heading->markdownOffsetToContentOffset(4), 0);
    EXPECT_EQ(heading->markdownOffsetToContentOffset(6), 2);
    EXPECT_EQ(heading->markdownOffsetToContentOffset(11), 4);
    // The image starts at 2 + 6 + 7 = 15. Offset 16 is one character into it, and an image can't
    // be entered, so the result is its far side: 4 + 1 = 5.
    EXPECT_EQ(heading->markdownOffsetToContentOffset(16), 5);

    const MkNode &link = *heading->childAt(1);
    // These calls take an offset relative to one child and return it relative to the block.
    // Content 1 in the link lies behind the bracket and one letter, hence the last 2 in the sum.
    // The Markdown offset 99 is clamped to the link's own length of 7, so it can't run on into the
    // image.
    EXPECT_EQ(heading->inlineContentOffsetToBlockMarkdownOffset(link, 1), 2 + 6 + 2);
    EXPECT_EQ(heading->inlineMarkdownOffsetToBlockMarkdownOffset(link, 99), 2 + 6 + 7);
    // The image is preceded by two characters of bold text and two of link label; markers and the
    // heading prefix don't count here.
    EXPECT_EQ(heading->contentOffsetBeforeChild(*heading->childAt(2)), 4);
}

TEST(MkParagraphNodeTest, LazyParagraphAnswersItsPendingSource)
{
    // The displayed text is empty and there are no children, so the seven characters can only come
    // from the pending source. The heading level is given separately, yet no second prefix is put
    // in front of the source.
    auto lazy = std::make_shared<MkParagraphNode>(
        "p", QString(), MkParagraphNode::Options{.headingLevel = 3, .lazyMarkdown = "### *x*"});
    EXPECT_EQ(lazy->markdownText(), QStringLiteral("### *x*"));
    EXPECT_EQ(lazy->markdownLength(), 7);
    EXPECT_FALSE(lazy->isMarkdownParsed());
    EXPECT_EQ(lazy->preservedMarkdown(), QStringLiteral("### *x*"));
}

TEST(MkParagraphNodeTest, DisplayClampsTheLeadingMarker)
{
    auto deep = std::make_shared<MkParagraphNode>("p", QString(),
                                                  MkParagraphNode::Options{.headingLevel = 8});
    // Level 8 is displayed with six hashes, but source positions still follow the eight that the
    // Markdown holds: 8 + 1 for the space gives an end of 9.
    const MkParagraphDisplay display = deep->paragraphContent().display(*deep);
    EXPECT_EQ(display.leadingText, QStringLiteral("###### "));
    EXPECT_EQ(display.leadingSourceEnd, 9);
    // The hashes occupy source offsets 0 to 7. Offset 8, the space after them, isn't counted as
    // part of the leading marker even though leadingSourceEnd is 9.
    EXPECT_TRUE(display.containsLeadingSourceOffset(7));
    EXPECT_FALSE(display.containsLeadingSourceOffset(8));
    const MkParagraphDisplay body = mixedParagraph()->paragraphContent().display(*mixedParagraph());
    EXPECT_TRUE(body.leadingText.isEmpty());
    // Without a heading level the leading range is empty, so even offset 0 lies outside it.
    EXPECT_FALSE(body.containsLeadingSourceOffset(0));
}

TEST(MkParagraphNodeTest, HeadingLevelIsRecordedAndClearsPreservedSource)
{
    auto paragraph = std::make_shared<MkParagraphNode>(
        "p", QString("x"), MkParagraphNode::Options{.children = {run("r", "x")}, .lazyMarkdown = "x"});
    // Taking the pending source marks the paragraph as materialised but leaves the source
    // available as preserved Markdown. The next steps rely on this: one edit must keep it and the
    // other must drop it.
    paragraph->takeLazyMarkdown();
    auto root = blockRootOver({paragraph});
    std::shared_ptr<MkValueChangeOperation> recorded;
    root->setValueChangeRecorder([&](const auto &operation) { recorded = operation; });

    // The separator stands before the block and isn't part of its own Markdown, so the preserved
    // source remains valid. A new heading level changes the prefix, and the old source would then
    // contradict the node.
    paragraph->setSeparatorBefore(QStringLiteral("\n\n\n"));
    EXPECT_TRUE(paragraph->preservedMarkdown().has_value());
    paragraph->setHeadingLevel(2);
    EXPECT_FALSE(paragraph->preservedMarkdown().has_value());
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->fieldName(), QStringLiteral("headingLevel"));
    // An absent level is recorded as an invalid variant, which lets undo tell "no heading" from a
    // numeric level and restore std::nullopt.
    EXPECT_FALSE(recorded->oldValue().isValid());
    // The recorder lambda overwrites its variable whenever it is called. A separate pointer keeps
    // undo and redo on the same operation, whatever the recorder receives meanwhile.
    const auto first = recorded;
    first->undo();
    EXPECT_EQ(paragraph->headingLevel(), std::nullopt);
    first->redo();
    EXPECT_EQ(paragraph->headingLevel(), 2);
}

TEST(MkParagraphNodeTest, HeadingLevelBeyondTwoBytesIsKeptAsTheNearestThatFits)
{
    auto paragraph = std::make_shared<MkParagraphNode>("p", QString("x"));
    // The level is kept in the range of a signed 16-bit number. Both limits, zero and negative
    // values come back unchanged, so the setter doesn't restrict levels to 1 to 6; only the
    // displayed marker is clamped to six hashes.
    for (const int level : {1, 6, 0, -3, 32767, -32768}) {
        paragraph->setHeadingLevel(level);
        EXPECT_EQ(paragraph->headingLevel(), level);
    }
    // A value outside the range goes to the nearest limit and must not wrap. Cut down to 16 bits,
    // 100000 would turn into -31072 and a deep heading would become a negative level.
    paragraph->setHeadingLevel(100000);
    EXPECT_EQ(paragraph->headingLevel(), 32767);
    paragraph->replaceHeadingLevelSilently(-100000);
    EXPECT_EQ(paragraph->headingLevel(), -32768);
    // The constructor option has to clamp as the setters do. 1 << 20 has sixteen zero bits at the
    // bottom, so plain truncation would give level 0.
    auto built = std::make_shared<MkParagraphNode>("q", QString("x"),
                                                   MkParagraphNode::Options{.headingLevel = 1 << 20});
    EXPECT_EQ(built->headingLevel(), 32767);
}

TEST(MkRawParagraphContentTest, PlainTextParagraphMapsOneToOne)
{
    // The content object decides how a paragraph is written and mapped, and this one asks a
    // callback for the heading level. A leading equals sign means level 1 here, derived from the
    // text on demand rather than stored as an option.
    auto content = std::make_shared<const MkRawParagraphContent>(
        [](const MkParagraphNode &paragraph) -> std::optional<int> {
            return paragraph.text().startsWith(QLatin1Char('=')) ? std::optional<int>(1) : std::nullopt;
        });
    auto line = std::make_shared<MkParagraphNode>("p", QStringLiteral("=Title"),
                                                  MkParagraphNode::Options{.nodeContent = content});
    EXPECT_EQ(line->markdownText(), QStringLiteral("=Title"));
    // Raw text has no prefix, markers or escapes to skip, so offsets are equal on both sides and
    // are only clamped to the length, 99 to 6.
    EXPECT_EQ(line->contentOffsetToMarkdownOffset(3), 3);
    EXPECT_EQ(line->markdownOffsetToContentOffset(99), 6);
    EXPECT_EQ(line->inlineMarkdown(QStringLiteral("=Title")), QStringLiteral("=Title"));
    const MkParagraphDisplay display = line->paragraphContent().display(*line);
    EXPECT_EQ(display.headingLevel, 1);
    // The equals sign is ordinary text of the line. A display can thus report a heading level
    // while having no separate leading marker.
    EXPECT_TRUE(display.leadingText.isEmpty());

    const MkTextNode text({}, "t", QStringLiteral("abc"), MkRawTextContent::shared());
    EXPECT_EQ(text.contentOffsetToMarkdownOffset(5), 3);
}

TEST(MkListItemNodeTest, PrefixIndentsEveryLevelAndNoneBelowZero)
{
    struct Case
    {
        int level;
        MkListItemNode::Options options;
        QString prefix;
    };
    // The prefix is two spaces per level, then the marker, then the task box if taskChecked has a
    // value. An ordered item without a number is written as 1, and an unordered one ignores its
    // number, as the 7 shows. A negative level gives no indentation, and the large levels show
    // that indentation isn't capped.
    const QList<Case> cases{
        {20, {.markerKind = MkListMarkerKind::ordered, .taskChecked = false},
         QString(40, QLatin1Char(' ')) + "1. [ ] "},
        {3000, {.orderedNumber = 7}, QString(6000, QLatin1Char(' ')) + "- "},
        {2, {.markerKind = MkListMarkerKind::ordered, .orderedNumber = 123, .taskChecked = true},
         "    123. [x] "},
        {0, {}, "- "},
        {1, {.taskChecked = true}, "  - [x] "},
        {-3, {.markerKind = MkListMarkerKind::ordered, .orderedNumber = 12}, "12. "},
    };
    for (const Case &testCase : cases) {
        const MkListItemNode item({}, "i", testCase.level, QString(), testCase.options);
        EXPECT_EQ(item.markdownPrefix(), testCase.prefix);
        EXPECT_EQ(item.markdownPrefixLength(), testCase.prefix.size());
        // Only the indentation treats a negative level as zero. The level itself is returned as
        // given, so -3 stays -3.
        EXPECT_EQ(item.level(), testCase.level);
    }
}

TEST(MkListItemNodeTest, MarkdownAndOffsetsIncludeThePrefix)
{
    MkListItemNode item({run("a", "ab"), run("b", "cd", {.isItalic = true})}, "i", 1,
                        QStringLiteral("abcd"), {.taskChecked = false});
    // "  - [ ] ab*cd*"
    EXPECT_EQ(item.markdownText(), QStringLiteral("  - [ ] ab*cd*"));
    // The prefix takes 2 + 2 + 4 = 8 characters, followed by 2 for the plain run and 4 for the
    // italic one with its two stars.
    EXPECT_EQ(item.markdownLength(), 14);
    EXPECT_EQ(item.contentOffsetToMarkdownOffset(0), 8);
    // Content 3 lies after the first letter of the italic run: 8 + 2 + 1 for the star + 1 = 12.
    // The reverse call below returns to 3.
    EXPECT_EQ(item.contentOffsetToMarkdownOffset(3), 12);
    EXPECT_EQ(item.markdownOffsetToContentOffset(12), 3);
    // Offset 2 points at the dash. Positions inside the prefix map to the start of the text.
    EXPECT_EQ(item.markdownOffsetToContentOffset(2), 0);
    // The same child offset 1 gives different results. As content it lies behind the star and a
    // letter (12), as Markdown just behind the star (11).
    EXPECT_EQ(item.inlineContentOffsetToBlockMarkdownOffset(*item.childAt(1), 1), 8 + 2 + 2);
    EXPECT_EQ(item.inlineMarkdownOffsetToBlockMarkdownOffset(*item.childAt(1), 1), 8 + 2 + 1);
    EXPECT_EQ(item.inlineMarkdown(item.markdownText()), QStringLiteral("ab*cd*"));

    // With no inline children the item writes its own stored text after the prefix.
    const MkListItemNode plain({}, "j", 0, QStringLiteral("text"));
    EXPECT_EQ(plain.markdownText(), QStringLiteral("- text"));
}

TEST(MkListItemNodeTest, SettersAreRecorded)
{
    auto item = std::make_shared<MkListItemNode>(QList<MkNode::Ptr>{}, "i", 0, QString());
    auto root = blockRootOver({std::make_shared<MkListNode>("list", QList<MkNode::Ptr>{item})});
    QStringList fields;
    std::shared_ptr<MkValueChangeOperation> markerChange;
    // Field names are gathered in call order, and the marker operation is kept aside so that it
    // can be undone later.
    root->setValueChangeRecorder([&](const auto &operation) {
        fields.append(operation->fieldName());
        if (operation->fieldName() == QStringLiteral("markerKind")) {
            markerChange = operation;
        }
    });
    item->setLevel(2);
    item->setOrderedNumber(3);
    item->setTaskChecked(true);
    item->setMarkerKind(MkListMarkerKind::ordered);
    // Setting the value the item already has must not be recorded, otherwise undo would gain a
    // step with no effect. The list therefore holds markerKind once.
    item->setMarkerKind(MkListMarkerKind::ordered);
    EXPECT_EQ(fields, (QStringList{"level", "orderedNumber", "taskChecked", "markerKind"}));
    ASSERT_TRUE(markerChange);
    markerChange->undo();
    EXPECT_EQ(item->markerKind(), MkListMarkerKind::unordered);
}

TEST(MkCodeBlockNodeTest, MarkdownAndOffsetsOfCanonicalShape)
{
    const MkCodeBlockNode block("c", std::nullopt, QStringLiteral("x"));
    // Without a language the opening line is three backticks and a newline, so the code starts at
    // 4. Content 1 is 4 + 1 = 5, and the total is 3 + 1 + 1 + 1 + 3 = 9.
    EXPECT_EQ(block.markdownText(), QStringLiteral("```\nx\n```"));
    EXPECT_EQ(block.markdownLength(), 9);
    EXPECT_EQ(block.contentOffsetToMarkdownOffset(1), 5);
    EXPECT_EQ(block.markdownOffsetToContentOffset(0), 0);
    EXPECT_EQ(block.markdownOffsetToContentOffset(99), 1);

    const MkCodeBlockNode js("c", QStringLiteral("js"), QStringLiteral("a\nb"));
    EXPECT_EQ(js.markdownText(), QStringLiteral("```js\na\nb\n```"));
    EXPECT_EQ(js.markdownLength(), 13);
    // The language lengthens the opening line to five characters plus a newline, so content 2 is 6
    // + 2 = 8. The newline within the code counts as one character on both sides.
    EXPECT_EQ(js.contentOffsetToMarkdownOffset(2), 8);
}

TEST(MkCodeBlockNodeTest, ChildrenFollowFields)
{
    // The three children are built from the language and text, with ids derived from the block's
    // id. The order opening fence, body, closing fence is fixed, and the casts below depend on it.
    const MkCodeBlockNode block("c", QStringLiteral("py"), QStringLiteral("pass"));
    ASSERT_EQ(block.childCount(), 3);
    const auto &opening = static_cast<const MkCodeFenceNode &>(*block.childAt(0));
    EXPECT_EQ(opening.id(), QStringLiteral("c-opening-fence"));
    EXPECT_EQ(opening.text(), QStringLiteral("```py"));
    ASSERT_EQ(opening.childCount(), 1);
    EXPECT_EQ(opening.childAt(0)->id(), QStringLiteral("c-opening-fence-text"));
    EXPECT_EQ(opening.markdownText(), QStringLiteral("```py"));
    EXPECT_EQ(block.childAt(1)->id(), QStringLiteral("c-body"));
    EXPECT_EQ(static_cast<const MkCodeBodyNode &>(*block.childAt(1)).text(), QStringLiteral("pass"));
    EXPECT_EQ(block.childAt(1)->markdownText(), QStringLiteral("pass"));
    EXPECT_EQ(block.childAt(1)->markdownLength(), 4);
    // The body has no markers of its own, so an offset past its end is clamped to its length of 4.
    EXPECT_EQ(block.childAt(1)->contentOffsetToMarkdownOffset(9), 4);
    EXPECT_EQ(block.childAt(2)->id(), QStringLiteral("c-closing-fence"));
    EXPECT_EQ(block.childAt(2)->markdownText(), QStringLiteral("```"));
}

TEST(MkCodeBlockNodeTest, ChildOffsetsLandOnTheirOwnLinesOfTheBlocksMarkdown)
{
    const MkCodeBlockNode block("c", QStringLiteral("py"), QStringLiteral("pass"));
    const QString markdown = block.markdownText();
    ASSERT_EQ(markdown, QStringLiteral("```py\npass\n```"));
    const MkNode &opening = *block.childAt(0);
    const MkNode &body = *block.childAt(1);
    const MkNode &closing = *block.childAt(2);

    // The newlines between the children belong to the block, not to a child. The opening fence
    // covers 0 to 5, the body 6 to 10 and the closing fence 11 to 14, so a sum of child lengths
    // alone would be one short for the body and two short for the closing fence.
    EXPECT_EQ(block.inlineMarkdownOffsetToBlockMarkdownOffset(opening, 5), 5);
    EXPECT_EQ(block.inlineMarkdownOffsetToBlockMarkdownOffset(body, 0), 6);
    EXPECT_EQ(block.inlineContentOffsetToBlockMarkdownOffset(body, 2), 8);
    // Clamping happens within the child: 99 stops at the end of the body, 6 + 4 = 10, and doesn't
    // reach the closing fence.
    EXPECT_EQ(block.inlineMarkdownOffsetToBlockMarkdownOffset(body, 99), 10);
    EXPECT_EQ(block.inlineMarkdownOffsetToBlockMarkdownOffset(closing, 0), 11);
    EXPECT_EQ(block.inlineMarkdownOffsetToBlockMarkdownOffset(closing, 3), markdown.size());
}

TEST(MkCodeBlockNodeTest, SyncReadsLanguageFromOpeningFence)
{
    struct Case
    {
        QString fence;
        std::optional<QString> language;
    };
    // Exactly three fence characters are removed and the rest is trimmed. That is why a fourth
    // backtick ends up in the language, and why a bare fence clears it to std::nullopt instead of
    // leaving an empty string.
    const QList<Case> cases{
        {"```  js  ", "js"}, {"~~~", std::nullopt}, {"```", std::nullopt}, {"````x", "`x"}};
    for (const Case &testCase : cases) {
        auto block = std::make_shared<MkCodeBlockNode>("c", QStringLiteral("old"), QStringLiteral("t"));
        // Editing the children leaves the block's fields to be brought up to date by
        // syncFieldsFromChildren(), which reads the language from child 0 and the code from child
        // 1.
        static_cast<MkTextNode &>(*block->childAt(0)).setText(testCase.fence);
        static_cast<MkTextNode &>(*block->childAt(1)).setText(QStringLiteral("new body"));
        block->syncFieldsFromChildren();
        EXPECT_EQ(block->language(), testCase.language) << testCase.fence.toStdString();
        EXPECT_EQ(block->text(), QStringLiteral("new body"));
    }
}

TEST(MkCodeBlockNodeTest, LazyBlockHasNoChildrenUntilReset)
{
    auto block = std::make_shared<MkCodeBlockNode>("c", QStringLiteral("js"), QStringLiteral("x"),
                                                   QStringLiteral("~~~js\nx\n~~~"));
    // While the source is pending no fences or body exist, and the tilde fences are answered as
    // written rather than in the backtick form.
    EXPECT_FALSE(block->hasChildren());
    EXPECT_EQ(block->markdownText(), QStringLiteral("~~~js\nx\n~~~"));
    EXPECT_EQ(block->markdownLength(), 11);
    auto root = blockRootOver({block});
    block->takeLazyMarkdown();
    // Drains the changes left by the setup, so the ids read after the reset are just the nodes it
    // attached.
    root->takeChanges();
    block->resetChildrenFromFields();
    EXPECT_EQ(block->childCount(), 3);
    // A parent is reported before its text child, and the children come in document order. The
    // block itself isn't listed, since it was attached before.
    EXPECT_EQ(root->takeChanges().attachedNodeIds().values(),
              (QStringList{"c-opening-fence", "c-opening-fence-text", "c-body", "c-closing-fence",
                           "c-closing-fence-text"}));
    // The reset rebuilds the children from the fields, and the preserved source is dropped with
    // it.
    EXPECT_FALSE(block->preservedMarkdown().has_value());
}

TEST(MkBlockNodesTest, LazyContainersAnswerPendingMarkdown)
{
    // Containers with pending source have no children, so text and length must come from the
    // source, including its line breaks.
    const QString source = QStringLiteral("| a |\n| - |");
    const MkTableNode table("t", {}, source);
    EXPECT_EQ(table.markdownText(), source);
    EXPECT_EQ(table.markdownLength(), source.size());
    EXPECT_FALSE(table.hasChildren());
    const MkListNode list("l", {}, QStringLiteral("- a\n- b"));
    EXPECT_EQ(list.markdownLength(), 7);
    const MkQuoteNode quote("q", {}, QStringLiteral("> x"));
    EXPECT_EQ(quote.markdownText(), QStringLiteral("> x"));
}

TEST(MkBlockNodesTest, ParsedContainersJoinChildrenMarkdown)
{
    const MkTableNode table(
        "t", {std::make_shared<MkTableRowNode>(
                 "r", QList<MkNode::Ptr>{std::make_shared<MkTableCellNode>(
                                             QList<MkNode::Ptr>{run("a", "a", {.isCode = true})},
                                             "c1", "a"),
                                         std::make_shared<MkTableCellNode>(QList<MkNode::Ptr>{},
                                                                           "c2", "b")})});
    // Cells are joined without pipes or line breaks. The first cell writes its code run with
    // backticks, the second has no children and writes its own text, which makes 3 + 1 = 4
    // characters.
    EXPECT_EQ(table.markdownText(), QStringLiteral("`a`b"));
    EXPECT_EQ(table.markdownLength(), 4);
    const MkQuoteNode quote("q", {std::make_shared<MkHorizontalRuleNode>("hr"),
                                  std::make_shared<MkTocNode>("toc")});
    // A quote likewise joins its children directly, without quote marks or newlines: 3 + 5 = 8.
    EXPECT_EQ(quote.markdownText(), QStringLiteral("---[TOC]"));
    EXPECT_EQ(quote.markdownLength(), 8);
}

TEST(MkBlockNodesTest, AtomsAndRawMarkdown)
{
    const MkHorizontalRuleNode rule("hr");
    EXPECT_EQ(rule.markdownText(), QStringLiteral("---"));
    // A rule can't be entered, so content 1 is the position behind all three dashes.
    EXPECT_EQ(rule.contentOffsetToMarkdownOffset(1), 3);
    const MkTocNode toc("toc");
    EXPECT_EQ(toc.markdownLength(), 5);
    // Raw Markdown is written back exactly, including the spaces around the inner line.
    const MkRawMarkdownNode raw("raw", QStringLiteral("<div>\n kept \n</div>"));
    EXPECT_EQ(raw.markdownText(), raw.markdown());
    EXPECT_EQ(raw.markdownLength(), raw.markdown().size());
}

} // namespace

namespace {

// Filling in a block from its pending source isn't an edit by the user. It must leave no undo
// entry and no reported change, and the source has to survive it.
TEST(MkBlockNodesTest, MaterialisingALazyBlockKeepsItsPreservedSourceAndReportsNothing)
{
    auto paragraph = std::make_shared<MkParagraphNode>(
        "p", QString(), MkParagraphNode::Options{.lazyMarkdown = "## *x*"});
    auto code = std::make_shared<MkCodeBlockNode>("c", std::nullopt, QString(),
                                                  QStringLiteral("```js\ny\n```"));
    auto root = MkDocumentRootNode::create(
        {std::make_shared<MkSectionNode>("s", QList<MkNode::Ptr>{paragraph, code})}, "root");
    int recorded = 0;
    // Both recorders share one counter, so a text or a value change from any step below would make
    // it non-zero.
    root->setTextChangeRecorder([&](const auto &, const auto &, const auto &) { ++recorded; });
    root->setValueChangeRecorder([&](const auto &) { ++recorded; });
    root->takeChanges();

    // The pending source is taken first and the parsed parts are then put in with the silent
    // replacements. An ordinary setter such as setHeadingLevel() would drop the preserved source
    // and call the recorder.
    paragraph->takeLazyMarkdown();
    paragraph->replaceTextSilently(QStringLiteral("x"));
    paragraph->replaceHeadingLevelSilently(2);
    paragraph->replaceChildrenSilently({run("r", "x", {.isItalic = true})});
    code->takeLazyMarkdown();
    code->replaceLanguageSilently(QStringLiteral("js"));
    code->replaceTextSilently(QStringLiteral("y"));
    code->replaceChildrenSilently({std::make_shared<MkCodeFenceNode>("c-opening-fence", "```js"),
                                   std::make_shared<MkCodeBodyNode>(QList<MkNode::Ptr>{}, "c-body", "y"),
                                   std::make_shared<MkCodeFenceNode>("c-closing-fence", "```")});

    EXPECT_EQ(recorded, 0);
    EXPECT_FALSE(root->takeChanges().hasChanges());
    EXPECT_EQ(paragraph->preservedMarkdown(), QStringLiteral("## *x*"));
    EXPECT_EQ(paragraph->markdownText(), QStringLiteral("## *x*"));
    EXPECT_EQ(code->markdownText(), QStringLiteral("```js\ny\n```"));
    // Silent replacement still has to register the new children, or lookups by id would miss nodes
    // that are in the tree.
    EXPECT_EQ(root->nodeById("c-body"), code->childAt(1));
}

} // namespace
