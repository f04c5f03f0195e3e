/*
 * Edits one inline image or media node in place, or moves the caret into its Markdown. A node held
 * by shared pointer outlives its removal from the tree, so each command first checks that the
 * node's root is still the note's root. The editing commands then compare the node's present
 * source or size with what they are about to set, and write the fields. The parent block's text is
 * refreshed last, so that it is derived from the new values.
 */
#include "editor/mk_editor/view_model/commands/mk_inline_media_commands.h"

#include "editor/mk_editor/document/assets/mk_asset_store.h"
#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view/mk_document_focus_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"

namespace {

const QString kAssetScheme = QStringLiteral("mk:");

bool isMediaNodeInNote(const MkDocumentView &view, const std::shared_ptr<MkInlineImageNode> &node)
{
    return node && node->root() == view.document().root().get();
}

void refreshBlockOfMediaNode(MkInlineImageNode &node)
{
    if (auto *block = dynamic_cast<MkRichTextNode *>(node.parent())) {
        refreshRichTextText(*block);
    }
}

} // namespace

void SaveInlineImageAsInternalCommand::execute(MkDocumentView &view) const
{
    if (m_bytes.isEmpty() || !isMediaNodeInNote(view, m_node)) {
        return;
    }
    MkAssetStore &store = view.document().root()->assetStore();
    if (store.resolveSource(m_node->source())) {
        return;
    }
    m_node->setSource(kAssetScheme + store.add(m_bytes, m_mimeType));
    refreshBlockOfMediaNode(*m_node);
}

void MoveInlineEmbeddedMediaCommand::execute(MkDocumentView &view) const
{
    // A new path beginning with "mk:" is refused because it would name an asset again, not an
    // outside file.
    if (!isMediaNodeInNote(view, m_node) || m_node->source() != m_currentSource || m_newPath.isEmpty()
        || m_newPath.startsWith(kAssetScheme)
        || !view.document().root()->assetStore().resolveSource(m_currentSource)) {
        return;
    }
    m_node->setSource(m_newPath);
    refreshBlockOfMediaNode(*m_node);
}

void ResizeInlineImageCommand::execute(MkDocumentView &view) const
{
    // An equal width alone is not enough to stop: while a height is still set, the command goes on
    // in order to drop it.
    if (!isMediaNodeInNote(view, m_node) || (m_node->width() == m_width && !m_node->height())) {
        return;
    }
    m_node->setWidth(m_width);
    m_node->setHeight(std::nullopt);
    refreshBlockOfMediaNode(*m_node);
}

void ActivateInlineNodeCommand::execute(MkDocumentView &view) const
{
    if (!isMediaNodeInNote(view, m_node)) {
        return;
    }
    view.focusNode().requestFocus();
    view.documentViewModel().moveCaretToPosition(
        DocumentPosition::inlineMarkdown(m_node, activationOffset(*m_node)));
}

// For the alternative text "cat" this gives 5, two characters for "![" and three letters, which is
// just before the "]".
qsizetype ActivateInlineNodeCommand::activationOffset(const MkInlineImageNode &node)
{
    // The end of the alternative text inside "![" alt "](".
    return node.alt().size() + 2;
}
