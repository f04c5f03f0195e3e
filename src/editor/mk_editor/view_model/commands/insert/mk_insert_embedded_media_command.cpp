/*
 * Stores media bytes as an asset of the document and inserts image Markdown that refers to it by
 * an mk: source. The asset goes in first because its id forms that source; empty bytes stop the
 * command before anything is stored.
 */
#include "editor/mk_editor/view_model/commands/insert/mk_insert_embedded_media_command.h"

#include "editor/mk_editor/document/assets/mk_asset_store.h"
#include "editor/mk_editor/document/assets/mk_embedded_media_normalization.h"
#include "editor/mk_editor/document/assets/mk_media_kind.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_inline_markdown_command.h"
#include "foundation/mk_text.h"

void InsertEmbeddedMediaCommand::execute(MkDocumentView &view) const
{
    if (m_bytes.isEmpty()) {
        return;
    }
    MkDocumentRootNode &root = *view.document().root();
    const QString id = root.assetStore().add(m_bytes, m_mimeType);
    const QString source = QStringLiteral("mk:") + id;
    const QString markdown = QStringLiteral("![") + sanitizeAlt(m_name) + QStringLiteral("](")
        + source + QLatin1Char(')');
    if (!InsertInlineMarkdownCommand::insertMarkdown(view, markdown, m_anchor)) {
        return;
    }
    // This runs after the insertion because it works on nodes of the tree, picked by the new
    // source.
    if (mediaKindForMimeType(m_mimeType)) {
        normalizeEmbeddedMediaNodesForEdit(root, {source});
    }
}

QString InsertEmbeddedMediaCommand::sanitizeAlt(const QString &name)
{
    QString alt = name;
    // A backslash would escape the closing bracket (a file name may end in one) and the image
    // link would no longer read as one.
    for (const QChar character :
         {QLatin1Char('['), QLatin1Char(']'), QLatin1Char('\\'), QLatin1Char('\r'),
          QLatin1Char('\n')}) {
        // Each such character becomes one space, so "a[1].png" turns into "a 1 .png".
        alt.replace(character, QLatin1Char(' '));
    }
    return mkTrim(alt);
}
