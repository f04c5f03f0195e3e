#include "editor/mk_editor/clipboard/mk_rich_clipboard.h"

#include "platform/clipboard/mk_clipboard.h"

QCoro::Task<bool> writeMkRichClipboardSelection(MkClipboard &clipboard,
                                                const MkAssetStore &store, QString markdown,
                                                MkPluginRegistrationController &registration)
{
    const MkRichClipboardPayload payload = MkRichClipboardPayload::fromSelection(store, markdown);
    try {
        co_await registration.ensureRegistered(MkNativePlugin::nativeClipboard);
        MkClipboardItem item;
        item.text = markdown;
        item.customFormats.append({kMkRichClipboardFormat, payload.encode()});
        clipboard.writeItem(item);
        co_return true;
    } catch (...) {
        // The plain text below is the fall-back.
    }
    try {
        clipboard.writeText(markdown);
    } catch (...) {
        // Nothing more can be done; the caller learns that the rich write failed.
    }
    co_return false;
}

QCoro::Task<std::optional<MkRichClipboardPayload>> readMkRichClipboardPayload(
    MkClipboard &clipboard, MkPluginRegistrationController &registration)
{
    try {
        co_await registration.ensureRegistered(MkNativePlugin::nativeClipboard);
        if (!clipboard.hasFormat(kMkRichClipboardFormat)) {
            co_return std::nullopt;
        }
        const std::optional<QByteArray> bytes = clipboard.readFormat(kMkRichClipboardFormat);
        if (!bytes) {
            co_return std::nullopt;
        }
        co_return MkRichClipboardPayload::decode(*bytes);
    } catch (...) {
        // A failed read is no payload; the caller pastes plain text.
    }
    co_return std::nullopt;
}
