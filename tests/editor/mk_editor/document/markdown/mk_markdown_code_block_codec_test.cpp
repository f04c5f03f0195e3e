/*
 * Checks how a fenced code block is recognised, read into its node and written again. The closing
 * fence is tested first, alone and by searching a list of lines, including one that carries the
 * caret sentinel. Reading a whole block then either replaces language, text and body child
 * together or, when the text is no closed block, leaves the node as it was.
 */
#include "editor/mk_editor/document/markdown/mk_markdown_code_block_codec.h"

#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"

#include <gtest/gtest.h>

namespace {

using CodeBlockCodec = MkMarkdownCodeBlockCodec;

// U+E000, a private-use character that stands for the caret in the text. In UTF-8 it is the bytes
// EE 80 80, the form used in the case table below.
const QString kSentinel = QString(QChar(0xE000));

TEST(MkMarkdownCodeBlockCodecTest, ClosingFencesAreExactlyThreeBackticks)
{
    EXPECT_TRUE(CodeBlockCodec::isClosingFenceLine(QStringLiteral("```")));
    EXPECT_TRUE(CodeBlockCodec::isClosingFenceLine(QStringLiteral("```") + kSentinel));
    for (const char *line : {"``` ", "````", " ```", "~~~", "```js", "``", ""}) {
        EXPECT_FALSE(CodeBlockCodec::isClosingFenceLine(QString::fromUtf8(line))) << line;
    }
    EXPECT_TRUE(CodeBlockCodec::closingFenceHasCaretSentinel(QStringLiteral("```") + kSentinel));
    EXPECT_FALSE(CodeBlockCodec::closingFenceHasCaretSentinel(QStringLiteral("```")));
    EXPECT_FALSE(CodeBlockCodec::closingFenceHasCaretSentinel(QStringLiteral("``") + kSentinel));

    const QStringList lines{QStringLiteral("```"), QStringLiteral("a"), QStringLiteral("``` "),
                            QStringLiteral("```") + kSentinel};
    // The search begins at the given index itself. From 1 it passes "``` " at index 2, whose
    // trailing space disqualifies it, and stops at 3. From 0 it finds the opening fence, so a
    // caller must start on the line after that. A negative start counts as 0, and one past the end
    // finds nothing.
    EXPECT_EQ(CodeBlockCodec::findClosingFenceIndex(lines, 1), 3);
    EXPECT_EQ(CodeBlockCodec::findClosingFenceIndex(lines, 0), 0);
    EXPECT_EQ(CodeBlockCodec::findClosingFenceIndex(lines, -4), 0);
    EXPECT_EQ(CodeBlockCodec::findClosingFenceIndex(lines, 4), std::nullopt);
}

TEST(MkMarkdownCodeBlockCodecTest, UpdatesFromClosedBlocks)
{
    struct Case
    {
        const char *markdown;
        std::optional<QString> language;
        const char *text;
    };
    // A language is trimmed, and one made of spaces only counts as none. CRLF line ends become
    // plain line feeds, and the sentinel behind the closing fence does not reach the text.
    const QList<Case> cases{
        {"```\n```", std::nullopt, ""},
        {"```js \ncode\n```", QStringLiteral("js"), "code"},
        {"``` \r\na\r\n\r\nb\r\n```", std::nullopt, "a\n\nb"},
        {"```py\nx\n```\xee\x80\x80", QStringLiteral("py"), "x"},
    };
    for (const Case &test : cases) {
        // The block starts with another language and text, so a value that the update fails to
        // clear shows up.
        MkCodeBlockNode block(QStringLiteral("c"), QStringLiteral("old"), QStringLiteral("old text"));
        ASSERT_TRUE(CodeBlockCodec::updateFromRawMarkdown(block, QString::fromUtf8(test.markdown)))
            << test.markdown;
        EXPECT_EQ(block.language(), test.language);
        EXPECT_EQ(block.text(), QString::fromUtf8(test.text));
        // The middle of the three children holds the body. It repeats the block's text and must
        // change along with it.
        ASSERT_EQ(block.childCount(), 3);
        EXPECT_EQ(static_cast<const MkTextNode &>(*block.childAt(1)).text(),
                  QString::fromUtf8(test.text));
        // Writing normalises: "```js \ncode\n```" comes back as "```js\ncode\n```". An empty text
        // still gets a line of its own between the fences.
        EXPECT_EQ(CodeBlockCodec::buildRawMarkdown(block),
                  QStringLiteral("```") + test.language.value_or(QString()) + u'\n'
                      + QString::fromUtf8(test.text) + QStringLiteral("\n```"));
    }
}

TEST(MkMarkdownCodeBlockCodecTest, LeavesBlockUnchangedWhenNotClosed)
{
    // The reasons for refusal in turn: no closing fence, a space after it, four backticks at the
    // start, no opening fence, a backtick in the language, and tildes.
    for (const char *markdown : {"```", "```\ncode\n``` ", "````\n```", "text\n```", "```a`b\n```",
                                 "~~~\nx\n~~~"}) {
        MkCodeBlockNode block(QStringLiteral("c"), QStringLiteral("js"), QStringLiteral("keep"));
        // The id reveals a body child that was replaced by a new one with the same text.
        const QString childId = block.childAt(1)->id();
        EXPECT_FALSE(CodeBlockCodec::updateFromRawMarkdown(block, QString::fromUtf8(markdown))) << markdown;
        EXPECT_EQ(block.language(), QStringLiteral("js"));
        EXPECT_EQ(block.text(), QStringLiteral("keep"));
        EXPECT_EQ(block.childAt(1)->id(), childId);
    }
}

} // namespace
