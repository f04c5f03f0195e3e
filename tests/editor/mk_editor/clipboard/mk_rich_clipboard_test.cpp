/*
 * Checks that a copied selection goes onto the clipboard as plain Markdown plus a custom-format
 * payload with its assets, and that the payload can be read back. Writing and reading both take
 * the plug-in registration controller, so a failed registration cuts off the payload in either
 * direction. The plain text is the fallback: it is on the clipboard even when the write reports
 * false. The tests build their own fake clipboard and Registration, so call counts and scripted
 * failures do not carry over from one test to the next.
 */
#include "editor/mk_editor/clipboard/mk_rich_clipboard.h"
#include "editor/mk_editor/document/assets/mk_asset_store.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "platform/clipboard/mk_fake_clipboard.h"
#include "platform/plugin_registration/mk_fake_plugin_registration_channel.h"

#include <gtest/gtest.h>

namespace {

const QString kClipboardPng = QStringLiteral("data:image/png;base64,iVBORw0K");

// A registration controller over a scripted runner, as on Windows where the clipboard plug-in
// is registered on request.
struct Registration
{
    // With fails set, the scripted error is in place before a test can use the controller.
    explicit Registration(bool fails = false)
    {
        if (fails) {
            channel.failMethod(kMkEnsureRegisteredMethod, QStringLiteral("unavailable"),
                               QStringLiteral("plug-in not available"));
        }
    }

    // Counts calls equal to this exact request, method and plug-in id together, so a registration
    // of another plug-in would not be counted.
    int clipboardRequests() const
    {
        const MkFakePluginRegistrationChannel::Call request {
            kMkEnsureRegisteredMethod,
            mkNativePluginRegistrationId(MkNativePlugin::nativeClipboard,
                                         MkNativePlatform::windows)};
        return static_cast<int>(channel.calls().count(request));
    }

    // Must stay above controller: members are built in declaration order, and controller is given
    // this channel in its initializer.
    MkFakePluginRegistrationChannel channel;
    MkPluginRegistrationController controller {channel, MkNativePlatform::windows};
};

TEST(MkRichClipboardTest, WriteOffersPayloadBesideThePlainTextAndReadsItBack)
{
    MkAssetStore store;
    store.addDataUri(QStringLiteral("image:1"), kClipboardPng);
    MkFakeClipboard clipboard;
    Registration registration;
    const QString markdown = QStringLiteral("![p](mk:image:1) text");

    EXPECT_TRUE(mkWaitFor(
        writeMkRichClipboardSelection(clipboard, store, markdown, registration.controller)));
    EXPECT_EQ(registration.clipboardRequests(), 1);
    // Text and payload travel in one item write; a separate write for each would raise this count.
    EXPECT_EQ(clipboard.itemWrites(), 1);
    EXPECT_EQ(clipboard.readText(), markdown);
    // Stops the test here on an empty list, because first() below needs an element.
    ASSERT_EQ(clipboard.content().customFormats.size(), 1);
    EXPECT_EQ(clipboard.content().customFormats.first().first, kMkRichClipboardFormat);
    EXPECT_TRUE(kMkRichClipboardFormat.endsWith(QLatin1String("editor.rich-selection.v1")));

    const auto payload = mkWaitFor(readMkRichClipboardPayload(clipboard, registration.controller));
    // The plug-in is registered once per run.
    EXPECT_EQ(registration.clipboardRequests(), 1);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->markdown(), markdown);
    // Assets are keyed by the bare id "image:1", while the Markdown refers to the same asset as
    // "mk:image:1".
    EXPECT_EQ(payload->assets(), (MkRichClipboardPayload::Assets {{"image:1", kClipboardPng}}));
}

TEST(MkRichClipboardTest, FailedWriteLeavesThePlainMarkdown)
{
    MkAssetStore store;
    const QString markdown = QStringLiteral("# copied");
    {
        MkFakeClipboard clipboard;
        Registration registration;
        // Registration works here but the clipboard turns the item down, so the Markdown goes out
        // through one text write instead.
        clipboard.setRefusesItems(true);
        EXPECT_FALSE(mkWaitFor(
            writeMkRichClipboardSelection(clipboard, store, markdown, registration.controller)));
        EXPECT_EQ(clipboard.textWrites(), 1);
        EXPECT_EQ(clipboard.readText(), markdown);
        EXPECT_FALSE(mkWaitFor(readMkRichClipboardPayload(clipboard, registration.controller)));
    }
    {
        MkFakeClipboard clipboard;
        Registration failing(true);
        EXPECT_FALSE(mkWaitFor(
            writeMkRichClipboardSelection(clipboard, store, markdown, failing.controller)));
        // A failed registration is noticed before the item write, which is therefore not even
        // tried.
        EXPECT_EQ(clipboard.itemWrites(), 0);
        EXPECT_EQ(clipboard.readText(), markdown);
        EXPECT_TRUE(clipboard.content().customFormats.isEmpty());
    }
}

TEST(MkRichClipboardTest, ReadGivesNoneForMissingForeignOrUnreadableContent)
{
    MkFakeClipboard clipboard;
    Registration registration;
    clipboard.writeText(QStringLiteral("plain"));
    EXPECT_FALSE(mkWaitFor(readMkRichClipboardPayload(clipboard, registration.controller)));

    // Parsable JSON with an unexpected version, and without markdown or assets, counts as no
    // payload and raises no error.
    clipboard.writeItem({QStringLiteral("x"), {{kMkRichClipboardFormat, "{\"version\":2}"}}});
    EXPECT_FALSE(mkWaitFor(readMkRichClipboardPayload(clipboard, registration.controller)));

    // This payload is accepted and stays on the clipboard, so the two refusals below come from the
    // registration and the failing read, not from the content.
    clipboard.writeItem({QStringLiteral("x"),
                         {{kMkRichClipboardFormat,
                           R"j({"version":1,"markdown":"x","assets":{}})j"}}});
    EXPECT_TRUE(mkWaitFor(readMkRichClipboardPayload(clipboard, registration.controller)));
    // Needs a controller of its own, since the one above has already registered the plug-in and
    // would not ask again.
    Registration failing(true);
    EXPECT_FALSE(mkWaitFor(readMkRichClipboardPayload(clipboard, failing.controller)));
    clipboard.setFailsReads(true);
    EXPECT_FALSE(mkWaitFor(readMkRichClipboardPayload(clipboard, registration.controller)));
}

} // namespace
