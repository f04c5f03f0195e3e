/*
 * Pastes text at an anchor or the caret by putting it into the Markdown source of the block there
 * and parsing the result; a code body takes the text verbatim instead. A selection is dealt with
 * first, then the kind of block decides the path: code, paragraph, list item, table cell or other
 * rich text. The caret is tracked by a sentinel character that is parsed along with the text and
 * then taken out of the nodes; offsets serve where no sentinel went in. New nodes must be attached
 * before the caret is placed, as a position outside the note is ignored.
 */
#include "editor/mk_editor/view_model/commands/mk_paste_text_command.h"

#include "editor/mk_editor/document/assets/mk_embedded_media_normalization.h"
#include "editor/mk_editor/document/assets/mk_media_kind.h"
#include "editor/mk_editor/document/editing/mk_document_processor.h"
#include "editor/mk_editor/document/editing/mk_edit_codec.h"
#include "editor/mk_editor/document/editing/mk_list_structure.h"
#include "editor/mk_editor/document/editing/mk_table_structure.h"
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_code_body_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_node_factory.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_node_traversal.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/document/model/mk_section_packing.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/helpers/mk_caret_sentinel.h"
#include "editor/mk_editor/view_model/helpers/mk_selection_replacement.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// A source with the pasted text in, and whether the caret sentinel went in with it. The
// sentinel stays out when the source already holds the character: the first one found could
// then be the user's own, deleted while the inserted one is kept.
struct PastedSource
{
    QString markdown;
    bool withSentinel = false;
};

// With source "ab", at 1, text "XY" and sentinel offset 2, the result is "aXY", the sentinel, then
// "b". The offset must already lie within the source: for a negative one left() and mid() would
// each return the whole string and double it.
PastedSource pastedSource(const QString &source, qsizetype at, const QString &text,
                          qsizetype sentinelOffsetInText)
{
    const QString before = source.left(at);
    const QString after = source.mid(at);
    if (source.contains(kMkCaretSentinel) || text.contains(kMkCaretSentinel)) {
        return {before + text + after, false};
    }
    QString inserted = text;
    inserted.insert(sentinelOffsetInText, kMkCaretSentinel);
    return {before + inserted + after, true};
}

// The length must be that of the same source the caller is about to cut, since the result is used
// as the cutting point.
qsizetype clampedMarkdownOffset(MkDocumentView &view, MkRichTextNode &block,
                                const DocumentPosition &position, qsizetype offset,
                                qsizetype sourceLength)
{
    return std::clamp<qsizetype>(markdownOffsetForPosition(view, block, position, offset), 0,
                                 sourceLength);
}

bool isPasteTargetInDocument(const MkDocumentView &view, const MkNode &node)
{
    return node.root() == view.document().root().get();
}

void placePastedCaret(MkDocumentView &view, const std::optional<DocumentPosition> &position)
{
    // A position found in parsed nodes dates from before they were attached, so its node path is
    // taken anew. Without a usable position the caret is left as it was.
    if (position && position->node() && isPasteTargetInDocument(view, *position->node())) {
        view.documentViewModel().setCaretPositionAtPositionSilently(position->withFreshNodePath());
    }
}

// The caret without a sentinel: in the first text block the paste wrote, in Markdown space.
std::optional<DocumentPosition> fallbackPastedCaret(const QList<MkNode::Ptr> &blocks,
                                                    qsizetype offset)
{
    const std::shared_ptr<MkTextNode> first = firstTextNodeInNodes(blocks);
    if (!first) {
        return std::nullopt;
    }
    // The offset counts in the whole pasted source, which may reach past the first block. An
    // offset of 12 in a first text of length 5 puts the caret at 5.
    return DocumentPosition::inlineMarkdown(
        first, std::clamp<qsizetype>(offset, 0, first->markdownLength()));
}

// A pasted image that shows an embedded audio or video asset becomes a media node. The swap is
// recorded like the paste itself, so its undo finds the nodes the paste attached.
void normalizePastedMedia(MkDocumentView &view, MkNode &node)
{
    QSet<QString> sources;
    const MkAssetStore &store = view.document().root()->assetStore();
    // The walk only gathers sources. The swap comes afterwards, so the tree does not change while
    // it is being walked.
    node.forEachInSubtree([&](const MkNode &each) {
        if (each.nodeKind() == MkNodeKind::InlineImage) {
            const QString &source = static_cast<const MkInlineImageNode &>(each).source();
            if (embeddedMediaKindForSource(source, store)) {
                sources.insert(source);
            }
        }
    });
    normalizeEmbeddedMediaNodesForEdit(node, sources);
}

const MkContents &pasteContents(const MkDocumentView &view)
{
    return view.document().processor()->contents();
}

// Where the caret sentinel goes when the text ends in a table row: at the end of the last
// cell's text, before the closing "|"; else none.
std::optional<qsizetype> tableTailSentinelOffset(const QString &text, const MkEditCodec &codec)
{
    // Trailing blanks are skipped, but a line break among them means that the paste ends on a new
    // line, outside the row.
    qsizetype last = text.size() - 1;
    while (last >= 0 && text.at(last).isSpace()) {
        if (text.at(last) == QLatin1Char('\n') || text.at(last) == QLatin1Char('\r')) {
            return std::nullopt;
        }
        --last;
    }
    if (last < 0 || text.at(last) != QLatin1Char('|')) {
        return std::nullopt;
    }
    // An odd number of backslashes escapes the bar, making it cell text. In "\|" it is escaped,
    // while in "\\|" the backslashes pair up and the bar closes the cell.
    qsizetype backslashes = 0;
    while (last - backslashes - 1 >= 0 && text.at(last - backslashes - 1) == QLatin1Char('\\')) {
        ++backslashes;
    }
    if (backslashes % 2 != 0) {
        return std::nullopt;
    }
    // A plain line of text can end in a bar as well, so the codec decides whether this really is a
    // table.
    if (!codec.endsInTable(text)) {
        return std::nullopt;
    }
    // Before the blanks that pad the cell: the sentinel would keep them in its text.
    qsizetype place = last;
    while (place > 0 && (text.at(place - 1) == QLatin1Char(' ') || text.at(place - 1) == QLatin1Char('\t'))) {
        --place;
    }
    // For a last line "| a | b |" the closing bar is at 8 and the blank before it at 7, so the
    // sentinel goes in at 7, directly after "b".
    return place;
}

// The line comes back without its break. Text that starts with a break gives an empty line, for
// which the caller pastes nothing.
QString firstPastedLine(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const qsizetype end = text.indexOf(lineBreak);
    return end < 0 ? text : text.left(end);
}

// A long paste goes in as whole sections after the first block's: block by block, the receiving
// section would split every 80 blocks, each split moving half of it again. The blocks that
// followed the first one in its section move behind the pasted ones.
void insertPastedTopBlocksAfter(MkNode &first, const QList<MkNode::Ptr> &rest)
{
    MkNode *section = first.parent();
    MkNode *root = section ? section->parent() : nullptr;
    // Packing whole sections needs a section directly under the document root to insert beside.
    // Any other parent, and any paste that fits in one section, takes the path block by block.
    if (rest.size() <= MkSectionSizes::kLargestSection || !section->isSectionNode() || !root
        || !root->asDocumentRoot()) {
        MkNode *previous = &first;
        for (const MkNode::Ptr &block : rest) {
            // Each insertion rebalances the sections, so they stay within their limits.
            insertTopBlockNodeAfter(*previous, block);
            previous = block.get();
        }
        return;
    }
    const qsizetype firstIndex = section->indexOfChild(first);
    QList<MkNode::Ptr> blocks = rest;
    // The list keeps the following blocks alive while they are detached. From a section of a,
    // first, b, c it holds b and c; two removals from the end leave a and first, and b and c are
    // packed behind the pasted blocks. They have to leave this section before they join a new one.
    const QList<MkNode::Ptr> tail = section->children().mid(firstIndex + 1);
    blocks.append(tail);
    for (qsizetype removed = 0; removed < tail.size(); ++removed) {
        section->removeChildAt(section->childCount() - 1);
    }
    // New sections go directly behind the receiving one, and the index moves on with each, which
    // keeps the blocks in reading order.
    qsizetype at = root->indexOfChild(*section) + 1;
    for (const std::shared_ptr<MkSectionNode> &packed :
         packTopBlockNodesIntoSections(blocks, section->nodeContent())) {
        root->insertChildAt(at++, packed);
    }
    // The receiving section may have become small by losing its tail. It is rebalanced only now,
    // because rebalancing could shift the indexes used above.
    rebalanceTopBlockParent(*section);
}

} // namespace

// A given anchor wins over the caret. The selection is handled before the block is looked up,
// since removing it can change which node the caret is in.
void PasteTextCommand::execute(MkDocumentView &view) const
{
    if (m_text.isEmpty()) {
        return;
    }
    std::optional<DocumentPosition> position =
        m_anchor ? m_anchor : rootNodeViewModelOf(view).caretPosition();
    if (!position || !position->node()) {
        return;
    }
    const std::optional<DocumentSelection> &selection = view.documentViewModel().selection();
    if (selection && !selection->isCollapsed()) {
        // A single line can replace the selection in one step, and then nothing is left to do. If
        // the replacement is not carried out, the text is pasted at the position found above.
        if (!hasMultipleLines(m_text)) {
            if (replaceSelection(view, m_text)) {
                return;
            }
        } else if (replaceSelection(view, QString())) {
            // A selection inside one block is replaced as that block's one line of source, which
            // would drop every pasted line after the first: the selection goes first, and the
            // lines are pasted where it was.
            position = rootNodeViewModelOf(view).caretPosition();
            if (!position || !position->node()) {
                return;
            }
        }
    }
    const MkNode::Ptr &node = position->node();
    // Code is not Markdown, so it is taken out before the paths that parse. Parsing would turn
    // characters such as "*" into formatting.
    if (auto *body = dynamic_cast<MkCodeBodyNode *>(node.get())) {
        pasteTextIntoCodeBody(view, *body, position->offset());
        return;
    }
    const std::shared_ptr<MkRichTextNode> block = richTextBlockOfNode(node);
    if (!block) {
        return;
    }
    // A paragraph has its own path because pasted lines may turn it into several blocks or into a
    // block of another kind.
    if (auto *paragraph = dynamic_cast<MkParagraphNode *>(block.get())) {
        pasteIntoParagraph(view, *paragraph, *position);
        return;
    }
    pasteInlineTextIntoRichTextBlock(view, *block, *position, position->offset());
}

bool PasteTextCommand::hasMultipleLines(const QString &text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

void PasteTextCommand::pasteTextIntoCodeBody(MkDocumentView &view, MkCodeBodyNode &body,
                                             qsizetype offset) const
{
    // An anchor beyond the text lands at its end. The empty range from at to at makes the
    // replacement a pure insertion, and the end it returns becomes the caret.
    const qsizetype at = std::clamp<qsizetype>(offset, 0, body.text().size());
    const qsizetype end = replacePlainTextRange(body, at, at, m_text);
    syncCodeBlockFieldsForBody(body);
    placePastedCaret(view, DocumentPosition(body.shared_from_this(), TextNodePosition(end)));
}

// Parses the paragraph's source with the paste in it as blocks. If the outcome is still the same
// kind of paragraph, only its children are exchanged; otherwise the paragraph is replaced by the
// parsed blocks.
void PasteTextCommand::pasteIntoParagraph(MkDocumentView &view, MkParagraphNode &paragraph,
                                          const DocumentPosition &position) const
{
    const std::shared_ptr<const MkEditCodec> codec = view.document().editCodec();
    const QString source = richTextBlockMarkdown(paragraph);
    const qsizetype at =
        clampedMarkdownOffset(view, paragraph, position, position.offset(), source.size());
    qsizetype sentinelOffset = m_text.size();
    // A table needs more than one line, so a single pasted line keeps the sentinel at its own end.
    if (hasMultipleLines(m_text)) {
        if (const std::optional<qsizetype> tail = tableTailSentinelOffset(m_text, *codec)) {
            // The caret ends in the pasted table's last cell rather than after the table.
            sentinelOffset = *tail;
        }
    }
    const PastedSource pasted = pastedSource(source, at, m_text, sentinelOffset);
    const QList<MkNode::Ptr> blocks = codec->parseBlocks(pasted.markdown);
    // With a sentinel the text holds no other U+E000.
    std::optional<DocumentPosition> caret =
        pasted.withSentinel ? removeOnlyCaretSentinelAndRefresh(blocks) : std::nullopt;
    // Only the parsed nodes have been touched so far, so returning here leaves the note as it was.
    MkNode *parent = paragraph.parent();
    if (!parent || blocks.isEmpty()) {
        return;
    }
    // Counted without the sentinel: four characters pasted at 3 end at 7.
    const qsizetype pastedEnd = at + m_text.size();

    auto *parsedParagraph = dynamic_cast<MkParagraphNode *>(blocks.constFirst().get());
    // Pasting "# " before body text also yields one paragraph, but its heading level differs, so
    // that case goes on to the replacement below.
    if (!hasMultipleLines(m_text) && blocks.size() == 1 && parsedParagraph
        && parsedParagraph->headingLevel() == paragraph.headingLevel()) {
        // The paragraph stays, with its id; only its inline content is new.
        const QList<MkNode::Ptr> children = parsedParagraph->children();
        // The list holds the new children while both paragraphs are emptied. They must leave the
        // parsed paragraph before they are added to the one that stays.
        parsedParagraph->clearChildren();
        paragraph.clearChildren();
        paragraph.addChildren(children);
        // Media are swapped before the text and the syntax index are renewed, so both describe the
        // final children. The offset below is resolved only after that.
        normalizePastedMedia(view, paragraph);
        refreshStructuredText(paragraph);
        view.richTextSyntaxIndexes().rebuild(paragraph);
        const auto kept = std::static_pointer_cast<MkParagraphNode>(paragraph.shared_from_this());
        if (!pasted.withSentinel) {
            caret = resolveRichTextMarkdownOffset(
                view, paragraph, std::clamp<qsizetype>(pastedEnd, 0, paragraph.markdownLength()));
        } else if (caret && caret->node().get() == parsedParagraph) {
            // The sentinel lay directly in the parsed paragraph, which is thrown away, so the same
            // place is named in the paragraph that stays. A caret in a child node needs no such
            // change, as the children themselves moved over.
            caret = DocumentPosition(kept, caret->nodePosition(), caret->affinity(),
                                     caret->offsetSpace());
        }
        placePastedCaret(view, caret);
        return;
    }

    if (!pasted.withSentinel) {
        // Taken from the parsed blocks, not from the old paragraph, which is about to leave the
        // tree.
        caret = fallbackPastedCaret(blocks, pastedEnd);
    }
    // A quote holds its blocks as direct children, so they go into its own list: three blocks for
    // a paragraph at index 2 end up at 2, 3 and 4. Outside a quote the helpers for top blocks do
    // the work, as they also look after the sections.
    if (auto *quote = dynamic_cast<MkQuoteNode *>(parent)) {
        const qsizetype index = quote->indexOfChild(paragraph);
        quote->replaceChildAt(index, blocks.constFirst());
        for (qsizetype next = 1; next < blocks.size(); ++next) {
            quote->insertChildAt(index + next, blocks.at(next));
        }
    } else {
        replaceTopBlockNode(paragraph, blocks.constFirst());
        // For a single block the rest is empty and nothing more is inserted.
        insertPastedTopBlocksAfter(*blocks.constFirst(), blocks.mid(1));
    }
    placePastedCaret(view, caret);
}

// Sends cells and multi-line pastes into list items to their own methods. Any other block here
// stays one block, so it takes only the first line of the text, parsed as inline content.
void PasteTextCommand::pasteInlineTextIntoRichTextBlock(MkDocumentView &view,
                                                        MkRichTextNode &block,
                                                        const DocumentPosition &position,
                                                        qsizetype offset) const
{
    if (auto *cell = dynamic_cast<MkTableCellNode *>(&block)) {
        pasteTextIntoTableCell(view, *cell, position, offset);
        return;
    }
    auto *item = dynamic_cast<MkListItemNode *>(&block);
    if (item && hasMultipleLines(m_text)) {
        pasteMultilineTextIntoListItem(view, *item, position, offset);
        return;
    }
    // A lone "\r" ends a line too: kept inside the block, it would split it when read again.
    const QString line = firstPastedLine(m_text);
    if (line.isEmpty()) {
        return;
    }
    const QString source = richTextBlockMarkdown(block);
    const qsizetype at = clampedMarkdownOffset(view, block, position, offset, source.size());
    const PastedSource pasted = pastedSource(source, at, line, line.size());
    const QList<MkNode::Ptr> children =
        view.document().editCodec()->parseInline(block.inlineMarkdown(pasted.markdown));
    std::optional<DocumentPosition> caret =
        pasted.withSentinel ? removeCaretSentinelAndRefresh(children) : std::nullopt;
    // The range covers all children, so the whole inline content is exchanged while the block node
    // keeps its place in the tree.
    replaceRichTextChildRange(block, 0, block.childCount(), children, true, false);
    normalizePastedMedia(view, block);
    refreshStructuredText(block);
    view.richTextSyntaxIndexes().rebuild(block);
    if (!pasted.withSentinel) {
        // Without a sentinel the caret is worked out as the insertion point plus the pasted
        // length: five characters at 4 give 9, limited to the block's new length.
        caret = resolveRichTextMarkdownOffset(
            view, block, std::clamp<qsizetype>(at + line.size(), 0, block.markdownLength()));
    }
    placePastedCaret(view, caret);
}

// Parses the item's source with all the pasted lines in it and puts the resulting blocks in place
// of this one item, at its level. An item whose parent is not a list is left alone.
void PasteTextCommand::pasteMultilineTextIntoListItem(MkDocumentView &view, MkListItemNode &item,
                                                      const DocumentPosition &position,
                                                      qsizetype offset) const
{
    auto *list = dynamic_cast<MkListNode *>(item.parent());
    if (!list) {
        return;
    }
    const QString source = richTextBlockMarkdown(item);
    const qsizetype at = clampedMarkdownOffset(view, item, position, offset, source.size());
    const PastedSource pasted = pastedSource(source, at, m_text, m_text.size());
    const QList<MkNode::Ptr> blocks =
        MkMarkdownDocumentCodec::parseNodes(pasted.markdown, pasteContents(view));
    // The sentinel is taken out while the blocks are still detached, so it does not get into the
    // list.
    const std::optional<DocumentPosition> sentinel =
        pasted.withSentinel ? removeCaretSentinelAndRefresh(blocks) : std::nullopt;
    const std::shared_ptr<MkListItemNode> first =
        replaceListItemRangeWithParsedBlocks(*list, item, item, blocks, item.level());
    // The replacement need not attach every parsed node, so the sentinel's node may be outside the
    // note. The caret then goes to the end of the first item written.
    if (sentinel && isPasteTargetInDocument(view, *sentinel->node())) {
        placePastedCaret(view, sentinel);
    } else if (first) {
        placePastedCaret(view, DocumentPosition::inlineMarkdown(first, first->markdownLength()));
    }
}

// A cell holds one line, so text without a bar loses its line breaks: "a", a break and "b" become
// "ab". Text with a bar is read as a grid that is laid over the table from this cell to the right
// and downwards.
void PasteTextCommand::pasteTextIntoTableCell(MkDocumentView &view, MkTableCellNode &cell,
                                              const DocumentPosition &position,
                                              qsizetype offset) const
{
    if (!m_text.contains(QLatin1Char('|'))) {
        const QString joined = removeLineReturns(m_text);
        if (!joined.isEmpty()) {
            insertTextIntoTableCellAtCaret(view, cell, position, offset, joined);
        }
        return;
    }
    const std::optional<MkTableCellContext> context = tableCellContextOf(cell);
    if (!context) {
        return;
    }
    // The table keeps its number of columns, so a start column outside that range has nowhere to
    // write.
    const qsizetype columns = tableColumnCountOf(*context->table);
    const qsizetype column = context->columnIndex;
    if (columns <= 0 || column >= columns) {
        return;
    }
    const QList<QStringList> rows = splitTablePasteRows(m_text);
    if (rows.isEmpty()) {
        return;
    }
    const MkContents &contents = pasteContents(view);
    std::shared_ptr<MkTableRowNode> row = context->row;
    for (qsizetype rowIndex = 0; rowIndex < rows.size(); ++rowIndex) {
        // Rows after the first are new ones placed directly below the previous, so the table's
        // existing rows move down and are not overwritten. A row is attached before its cells are
        // filled, because a caret is placed only in nodes within the note.
        if (rowIndex > 0) {
            const std::shared_ptr<MkTableRowNode> added = emptyTableRowNode(columns, contents);
            context->table->insertChildAt(context->table->indexOfChild(*row) + 1, added);
            row = added;
        }
        const QStringList &cells = rows.at(rowIndex);
        // Cells beyond the last column are dropped. In a table of four columns, three cells pasted
        // at column index 2 write two.
        const qsizetype written = std::min<qsizetype>(columns - column, cells.size());
        for (qsizetype index = 0; index < written; ++index) {
            const std::shared_ptr<MkTableCellNode> target =
                tableCellAtColumn(*row, column + index, false);
            if (!target) {
                continue;
            }
            // Only the cell with the caret keeps its old text, with the pasted piece inserted. The
            // other cells reached are overwritten.
            if (rowIndex == 0 && index == 0) {
                insertTextIntoTableCellAtCaret(view, *target, position, offset, cells.at(index));
            } else {
                replaceTableCellMarkdown(view, *target, cells.at(index));
            }
        }
    }
}

void PasteTextCommand::insertTextIntoTableCellAtCaret(MkDocumentView &view, MkTableCellNode &cell,
                                                      const DocumentPosition &position,
                                                      qsizetype offset, const QString &text)
{
    if (text.isEmpty()) {
        return;
    }
    const QString source = richTextBlockMarkdown(cell);
    const qsizetype at = clampedMarkdownOffset(view, cell, position, offset, source.size());
    const PastedSource pasted = pastedSource(source, at, text, text.size());
    replaceTableCellMarkdown(view, cell, pasted.markdown, pasted.withSentinel);
}

// Replaces all the content of a cell and sets the caret in it. In a grid paste this runs cell by
// cell, so the caret ends up in the last cell written.
void PasteTextCommand::replaceTableCellMarkdown(MkDocumentView &view, MkTableCellNode &cell,
                                                const QString &markdown, bool hasCaretSentinel)
{
    const QString inlineMarkdown = cell.inlineMarkdown(markdown);
    QList<MkNode::Ptr> children =
        inlineMarkdown.isEmpty()
            ? emptyInlineChildren(pasteContents(view))
            : MkMarkdownDocumentCodec::parseParagraphInlineNodes(inlineMarkdown);
    // Parsing can yield no nodes even for text that is not empty. The cell then gets the same
    // empty content as for an empty string, so it is not left without children.
    if (children.isEmpty()) {
        children = emptyInlineChildren(pasteContents(view));
    }
    const std::optional<DocumentPosition> sentinel =
        hasCaretSentinel ? removeCaretSentinelAndRefresh(children) : std::nullopt;
    replaceRichTextChildRange(cell, 0, cell.childCount(), children, true, false);
    refreshStructuredText(cell);
    view.richTextSyntaxIndexes().rebuild(cell);
    const auto cellNode = std::static_pointer_cast<MkTableCellNode>(cell.shared_from_this());
    // Falls back to the end of the cell when no sentinel went in or none was found. The length is
    // read after the exchange, so it belongs to the new content.
    placePastedCaret(view, sentinel ? sentinel
                                    : std::optional<DocumentPosition>(
                                          DocumentPosition::inlineMarkdown(
                                              cellNode, richTextBlockMarkdown(cell).size())));
}

QList<QStringList> PasteTextCommand::splitTablePasteRows(const QString &text)
{
    QString normalized = text;
    // The pair has to go first: replacing "\r" alone would turn "\r\n" into two breaks and add an
    // empty row.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = normalized.split(QLatin1Char('\n'));
    // Only empty lines at the end are dropped. One in the middle stays and becomes a row with a
    // single empty cell.
    while (!lines.isEmpty() && lines.constLast().isEmpty()) {
        lines.removeLast();
    }
    QList<QStringList> rows;
    for (QString line : lines) {
        // Without this a leading bar would produce an empty first cell and shift the row to the
        // right. Both "|a|b" and "a|b" give "a" and "b"; blanks around the texts are kept.
        if (line.startsWith(QLatin1Char('|'))) {
            line.remove(0, 1);
        }
        rows.append(line.split(QLatin1Char('|')));
    }
    return rows;
}

QString PasteTextCommand::removeLineReturns(const QString &text)
{
    QString joined = text;
    joined.remove(QLatin1Char('\r'));
    joined.remove(QLatin1Char('\n'));
    return joined;
}
