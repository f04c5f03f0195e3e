#include "editor/mk_editor/view_model/commands/srs/mk_toggle_todo_tag_command.h"

#include "editor/mk_editor/document/links/mk_todo_tag_metadata.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/srs/mk_tag_line_editing.h"
#include "editor/mk_editor/view_model/helpers/mk_selected_text.h"
#include "foundation/mk_text.h"
#include "foundation/mk_time.h"

#include <chrono>

ToggleTodoTagCommand::ToggleTodoTagCommand(std::shared_ptr<MkRichTextNode> block)
    : m_block(std::move(block))
{
}

TodoTagMetadata ToggleTodoTagCommand::initialMetadata(const MkClock &clock)
{
    // The conversion to local time comes before the day is read, since near midnight the local day
    // can differ from the UTC one.
    const MkDateTime today = clock.now().toLocal();
    // Built from the local fields, so a day that changes to or from summer time still ends at
    // 23:59 on its own wall clock.
    const std::optional<MkDateTime> due =
        MkDateTime::local(today.year(), today.month(), today.day(), 23, 59);
    return TodoTagMetadata(due, std::chrono::hours(1), TodoStatus::todo);
}

std::optional<QString> ToggleTodoTagCommand::todoLinkForLabel(const QString &label,
                                                              const MkClock &clock)
{
    const TodoTagMetadata metadata = initialMetadata(clock);
    // The label as written goes first, so Markdown in it that already reads back is not escaped
    // again. A candidate counts only if the finished link, metadata included, matches as a whole.
    for (const QString &candidate : {label, escapeLinkLabel(label)}) {
        const QString link = TodoTagMetadata::formatLink(candidate, metadata);
        if (TodoTagMetadata::matchExact(link)) {
            return link;
        }
    }
    return std::nullopt;
}

void ToggleTodoTagCommand::execute(MkDocumentView &view) const
{
    const MkClock &clock = view.document().clock();
    // This branch ends here whether or not the wrap succeeds; a refused selection does not fall
    // back to the line.
    if (const std::optional<SelectedText> selected = selectedText(view)) {
        wrapSelectedTextInLink(view, *selected, m_block.get(), [&clock](const QString &label) {
            return todoLinkForLabel(label, clock);
        });
        return;
    }
    std::shared_ptr<MkRichTextNode> block = m_block;
    if (!block) {
        const std::optional<DocumentPosition> &caret =
            view.documentViewModel().rootNodeViewModel().caretPosition();
        // Any rich-text block around the caret will do, with no test for its kind or for an
        // enclosing quote.
        block = caret ? richTextBlockOfNode(caret->node()) : nullptr;
    }
    if (!block) {
        return;
    }
    const QString line = richTextBlockLine(*block);
    if (const std::optional<TodoTagMatch> match = TodoTagMetadata::matchLine(line)) {
        replaceRichTextBlockLine(view, *block, match->unwrapFrom(line));
        return;
    }
    const QString text = mkTrimRight(line);
    // Blank lines and lines with a link are left unchanged, as a link cannot contain another.
    if (text.isEmpty() || textContainsInlineLink(text)) {
        return;
    }
    if (const std::optional<QString> link = todoLinkForLabel(text, clock)) {
        replaceRichTextBlockLine(view, *block, *link);
    }
}
