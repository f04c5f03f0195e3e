/*
 * Turns a word or a selection of the note into an external web query. Both commands reduce their
 * input to plain text and hand it to the same launcher, together with a URL template, the opener
 * and the plugin controller of the view. The lookup takes one word, at its stored position or at
 * the caret. The search prefers the selection and falls back to the word at its own position when
 * the selection yields nothing. A missing word or blank query ends the command before anything is
 * launched.
 */
#include "editor/mk_editor/view_model/commands/mk_lookup_word_command.h"
#include "editor/mk_editor/view_model/commands/mk_search_online_command.h"
#include "editor/mk_editor/view_model/commands/mk_word_at_position.h"

#include "editor/mk_editor/document/editing/mk_text_node_walk.h"
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/helpers/mk_external_query.h"
#include "editor/mk_editor/view_model/helpers/mk_selected_cross_block_markdown.h"
#include "editor/mk_editor/view_model/helpers/mk_selected_text.h"
#include "editor/mk_editor/view_model/helpers/mk_text_boundaries.h"
#include "foundation/mk_text.h"

#include <QStringList>

namespace {

// The plain text of every block of text, each trimmed, walking into lists, tables and quotes.
void collectQueryText(const MkNode &node, QStringList &texts)
{
    if (const auto *textNode = dynamic_cast<const MkTextNode *>(&node);
        textNode && isBlockTextNode(node)) {
        // A block contributes its whole text at once, so the walk stops here. Going on into its
        // inline children would add the same words a second time.
        const QString text = mkTrim(textNode->text());
        if (!text.isEmpty()) {
            texts.append(text);
        }
        return;
    }
    for (const MkNode::Ptr &child : node.children()) {
        collectQueryText(*child, texts);
    }
}

} // namespace

std::optional<QString> wordAtRichTextPosition(const MkDocumentView &view,
                                              const DocumentPosition &position)
{
    const std::shared_ptr<MkRichTextNode> block = richTextBlockOfNode(position.node());
    if (!block || block->text().isEmpty()) {
        return std::nullopt;
    }
    // The position may lie in an inline node, so its offset is first translated into the text of
    // the whole block, the text in which the word is sought.
    const qsizetype offset = blockContentOffsetForPosition(view, *block, position, position.offset());
    const std::optional<MkWordRange> word = wordRangeAtOffset(block->text(), offset);
    if (!word || word->end <= word->start) {
        return std::nullopt;
    }
    // The end of the range is exclusive: a word from 4 to 9 takes five characters.
    return block->text().mid(word->start, word->end - word->start);
}

void LookupWordCommand::execute(MkDocumentView &view) const
{
    const std::optional<DocumentPosition> position =
        m_position ? m_position : rootNodeViewModelOf(view).caretPosition();
    if (!position) {
        return;
    }
    const std::optional<QString> word = wordAtRichTextPosition(view, *position);
    if (!word) {
        return;
    }
    launchTemplatedExternalQuery(QStringLiteral("word"), *word, view.lookupUrlTemplate(),
                                 view.urlOpener(), view.pluginRegistrationController());
}

void SearchOnlineCommand::execute(MkDocumentView &view) const
{
    std::optional<QString> query = selectedQuery(view);
    if (!query) {
        query = wordAtPosition(view);
    }
    if (!query || mkTrim(*query).isEmpty()) {
        return;
    }
    launchTemplatedExternalQuery(QStringLiteral("query"), *query, view.onlineSearchUrlTemplate(),
                                 view.urlOpener(), view.pluginRegistrationController());
}

std::optional<QString> SearchOnlineCommand::selectedQuery(const MkDocumentView &view)
{
    const std::optional<DocumentSelection> &selection = rootNodeViewModelOf(view).selection();
    if (!selection || selection->isCollapsed()) {
        return std::nullopt;
    }
    // A selection across blocks is tried first; the text selected within a block serves only when
    // that gives nothing.
    std::optional<QString> markdown = selectedCrossBlockMarkdown(view);
    if (!markdown) {
        if (const std::optional<SelectedText> selected = selectedText(view)) {
            markdown = selected->text();
        }
    }
    if (!markdown || mkTrim(*markdown).isEmpty()) {
        return std::nullopt;
    }
    // Parsing drops the markup from the query, so that "**red** car" is searched as "red car".
    // Texts of separate blocks are joined by line breaks.
    QStringList texts;
    for (const MkNode::Ptr &node : MkMarkdownDocumentCodec::parseNodes(*markdown)) {
        collectQueryText(*node, texts);
    }
    const QString query = mkTrim(texts.join(QLatin1Char('\n')));
    // When no block yields text, the trimmed Markdown itself is the query. It cannot be empty
    // here, since blank Markdown has returned above.
    return query.isEmpty() ? mkTrim(*markdown) : query;
}

std::optional<QString> SearchOnlineCommand::wordAtPosition(const MkDocumentView &view) const
{
    return wordAtRichTextPosition(view, m_position);
}
