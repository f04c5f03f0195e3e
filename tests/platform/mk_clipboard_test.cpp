/*
 * Checks two clipboards behind the same calls: the fake keeps one item in memory, and the Qt one
 * is used where no GUI application exists. Writes there throw, while reads come back empty, so
 * callers have to handle the two cases differently.
 */
#include "foundation/mk_exceptions.h"
#include "platform/mk_fake_clipboard.h"
#include "platform/mk_qt_clipboard.h"

#include <gtest/gtest.h>

namespace {

TEST(MkFakeClipboardTest, TextWriteReplacesTheWholeItem)
{
    MkFakeClipboard clipboard;
    clipboard.writeItem({QStringLiteral("text"), {{QStringLiteral("a.format"), "bytes"}}});
    EXPECT_TRUE(clipboard.hasFormat(QStringLiteral("a.format")));
    EXPECT_EQ(clipboard.readFormat(QStringLiteral("a.format")), QByteArray("bytes"));
    EXPECT_FALSE(clipboard.readFormat(QStringLiteral("other")));

    // Writing text has to drop "a.format" too, or a paste could mix new text with old bytes.
    clipboard.writeText(QStringLiteral("only text"));
    EXPECT_FALSE(clipboard.hasFormat(QStringLiteral("a.format")));
    EXPECT_EQ(clipboard.readText(), QStringLiteral("only text"));
}

// This test executable runs a core application: the Qt clipboard must fail cleanly there.
TEST(MkQtClipboardTest, WithoutGuiApplicationWritesFailAndReadsGiveNone)
{
    MkQtClipboard clipboard;
    EXPECT_THROW(clipboard.writeItem({QStringLiteral("x"), {}}), MkStateException);
    EXPECT_THROW(clipboard.writeText(QStringLiteral("x")), MkStateException);
    EXPECT_FALSE(clipboard.hasFormat(QStringLiteral("x")));
    EXPECT_FALSE(clipboard.readFormat(QStringLiteral("x")));
    EXPECT_FALSE(clipboard.readText());
}

} // namespace
