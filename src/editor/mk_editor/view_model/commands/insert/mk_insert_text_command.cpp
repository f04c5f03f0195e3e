/*
 * Turns typed text into an edit at the caret, trying the special readings first and plain
 * insertion last. The command asks in turn for a code fence closure, a step over an existing
 * closer and a new pair, and the first that returns true ends it. Whatever is inserted goes
 * through insertText, which replaces an expanded selection, nests a list item, or hands over to
 * the rich-text or the plain-text path. The pairing code works with offsets in the block's
 * Markdown, while a caret may count in content or in an inline node, so positions are converted
 * before they are compared.
 */
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"

#include "editor/mk_editor/document/editing/mk_doc_ops.h"
#include "editor/mk_editor/document/editing/mk_edit_codec.h"
#include "editor/mk_editor/document/editing/mk_list_structure.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_span_stream.h"
#include "editor/mk_editor/document/model/blocks/mk_code_body_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_source.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/insert/mk_autocorrect_state.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_into_rich_text_markdown.h"
#include "editor/mk_editor/view_model/commands/insert/mk_rich_text_insertion.h"
#include "editor/mk_editor/view_model/commands/mk_code_fence_closure_commit.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_planning.h"
#include "editor/mk_editor/view_model/helpers/mk_selection_replacement.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"
#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_planner.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_queries.h"
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_syntax_planner.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// A collapsed caret with a text offset in a rich-text block or in one of its inline nodes, and
// its block Markdown offset: where pairs and closers are looked for.
struct AutoPairPosition
{
    std::shared_ptr<MkRichTextNode> block;
    // Counts in the block's whole Markdown, including a heading or list prefix, not in the visible
    // content.
    qsizetype offset = 0;
};

// Decides when autoPairPositionOf may step from a node up to its parent. An inline kind not listed
// here gets no pairing, overtyping or fence closure while the caret is in it.
bool isInlineNodeKind(MkNodeKind kind)
{
    switch (kind) {
    case MkNodeKind::InlineText:
    case MkNodeKind::InlineLink:
    case MkNodeKind::InlineReferenceLink:
    case MkNodeKind::InlineImage:
    case MkNodeKind::InlineMedia:
    case MkNodeKind::InlineMath:
        return true;
    default:
        return false;
    }
}

bool hasExpandedSelection(const MkDocumentView &view)
{
    const std::optional<DocumentSelection> &selection = view.documentViewModel().selection();
    return selection && !selection->isCollapsed();
}

// An expanded selection gives no position, so fence closure, overtyping and pairing all stand
// aside and the text reaches insertText, which replaces the selection.
std::optional<AutoPairPosition> autoPairPositionOf(MkDocumentView &view)
{
    if (hasExpandedSelection(view)) {
        return std::nullopt;
    }
    const std::optional<DocumentPosition> caret = rootNodeViewModelOf(view).caretPosition();
    if (!caret || !caret->node()) {
        return std::nullopt;
    }
    const MkNode::Ptr &node = caret->node();
    std::shared_ptr<MkRichTextNode> block = std::dynamic_pointer_cast<MkRichTextNode>(node);
    if (!block && isInlineNodeKind(node->nodeKind()) && node->parent()) {
        block = std::dynamic_pointer_cast<MkRichTextNode>(node->parent()->shared_from_this());
    }
    // The block must be the one richTextBlockOfNode reports, because insertText picks its block
    // that way. Otherwise an offset computed here could be applied to a different block.
    if (!block || block != richTextBlockOfNode(node)) {
        return std::nullopt;
    }
    return AutoPairPosition{block,
                            markdownOffsetForPosition(view, *block, *caret, caret->offset())};
}

// Offsets outside the text give a null QChar, so callers may look one before the start or at the
// very end without a check.
QChar markdownCharacterAt(const QString &markdown, qsizetype offset)
{
    return offset >= 0 && offset < markdown.size() ? markdown.at(offset) : QChar();
}

// One punctuation character after an odd run of backslashes, outside code and math, is typed
// as an escape and never pairs.
bool isEscapedMarkdownCharacter(const QString &text, const QString &markdown, qsizetype offset,
                                std::optional<QChar> shader)
{
    // With one backslash before the offset a typed * counts as escaped; with two the run is even
    // and it may still pair.
    return !shader && text.size() == 1 && mkIsEscapableMarkdownCharacter(text.at(0))
        && mkFollowsOddBackslashes(markdown, offset);
}

// Both halves of a bracket pair belong to its family, so an opener typed beside an existing opener
// or closer is not blocked by it. Other symbols match themselves alone.
bool isPairFamilyCharacter(const QString &symbol, QChar character)
{
    if (symbol == QStringLiteral("[")) {
        return character == QLatin1Char('[') || character == QLatin1Char(']');
    }
    if (symbol == QStringLiteral("(")) {
        return character == QLatin1Char('(') || character == QLatin1Char(')');
    }
    if (symbol == QStringLiteral("{")) {
        return character == QLatin1Char('{') || character == QLatin1Char('}');
    }
    return symbol.size() == 1 && character == symbol.at(0);
}

// A null neighbour, meaning the edge of the text, blocks nothing, and neither does a blank.
bool blocksPair(const QString &symbol, QChar neighbour)
{
    return !neighbour.isNull() && !neighbour.isSpace() && !isPairFamilyCharacter(symbol, neighbour);
}

bool isBlockedByAdjacentText(const QString &symbol, const QString &markdown, qsizetype offset)
{
    const QChar at = markdownCharacterAt(markdown, offset);
    // Square and round brackets look to the right alone: typed after foo at the end of the text
    // they are free to pair, typed before foo they are not. The other symbols look both ways, so a
    // * right after foo is blocked.
    if (symbol == QStringLiteral("[") || symbol == QStringLiteral("(")) {
        return blocksPair(symbol, at);
    }
    return blocksPair(symbol, markdownCharacterAt(markdown, offset - 1)) || blocksPair(symbol, at);
}

// Opener and closer are the same character for these, so one typed beside its equal is ambiguous.
// openPair uses this to ask the planner before it pairs there.
bool isSameKindMarkerSymbol(const QString &text)
{
    static const QStringList symbols = {QStringLiteral("*"), QStringLiteral("_"),
                                        QStringLiteral("~"), QStringLiteral("="),
                                        QStringLiteral("$"), QStringLiteral("`")};
    return symbols.contains(text);
}

std::optional<QChar> activeShaderAt(MkDocumentView &view, const MkRichTextNode &block,
                                    qsizetype offset)
{
    return activeRichTextSyntaxShaderAt(view.richTextSyntaxIndexes().ensureFor(block), offset);
}

// A backtick is left out because it can end the code span, so it goes through the normal closer
// and marker rules even there.
bool isInCode(const QString &text, std::optional<QChar> shader)
{
    return text != QStringLiteral("`") && shader == QLatin1Char('`');
}

// The walk starts at the node itself, so it finds the item for a caret directly in it as well as
// for one in an inline child.
std::shared_ptr<MkListItemNode> enclosingListItem(const MkNode::Ptr &node)
{
    for (MkNode *current = node.get(); current; current = current->parent()) {
        if (auto *item = dynamic_cast<MkListItemNode *>(current)) {
            return std::static_pointer_cast<MkListItemNode>(item->shared_from_this());
        }
    }
    return nullptr;
}

// Autocorrect is started from here alone, so an insertion made with setCaret off gets none,
// whatever allowAutocorrect says.
void setCaretAfterInsert(MkDocumentView &view, const DocumentPosition &caret, const QString &text,
                         bool allowAutocorrect)
{
    const DocumentPosition position =
        allowAutocorrect ? autocorrectAfterInsert(caret, text, view) : caret;
    view.documentViewModel().setCaretPositionAtPositionSilently(position);
}

// A blank at the very start of a list item's content nests the item one level deeper.
bool indentListItemForBlank(MkDocumentView &view, const DocumentPosition &position,
                            const QString &text)
{
    if (text != QStringLiteral(" ")) {
        return false;
    }
    const std::shared_ptr<MkListItemNode> item = enclosingListItem(position.node());
    // At the deepest level the blank is not used up and goes in as ordinary text.
    if (!item || item->level() >= MkListItemNode::kMaxIndentLevel) {
        return false;
    }
    // Both sides are block Markdown offsets, because the caret may be given in content space or
    // inside an inline node. Content offset 0 maps to the place where the item's content starts.
    if (markdownOffsetForPosition(view, *item, position, position.offset())
        != item->contentOffsetToMarkdownOffset(0)) {
        return false;
    }
    // The blank is spent on the level change and not inserted, so the caret ends at content offset
    // 0.
    item->setLevel(item->level() + 1);
    alignListItemTypeToLevelRun(*item);
    view.documentViewModel().setCaretPositionAtPositionSilently(
        DocumentPosition(item, TextNodePosition(0)));
    return true;
}

// The text and the plan are held by reference, so an instance must not outlive the insertText call
// that fills it.
struct RichTextInsertion
{
    const QString &text;
    qsizetype caretDelta;
    const std::optional<MkRichTextParsePlan> &parsePlanOverride;
    bool setCaret;
    bool allowAutocorrect;
};

// Plans of other kinds leave the work to the later paths of insertIntoRichTextBlock.
bool isReparsePlan(const MkRichTextParsePlan &plan)
{
    return plan.kind() == MkRichTextParseWorkKind::localInlineReparse
        || plan.kind() == MkRichTextParseWorkKind::wholeInlineReparse;
}

// Tries its paths in order: heading prefix, planned re-parse, inline node shown raw, then an edit
// within a run or a replacement of the inline content. The first three return early, so the block
// shortcut is checked on the last path alone.
void insertIntoRichTextBlock(MkDocumentView &view, MkRichTextNode &block,
                             const DocumentPosition &position, const RichTextInsertion &insertion)
{
    const QString &text = insertion.text;
    const QString oldMarkdown = richTextBlockMarkdown(block);
    qsizetype offset = std::clamp<qsizetype>(
        markdownOffsetForPosition(view, block, position, position.offset()), 0,
        oldMarkdown.size());
    const qsizetype prefixLength = richTextBlockPrefixLength(block, oldMarkdown);
    auto *paragraph = dynamic_cast<MkParagraphNode *>(&block);
    // With a prefix of length 3, offsets 0 to 2 edit the prefix itself. Offset 3 does so just when
    // the heading is empty and the caret is in Markdown space; otherwise the text there begins the
    // heading's content.
    if (paragraph && paragraph->headingLevel()
        && (offset < prefixLength
            || (offset == prefixLength && block.text().isEmpty()
                && position.offsetSpace() == OffsetSpace::markdown))) {
        insertTextIntoActiveHeadingParagraphMarkdown(view, *paragraph, text, offset,
                                                     insertion.caretDelta, insertion.setCaret);
        return;
    }
    // A list item's marker is not typed into; the text starts its inline content.
    offset = std::max(offset, prefixLength);

    // An override of noReparse counts as no override, so the planner decides again. This also
    // holds for the pairs openPair inserts inside code.
    const MkRichTextParsePlan plan = insertion.parsePlanOverride
            && insertion.parsePlanOverride->kind() != MkRichTextParseWorkKind::noReparse
        ? *insertion.parsePlanOverride
        : planRichTextMarkdownInsertion(view, block, text, offset);
    const qsizetype caretOffset = offset + insertion.caretDelta;
    // This path sets the caret itself when asked to and runs no autocorrect.
    if (isReparsePlan(plan)) {
        insertTextIntoRichTextMarkdown(view, block, offset, text, insertion.caretDelta, plan,
                                       insertion.setCaret);
        return;
    }

    // Text typed into the Markdown of an inline node shown raw parses that node alone again.
    const MkNode::Ptr &caretNode = position.node();
    if (caretNode.get() != &block && position.offsetSpace() == OffsetSpace::markdown
        && caretNode->parent() == &block && plan.kind() == MkRichTextParseWorkKind::noReparse
        && caretNode->nodeKind() != MkNodeKind::InlineText) {
        // The node is edited in its own Markdown, so the position's own offset is passed and not
        // the block offset computed above.
        const ParagraphInsertResult result = insertTextWithActiveInlineNode(
            view, block, text, *caretNode, insertion.caretDelta, position.offset());
        if (insertion.setCaret) {
            setCaretAfterInsert(view, richTextInsertCaretPosition(block, result), text,
                                insertion.allowAutocorrect);
        }
        return;
    }

    // Taken before the edit, while the block still matches the old Markdown. The shortcut check
    // adds the text's length: a blank typed at content offset 1 is checked at 2.
    const qsizetype contentOffset = block.markdownOffsetToContentOffset(offset);
    const QString newMarkdown = QString(oldMarkdown).insert(offset, text);
    // False means the edit did not fit in a run. The inline content is then replaced from the new
    // Markdown, and that call supplies the caret.
    const bool inRun =
        replaceRichTextMarkdownInRun(block, prefixLength, offset, offset, text, newMarkdown);
    // Offset 0 is a placeholder for the in-run case; the real caret is resolved further down, once
    // the index knows the edit.
    DocumentPosition caret = inRun
        ? DocumentPosition(block.shared_from_this(), TextNodePosition(0))
        : replaceRichTextInlineMarkdown(view, block, newMarkdown, caretOffset);
    if (inRun) {
        // An in-run edit changes the Markdown without a new parse, so the index is told the delta
        // here, before the caret is resolved.
        view.richTextSyntaxIndexes().recordInsertion(
            block, MkRichTextEditDelta::insertion(offset, text));
    }
    // A shortcut that applied has already dealt with the caret and may have changed the kind of
    // block, so the remaining steps are skipped.
    if (plan.kind() == MkRichTextParseWorkKind::structuralCheck
        && applyDocumentBlockShortcut(view, block, contentOffset + text.size())) {
        return;
    }
    if (insertion.setCaret) {
        if (inRun) {
            caret = resolveRichTextMarkdownOffset(view, block, caretOffset);
        }
        setCaretAfterInsert(view, caret, text, insertion.allowAutocorrect);
    }
}

void insertIntoPlainTextNode(MkDocumentView &view, const std::shared_ptr<MkTextNode> &node,
                             const DocumentPosition &position, const QString &text,
                             qsizetype caretDelta, bool setCaret, bool allowAutocorrect)
{
    const qsizetype offset = std::clamp<qsizetype>(position.offset(), 0, node->text().size());
    replacePlainTextRange(*node, offset, offset, text, *view.document().editCodec());
    // Runs after the replacement, so that the fields are synced with the edited body.
    if (dynamic_cast<MkCodeBodyNode *>(node.get())) {
        syncCodeBlockFieldsForBody(*node);
    }
    if (setCaret) {
        setCaretAfterInsert(view, DocumentPosition(node, TextNodePosition(offset + caretDelta)),
                            text, allowAutocorrect);
    }
}

} // namespace

void InsertTextCommand::execute(MkDocumentView &view) const
{
    if (m_text.isEmpty()) {
        return;
    }
    // The order matters. A backtick that completes a fence must not first be taken for a pair, and
    // a symbol that serves as both opener and closer, such as *, must step over an existing closer
    // before it may open a new pair.
    if (commitPlannedCodeFenceClosure(view) || overtypeCloser(view) || openPair(view)) {
        return;
    }
    // The command's own plan is used in this last step; the attempts above build their options
    // themselves.
    InsertOptions options;
    options.parsePlanOverride = m_parsePlanOverride;
    insertText(view, m_text, options);
}

// False means nothing was changed. Once the text has gone to insertText the answer is true, even
// if that inserted nothing, so the caller does not try it again.
bool InsertTextCommand::commitPlannedCodeFenceClosure(MkDocumentView &view) const
{
    if (!m_text.contains(QLatin1Char('`'))) {
        return false;
    }
    const std::optional<AutoPairPosition> at = autoPairPositionOf(view);
    if (!at) {
        return false;
    }
    const auto paragraph = std::dynamic_pointer_cast<MkParagraphNode>(at->block);
    // A closure needs a top-level body paragraph: headings, nested paragraphs and direct children
    // of a quote are turned away.
    if (!paragraph || paragraph->headingLevel() || !paragraph->parent()
        || topBlockNodeOf(*paragraph) != paragraph
        || paragraph->parent()->nodeKind() == MkNodeKind::Quote) {
        return false;
    }
    const QString source = richTextBlockMarkdown(*paragraph);
    if (at->offset < 0 || at->offset > source.size()) {
        return false;
    }
    // The fence is judged on the Markdown as it would read after typing, while the document is
    // still unchanged.
    const QString newMarkdown = QString(source).insert(at->offset, m_text);
    // The paragraph must start with three backticks and hold no others. Two backticks plus a typed
    // third match, also with a word such as cpp behind them; a fourth backtick anywhere fails.
    static const QRegularExpression fenceLine(QStringLiteral("^```[^`]*$"));
    if (!fenceLine.match(newMarkdown).hasMatch()) {
        return false;
    }
    const MkCodeFenceCommitPlan plan = MkBlockSyntaxPlanner::planCodeFenceCommit(
        *paragraph, view.blockSyntaxIndex().previewParagraphFenceEvent(paragraph, newMarkdown,
                                                                       *view.document().root()));
    if (plan.kind() != MkCodeFenceCommitKind::reparseClosure) {
        return false;
    }
    // The caret and autocorrect are held back because the commit that follows may restructure the
    // paragraph; the caret is set once, at the end.
    InsertOptions options;
    options.setCaret = false;
    options.allowAutocorrect = false;
    if (!insertText(view, m_text, options).inserted) {
        return true;
    }
    const qsizetype after = at->offset + m_text.size();
    const std::optional<DocumentPosition> committed =
        commitCompletedCodeFenceClosure(view, paragraph, plan);
    // If the commit gives no position, the caret goes right behind the typed text: one backtick
    // typed at offset 2 leaves it at 3.
    view.documentViewModel().setCaretPositionAtPositionSilently(
        committed ? *committed : resolveRichTextMarkdownOffset(view, *paragraph, after));
    return true;
}

// Moves the caret and leaves the text alone. The setting is looked up by the opener, so a closing
// bracket is stepped over just when its opening one is enabled.
bool InsertTextCommand::overtypeCloser(MkDocumentView &view) const
{
    if (!view.autoPairMarkdownSyntaxEnabled()) {
        return false;
    }
    const MkTextPairEdit pair = view.document().ops().textPairEdit(m_text);
    if (!pair.opener || !view.autoPairMarkdownSyntaxSymbols().contains(*pair.opener)) {
        return false;
    }
    const std::optional<AutoPairPosition> at = autoPairPositionOf(view);
    if (!at) {
        return false;
    }
    const QString markdown = richTextBlockMarkdown(*at->block);
    const std::optional<QChar> shader = activeShaderAt(view, *at->block, at->offset);
    std::optional<qsizetype> length;
    // Escaping comes before the closer rules: with no length the character is sent on to be
    // inserted.
    if (isEscapedMarkdownCharacter(m_text, markdown, at->offset, shader)) {
        length = std::nullopt;
    } else if (isInCode(m_text, shader)) {
        // Inside code an equal character right after the caret is enough, without asking the
        // planner.
        if (markdownCharacterAt(markdown, at->offset) == m_text.at(0) && m_text.size() == 1) {
            length = 1;
        }
    } else if (m_text == QStringLiteral("}")) {
        if (markdownCharacterAt(markdown, at->offset) == QLatin1Char('}')) {
            length = 1;
        }
    } else {
        length = MkRichTextSyntaxPlanner::autoPairOvertypeLength(
            view.richTextSyntaxIndexes().ensureFor(*at->block), m_text, at->offset);
    }
    if (!length) {
        return false;
    }
    // In (ab) with the caret at 3, typing the closing bracket with a length of 1 moves the caret
    // to 4.
    view.documentViewModel().setCaretPositionAtPositionSilently(
        resolveRichTextMarkdownOffset(view, *at->block, at->offset + *length));
    return true;
}

bool InsertTextCommand::openPair(MkDocumentView &view) const
{
    if (!view.autoPairMarkdownSyntaxEnabled()
        || !view.autoPairMarkdownSyntaxSymbols().contains(m_text)) {
        return false;
    }
    const MkTextPairEdit pair = view.document().ops().textPairEdit(m_text);
    if (!pair.closer) {
        return false;
    }
    const std::optional<AutoPairPosition> at = autoPairPositionOf(view);
    if (!at) {
        return false;
    }
    MkRichTextNode &block = *at->block;
    const qsizetype offset = at->offset;
    const QString markdown = richTextBlockMarkdown(block);
    const std::optional<QChar> shader = activeShaderAt(view, block, offset);
    const bool inCode = isInCode(m_text, shader);
    // Names the block and not the inline node at the caret, so the text lands at the same offset
    // the plans below are made for.
    const DocumentPosition inBlock = DocumentPosition::inlineMarkdown(at->block, offset);

    // The character goes in alone, without a closer, and the whole inline content is parsed again.
    if (isEscapedMarkdownCharacter(m_text, markdown, offset, shader)) {
        InsertOptions options;
        options.parsePlanOverride = MkRichTextParsePlan::wholeInlineReparse();
        insertText(view, m_text, options);
        return true;
    }
    // Held by value, so the checks and plans below all describe the block before the insertion.
    const MkRichTextSyntaxIndex index = view.richTextSyntaxIndexes().ensureFor(block);
    if (!inCode) {
        // A marker still open before the caret is closed instead of a new pair being started. What
        // goes in is the planner's marker, not the typed text, and with no caretDelta given the
        // caret ends behind it.
        if (const std::optional<QString> marker =
                MkRichTextSyntaxPlanner::closableOpenMarkerForAutoPair(
                    MkRichTextEditDelta::insertion(offset, m_text), index)) {
            InsertOptions options;
            options.position = inBlock;
            options.parsePlanOverride = MkRichTextSyntaxPlanner::planCompoundPairInsertion(
                MkRichTextEditDelta::insertion(offset, *marker), index);
            options.allowAutocorrect = false;
            insertText(view, *marker, options);
            return true;
        }
    }
    const auto sameCharacterBeside = [&]() {
        const QChar typed = m_text.at(0);
        return markdownCharacterAt(markdown, offset - 1) == typed
            || markdownCharacterAt(markdown, offset) == typed;
    };
    // A * typed at offset 1 of ** has its equal on both sides, so it pairs only if the planner
    // lets that empty pair grow. Otherwise it is typed as it is.
    const bool literal = !inCode && isSameKindMarkerSymbol(m_text) && sameCharacterBeside()
        && !MkRichTextSyntaxPlanner::canGrowEmptySameKindAutoPair(index, m_text, offset);
    if (literal || isBlockedByAdjacentText(m_text, markdown, offset)) {
        return false;
    }
    // Opener and closer go in as one edit with the caret between them: a round bracket typed at
    // offset 5 inserts two characters and leaves the caret at 6.
    const QString whole = m_text + *pair.closer;
    InsertOptions options;
    options.position = inBlock;
    options.caretDelta = m_text.size();
    options.parsePlanOverride = inCode ? MkRichTextParsePlan::noReparse()
                                       : MkRichTextSyntaxPlanner::planCompoundPairInsertion(
                                             MkRichTextEditDelta::insertion(offset, whole), index);
    options.setCaret = false;
    options.allowAutocorrect = false;
    if (insertText(view, whole, options).inserted) {
        view.documentViewModel().setCaretPositionAtPositionSilently(
            resolveRichTextMarkdownOffset(view, block, offset + m_text.size()));
    }
    // True even when nothing was inserted, so that the symbol is not tried a second time.
    return true;
}

// Checks an expanded selection first, then a list indent, then rich text, then plain text. The
// result is empty when there is no position or its node is of neither text kind.
InsertTextCommand::InsertResult InsertTextCommand::insertText(MkDocumentView &view,
                                                              const QString &text,
                                                              const InsertOptions &options)
{
    const std::optional<DocumentPosition> position =
        options.position ? options.position : rootNodeViewModelOf(view).caretPosition();
    if (!position || !position->node()) {
        return {};
    }
    if (hasExpandedSelection(view)) {
        // Auto-pairing never wraps a selection: the typed text replaces it.
        resetAutocorrectTypingState(view);
        // The plan, caret delta and flags in the options play no part when a selection is
        // replaced.
        return {replaceSelection(view, text)};
    }
    // The indent is reported as inserted although no text was added, because the blank has been
    // dealt with.
    if (indentListItemForBlank(view, *position, text)) {
        return {true};
    }
    const qsizetype caretDelta = options.caretDelta.value_or(text.size());
    // A rich-text block is also an MkTextNode, so this test must come first, or its Markdown would
    // be edited as plain text.
    if (const std::shared_ptr<MkRichTextNode> block = richTextBlockOfNode(position->node())) {
        const RichTextInsertion insertion{text, caretDelta, options.parsePlanOverride,
                                          options.setCaret, options.allowAutocorrect};
        insertIntoRichTextBlock(view, *block, *position, insertion);
        return {true};
    }
    if (auto textNode = std::dynamic_pointer_cast<MkTextNode>(position->node())) {
        insertIntoPlainTextNode(view, textNode, *position, text, caretDelta, options.setCaret,
                                options.allowAutocorrect);
        return {true};
    }
    return {};
}
