/*
 * Checks that richTextBlockMarkdown returns a block's current Markdown while reading a long
 * block's content no more often than needed. LongParagraph builds a 300-run paragraph over a
 * content object that counts reads, so a test takes readCount, acts, and compares the count again.
 * The expected text comes from freshMarkdown, which does not go through the counter. The tests
 * cover repeated asks, edits inside one run, short blocks, several blocks alive at once or one
 * after another, list items, and a parameterised set of changes made after the Markdown was first
 * asked for.
 */
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"

#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_source.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"
#include "editor/mk_editor/view_model/syntax/mk_syntax_test_tree.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Divisible by three, so the last run, index 299, is plain (299 % 3 is 2) and index 297 is the
// last bold one.
constexpr int kLongBlockRuns = 300;

// A paragraph long enough for its Markdown to be remembered between asks, whose reads of its
// Markdown are counted: every third run is bold.
struct LongParagraph
{
    std::shared_ptr<MkCountingParagraphContent> content =
        std::make_shared<MkCountingParagraphContent>();
    // The same objects as the node's children, so a test can edit a run here and the paragraph
    // sees it.
    QList<std::shared_ptr<MkInlineTextNode>> runs;
    std::shared_ptr<MkParagraphNode> node;

    LongParagraph()
    {
        QList<MkNode::Ptr> children;
        for (int index = 0; index < kLongBlockRuns; ++index) {
            auto run = std::make_shared<MkInlineTextNode>(
                QStringLiteral("run%1").arg(index), QStringLiteral("w%1 ").arg(index),
                MkInlineTextNode::Options{.isBold = index % 3 == 0});
            runs.append(run);
            children.append(run);
        }
        // The node's own text starts as an empty QString; the words live only in the children. A
        // test that compares node->text() has to call refreshRichTextText first.
        node = std::make_shared<MkParagraphNode>(
            "para", QString(), MkParagraphNode::Options{.children = children, .nodeContent = content});
    }

    // Written out again, past anything remembered.
    QString freshMarkdown() const { return content->MkMdParagraphContent::sourceText(*node); }
};

TEST(MkRichTextBlockMarkdownTest, ALongBlockIsWrittenOnceUntilItChanges)
{
    LongParagraph paragraph;
    const QString first = richTextBlockMarkdown(*paragraph.node);
    // Run 0 is bold and holds "w0 ", so it is written "**w0 **"; runs 1 and 2 are plain, and run 3
    // opens the next pair of markers.
    EXPECT_TRUE(first.startsWith(QStringLiteral("**w0 **w1 w2 **w3 **")));
    // The count after the first ask is the baseline: an equal count later means the remembered
    // text was used, a higher one means the block was written again.
    const int reads = paragraph.content->readCount;
    EXPECT_EQ(richTextBlockMarkdown(*paragraph.node), first);
    EXPECT_EQ(paragraph.content->readCount, reads);

    paragraph.runs.at(1)->setText(QStringLiteral("x "));
    EXPECT_EQ(richTextBlockMarkdown(*paragraph.node), paragraph.freshMarkdown());
    // freshMarkdown names the base class in its call, which bypasses the counting override, so
    // this growth comes from richTextBlockMarkdown alone.
    EXPECT_GT(paragraph.content->readCount, reads);
}

struct RunEditCase
{
    const char *name;
    // Index into LongParagraph::runs; whether the run is bold follows from index % 3.
    int run;
    // Into the run's Markdown.
    qsizetype offset;
    QString text;
    // The expected return value of replaceRichTextMarkdownInRun. When it is false, the edit must
    // have changed nothing.
    bool keepsTheRun;
};

// An edit inside one run of a long block checks that run's Markdown, not the block's: the block
// is not written out for it, and what it leaves is the block's Markdown as written afresh.
TEST(MkRichTextBlockMarkdownTest, AnEditInsideOneRunOfALongBlockWritesOnlyThatRun)
{
    // Run 1 is written "w1 ", so offset 1 gives "wxy1 ". Run 3 is written "**w3 **", so offset 3
    // falls after the "w" and gives "**wz3 **", still one bold run. Offset 1 there splits the
    // opening marker into "*z*w3 **", which the run cannot hold, so that edit is refused.
    const RunEditCase cases[] = {
        {"plain run", 1, 1, QStringLiteral("xy"), true},
        {"bold run", 3, 3, QStringLiteral("z"), true},
        {"last run", kLongBlockRuns - 1, 0, QStringLiteral("q"), true},
        {"a marker character, which a run keeps as typed", 1, 1, QStringLiteral("*"), true},
        {"between a bold run's markers", 3, 1, QStringLiteral("z"), false},
    };
    for (const RunEditCase &edit : cases) {
        SCOPED_TRACE(edit.name);
        LongParagraph paragraph;
        // Fills the node's text from its runs, so that the edit has a block text to keep in step.
        refreshRichTextText(*paragraph.node);
        const QString before = paragraph.freshMarkdown();
        qsizetype spanStart = 0;
        // Sums the written lengths, markers included, of the runs before the edited one. For run 3
        // that is 7 + 3 + 3 = 13, so offset 3 in the run is offset 16 in the block.
        for (int index = 0; index < edit.run; ++index) {
            spanStart += paragraph.runs.at(index)->markdownLength();
        }
        const qsizetype at = spanStart + edit.offset;
        // Inserts into a copy, because QString::insert changes the string it is called on and
        // before is needed again for the refused case.
        const QString expected = QString(before).insert(at, edit.text);
        // Taken after the set-up calls, so that only the edit and what follows it can raise the
        // count.
        const int reads = paragraph.content->readCount;
        // Start and end are both at, an empty range, so the edit is a pure insertion.
        ASSERT_EQ(replaceRichTextMarkdownInRun(*paragraph.node, 0, at, at, edit.text, expected),
                  edit.keepsTheRun);
        // Holds for refused edits too: the decision is made without writing out the block.
        EXPECT_EQ(paragraph.content->readCount, reads);
        if (edit.keepsTheRun) {
            // The block's text takes the same edit as its run.
            QString plainText;
            for (const auto &run : paragraph.runs) {
                plainText += run->text();
            }
            EXPECT_EQ(paragraph.node->text(), plainText);
            EXPECT_EQ(paragraph.freshMarkdown(), expected);
            // Asking now still costs no block read, as the next check shows, so the edit itself
            // left the new Markdown remembered.
            EXPECT_EQ(richTextBlockMarkdown(*paragraph.node), expected);
            EXPECT_EQ(paragraph.content->readCount, reads);
        } else {
            EXPECT_EQ(paragraph.freshMarkdown(), before);
        }
    }
}

TEST(MkRichTextBlockMarkdownTest, AShortBlockIsWrittenEveryTime)
{
    // With a single run the block is too short to be remembered: two asks make two reads.
    const auto content = std::make_shared<MkCountingParagraphContent>();
    const auto paragraph = std::make_shared<MkParagraphNode>(
        "para", QString(),
        MkParagraphNode::Options{.children = {std::make_shared<MkInlineTextNode>("run", "a")},
                                 .nodeContent = content});
    EXPECT_EQ(richTextBlockMarkdown(*paragraph), QStringLiteral("a"));
    EXPECT_EQ(richTextBlockMarkdown(*paragraph), QStringLiteral("a"));
    EXPECT_EQ(content->readCount, 2);
}

TEST(MkRichTextBlockMarkdownTest, TwoLongBlocksEachGetTheirOwnMarkdown)
{
    // Both paragraphs use the id "para" and the same run ids, so an answer looked up by id alone
    // would mix them up. The first is asked again after the second to show that neither spoils the
    // other.
    LongParagraph first;
    LongParagraph second;
    second.runs.at(0)->setText(QStringLiteral("other "));
    const QString firstMarkdown = richTextBlockMarkdown(*first.node);
    EXPECT_EQ(richTextBlockMarkdown(*second.node), second.freshMarkdown());
    EXPECT_EQ(richTextBlockMarkdown(*first.node), firstMarkdown);
    EXPECT_NE(firstMarkdown, second.freshMarkdown());
}

TEST(MkRichTextBlockMarkdownTest, ANewBlockAtAFreedOnesAddressIsWrittenAfresh)
{
    // Held by pointer so that the first paragraph can be destroyed before the second is made. The
    // allocator may then hand out the same address, and a memory keyed on the address alone would
    // return the dead block's text.
    auto first = std::make_unique<LongParagraph>();
    richTextBlockMarkdown(*first->node);
    first.reset();
    LongParagraph second;
    // Makes the two texts differ, so that a stale answer would be noticed.
    second.runs.at(2)->setText(QStringLiteral("new "));
    EXPECT_EQ(richTextBlockMarkdown(*second.node), second.freshMarkdown());
}

TEST(MkRichTextBlockMarkdownTest, ALongListItemStartsWithItsPrefix)
{
    QList<MkNode::Ptr> children;
    for (int index = 0; index < kLongBlockRuns; ++index) {
        children.append(std::make_shared<MkInlineTextNode>(QStringLiteral("r%1").arg(index), "a"));
    }
    const auto item = std::make_shared<MkListItemNode>(children, "item", 1, QString());
    const QString expected = QStringLiteral("  - ") + QString(kLongBlockRuns, QLatin1Char('a'));
    EXPECT_EQ(richTextBlockMarkdown(*item), expected);
    // The second ask must give the prefix exactly once as well, neither dropped nor doubled.
    EXPECT_EQ(richTextBlockMarkdown(*item), expected);
}

struct LongMutation
{
    const char *name;
    std::function<void(LongParagraph &)> apply;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the object's raw bytes.
void PrintTo(const LongMutation &mutation, std::ostream *out)
{
    *out << mutation.name;
}

class MkRichTextBlockMarkdownMutationTest : public testing::TestWithParam<LongMutation>
{
};

// Whatever changes the block, the Markdown asked afterwards is the block's as it now stands.
TEST_P(MkRichTextBlockMarkdownMutationTest, TheMarkdownAfterTheChangeIsTheNewOne)
{
    LongParagraph paragraph;
    // Asked before the change so that there is something remembered to go stale.
    const QString before = richTextBlockMarkdown(*paragraph.node);
    GetParam().apply(paragraph);
    const QString expected = paragraph.freshMarkdown();
    // Guards the test itself: a change that left the Markdown the same could not tell a stale
    // answer from a new one.
    ASSERT_NE(expected, before);
    EXPECT_EQ(richTextBlockMarkdown(*paragraph.node), expected);
}

// Covers recorded setters, silent replacements, edits made on a run rather than on the block, and
// changes to the list of children. The last argument turns each case name into the test's suffix,
// so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryPath, MkRichTextBlockMarkdownMutationTest,
    testing::Values(
        LongMutation{"HeadingLevel", [](LongParagraph &p) { p.node->setHeadingLevel(2); }},
        LongMutation{"SilentHeadingLevel",
                     [](LongParagraph &p) { p.node->replaceHeadingLevelSilently(1); }},
        LongMutation{"TextEditOfTheLastRun",
                     [](LongParagraph &p) { p.runs.last()->setText(QStringLiteral("end")); }},
        LongMutation{"RestoredText",
                     [](LongParagraph &p) {
                         // Text and Markdown differ here: the run reads "a*" but is written with
                         // the escaped asterisk from its source.
                         p.runs.at(4)->restoreText(
                             "a*", MkInlineTextSource::fromMarkdown("a\\*", {}));
                     }},
        LongMutation{"AddedChild",
                     [](LongParagraph &p) {
                         p.node->addChild(std::make_shared<MkInlineTextNode>("extra", "_"));
                     }},
        LongMutation{"RemovedChild", [](LongParagraph &p) { p.node->removeChildAt(7); }},
        LongMutation{"ReplacedChild",
                     [](LongParagraph &p) {
                         p.node->replaceChildAt(
                             10, std::make_shared<MkInlineTextNode>("other", "changed"));
                     }},
        LongMutation{"MovedChild",
                     [](LongParagraph &p) { p.node->insertChildAt(0, p.runs.at(1)); }},
        LongMutation{"SilentReplacement",
                     [](LongParagraph &p) {
                         p.node->replaceChildrenSilently(
                             {std::make_shared<MkInlineTextNode>("parsed", "short")});
                     }}),
    [](const testing::TestParamInfo<LongMutation> &info) { return std::string(info.param.name); });

} // namespace
