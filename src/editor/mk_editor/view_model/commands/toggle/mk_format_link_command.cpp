/*
 * Builds a link by splicing new text into a block's Markdown source and writing the whole source
 * back. A non-empty selection and a place found from the caret are two ways to fill the same
 * locals, and one shared tail applies them. The start, end and caret offsets count characters of
 * the Markdown, not of the visible text, until the tail maps the caret back to a document
 * position.
 */
#include "editor/mk_editor/view_model/commands/toggle/mk_format_link_command.h"

#include "editor/mk_editor/document/markdown/mk_bare_link_range.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_block_markdown_rewrite.h"
#include "editor/mk_editor/view_model/helpers/mk_selected_text.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"

#include <algorithm>
#include <tuple>

FormatLinkCommand::FormatLinkCommand(std::optional<DocumentPosition> position)
    : m_position(std::move(position))
{
}

bool FormatLinkCommand::isCompleteUrl(const QString &text)
{
    // One range must run from 0 to the end of the text, so an address with words around it fails.
    // The prefix test is case-sensitive.
    const QList<MkBareLinkRange> ranges = detectBareLinkRanges(text);
    return ranges.size() == 1 && ranges.first().start() == 0
        && ranges.first().end() == text.size()
        && (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"))
            || text.startsWith(QLatin1String("www.")));
}

void FormatLinkCommand::execute(MkDocumentView &view) const
{
    MkDocumentViewModel &viewModel = view.documentViewModel();
    std::shared_ptr<MkRichTextNode> block;
    QString markdown;
    qsizetype start = 0;
    qsizetype end = 0;
    QString replacement;
    qsizetype caret = 0;

    const std::optional<DocumentSelection> &selection = viewModel.selection();
    const std::optional<SelectedText> selected = selectedText(view);
    if (selection && selected && !selected->text().isEmpty()
        && selected->range().contentStart() < selected->range().contentEnd()) {
        block = richTextBlockOfNode(selected->node());
        if (!block) {
            return;
        }
        // The selection covers visible text, but the splice needs Markdown offsets. Without a
        // mapping the document stays as it is.
        const auto range = selectedMarkdownRangeInBlock(view, *block, *selected);
        if (!range) {
            return;
        }
        markdown = richTextBlockMarkdown(*block);
        start = std::clamp<qsizetype>(range->first, 0, markdown.size());
        // Clamping from start keeps end from falling before it, which would repeat text when the
        // pieces are joined.
        end = std::clamp<qsizetype>(range->second, start, markdown.size());
        const QString &text = selected->text();
        if (isCompleteUrl(text)) {
            replacement = QStringLiteral("[](") + text + QLatin1Char(')');
            caret = start + 1;
        } else {
            replacement = QLatin1Char('[') + text + QStringLiteral("]()");
            // The 3 counts "[", "]" and "(": with "abc" at start 10 the caret goes to 16, just
            // inside the parentheses.
            caret = start + text.size() + 3;
        }
    } else {
        const std::optional<MkRichTextActionPlace> place =
            richTextActionPlace(view, m_position, true);
        if (!place) {
            return;
        }
        block = place->block;
        markdown = place->markdown;
        std::tie(start, end) = place->wordMarkdownRange();
        // The word's own offsets index the block's visible text, while start and end delimit what
        // gets replaced in the Markdown.
        const QString text = place->word ? block->text().mid(place->word->start,
                                                             place->word->end - place->word->start)
                                         : QString();
        replacement = QLatin1Char('[') + text + QStringLiteral("]()");
        // Without a word the caret goes between the brackets, else between the parentheses.
        caret = place->word ? start + text.size() + 3 : start + 1;
    }
    // The rewrite comes before the caret lookup because the caret offset counts in the new
    // Markdown.
    replaceTextNodeMarkdown(view, *block, markdown.left(start) + replacement + markdown.mid(end));
    viewModel.setCaretPositionAtPositionSilently(
        positionForNodeMarkdownOffset(*block, caret, false));
}
