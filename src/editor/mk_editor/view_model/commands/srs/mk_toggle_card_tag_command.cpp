/*
 * Converts between a line of text and a card link by editing a block's inline Markdown as a
 * string. A selection takes precedence and can only be wrapped; without one, the whole line of the
 * given paragraph, or of the caret's, is matched as a card question and then unwrapped or wrapped.
 * Both wrapping paths get their link from cardLinkForLabel, which fills in the schedule from
 * newCardSchedule. Whatever cannot be converted leaves the document as it was.
 */
#include "editor/mk_editor/view_model/commands/srs/mk_toggle_card_tag_command.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/srs/mk_tag_line_editing.h"
#include "editor/mk_editor/view_model/helpers/mk_selected_text.h"
#include "foundation/mk_text.h"
#include "srs/cards/mk_srs_card_tag_codec.h"
#include "srs/scheduling/mk_review_schedule.h"

// A null paragraph defers the choice of target to execute, which then looks up the caret's
// paragraph.
ToggleCardTagCommand::ToggleCardTagCommand(std::shared_ptr<MkParagraphNode> paragraph, bool addOnly)
    : m_paragraph(std::move(paragraph)), m_addOnly(addOnly)
{
}

const ToggleCardTagCommand &ToggleCardTagCommand::toggle()
{
    static const ToggleCardTagCommand command;
    return command;
}

// A view without a provider gives a default-constructed ReviewSchedule, so a card can be made
// either way.
ReviewSchedule ToggleCardTagCommand::newCardSchedule(const MkDocumentView &view)
{
    const MkReviewScheduleProvider &provider = view.reviewScheduleProvider();
    return provider ? provider() : ReviewSchedule();
}

QString ToggleCardTagCommand::applyInitialSchedule(const SrsCardTagMatch &match,
                                                   const ReviewSchedule &schedule)
{
    return SrsCardTagCodec::formatLink(match, SrsCardTagMetadata::fromSchedule(schedule));
}

// Lets the codec judge the label by matching a bare link around it: "Q" is tried as
// "[Q](mk:card)". The match then carries the parts that formatLink writes back together with the
// schedule.
std::optional<QString> ToggleCardTagCommand::cardLinkForLabel(const QString &label,
                                                              const ReviewSchedule &schedule)
{
    const auto bare = [](const QString &text) {
        return QLatin1Char('[') + text + QStringLiteral("](mk:card)");
    };
    std::optional<SrsCardTagMatch> match = SrsCardTagCodec::matchExact(bare(label));
    if (!match) {
        // Escaping comes second because it would double the backslashes of a label that already
        // reads well: "a\]" would become "a\\\]".
        match = SrsCardTagCodec::matchExact(bare(escapeLinkLabel(label)));
    }
    if (!match) {
        return std::nullopt;
    }
    return applyInitialSchedule(*match, schedule);
}

QString ToggleCardTagCommand::lineWithoutCardLink(const QString &line, const SrsCardTagMatch &match)
{
    // Text on both sides of a typed link survives. For "[Q](mk:card)" the match spans 0 to 12,
    // with the end exclusive, and the result is "Q".
    if (match.syntax == SrsCardTagSyntax::typed) {
        return line.left(match.start) + match.label + line.mid(match.end);
    }
    return mkTrimRight(line.left(match.start) + line.mid(match.end));
}

namespace {

// The caret's block when it is a paragraph or heading outside any quote.
std::shared_ptr<MkParagraphNode> cardParagraphAtCaret(const MkDocumentView &view)
{
    const std::optional<DocumentPosition> &caret =
        view.documentViewModel().rootNodeViewModel().caretPosition();
    if (!caret) {
        return nullptr;
    }
    auto paragraph = std::dynamic_pointer_cast<MkParagraphNode>(richTextBlockOfNode(caret->node()));
    if (!paragraph) {
        return nullptr;
    }
    // Checks the whole parent chain, since a quote may enclose the paragraph at any depth, for
    // example around a list.
    for (MkNode *ancestor = paragraph->parent(); ancestor; ancestor = ancestor->parent()) {
        if (dynamic_cast<MkQuoteNode *>(ancestor)) {
            return nullptr;
        }
    }
    return paragraph;
}

} // namespace

void ToggleCardTagCommand::execute(MkDocumentView &view) const
{
    // Returns even when the wrap is refused, so a selection that cannot become a card never turns
    // its whole line into one.
    if (const std::optional<SelectedText> selected = selectedText(view)) {
        wrapSelectedTextInLink(view, *selected, m_paragraph.get(), [&view](const QString &label) {
            return cardLinkForLabel(label, newCardSchedule(view));
        });
        return;
    }
    // The quote test applies to the caret's paragraph; one passed to the constructor is used as it
    // is.
    const std::shared_ptr<MkParagraphNode> paragraph =
        m_paragraph ? m_paragraph : cardParagraphAtCaret(view);
    if (!paragraph) {
        return;
    }
    const QString line = richTextBlockLine(*paragraph);
    const std::optional<SrsCardTagMatch> match = SrsCardTagCodec::matchQuestionLine(line);
    if (!match) {
        const QString question = mkTrimRight(line);
        // A line holding a link is left alone because Markdown links cannot nest.
        if (question.isEmpty() || textContainsInlineLink(question)) {
            return;
        }
        const std::optional<QString> link = cardLinkForLabel(question, newCardSchedule(view));
        if (link) {
            replaceRichTextBlockLine(view, *paragraph, *link);
        }
        return;
    }
    if (m_addOnly) {
        return;
    }
    replaceRichTextBlockLine(view, *paragraph, lineWithoutCardLink(line, *match));
}
