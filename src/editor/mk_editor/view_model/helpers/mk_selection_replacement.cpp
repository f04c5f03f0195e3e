#include "editor/mk_editor/view_model/helpers/mk_selection_replacement.h"

#include "editor/mk_editor/document/editing/mk_document_processor.h"
#include "editor/mk_editor/document/editing/mk_edit_codec.h"
#include "editor/mk_editor/document/editing/mk_list_structure.h"
#include "editor/mk_editor/document/markdown/mk_markdown_code_block_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_node_factory.h"
#include "editor/mk_editor/document/model/mk_node_traversal.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/content/mk_rich_text_content.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/helpers/mk_caret_sentinel.h"
#include "editor/mk_editor/view_model/helpers/mk_selected_text.h"
#include "editor/mk_editor/view_model/helpers/mk_selection_block_position.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"

#include <algorithm>

namespace {

// The Markdown that blocks are read again from, and whether the caret sentinel was put into it.
struct ReparsedMarkdown
{
    QString markdown;
    bool withSentinel = false;
};

// The sentinel goes right after the new text, unless the Markdown already holds the character:
// then it is the user's own, and removing "the first sentinel found" would delete it.
ReparsedMarkdown markdownWithCaretSentinel(const QString &before, const QString &text,
                                           const QString &after)
{
    QString joined = before + text + after;
    if (joined.contains(kMkCaretSentinel)) {
        return {std::move(joined), false};
    }
    return {before + text + kMkCaretSentinel + after, true};
}

// Taken before the blocks are inserted, so the removal is no step of the edit.
std::optional<DocumentPosition> takeCaretSentinel(const QList<MkNode::Ptr> &blocks,
                                                  const ReparsedMarkdown &source)
{
    return source.withSentinel ? removeCaretSentinelAndRefresh(blocks) : std::nullopt;
}

std::optional<DocumentPosition> markdownPositionIn(const std::shared_ptr<MkTextNode> &textNode,
                                                   qsizetype offset)
{
    if (!textNode) {
        return std::nullopt;
    }
    return DocumentPosition::inlineMarkdown(
        textNode, std::clamp<qsizetype>(offset, 0, textNode->markdownLength()));
}

void placeCaretSilently(MkDocumentView &view, const std::optional<DocumentPosition> &position)
{
    // A parsed block that an edit rebuilt (a paragraph turned into a list item) is not in the
    // tree; its position would leave the caret outside the note.
    if (!position || position->node()->root() != view.document().root().get()) {
        return;
    }
    view.documentViewModel().setCaretPositionAtPositionSilently(position->withFreshNodePath());
}

// The new blocks go before the first old top block one at a time, then the old blocks leave;
// each step rebalances the sections.
void replaceTopBlockRun(const QList<MkNode::Ptr> &run, const QList<MkNode::Ptr> &blocks)
{
    // The new text keeps the line breaks that stood before the replaced run.
    blocks.constFirst()->setSeparatorBefore(run.constFirst()->separatorBefore());
    for (const MkNode::Ptr &block : blocks) {
        insertTopBlockNodeBefore(*run.constFirst(), block);
    }
    for (const MkNode::Ptr &old : run) {
        removeTopBlockNode(*old);
    }
}

// An empty parse leaves one empty paragraph.
QList<MkNode::Ptr> parsedOrEmpty(QList<MkNode::Ptr> blocks, const MkContents &contents)
{
    if (blocks.isEmpty()) {
        blocks.append(emptyParagraphNode(contents));
    }
    return blocks;
}

const MkContents &noteContents(const MkDocumentView &view)
{
    return view.document().processor()->contents();
}

// Both ends ordered, each as its block Markdown position (a table cell taken to its table).
struct OrderedBlockEnds
{
    MkOrderedSelectionEnds ends;
    MkSelectionBlockPosition start;
    MkSelectionBlockPosition end;
};

std::optional<OrderedBlockEnds> orderedBlockEnds(const MkDocumentView &view, bool inTableMarkdown)
{
    std::optional<MkOrderedSelectionEnds> ends = orderedSelectionEnds(view);
    if (!ends) {
        return std::nullopt;
    }
    std::optional<MkSelectionBlockPosition> start = selectionBlockPosition(ends->start);
    std::optional<MkSelectionBlockPosition> end = selectionBlockPosition(ends->end);
    if (!start || !end) {
        return std::nullopt;
    }
    if (inTableMarkdown) {
        start = selectionBlockMarkdownPosition(*start);
        end = selectionBlockMarkdownPosition(*end);
    }
    return OrderedBlockEnds{std::move(*ends), std::move(*start), std::move(*end)};
}

bool isOwnTopBlock(const MkNode &node)
{
    return node.parent() && node.containingTopBlock() == &node;
}

bool isMarkdownPositionOnOwnTopBlock(const DocumentPosition &position)
{
    return position.offsetSpace() == OffsetSpace::markdown && isOwnTopBlock(*position.node());
}

// A top block that the view shows as its raw Markdown.
bool isRawPreviewBlock(const MkNode &block)
{
    if (!dynamic_cast<const MkTextNode *>(&block)) {
        return true;
    }
    if (block.nodeKind() != MkNodeKind::Paragraph && block.nodeKind() != MkNodeKind::CodeBlock) {
        return false;
    }
    const MkLazyMarkdownBlock *lazy = block.lazyMarkdownBlock();
    return lazy && !lazy->isMarkdownParsed();
}

QString markdownBefore(const MkNode &block, qsizetype offset)
{
    const QString markdown = block.markdownText();
    return markdown.left(std::clamp<qsizetype>(offset, 0, markdown.size()));
}

QString markdownFrom(const MkNode &block, qsizetype offset)
{
    const QString markdown = block.markdownText();
    return markdown.mid(std::clamp<qsizetype>(offset, 0, markdown.size()));
}

// The start block's Markdown before the start, the text and the end block's Markdown from the
// end, read again with the edit codec in place of the top blocks from start to end. Without the
// sentinel the caret goes after the new text in the first new text node.
bool rereadTopBlocksBetweenEnds(MkDocumentView &view, const OrderedBlockEnds &ends,
                                const QString &text, bool withCaretSentinel)
{
    const std::optional<QList<MkNode::Ptr>> run =
        topBlockNodesBetween(*ends.start.node, *ends.end.node);
    if (!run) {
        return false;
    }
    const qsizetype start =
        std::clamp<qsizetype>(ends.start.offset, 0, ends.start.node->markdownLength());
    const QString before = markdownBefore(*ends.start.node, start);
    const QString after = markdownFrom(*ends.end.node, ends.end.offset);
    const ReparsedMarkdown source = withCaretSentinel
        ? markdownWithCaretSentinel(before, text, after)
        : ReparsedMarkdown{before + text + after, false};
    const QList<MkNode::Ptr> parsed =
        parsedOrEmpty(view.document().editCodec()->parseBlocks(source.markdown), noteContents(view));
    std::optional<DocumentPosition> caret = takeCaretSentinel(parsed, source);
    if (!source.withSentinel) {
        caret = markdownPositionIn(firstTextNodeInNodes(parsed), start + text.size());
    }
    replaceTopBlockRun(*run, parsed);
    placeCaretSilently(view, caret);
    return true;
}

bool isTopBlockContainer(const MkNode &node)
{
    return node.asDocumentRoot() || node.isSectionNode();
}

// Removes the nodes, last first. A container that this empties (a list, a quote, a table row or
// table) leaves its parent too, up to the top block. The sections and the root that lost a top
// block are given for rebalancing once the new blocks are in, so no section is dropped while it
// is still the place they go to.
QList<MkNode::Ptr> removeNodesAndEmptiedContainers(const QList<MkNode::Ptr> &nodes)
{
    QList<MkNode::Ptr> touchedParents;
    for (qsizetype index = nodes.size() - 1; index >= 0; --index) {
        MkNode *current = nodes.at(index).get();
        MkNode *parent = current->parent();
        while (parent) {
            const MkNode::Ptr keepAlive = current->shared_from_this();
            parent->removeChild(*current);
            if (isTopBlockContainer(*parent) || parent->hasChildren()) {
                break;
            }
            current = parent;
            parent = current->parent();
        }
        if (parent && isTopBlockContainer(*parent)
            && !touchedParents.contains(parent->shared_from_this())) {
            touchedParents.append(parent->shared_from_this());
        }
    }
    return touchedParents;
}

// What leaves the note when a selection from the start's to the end's top block is replaced: the
// text blocks of the two end blocks, and every top block between them whole, whether or not it
// holds text or has been read yet.
QList<MkNode::Ptr> nodesReplacedAcrossBlocks(const QList<std::shared_ptr<MkTextNode>> &textBlocks,
                                             const MkNode::Ptr &startTopBlock,
                                             const MkNode::Ptr &endTopBlock)
{
    const std::optional<QList<MkNode::Ptr>> topBlocks =
        topBlockNodesBetween(*startTopBlock, *endTopBlock);
    const auto inTopBlock = [&](const MkNode::Ptr &topBlock) {
        QList<MkNode::Ptr> nodes;
        for (const std::shared_ptr<MkTextNode> &block : textBlocks) {
            if (!topBlocks || block->containingTopBlock() == topBlock.get()) {
                nodes.append(block);
            }
        }
        return nodes;
    };
    QList<MkNode::Ptr> nodes = inTopBlock(startTopBlock);
    if (!topBlocks || startTopBlock == endTopBlock) {
        return nodes;
    }
    nodes.append(topBlocks->mid(1, topBlocks->size() - 2));
    nodes.append(inTopBlock(endTopBlock));
    return nodes;
}

void applyNewSourceToNode(MkTextNode &node, const QString &source, const MkEditCodec &codec)
{
    switch (node.nodeKind()) {
    case MkNodeKind::CodeBlock: {
        auto &codeBlock = static_cast<MkCodeBlockNode &>(node);
        // An unclosed fence is no code block any more; the text keeps what was typed.
        if (!MkMarkdownCodeBlockCodec::updateFromRawMarkdown(codeBlock, source)) {
            codeBlock.setText(source);
        }
        return;
    }
    case MkNodeKind::TableCell:
    case MkNodeKind::CodeFence: {
        auto &richText = static_cast<MkRichTextNode &>(node);
        replaceRichTextChildrenFromMarkdown(
            richText, richText.richTextContent().inlineSource(richText, source), codec);
        return;
    }
    case MkNodeKind::ListItem: {
        auto &item = static_cast<MkListItemNode &>(node);
        replaceRichTextChildrenFromMarkdown(item, source.mid(item.markdownPrefixLength()), codec);
        return;
    }
    case MkNodeKind::Paragraph: {
        auto &paragraph = static_cast<MkParagraphNode &>(node);
        const std::shared_ptr<MkParagraphNode> parsed = codec.parseParagraph(source);
        paragraph.setHeadingLevel(parsed->headingLevel());
        paragraph.setText(parsed->text());
        paragraph.clearChildren();
        paragraph.addChildren(parsed->children());
        return;
    }
    default:
        node.setText(source);
        // A code body's block keeps its text and language in step with the body.
        syncCodeBlockFieldsForBody(node);
        return;
    }
}

} // namespace

bool replaceSelection(MkDocumentView &view, const QString &text)
{
    return replaceBoundaryAdjustedSelection(view, text) || replaceRawTopBlockSelection(view, text)
        || deleteCrossTopBlockSelection(view, text) || replaceCrossBlockSelection(view, text)
        || replaceMarkdownSelectionInNode(view, text) || replacePlainTextSelection(view, text)
        || replaceRichTextSelection(view, text);
}

bool replaceBoundaryAdjustedSelection(MkDocumentView &view, const QString &text)
{
    const std::optional<MkBoundaryAdjustedRange> range = boundaryAdjustedRange(view);
    if (!range || !range->adjusted) {
        return false;
    }
    const std::optional<QList<MkNode::Ptr>> run = topBlockNodesBetween(
        *topBlockNodeOf(*range->start.node), *topBlockNodeOf(*range->end.node));
    if (!run) {
        return false;
    }
    // Nested spans are recorded too, so an end in a list item or a quoted block maps.
    const MkMarkdownExport exported = MkMarkdownDocumentCodec::exportNodesWithPositions(
        *run, {.preserveSourceMarkdown = true, .recordNestedPositions = true});
    const std::optional<qsizetype> start =
        exported.offsetFor(*range->start.node, range->start.offset);
    const std::optional<qsizetype> end = exported.offsetFor(*range->end.node, range->end.offset);
    if (!start || !end || *end < *start) {
        return false;
    }
    const ReparsedMarkdown source = markdownWithCaretSentinel(
        exported.markdown().left(*start), text, exported.markdown().mid(*end));
    const QList<MkNode::Ptr> parsed = parsedOrEmpty(
        MkMarkdownDocumentCodec::parseNodes(source.markdown), MkMdContents::instance());
    std::optional<DocumentPosition> caret = takeCaretSentinel(parsed, source);
    if (!source.withSentinel) {
        caret = markdownPositionIn(firstTextNodeInNodes(parsed), *start + text.size());
    }
    replaceTopBlockRun(*run, parsed);
    placeCaretSilently(view, caret);
    return true;
}

bool replaceRawTopBlockSelection(MkDocumentView &view, const QString &text)
{
    const std::optional<OrderedBlockEnds> ends = orderedBlockEnds(view, true);
    if (!ends || !isOwnTopBlock(*ends->start.node) || !isOwnTopBlock(*ends->end.node)
        || !isMarkdownPositionOnOwnTopBlock(ends->ends.start)
        || !isMarkdownPositionOnOwnTopBlock(ends->ends.end)
        || (!isRawPreviewBlock(*ends->start.node) && !isRawPreviewBlock(*ends->end.node))) {
        return false;
    }
    return rereadTopBlocksBetweenEnds(view, *ends, text, true);
}

bool deleteCrossTopBlockSelection(MkDocumentView &view, const QString &text)
{
    if (!text.isEmpty()) {
        return false;
    }
    const std::optional<OrderedBlockEnds> ends = orderedBlockEnds(view, true);
    if (!ends || ends->start.node->id() == ends->end.node->id()) {
        return false;
    }
    for (const MkSelectionBlockPosition *end : {&ends->start, &ends->end}) {
        if (!isOwnTopBlock(*end->node) || !dynamic_cast<const MkTextNode *>(end->node.get())) {
            return false;
        }
    }
    // The caret goes to the join.
    return rereadTopBlocksBetweenEnds(view, *ends, text, false);
}

bool replaceCrossBlockSelection(MkDocumentView &view, const QString &text)
{
    const std::optional<OrderedBlockEnds> ends = orderedBlockEnds(view, false);
    if (!ends || ends->start.node->id() == ends->end.node->id()) {
        return false;
    }
    const auto startNode = std::dynamic_pointer_cast<MkTextNode>(ends->start.node);
    const auto endNode = std::dynamic_pointer_cast<MkTextNode>(ends->end.node);
    if (!startNode || !endNode) {
        return false;
    }
    const std::optional<QList<std::shared_ptr<MkTextNode>>> textBlocks =
        textBlockNodesBetween(*startNode, *endNode);
    if (!textBlocks || textBlocks->isEmpty() || textBlocks->constFirst() != startNode
        || textBlocks->constLast()->id() != endNode->id()) {
        return false;
    }
    const qsizetype start = std::clamp<qsizetype>(ends->start.offset, 0, startNode->markdownLength());
    const ReparsedMarkdown source = markdownWithCaretSentinel(
        markdownBefore(*startNode, start), text, markdownFrom(*endNode, ends->end.offset));
    const QList<MkNode::Ptr> parsed =
        parsedOrEmpty(view.document().editCodec()->parseBlocks(source.markdown), noteContents(view));
    const std::optional<DocumentPosition> sentinelCaret = takeCaretSentinel(parsed, source);
    // Without a sentinel the caret goes to the start, or after the new text when the sentinel
    // was left out for the user's own character.
    const qsizetype fallbackOffset = source.withSentinel ? start : start + text.size();

    const auto startItem = std::dynamic_pointer_cast<MkListItemNode>(startNode);
    const auto endItem = std::dynamic_pointer_cast<MkListItemNode>(endNode);
    auto *list = startItem ? dynamic_cast<MkListNode *>(startItem->parent()) : nullptr;
    std::shared_ptr<MkTextNode> fallbackNode;
    if (list && endItem && endItem->parent() == list) {
        fallbackNode = replaceListItemRangeWithParsedBlocks(*list, *startItem, *endItem, parsed,
                                                            startItem->level());
    } else {
        const MkNode::Ptr startTopBlock = topBlockNodeOf(*startNode);
        const MkNode::Ptr container = startTopBlock->parent()
            ? startTopBlock->parent()->shared_from_this()
            : MkNode::Ptr(view.document().root());
        // The new blocks follow what stays of the start's top block: the items before it in its
        // list, the blocks before it in its quote.
        const bool startTopBlockStays = startTopBlock != startNode
            && firstTextNodeIn(*startTopBlock) != startNode;
        const qsizetype index =
            container->indexOfChild(*startTopBlock) + (startTopBlockStays ? 1 : 0);
        if (!startTopBlockStays) {
            parsed.constFirst()->setSeparatorBefore(startTopBlock->separatorBefore());
        }
        const MkNode::Ptr endTopBlock = topBlockNodeOf(*endNode);
        QList<MkNode::Ptr> touchedParents = removeNodesAndEmptiedContainers(
            nodesReplacedAcrossBlocks(*textBlocks, startTopBlock, endTopBlock));
        const qsizetype insertAt = std::clamp<qsizetype>(index, 0, container->childCount());
        for (qsizetype offset = 0; offset < parsed.size(); ++offset) {
            container->insertChildAt(insertAt + offset, parsed.at(offset));
        }
        touchedParents.removeAll(container);
        for (const MkNode::Ptr &parent : touchedParents) {
            if (parent->parent() || parent->asDocumentRoot()) {
                rebalanceTopBlockParent(*parent);
            }
        }
        rebalanceTopBlockParent(*container);
        fallbackNode = firstTextNodeInNodes(parsed);
    }
    const bool sentinelCaretInTree =
        sentinelCaret && sentinelCaret->node()->root() == view.document().root().get();
    placeCaretSilently(view, sentinelCaretInTree ? sentinelCaret
                                                 : markdownPositionIn(fallbackNode, fallbackOffset));
    return true;
}

bool replaceMarkdownSelectionInNode(MkDocumentView &view, const QString &text)
{
    const std::optional<SelectedText> selected = selectedMarkdownText(view);
    if (!selected) {
        return false;
    }
    std::shared_ptr<MkTextNode> node = selected->node();
    qsizetype start = selected->range().contentStart();
    qsizetype end = selected->range().contentEnd();
    // A run's Markdown (a link shown with its destination) is part of its block's: the block is
    // read again, so a run never takes its own markers or brackets as text.
    if (auto *block = dynamic_cast<MkRichTextNode *>(node->parent())) {
        start = block->inlineMarkdownOffsetToBlockMarkdownOffset(*node, start);
        end = block->inlineMarkdownOffsetToBlockMarkdownOffset(*node, end);
        node = std::static_pointer_cast<MkTextNode>(block->shared_from_this());
    }
    const QString markdown = node->markdownText();
    const QString source = markdown.left(start) + text + markdown.mid(end);
    applyNewSourceToNode(*node, source, *view.document().editCodec());
    placeCaretSilently(view, DocumentPosition::inlineMarkdown(node, start + text.size()));
    return true;
}

bool replacePlainTextSelection(MkDocumentView &view, const QString &text)
{
    const std::optional<SelectedText> selected = selectedPlainText(view);
    if (!selected) {
        return false;
    }
    const qsizetype offset =
        replacePlainTextRange(*selected->node(), selected->range().contentStart(),
                              selected->range().contentEnd(), text, *view.document().editCodec());
    placeCaretSilently(view, DocumentPosition(selected->node(), TextNodePosition(offset)));
    return true;
}

bool replaceRichTextSelection(MkDocumentView &view, const QString &text)
{
    const std::optional<SelectedText> selected = selectedRichText(view);
    if (!selected) {
        return false;
    }
    auto &node = static_cast<MkRichTextNode &>(*selected->node());
    const qsizetype start = selected->range().contentStart();
    replaceRichTextRange(node, start, selected->range().contentEnd(), text);
    placeCaretSilently(view,
                       DocumentPosition(selected->node(), TextNodePosition(start + text.size())));
    return true;
}
