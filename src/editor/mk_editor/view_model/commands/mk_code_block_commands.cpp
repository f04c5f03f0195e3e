/*
 * Carries out two edits on a code block: storing a drawing with its body text, and changing the
 * language. Both first fetch the block's fence and body and do nothing when these cannot be had.
 * The drawing lives in the root's asset store, outside the node tree, so its change is recorded in
 * the history as a value with its own restore callback. The language is cleaned first and then
 * written both to the block's field and to its fence text.
 */
#include "editor/mk_editor/view_model/commands/mk_code_block_commands.h"

#include "editor/mk_editor/document/assets/mk_asset_store.h"
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_code_body_node.h"
#include "editor/mk_editor/document/model/blocks/mk_code_fence_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>
#include <QVariant>

namespace {

const QString kCodeLanguageFence = QStringLiteral("```");

// The block's fence and body once it is read, or none when it has left the note.
struct CodeBlockParts
{
    std::shared_ptr<MkCodeFenceNode> openingFence;
    std::shared_ptr<MkCodeBodyNode> body;
};

std::optional<CodeBlockParts> codeBlockParts(MkDocumentView &view,
                                             const std::shared_ptr<MkCodeBlockNode> &block)
{
    // The command holds the block by pointer, so it can still exist after it was removed from this
    // document.
    if (!block || block->root() != view.document().root().get()) {
        return std::nullopt;
    }
    // The children are looked at only after this call, since a block not yet read may not have
    // them.
    view.document().ensureNodeMaterialized(*block);
    if (block->childCount() < 2) {
        return std::nullopt;
    }
    auto fence = std::dynamic_pointer_cast<MkCodeFenceNode>(block->childAt(0));
    auto body = std::dynamic_pointer_cast<MkCodeBodyNode>(block->childAt(1));
    if (!fence || !body) {
        return std::nullopt;
    }
    return CodeBlockParts{std::move(fence), std::move(body)};
}

std::optional<QString> storedDataUri(const MkAssetStore &store, const QString &id)
{
    const std::shared_ptr<const MkAsset> asset = store.asset(id);
    return asset ? std::optional<QString>(asset->dataUri()) : std::nullopt;
}

// A missing asset becomes a null value, which the restore callback turns back into "no asset".
QVariant dataUriValue(const std::optional<QString> &dataUri)
{
    return dataUri ? QVariant(*dataUri) : QVariant();
}

} // namespace

void UpdateScratchBoardCommand::execute(MkDocumentView &view) const
{
    const std::optional<CodeBlockParts> parts = codeBlockParts(view, m_codeBlock);
    if (!parts) {
        return;
    }
    MkDocumentRootNode &root = *view.document().root();
    MkAssetStore &store = root.assetStore();
    // The data URI is read before and after the write, and the two stored forms are compared.
    // Saving the same drawing again therefore records no history step.
    const std::optional<QString> before = storedDataUri(store, m_assetId);
    store.put(m_assetId, m_drawingJson.toUtf8());
    const std::optional<QString> after = storedDataUri(store, m_assetId);
    if (after != before) {
        // The store is no part of the tree: the step restores the data URI itself.
        std::weak_ptr<MkNode> weakRoot = root.weak_from_this();
        // The callback can run long after this command is gone, so it captures copies. The root is
        // held weakly, and a restore after its end does nothing.
        const QString id = m_assetId;
        const std::shared_ptr<MkCodeBodyNode> body = parts->body;
        root.recordHistoryValueChange(
            kValueChangePrefix + m_assetId, body->id(), dataUriValue(before),
            dataUriValue(after), [weakRoot, id, body](const QVariant &value) {
                const std::shared_ptr<MkNode> owner = weakRoot.lock();
                if (!owner || !owner->asDocumentRoot()) {
                    return;
                }
                owner->asDocumentRoot()->assetStore().setDataUri(
                    id, value.isNull() ? std::nullopt : std::optional<QString>(value.toString()));
                body->markModified();
            });
        // The store change does not touch the body node, so the body is marked here, just as the
        // callback does on a restore.
        body->markModified();
    }
    // An equal text is not set again, so the body is not changed needlessly.
    if (parts->body->text() != m_bodyText) {
        parts->body->setText(m_bodyText);
    }
    syncCodeBlockFieldsForBody(*parts->body);
}

std::optional<QString> SetCodeLanguageCommand::normalizedLanguage(
    const std::optional<QString> &language)
{
    if (!language) {
        return std::nullopt;
    }
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    // The text is trimmed, cut at the first line break, freed of backticks and trimmed again,
    // because the middle steps can leave spaces at the ends. "js` \nfoo" becomes "js` ", then "js
    // ", then "js"; a text of backticks alone gives none.
    QString text = mkTrim(*language);
    const qsizetype end = text.indexOf(lineBreak);
    if (end >= 0) {
        text.truncate(end);
    }
    text.remove(QLatin1Char('`'));
    text = mkTrim(text);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

void SetCodeLanguageCommand::execute(MkDocumentView &view) const
{
    const std::optional<CodeBlockParts> parts = codeBlockParts(view, m_codeBlock);
    if (!parts) {
        return;
    }
    const std::optional<QString> language = normalizedLanguage(m_language);
    const QString fence = kCodeLanguageFence + language.value_or(QString());
    MkCodeFenceNode &openingFence = *parts->openingFence;
    // Both the field and the fence text have to match before the edit is skipped, as one can
    // differ while the other is right. The language "js" goes with the fence "```js", and no
    // language with "```".
    if (m_codeBlock->language() == language && openingFence.text() == fence) {
        return;
    }
    m_codeBlock->setLanguage(language);
    auto *run = openingFence.childCount() == 1
        ? dynamic_cast<MkInlineTextNode *>(openingFence.childAt(0).get())
        : nullptr;
    // A fence holding a single text run is edited in place and keeps that node; any other set of
    // children is replaced by one new run.
    if (run) {
        run->setText(fence);
    } else {
        replaceRichTextChildRange(
            openingFence, 0, openingFence.childCount(),
            {std::make_shared<MkInlineTextNode>(createNodeId(), fence)},
            true, false);
    }
    // The run was changed below the fence, so the fence's own text is brought up to date from it.
    refreshRichTextText(openingFence);
    // The body's text stays the same, but it has to be rendered again for the new language.
    parts->body->markRenderInvalidated();
}
