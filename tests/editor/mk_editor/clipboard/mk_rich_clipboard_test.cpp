#include "editor/mk_editor/clipboard/mk_rich_clipboard.h"
#include "editor/mk_editor/document/mk_asset_store.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "platform/mk_fake_clipboard.h"

#include <gtest/gtest.h>

namespace {

const QString kPng = QStringLiteral("data:image/png;base64,iVBORw0K");

MkEnsureClipboardPluginRegistered countingRegistration(int &calls)
{
    return [&calls]() -> QCoro::Task<> {
        ++calls;
        co_return;
    };
}

MkEnsureClipboardPluginRegistered failingRegistration()
{
    return []() -> QCoro::Task<> {
        throw MkStateException(QString::fromUtf8("plug-in not available"));
        co_return;
    };
}

TEST(MkRichClipboardTest, WriteOffersPayloadBesideThePlainTextAndReadsItBack)
{
    MkAssetStore store;
    store.addDataUri(QStringLiteral("image:1"), kPng);
    MkFakeClipboard clipboard;
    int registrations = 0;
    const QString markdown = QStringLiteral("![p](mk:image:1) text");

    EXPECT_TRUE(mkWaitFor(writeMkRichClipboardSelection(clipboard, store, markdown,
                                                        countingRegistration(registrations))));
    EXPECT_EQ(registrations, 1);
    EXPECT_EQ(clipboard.itemWrites(), 1);
    EXPECT_EQ(clipboard.readText(), markdown);
    ASSERT_EQ(clipboard.content().customFormats.size(), 1);
    EXPECT_EQ(clipboard.content().customFormats.first().first, kMkRichClipboardFormat);
    EXPECT_TRUE(kMkRichClipboardFormat.endsWith(QLatin1String("editor.rich-selection.v1")));

    const auto payload =
        mkWaitFor(readMkRichClipboardPayload(clipboard, countingRegistration(registrations)));
    EXPECT_EQ(registrations, 2);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->markdown(), markdown);
    EXPECT_EQ(payload->assets(), (MkRichClipboardPayload::Assets {{"image:1", kPng}}));
}

TEST(MkRichClipboardTest, FailedWriteLeavesThePlainMarkdown)
{
    MkAssetStore store;
    const QString markdown = QStringLiteral("# copied");
    {
        MkFakeClipboard clipboard;
        clipboard.setRefusesItems(true);
        EXPECT_FALSE(mkWaitFor(writeMkRichClipboardSelection(clipboard, store, markdown)));
        EXPECT_EQ(clipboard.textWrites(), 1);
        EXPECT_EQ(clipboard.readText(), markdown);
        EXPECT_FALSE(mkWaitFor(readMkRichClipboardPayload(clipboard)));
    }
    {
        MkFakeClipboard clipboard;
        EXPECT_FALSE(mkWaitFor(
            writeMkRichClipboardSelection(clipboard, store, markdown, failingRegistration())));
        EXPECT_EQ(clipboard.itemWrites(), 0);
        EXPECT_EQ(clipboard.readText(), markdown);
        EXPECT_TRUE(clipboard.content().customFormats.isEmpty());
    }
}

TEST(MkRichClipboardTest, ReadGivesNoneForMissingForeignOrUnreadableContent)
{
    MkFakeClipboard clipboard;
    clipboard.writeText(QStringLiteral("plain"));
    EXPECT_FALSE(mkWaitFor(readMkRichClipboardPayload(clipboard)));

    clipboard.writeItem({QStringLiteral("x"), {{kMkRichClipboardFormat, "{\"version\":2}"}}});
    EXPECT_FALSE(mkWaitFor(readMkRichClipboardPayload(clipboard)));

    clipboard.writeItem({QStringLiteral("x"),
                         {{kMkRichClipboardFormat,
                           R"j({"version":1,"markdown":"x","assets":{}})j"}}});
    EXPECT_TRUE(mkWaitFor(readMkRichClipboardPayload(clipboard)));
    EXPECT_FALSE(mkWaitFor(readMkRichClipboardPayload(clipboard, failingRegistration())));
    clipboard.setFailsReads(true);
    EXPECT_FALSE(mkWaitFor(readMkRichClipboardPayload(clipboard)));
}

} // namespace
