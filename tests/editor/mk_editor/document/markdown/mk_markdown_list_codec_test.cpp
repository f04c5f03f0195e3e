/*
 * Checks how single Markdown lines become list items and how items are written back. Table rows go
 * through matchListItem, parseListItem and exportListMarkdown in that order, so each row covers
 * both reading and the normalised output. A second table holds itemInlineMarkdown to the same
 * answers as the matcher and parser, and the last test exports a list of two items.
 */
#include "editor/mk_editor/document/markdown/mk_markdown_list_codec.h"

#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "editor/mk_editor/document/mk_inline_node_description.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"

#include <gtest/gtest.h>

namespace {

using ListCodec = MkMarkdownListCodec;

// One input line with the item expected from it. `written` differs from `line` where export
// normalises: "+ a" comes back as "- a", "3) a" as "3. a" and "[X]" as "[x]".
struct ItemCase
{
    const char16_t *line;
    int level;
    MkListMarkerKind kind;
    std::optional<int> number;
    // Empty means the item has no task box, which is distinct from false, a box that is present
    // but unticked.
    std::optional<bool> checked;
    const char16_t *text;
    const char16_t *written;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ItemCase. Without it, a failing row would be shown as raw bytes.
void PrintTo(const ItemCase &testCase, std::ostream *out)
{
    *out << QString::fromUtf16(testCase.line).toStdString();
}

class MkMarkdownListItemTest : public testing::TestWithParam<ItemCase>
{
};

TEST_P(MkMarkdownListItemTest, ReadsAndWritesItemLine)
{
    const ItemCase &item = GetParam();
    const QString line = QString::fromUtf16(item.line);
    const auto match = ListCodec::matchListItem(line);
    // Fatal on purpose: the next statement dereferences the match.
    ASSERT_TRUE(match) << line.toStdString();
    const auto node = ListCodec::parseListItem(*match);
    EXPECT_EQ(node->level(), item.level);
    EXPECT_EQ(node->markerKind(), item.kind);
    EXPECT_EQ(node->orderedNumber(), item.number);
    EXPECT_EQ(node->taskChecked(), item.checked);
    EXPECT_EQ(node->text(), QString::fromUtf16(item.text));
    // Export takes a whole list, so the item is wrapped in a list of one.
    const MkListNode list(QStringLiteral("l"), {node});
    EXPECT_EQ(ListCodec::exportListMarkdown(list), QString::fromUtf16(item.written));
}

constexpr auto kUnordered = MkListMarkerKind::unordered;
constexpr auto kOrdered = MkListMarkerKind::ordered;

// Three leading spaces give level 1 and four give level 2, so an odd space is dropped; a single
// tab also gives level 1. Export writes two spaces per level, turning "\t- a" into "  - a". A task
// box counts only when white space follows it, so "- [ ]a" keeps the brackets as text. The last
// row expects plain text "b l" yet unchanged markup on export, so the inline formatting must
// survive parsing.
INSTANTIATE_TEST_SUITE_P(
    Lines, MkMarkdownListItemTest,
    testing::Values(
        ItemCase{u"* a", 0, kUnordered, {}, {}, u"a", u"- a"},
        ItemCase{u"+ a", 0, kUnordered, {}, {}, u"a", u"- a"},
        ItemCase{u"- a", 0, kUnordered, {}, {}, u"a", u"- a"},
        ItemCase{u"3) a", 0, kOrdered, 3, {}, u"a", u"3. a"},
        ItemCase{u"007. a", 0, kOrdered, 7, {}, u"a", u"7. a"},
        ItemCase{u"123456789. a", 0, kOrdered, 123456789, {}, u"a", u"123456789. a"},
        ItemCase{u"- [x] done", 0, kUnordered, {}, true, u"done", u"- [x] done"},
        ItemCase{u"- [X] a", 0, kUnordered, {}, true, u"a", u"- [x] a"},
        ItemCase{u"1. [ ]  a", 0, kOrdered, 1, false, u"a", u"1. [ ] a"},
        ItemCase{u"- [ ]a", 0, kUnordered, {}, {}, u"[ ]a", u"- [ ]a"},
        ItemCase{u"- ", 0, kUnordered, {}, {}, u"", u"- "},
        ItemCase{u"\t- a", 1, kUnordered, {}, {}, u"a", u"  - a"},
        ItemCase{u"   - a", 1, kUnordered, {}, {}, u"a", u"  - a"},
        ItemCase{u"    - a", 2, kUnordered, {}, {}, u"a", u"    - a"},
        ItemCase{u"\u00a0\u00a0-\u3000a", 1, kUnordered, {}, {}, u"a", u"  - a"},
        ItemCase{u"- **b** [l](u)", 0, kUnordered, {}, {}, u"b l", u"- **b** [l](u)"}));

TEST(MkMarkdownListCodecTest, RejectsLinesThatAreNoItems)
{
    // A marker needs white space after it, and a number may have at most nine digits, so the
    // ten-digit line fails. A carriage return after the text also rules the line out.
    for (const char *line : {"-", "1.a", "-a", "1234567890. a", "a - b", "1: a", "- a\r", ""}) {
        EXPECT_FALSE(ListCodec::matchListItem(QString::fromUtf8(line))) << line;
        EXPECT_FALSE(ListCodec::itemInlineMarkdown(QString::fromUtf8(line))) << line;
    }
}

// The item's inline Markdown found without the pattern is the one parseListItem reads: the same
// lines match, and the text read from it is the item's.
TEST(MkMarkdownListCodecTest, ItemInlineMarkdownIsWhatTheItemReads)
{
    struct Case
    {
        const char16_t *line;
        // No value means the line is not an item; an empty string means an item without content,
        // as for "- ".
        std::optional<QString> markdown;
    };
    const QList<Case> cases{
        {u"- a", QStringLiteral("a")},
        {u"  *\t**b** c ", QStringLiteral("**b** c ")},
        {u"123456789) x", QStringLiteral("x")},
        {u"1234567890) x", std::nullopt},
        {u"- - a", QStringLiteral("- a")},
        {u"- [x] done", QStringLiteral("done")},
        {u"- [X]\u3000a", QStringLiteral("a")},
        {u"1. [ ]   a", QStringLiteral("a")},
        {u"- [ ]a", QStringLiteral("[ ]a")},
        {u"- [y] a", QStringLiteral("[y] a")},
        {u"- [x]", QStringLiteral("[x]")},
        {u"- [x] ", QString()},
        {u"- ", QString()},
        // The pattern's white space holds U+0085 and the line terminators.
        {u"-\u0085a", QStringLiteral("a")},
        {u"\u0085- a", QStringLiteral("a")},
        {u"- [x]\u0085a", QStringLiteral("a")},
        {u"- \ra", QStringLiteral("a")},
        {u"- \u2028", QString()},
        {u"- a\u2028b", std::nullopt},
        {u"- a\u2029", std::nullopt},
        {u"\u00a0-\u00a0a", QStringLiteral("a")},
        {u"-", std::nullopt},
        {u"+a", std::nullopt},
        {u"", std::nullopt},
    };
    for (const Case &testCase : cases) {
        const QString line = QString::fromUtf16(testCase.line);
        // The view owns no characters, so `line` has to be a named variable that outlives it.
        const std::optional<QStringView> markdown = ListCodec::itemInlineMarkdown(line);
        const auto match = ListCodec::matchListItem(line);
        EXPECT_EQ(markdown.has_value(), testCase.markdown.has_value()) << line.toStdString();
        EXPECT_EQ(markdown.has_value(), match.has_value()) << line.toStdString();
        // The mismatches were already reported above without stopping the test; skipping here
        // avoids dereferencing an empty optional and lets the remaining cases run.
        if (!markdown || !match || !testCase.markdown) {
            continue;
        }
        EXPECT_EQ(markdown->toString().toStdString(), testCase.markdown->toStdString())
            << line.toStdString();
        // Reducing the found Markdown to plain text must give the parsed item's text, which ties
        // the two reading paths together.
        EXPECT_EQ(MkMarkdownInlineCodec::plainTextForParagraphLine(markdown->toString()),
                  ListCodec::parseListItem(*match)->text())
            << line.toStdString();
    }
}

TEST(MkMarkdownListCodecTest, WritesEveryLevelAndJoinsTheItems)
{
    // Built by hand with no inline children, so the exported "deep" can come only from the plain
    // text. Level 20 must yield 20 * 2 = 40 spaces, showing that deep indentation is not capped
    // there.
    const auto deep = std::make_shared<MkListItemNode>(QList<MkNode::Ptr>{}, QStringLiteral("d"), 20,
                                                       QStringLiteral("deep"));
    const auto second = ListCodec::parseListItem(*ListCodec::matchListItem(QStringLiteral("2. b")));
    const MkListNode list(QStringLiteral("l"), {deep, second});
    // Items are joined by one newline with none at the end, and the second keeps its own number 2.
    EXPECT_EQ(ListCodec::exportListMarkdown(list), QString(40, u' ') + QStringLiteral("- deep\n2. b"));
    EXPECT_EQ(mkDescribeInlineNodes(second->children()), QStringLiteral("\"b\""));
}

} // namespace
