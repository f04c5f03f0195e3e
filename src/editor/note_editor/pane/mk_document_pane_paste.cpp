// Paste into a pane: the editor's own rich selection, an image from the system clipboard (a
// medium of the note, stored as the media setting says), or plain text.
#include "editor/note_editor/pane/mk_document_pane_controller.h"

#include "editor/mk_editor/clipboard/mk_rich_clipboard.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_inline_markdown_command.h"
#include "editor/mk_editor/view_model/commands/mk_paste_rich_clipboard_command.h"
#include "platform/clipboard/mk_clipboard.h"

MkClipboard &MkDocumentPaneController::clipboard() const
{
    return m_editorServices.clipboard ? *m_editorServices.clipboard : MkClipboard::system();
}

QCoro::Task<void> MkDocumentPaneController::paste(std::optional<DocumentPosition> anchor,
                                                  MkPasteMode mode)
{
    if (m_disposed) {
        co_return;
    }
    // Fixed before the clipboard is read, so a slow read still pastes where the caret was.
    if (!anchor) {
        anchor = captureCaretAnchor();
    }
    QPointer<MkDocumentPaneController> self(this);
    MkClipboard &source = clipboard();
    MkPluginRegistrationController &registration = pluginRegistration();
    if (mode == MkPasteMode::richest) {
        std::optional<MkRichClipboardPayload> rich =
            co_await readMkRichClipboardPayload(source, registration);
        if (!self || m_disposed) {
            co_return;
        }
        if (rich) {
            if (editor()) {
                executeCommand(PasteRichClipboardCommand(*std::move(rich), anchor));
            }
            co_return;
        }
    }
    std::optional<MkClipboardPayload> payload =
        co_await readMkClipboardPayload(mode, source, registration);
    if (!self || m_disposed || !payload) {
        co_return;
    }
    if (const auto *text = std::get_if<MkClipboardTextPayload>(&*payload)) {
        if (editor()) {
            executeCommand(InsertInlineMarkdownCommand(text->text, anchor));
        }
        co_return;
    }
    const auto &image = std::get<MkClipboardImagePayload>(*payload);
    if (m_docType && m_docType->media()) {
        // A failed image paste is silent.
        co_await insertMediaBytes(image.bytes, image.fileName, image.mimeType, anchor);
    }
}
