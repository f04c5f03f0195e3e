/*
 * Checks that appended Markdown is set off from the old text by an empty line and ends with a
 * newline.
 */
#include "editor/mk_editor/document/daily_notes/mk_append_markdown.h"

#include <gtest/gtest.h>

namespace {

struct AppendMarkdownCase
{
    const char *existing;
    const char *markdown;
    const char *expected;
};

TEST(MkAppendMarkdownTest, OneEmptyLineSeparatesTheOldTextFromTheNew)
{
    // Missing newlines are filled up, surplus ones stay: "a\n" gains one, "a\n\n\n" none. Blank
    // old text needs no empty line after it, so "  " just gets its line ended.
    const AppendMarkdownCase cases[] = {
        {"", "x", "x\n"},
        {"a", "x", "a\n\nx\n"},
        {"a\n", "x", "a\n\nx\n"},
        {"a\n\n", "x", "a\n\nx\n"},
        {"a\n\n\n", "x", "a\n\n\nx\n"},
        {"  ", "x", "  \nx\n"},
        {"\n", "x", "\nx\n"},
        {"a", "x\n", "a\n\nx\n"},
        {"a", "", "a\n\n"},
    };
    for (const AppendMarkdownCase &c : cases) {
        EXPECT_EQ(mkAppendMarkdown(QString::fromUtf8(c.existing), QString::fromUtf8(c.markdown)),
                  QString::fromUtf8(c.expected))
            << '"' << c.existing << "\" + \"" << c.markdown << '"';
    }
}

} // namespace
