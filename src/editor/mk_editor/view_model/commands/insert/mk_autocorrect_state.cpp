/*
 * Corrects a misspelt word as its ending character is typed, and takes that back on the next
 * Backspace. Each insertion it can follow either extends the typing record kept in the view or
 * starts a new one; a trigger character closes the record, and then the word may be replaced and
 * noted as the last correction. The undo consumes that note and acts only if caret and text still
 * match it. Both paths resolve the caret to a block and a content offset first, and both write
 * through the same replacement helper.
 */
#include "editor/mk_editor/view_model/commands/insert/mk_autocorrect_state.h"

#include "editor/mk_editor/document/markdown/mk_bare_link_range.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/mk_node_traversal.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/spell_check/mk_autocorrect_service.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"

#include <algorithm>

namespace {

// Where autocorrect looks from a caret: the text block, the caret's content offset in it and
// the inline run the caret stands in, if any.
struct AutocorrectContext
{
    std::shared_ptr<MkTextNode> node;
    qsizetype offset = 0;
    std::shared_ptr<MkInlineTextNode> inlineRun;
};

// These kinds must be ones that MkInlineTextNode implements, since autocorrectContext casts to it
// statically on the strength of this test.
bool isAutocorrectTextRunKind(MkNodeKind kind)
{
    return kind == MkNodeKind::InlineText || kind == MkNodeKind::InlineLink
        || kind == MkNodeKind::InlineReferenceLink;
}

// A caret on a block keeps its offset; one on a direct inline child gets the content length before
// that child added, so offset 2 in a run that starts at 5 becomes 7. More deeply nested nodes give
// none.
std::optional<AutocorrectContext> autocorrectContext(const DocumentPosition &position)
{
    const MkNode::Ptr &node = position.node();
    if (!node) {
        return std::nullopt;
    }
    const bool markdown = position.offsetSpace() == OffsetSpace::markdown;
    if (auto textNode = std::dynamic_pointer_cast<MkTextNode>(node);
        textNode && !dynamic_cast<const MkTextNode *>(node->parent())) {
        const qsizetype offset =
            markdown ? node->markdownOffsetToContentOffset(position.offset()) : position.offset();
        return AutocorrectContext{textNode,
                                  std::clamp<qsizetype>(offset, 0, textNode->text().size()),
                                  nullptr};
    }
    const std::shared_ptr<MkRichTextNode> block = richTextBlockOfNode(node);
    if (!block || node->parent() != block.get()) {
        return std::nullopt;
    }
    const bool textRun = isAutocorrectTextRunKind(node->nodeKind());
    if (markdown && !textRun) {
        return std::nullopt;
    }
    const qsizetype inNode =
        markdown ? node->markdownOffsetToContentOffset(position.offset()) : position.offset();
    const qsizetype offset = block->contentOffsetBeforeChild(*node) + inNode;
    return AutocorrectContext{block, std::clamp<qsizetype>(offset, 0, block->text().size()),
                              textRun ? std::static_pointer_cast<MkInlineTextNode>(node)
                                      : nullptr};
}

bool canAutocorrectInNode(MkNode &node)
{
    if (node.nodeKind() == MkNodeKind::CodeBlock || node.nodeKind() == MkNodeKind::CodeBody) {
        return false;
    }
    return !ancestorOfType<MkQuoteNode>(node, false);
}

bool isAutocorrectTrigger(QChar character)
{
    static const QString triggers = QStringLiteral("\t\n\r .,;:!?)]}");
    return triggers.contains(character);
}

// Plain A to Z only: a word with an accent, digit or apostrophe in it is no word fragment and is
// not corrected as a whole.
bool isAsciiLetter(QChar character)
{
    const char16_t code = character.unicode();
    return (code >= u'A' && code <= u'Z') || (code >= u'a' && code <= u'z');
}

bool isWordFragment(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), isAsciiLetter);
}

bool isFormattedRun(const MkInlineTextNode &run)
{
    return run.isBold() || run.isItalic() || run.isCode() || run.isStrikethrough()
        || run.isHighlight();
}

struct ContentRange
{
    qsizetype start = 0;
    qsizetype end = 0;
};

// Images, media, formulas and inline code, walked through nested inline children, and bare web
// addresses in the node's text.
void collectInlineExclusions(const MkNode &parent, qsizetype start, QList<ContentRange> &ranges)
{
    qsizetype offset = start;
    for (const MkNode::Ptr &child : parent.children()) {
        const qsizetype length = child->contentLength();
        const MkNodeKind kind = child->nodeKind();
        if (kind == MkNodeKind::InlineImage || kind == MkNodeKind::InlineMedia
            || kind == MkNodeKind::InlineMath) {
            ranges.append({offset, offset + length});
        } else if (const auto *run = dynamic_cast<const MkInlineTextNode *>(child.get());
                   run && run->isCode()) {
            ranges.append({offset, offset + length});
        } else if (child->hasChildren()) {
            // Nested children count from their parent's own start, as offsets here cover displayed
            // content and not markers.
            collectInlineExclusions(*child, offset, ranges);
        }
        offset += length;
    }
}

QList<ContentRange> excludedRanges(const MkTextNode &node)
{
    QList<ContentRange> ranges;
    collectInlineExclusions(node, 0, ranges);
    for (const MkBareLinkRange &link : detectBareLinkRanges(node.text())) {
        ranges.append({link.start(), link.end()});
    }
    return ranges;
}

// Replaces [start, end) of the node's text. Inside one inline run the run's own text changes,
// so a word corrected in a bold run stays bold; across runs the range becomes plain text.
void replaceCorrectedRange(MkDocumentView &view, MkTextNode &node, qsizetype start, qsizetype end,
                           const QString &text)
{
    if (auto *block = dynamic_cast<MkRichTextNode *>(&node)) {
        qsizetype childStart = 0;
        for (const MkNode::Ptr &child : block->children()) {
            const qsizetype length = child->contentLength();
            if (child->nodeKind() == MkNodeKind::InlineText && start >= childStart
                && end <= childStart + length) {
                auto &run = static_cast<MkInlineTextNode &>(*child);
                const QString current = run.text();
                // Offsets are made relative to the run: for a run at 5 and the range [6, 9), one
                // character before and everything from 4 on are kept.
                run.setText(current.left(start - childStart) + text
                            + current.mid(end - childStart));
                refreshRichTextText(*block);
                view.richTextSyntaxIndexes().rebuild(*block);
                return;
            }
            childStart += length;
        }
    }
    replaceTextNodeRange(node, start, end, text, *view.document().editCodec());
    if (auto *block = dynamic_cast<MkRichTextNode *>(&node)) {
        view.richTextSyntaxIndexes().rebuild(*block);
    }
}

DocumentPosition droppingTypingRecord(MkDocumentView &view, const DocumentPosition &caret)
{
    resetAutocorrectTypingState(view);
    return caret;
}

} // namespace

void resetAutocorrectTypingState(MkDocumentView &view)
{
    view.typingAutocorrectState().reset();
}

void resetLastAutocorrectionState(MkDocumentView &view)
{
    view.lastAutocorrectionState().reset();
}

DocumentPosition autocorrectAfterInsert(const DocumentPosition &caret, const QString &inserted,
                                        MkDocumentView &view)
{
    if (!view.autoCorrectTypingEnabled() || inserted.isEmpty()) {
        return droppingTypingRecord(view, caret);
    }
    const std::optional<AutocorrectContext> context = autocorrectContext(caret);
    if (!context || !canAutocorrectInNode(*context->node)) {
        return droppingTypingRecord(view, caret);
    }
    MkTextNode &node = *context->node;
    const QString text = node.text();
    const qsizetype caretOffset = context->offset;
    // The inserted text has to stand right before the caret: caret 4 after a one-character
    // insertion gives 3. If the block's text shows something else there, the offsets cannot be
    // relied on and tracking stops.
    const qsizetype insertionStart = caretOffset - inserted.size();
    if (insertionStart < 0 || caretOffset > text.size()
        || text.mid(insertionStart, inserted.size()) != inserted) {
        return droppingTypingRecord(view, caret);
    }
    const bool fragment = isWordFragment(inserted);
    if (!view.autocorrectDictionaryWarmedUp() && fragment) {
        // The first question starts the dictionary loading; its answer does not matter.
        view.autocorrectDictionaryWarmedUp() = true;
        static_cast<void>(view.documentViewModel().isWordSpelledCorrectly(inserted));
    }

    const std::optional<MkTypingAutocorrectState> &previous = view.typingAutocorrectState();
    MkTypingAutocorrectState record;
    // Typing continues the record only when this insertion starts where the last one ended in the
    // same node; a moved caret starts a new record.
    if (previous && previous->nodeId == node.id() && previous->caretOffset == insertionStart) {
        record = *previous;
        record.typedText += inserted;
    } else {
        record = MkTypingAutocorrectState{node.id(), insertionStart, insertionStart, inserted,
                                          false};
        qsizetype letters = insertionStart;
        // Letters already before the caret join the word: typing "h" after an untracked "te" at
        // the block's start gives wordStart 0 and typedText "teh". A lone space does not reach
        // back, so it leaves an existing word alone.
        while (fragment && letters > 0 && isAsciiLetter(text.at(letters - 1))) {
            --letters;
        }
        if (letters < insertionStart) {
            const auto *block = dynamic_cast<const MkRichTextNode *>(&node);
            bool blocked = false;
            if (block) {
                const std::shared_ptr<MkInlineTextNode> &run = context->inlineRun;
                const qsizetype runStart =
                    run && run->parent() == block ? block->contentOffsetBeforeChild(*run) : 0;
                // Taking those letters in needs one unformatted run, directly under the block,
                // that holds both them and the caret.
                blocked = !run || run->parent() != block || isFormattedRun(*run)
                    || letters < runStart || runStart + run->contentLength() < caretOffset;
            }
            if (blocked) {
                // The flag is copied along with the record, so the rest of the word is tracked but
                // not corrected; without it the newly typed tail would be judged as a word of its
                // own.
                record.blocked = true;
            } else {
                record.wordStart = letters;
                record.typedText = text.mid(letters, insertionStart - letters) + inserted;
            }
        }
    }
    record.caretOffset = caretOffset;
    // An edit inside the word can leave the caret offset matching, so the tracked text is compared
    // with the block before it is used.
    if (text.mid(record.wordStart, caretOffset - record.wordStart) != record.typedText) {
        return droppingTypingRecord(view, caret);
    }
    view.typingAutocorrectState() = record;

    // Letters keep the record open; other characters that do not end a word, such as a digit,
    // discard it.
    if (!isAutocorrectTrigger(inserted.back())) {
        return fragment ? caret : droppingTypingRecord(view, caret);
    }
    // The word ends here whatever the outcome, so the record goes before any of the returns below.
    resetAutocorrectTypingState(view);
    if (record.blocked) {
        return caret;
    }
    // One insertion may bring several triggers: "teh, " ends in two, leaving "teh" as the word. A
    // trigger further inside, as in "teh cat ", makes the fragment test fail.
    qsizetype trailing = 0;
    while (trailing < record.typedText.size()
           && isAutocorrectTrigger(record.typedText.at(record.typedText.size() - 1 - trailing))) {
        ++trailing;
    }
    const QString word = record.typedText.left(record.typedText.size() - trailing);
    if (!isWordFragment(word)) {
        return caret;
    }
    const qsizetype wordEnd = record.wordStart + word.size();
    for (const ContentRange &excluded : excludedRanges(node)) {
        // Both ranges are half-open, so a word that merely touches an exclusion can still be
        // corrected.
        if (record.wordStart < excluded.end && excluded.start < wordEnd) {
            return caret;
        }
    }
    MkDocumentViewModel &viewModel = view.documentViewModel();
    if (viewModel.isWordSpelledCorrectly(word)) {
        return caret;
    }
    const std::optional<QString> correction = MkAutocorrectService::instance().correctionFor(
        viewModel.spellCheckSuggestionsFor(word), word);
    if (!correction) {
        return caret;
    }
    replaceCorrectedRange(view, node, record.wordStart, wordEnd, *correction);
    // The caret shifts by the change in length: if "alot" at 0 becomes "a lot" after a space, 5 +
    // 5 - 4 gives 6, still behind the trigger.
    const qsizetype caretAfter = caretOffset + correction->size() - word.size();
    view.lastAutocorrectionState() =
        MkLastAutocorrectionState{node.id(), record.wordStart, word, *correction,
                                  record.typedText.right(trailing), caretAfter};
    return DocumentPosition(context->node, TextNodePosition(caretAfter));
}

bool undoLastAutocorrectWithBackspace(MkDocumentView &view)
{
    // A copy is needed, because the stored state is cleared before its values are used.
    const std::optional<MkLastAutocorrectionState> last = view.lastAutocorrectionState();
    if (!last) {
        return false;
    }
    // Clearing first gives one chance: a failed check below also ends the possibility to revert.
    resetLastAutocorrectionState(view);
    resetAutocorrectTypingState(view);
    const std::optional<DocumentSelection> &selection = view.documentViewModel().selection();
    const std::optional<DocumentPosition> caret =
        view.documentViewModel().rootNodeViewModel().caretPosition();
    if ((selection && !selection->isCollapsed()) || !caret) {
        return false;
    }
    const std::optional<AutocorrectContext> context = autocorrectContext(*caret);
    if (!context || context->node->id() != last->nodeId || context->offset != last->caretOffset) {
        return false;
    }
    MkTextNode &node = *context->node;
    const QString corrected = last->correction + last->trailingText;
    // Position alone does not show that the correction is still there, so its text and trailing
    // trigger are compared too.
    if (last->wordStart < 0 || node.text().mid(last->wordStart, corrected.size()) != corrected) {
        return false;
    }
    // For "teh " corrected to "the ", [0, 4) becomes "teh" and the caret 3, so the space goes in
    // the same replacement as the correction.
    replaceCorrectedRange(view, node, last->wordStart, last->wordStart + corrected.size(),
                          last->typedWord);
    view.documentViewModel().setCaretPositionAtPositionSilently(DocumentPosition(
        context->node, TextNodePosition(last->wordStart + last->typedWord.size())));
    return true;
}
