#pragma once

#include "editor/mk_editor/clipboard/mk_rich_clipboard_payload.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QCoroTask>

#include <optional>

class MkAssetStore;
class MkClipboard;

// The custom clipboard format of the rich selection, version 1.
inline const QString kMkRichClipboardFormat =
    QStringLiteral("com.tervolk.mnemark.editor.rich-selection.v1");

// Both make sure the native clipboard plug-in is registered before they touch the clipboard.
//
// Puts one item on the clipboard with the rich payload of `markdown` (and the store's data URIs
// of the assets it references) beside the Markdown as plain text. Gives true when the rich item
// was written; on any failure the Markdown alone goes through the basic text clipboard and the
// result is false. Never raises. The store is read before the first suspension, so it need not
// outlive the call; the clipboard and the registration controller must.
QCoro::Task<bool> writeMkRichClipboardSelection(
    MkClipboard &clipboard, const MkAssetStore &store, QString markdown,
    MkPluginRegistrationController &registration = MkPluginRegistrationController::instance());

// The rich payload on the clipboard; none when the clipboard does not offer the format, the
// payload is foreign or malformed, or anything fails on the way. Never raises.
QCoro::Task<std::optional<MkRichClipboardPayload>> readMkRichClipboardPayload(
    MkClipboard &clipboard,
    MkPluginRegistrationController &registration = MkPluginRegistrationController::instance());
