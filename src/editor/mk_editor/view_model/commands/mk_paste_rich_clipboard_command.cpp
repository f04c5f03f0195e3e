/*
 * Merges the assets of a clipboard payload into the note's store and then pastes its Markdown. The
 * store is filled first, because the pasted Markdown refers to assets by id and the paste looks
 * them up while it runs. Ids that clash are collected in a map from old to new, which rewrites the
 * Markdown before it is parsed. Media nodes are normalized last, once the pasted nodes are in the
 * tree.
 */
#include "editor/mk_editor/view_model/commands/mk_paste_rich_clipboard_command.h"

#include "editor/mk_editor/document/assets/mk_asset_store.h"
#include "editor/mk_editor/document/assets/mk_data_uri.h"
#include "editor/mk_editor/document/assets/mk_embedded_media_normalization.h"
#include "editor/mk_editor/document/assets/mk_media_kind.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/mk_paste_text_command.h"
#include "foundation/mk_exceptions.h"

#include <QHash>
#include <QSet>

void PasteRichClipboardCommand::execute(MkDocumentView &view) const
{
    MkAssetStore &store = view.document().root()->assetStore();
    QHash<QString, QString> newIds;
    QSet<QString> mediaIds;
    for (const auto &[id, dataUri] : m_payload.assets()) {
        if (isAudioOrVideo(dataUri)) {
            mediaIds.insert(id);
        }
        // An id the store lacks is added as it is, and one held with an equal data URI needs
        // nothing. Only an id held with other content gets a new name.
        const std::shared_ptr<const MkAsset> held = store.asset(id);
        if (!held) {
            store.addDataUri(id, dataUri);
        } else if (held->dataUri() != dataUri) {
            newIds.insert(id, availableAssetId(view, id, dataUri));
        }
    }
    // Part of this command's step, not a command of its own.
    PasteTextCommand(m_payload.remapAssetIds(newIds), m_anchor).execute(view);
    if (mediaIds.isEmpty()) {
        return;
    }
    QSet<QString> sources;
    for (const QString &id : mediaIds) {
        // An id that was not renamed stands for itself. If "a" became "a-copy", the source to look
        // for is "mk:a-copy".
        sources.insert(QStringLiteral("mk:") + newIds.value(id, id));
    }
    normalizeEmbeddedMediaNodesForEdit(*view.document().root(), sources);
}

// Tries "id-copy", "id-copy-2", "id-copy-3" and so on, and stops at the first name that is free or
// already holds this very URI. A free name is filled before it is returned, so the result can be
// used at once. Pasting the same payload again therefore reuses the earlier copy.
QString PasteRichClipboardCommand::availableAssetId(MkDocumentView &view, const QString &id,
                                                    const QString &dataUri)
{
    MkAssetStore &store = view.document().root()->assetStore();
    for (int copy = 1;; ++copy) {
        const QString candidate = id + QStringLiteral("-copy")
            + (copy > 1 ? QStringLiteral("-%1").arg(copy) : QString());
        const std::shared_ptr<const MkAsset> held = store.asset(candidate);
        if (!held) {
            store.addDataUri(candidate, dataUri);
            return candidate;
        }
        if (held->dataUri() == dataUri) {
            return candidate;
        }
    }
}

bool PasteRichClipboardCommand::isAudioOrVideo(const QString &dataUri)
{
    try {
        return mediaKindForMimeType(MkDataUri::parse(dataUri).mimeType()).has_value();
    } catch (const MkFormatException &) {
        // A malformed URI is still merged; it is just no medium.
        return false;
    }
}
