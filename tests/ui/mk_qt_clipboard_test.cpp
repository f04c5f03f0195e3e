/*
 * Writes a caption with two image formats to the system clipboard and reads them back through
 * MkQtClipboard.
 */
#include "platform/clipboard/mk_qt_clipboard.h"

#include "foundation/mk_async.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

TEST(MkQtClipboardTest, ListsTheOfferedFormatsInOrderAndReadsOneAsAFile)
{
    MkQtClipboard clipboard;
    // JPEG goes first so that the order check differs from a preference for PNG.
    clipboard.writeItem({QStringLiteral("caption"),
                         {{QStringLiteral("image/jpeg"), "jpeg"}, {QStringLiteral("image/png"), "png"}}});
    const QStringList formats = clipboard.offeredFormats();
    ASSERT_GE(formats.size(), 3);
    EXPECT_EQ(formats.at(0), QStringLiteral("image/jpeg"));
    EXPECT_EQ(formats.at(1), QStringLiteral("image/png"));
    EXPECT_TRUE(formats.contains(QStringLiteral("text/plain")));
    // The call returns how many entries it removed, so zero means no format is listed twice.
    EXPECT_EQ(QStringList(formats).removeDuplicates(), 0);
    EXPECT_EQ(mkWaitFor(clipboard.readFormatFile(QStringLiteral("image/png"))), QByteArray("png"));
    EXPECT_FALSE(mkWaitFor(clipboard.readFormatFile(QStringLiteral("image/gif"))));
    // X11 and Wayland carry no suggested name.
    EXPECT_FALSE(clipboard.suggestedFileName());
    // Leaves no content behind for later tests.
    QGuiApplication::clipboard()->clear();
}

} // namespace
