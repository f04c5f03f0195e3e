#pragma once

#include "editor/mk_editor/clipboard/mk_rich_clipboard_payload.h"
#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <optional>

// Pastes the program's own clipboard payload: its assets join the note's asset store (an id the
// note already holds with other content is stored under a "-copy" id and the Markdown follows),
// then its Markdown goes in as a text paste, and images of pasted audio or video show as media.
// Stored assets are no tree change: undoing the paste removes the nodes and keeps the assets.
class PasteRichClipboardCommand : public MkRecordedHistoryCommand
{
public:
    explicit PasteRichClipboardCommand(MkRichClipboardPayload payload,
                                       std::optional<DocumentPosition> anchor = std::nullopt)
        : m_payload(std::move(payload)), m_anchor(std::move(anchor))
    {
    }

    const MkRichClipboardPayload &payload() const { return m_payload; }
    const std::optional<DocumentPosition> &anchor() const { return m_anchor; }

    void execute(MkDocumentView &view) const override;

private:
    static QString availableAssetId(MkDocumentView &view, const QString &id,
                                    const QString &dataUri);
    static bool isAudioOrVideo(const QString &dataUri);

    MkRichClipboardPayload m_payload;
    std::optional<DocumentPosition> m_anchor;
};
