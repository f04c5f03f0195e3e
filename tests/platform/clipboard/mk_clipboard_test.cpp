/*
 * Covers the in-memory clipboard used by other tests and the Qt clipboard in a process without a
 * GUI. An item is a text plus a list of formats with their bytes, and writing replaces the item as
 * a whole. Reads give none when there is nothing to give, while writes that cannot be carried out
 * throw. The fake can also hold back file reads, which lets a test look at the state while a read
 * is pending.
 */
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "platform/clipboard/mk_fake_clipboard.h"
#include "platform/clipboard/mk_qt_clipboard.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

TEST(MkFakeClipboardTest, TextWriteReplacesTheWholeItem)
{
    MkFakeClipboard clipboard;
    clipboard.writeItem({QStringLiteral("text"), {{QStringLiteral("a.format"), "bytes"}}});
    EXPECT_TRUE(clipboard.hasFormat(QStringLiteral("a.format")));
    EXPECT_EQ(clipboard.readFormat(QStringLiteral("a.format")), QByteArray("bytes"));
    EXPECT_FALSE(clipboard.readFormat(QStringLiteral("other")));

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
    EXPECT_TRUE(clipboard.offeredFormats().isEmpty());
    // The asynchronous read also finishes with none instead of waiting for a clipboard that is not
    // there.
    EXPECT_FALSE(mkWaitFor(clipboard.readFormatFile(QStringLiteral("image/png"))));
    EXPECT_FALSE(clipboard.suggestedFileName());
}

TEST(MkFakeClipboardTest, OffersItsFormatsInWritingOrderAndCanHoldFileReads)
{
    MkFakeClipboard clipboard;
    clipboard.writeItem({QStringLiteral("caption"),
                         {{QStringLiteral("image/jpeg"), "jpeg"}, {QStringLiteral("image/png"), "png"}}});
    // The formats keep the order in which they were written, and the item's text follows them as
    // text/plain.
    EXPECT_EQ(clipboard.offeredFormats(),
              (QStringList{QStringLiteral("image/jpeg"), QStringLiteral("image/png"),
                           QStringLiteral("text/plain")}));
    clipboard.holdFileReads();
    // The outer optional tells whether the read has finished, the inner one whether it gave any
    // bytes.
    std::optional<std::optional<QByteArray>> read;
    auto reading = [&]() -> QCoro::Task<void> {
        read = co_await clipboard.readFormatFile(QStringLiteral("image/png"));
    };
    // The task is dropped and the coroutine reports through `read`. The lambda is a named local
    // because the running coroutine reads its captures from it.
    reading();
    QCoreApplication::processEvents();
    EXPECT_FALSE(read);
    clipboard.releaseFileReads();
    // The rounds are limited so that a read that is never released fails the test instead of
    // hanging it.
    for (int round = 0; round < 5 && !read; ++round) {
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, QByteArray("png"));
    clipboard.setFailsReads(true);
    EXPECT_FALSE(mkWaitFor(clipboard.readFormatFile(QStringLiteral("image/png"))));
}

} // namespace
