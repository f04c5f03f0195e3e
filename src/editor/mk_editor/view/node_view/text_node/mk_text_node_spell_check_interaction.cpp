/*
 * Turns misspelled words, held as content offsets, into layout ranges to underline, and turns a
 * clicked layout offset back into the word beneath it. Both directions convert through the node or
 * its view model, because the displayed text may contain Markdown markers that the content lacks.
 * The menu path finds the range, copies the word out, blocks in the host's menu and then
 * dispatches the choice to a trailing entry, the dictionary, the ignore list or a replacement
 * command. Whatever needs the document after the menu has to fetch the root view model again.
 */
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_spell_check_interaction.h"

#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view/mk_editor_view_host.h"
#include "editor/mk_editor/view_model/commands/search/mk_apply_spell_check_suggestion_command.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_rich_text_node_view_model.h"
#include "foundation/mk_exceptions.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_logger.h"

#include <algorithm>

namespace {

// Both parameters are taken by value so that they live in the coroutine's frame; the caller's menu
// context and word may be gone by the time the awaited call resumes.
QCoro::Task<void> runAddDictionaryWord(MkAddDictionaryWordCallback addWord, QString word)
{
    try {
        // Whether the word was new does not matter here.
        static_cast<void>(co_await addWord(word));
    } catch (const std::exception &error) {
        // Nobody awaits this task, so the log is the one place where a failure shows. Exceptions
        // not derived from std::exception are dropped without an entry.
        MkAppLogger::error(QStringLiteral("Could not add a word to the dictionary"),
                           QStringLiteral("editor"), {.error = mkExceptionText(error)});
    } catch (...) {
    }
}

} // namespace

// Example: in "a **bold**" the word "bold" has content offsets 2 to 6. Offset 2 alone would map to
// Markdown 2, before the asterisks; offset 3 maps to 5, and stepping back one gives 4, the "b".
// The end maps to 8, before the closing asterisks, so the underline covers just the letters.
QList<DocumentTextRange>
MkTextNodeSpellCheckInteraction::rangesForLayout(const MarkdownRangeToLayoutRange &toLayout,
                                                 const MkTextNode &node,
                                                 const MkDocumentRootNodeViewModel *root) const
{
    // Without a root there are no ranges to ask for, and an empty function object would throw when
    // called.
    if (!root || !toLayout)
        return {};
    QList<DocumentTextRange> ranges;
    for (const MkSpellCheckRange &range : root->spellCheckRangesForNode(node.id())) {
        // Through Markdown offsets, so the ranges follow whatever raw Markdown the layout shows.
        // A content offset between two runs maps to the end of the earlier one; the word starts
        // after the markers that open its own run, so its start is found from its first
        // character.
        const qsizetype start = range.range().contentStart();
        // An empty range has no first character to step past, so its start is mapped directly.
        const qsizetype end = range.range().contentEnd();
        const qsizetype markdownStart = end > start
            ? node.contentOffsetToMarkdownOffset(start + 1) - 1
            : node.contentOffsetToMarkdownOffset(start);
        ranges.append(toLayout(DocumentTextRange(markdownStart, node.contentOffsetToMarkdownOffset(end))));
    }
    return ranges;
}

// Takes one of three routes: a rich text with a caret-active node gets its content offset straight
// from the view model; a rich text without one goes from display to Markdown to content; any other
// node treats the layout offset as a content offset and passes it through Markdown and back.
qsizetype MkTextNodeSpellCheckInteraction::layoutOffsetToContentOffset(qsizetype layoutOffset,
                                                                       const MkTextNode &node,
                                                                       const MkNodeViewModel *viewModel)
{
    qsizetype markdownOffset = 0;
    if (const auto *richText = dynamic_cast<const MkRichTextNodeViewModel *>(viewModel)) {
        const MkDocumentRootNodeViewModel *root = richText->rootNodeViewModel();
        // The active node's id is part of the question because the mapping depends on which node
        // is active; this answer is already in content offsets and must not go through the
        // Markdown conversion below.
        if (const MkNode::Ptr active = root ? root->caretActiveNode() : nullptr)
            return richText->displayOffsetToContenttOffsetWithActiveId(active->id(), layoutOffset);
        // A list item's answer already counts its line prefix.
        markdownOffset = richText->displayOffsetToMarkdownOffset(layoutOffset, std::nullopt);
    } else {
        markdownOffset = node.contentOffsetToMarkdownOffset(layoutOffset);
    }
    return node.markdownOffsetToContentOffset(markdownOffset);
}

// The end is exclusive: a word at content 4 to 9 is hit by 4 and 8 but not by 9, and an empty
// range is never hit. The first match in the root's order wins.
std::optional<MkSpellCheckRange> MkTextNodeSpellCheckInteraction::spellCheckRangeAtLayoutOffset(
    qsizetype layoutOffset, const MkTextNode &node, const MkNodeViewModel *viewModel) const
{
    const MkDocumentRootNodeViewModel *root = viewModel ? viewModel->rootNodeViewModel() : nullptr;
    if (!root)
        return std::nullopt;
    const qsizetype content = layoutOffsetToContentOffset(layoutOffset, node, viewModel);
    for (const MkSpellCheckRange &range : root->spellCheckRangesForNode(node.id())) {
        if (range.range().contentStart() <= content && content < range.range().contentEnd())
            return range;
    }
    return std::nullopt;
}

QString MkTextNodeSpellCheckInteraction::textForSpellCheckRange(const MkTextNode &node,
                                                                const DocumentTextRange &range)
{
    const QString text = node.text();
    // The start is clamped first and then serves as the lower bound of the end, so the length
    // cannot be negative. A range of 5 to 12 in a text of 9 characters yields characters 5 to 8;
    // one wholly past the end yields an empty string.
    const qsizetype start = std::clamp<qsizetype>(range.contentStart(), 0, text.size());
    const qsizetype end = std::clamp<qsizetype>(range.contentEnd(), start, text.size());
    return text.mid(start, end - start);
}

MkEditorMenuEntries MkTextNodeSpellCheckInteraction::suggestionMenuEntries(
    const AppLocalizations &localizations, const QString &word, const QStringList &suggestions,
    bool canAddWord, const MkEditorMenuEntries &trailingEntries)
{
    MkEditorMenuEntries entries{MkEditorMenuEntry::caption(word)};
    if (!suggestions.isEmpty()) {
        entries.append(MkEditorMenuEntry::divider());
        // A suggestion is its own value, so the menu's answer is directly the replacement text.
        // The fixed entries use reserved values that showSpellCheckMenu() compares against.
        for (const QString &suggestion : suggestions)
            entries.append(MkEditorMenuEntry::item(suggestion, suggestion));
    }
    entries.append(MkEditorMenuEntry::divider());
    entries.append(MkEditorMenuEntry::item(kIgnoreInDocumentValue, localizations.uiIgnoreWord()));
    if (canAddWord)
        entries.append(
            MkEditorMenuEntry::item(kAddToDictionaryValue, localizations.uiAddToDictionary()));
    if (!trailingEntries.isEmpty()) {
        entries.append(MkEditorMenuEntry::divider());
        entries.append(trailingEntries);
    }
    return entries;
}

// The result tells whether a menu was shown, not whether anything changed: dismissing it or
// finding the document gone still gives true.
bool MkTextNodeSpellCheckInteraction::showSpellCheckMenu(const MenuContext &context,
                                                         QPointF globalPoint,
                                                         qsizetype layoutOffset,
                                                         const std::shared_ptr<MkTextNode> &node,
                                                         const MkNodeViewModel *viewModel) const
{
    const MkDocumentRootNodeViewModel *root = viewModel ? viewModel->rootNodeViewModel() : nullptr;
    if (!node || !root || !root->spellCheckEnabled() || !context.host)
        return false;
    const std::optional<MkSpellCheckRange> range
        = spellCheckRangeAtLayoutOffset(layoutOffset, *node, viewModel);
    if (!range)
        return false;
    const QString word = textForSpellCheckRange(*node, range->range());
    QStringList suggestions = range->suggestions();
    // The callback is asked only when the range brought no suggestions of its own.
    if (suggestions.isEmpty() && context.suggestions)
        suggestions = context.suggestions(word);
    const std::optional<QString> chosen = context.host->showMenu(
        suggestionMenuEntries(context.host->localizations(), word, suggestions,
                              static_cast<bool>(context.addWord), context.trailingEntries),
        globalPoint);
    // The menu ran a nested event loop: only what the context captured is used from here on.
    if (!chosen)
        return true;
    // Spelling values take precedence: a trailing entry whose value equals a suggestion is handled
    // as that suggestion.
    const bool isSpellingValue = *chosen == kIgnoreInDocumentValue
        || *chosen == kAddToDictionaryValue || suggestions.contains(*chosen);
    if (!context.trailingEntries.isEmpty() && !isSpellingValue) {
        if (context.otherSelection)
            context.otherSelection(*chosen);
        return true;
    }
    // Handled before the root is fetched again, since adding to the dictionary does not need the
    // document to be open still.
    if (*chosen == kAddToDictionaryValue) {
        if (context.addWord) {
            // Left to finish on its own; it catches everything itself.
            QCoro::Task<void> running = runAddDictionaryWord(context.addWord, word);
        }
        return true;
    }
    // Ignoring and replacing act on the document, which must still show this view.
    MkDocumentRootNodeViewModel *current = context.rootViewModel ? context.rootViewModel() : nullptr;
    if (!current)
        return true;
    if (*chosen == kIgnoreInDocumentValue) {
        current->ignoreSpellCheckWord(word);
        if (context.changed)
            context.changed();
    } else if (context.execute) {
        // The command refuses a node that left the document or a word that changed meanwhile.
        context.execute(ApplySpellCheckSuggestionCommand(node, *range, *chosen, word));
    }
    return true;
}
