/*
 * Joins two neighbouring text blocks into one and reports where the seam lies, both in the merged
 * content and in its Markdown. Both entry points ask a callback for the neighbour and then call
 * merge with the earlier block first. merge reads each block's source line, finds the seam with a
 * trial parse, rebuilds the first block from the joined line and finally removes the second.
 * Without a neighbour, or when either block is a table cell or code block, nothing changes and the
 * result is none.
 */
#include "editor/mk_editor/document/editing/mk_text_node_merge.h"

#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/editing/mk_edit_codec.h"
#include "editor/mk_editor/document/markdown/mk_inline_plain_text.h"
#include "editor/mk_editor/document/markdown/mk_markdown_code_block_codec.h"
#include "editor/mk_editor/document/editing/mk_list_structure.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"

namespace {

constexpr QChar kCaretSentinel = MkMarkdownCodeBlockCodec::kCaretSentinel;

bool refusesMerge(const MkNode &node)
{
    return dynamic_cast<const MkTableCellNode *>(&node)
        || dynamic_cast<const MkCodeBlockNode *>(&node);
}

// Its inline children's Markdown, or its text when it has none.
QString inlineMarkdownOf(const MkTextNode &node)
{
    if (!node.hasChildren()) {
        return node.text();
    }
    QString markdown;
    for (const MkNode::Ptr &child : node.children()) {
        markdown += child->markdownText();
    }
    return markdown;
}

// A list item gives only its inline Markdown, so its prefix is not in the line and merge adds that
// length separately. For other blocks, whatever the codec writes is part of the line. The const
// cast only serves the codec's parameter type.
QString editableSourceLine(const MkEditCodec &codec, const MkTextNode &node)
{
    if (dynamic_cast<const MkListItemNode *>(&node)) {
        return inlineMarkdownOf(node);
    }
    return codec.serializeNodes({std::const_pointer_cast<MkNode>(node.shared_from_this())});
}

void replaceChildren(MkNode &node, const QList<MkNode::Ptr> &children)
{
    node.clearChildren();
    node.addChildren(children);
}

bool isTopBlock(const MkNode &node)
{
    return node.parent() && node.containingTopBlock() == &node;
}

// A list item or paragraph keeps its node and takes over the parsed content, while another kind of
// block in the tree is replaced by the parsed paragraph. The returned node may thus differ from
// `first`, and callers must go on with the returned one.
std::shared_ptr<MkTextNode> joinContent(const MkEditCodec &codec, MkTextNode &first,
                                        const MkTextNode &second, const QString &firstLine,
                                        const QString &secondLine)
{
    const auto firstShared = std::static_pointer_cast<MkTextNode>(first.shared_from_this());
    if (dynamic_cast<MkListItemNode *>(&first)) {
        // The second block adds its inline Markdown rather than secondLine, so that its
        // block-level marks do not end up as text inside the item.
        const QList<MkNode::Ptr> nodes = codec.parseInline(firstLine + inlineMarkdownOf(second));
        first.setText(plainTextForInlineChildren(nodes));
        replaceChildren(first, nodes);
        return firstShared;
    }
    const std::shared_ptr<MkParagraphNode> parsed = codec.parseParagraph(firstLine + secondLine);
    if (auto *paragraph = dynamic_cast<MkParagraphNode *>(&first)) {
        paragraph->setText(parsed->text());
        // The joined line decides the heading level, so the paragraph takes it from the parse
        // along with the text.
        paragraph->setHeadingLevel(parsed->headingLevel());
        const QList<MkNode::Ptr> children = parsed->children();
        replaceChildren(*paragraph, children);
        return firstShared;
    }
    MkNode *parent = first.parent();
    // Without a parent there is no place to put the parsed paragraph, so the block itself stays
    // and takes only the new text.
    if (!parent) {
        first.setText(parsed->text());
        return firstShared;
    }
    if (isTopBlock(first)) {
        replaceTopBlockNode(first, parsed);
    } else {
        parent->replaceChildAt(parent->indexOfChild(first), parsed);
    }
    return parsed;
}

// A block without a parent needs no removal. Top blocks go through removeTopBlockNode; others are
// taken from their direct parent, and if that is a list, it is either removed as empty or has its
// numbers normalized.
void removeJoinedBlock(MkTextNode &second)
{
    MkNode *parent = second.parent();
    if (!parent) {
        return;
    }
    // Keeps the block alive while its list or section is tidied up.
    const MkNode::Ptr keep = second.shared_from_this();
    if (isTopBlock(second)) {
        removeTopBlockNode(second);
        return;
    }
    parent->removeChild(second);
    if (auto *list = dynamic_cast<MkListNode *>(parent)) {
        if (!removeListIfEmpty(*list)) {
            normalizeOrderedListNumbers(*list, true);
        }
    }
}

std::optional<TextNodeMergeResult> merge(MkDocument &document, MkTextNode &first,
                                         MkTextNode &second)
{
    if (&first == &second || refusesMerge(first) || refusesMerge(second)) {
        return std::nullopt;
    }
    // Both lines are read from children, which a lazy block gets only on first use.
    document.ensureNodeMaterialized(first);
    document.ensureNodeMaterialized(second);
    const std::shared_ptr<const MkEditCodec> codec = document.editCodec();
    // Both lines are taken before the tree is touched, because joinContent rewrites the first
    // block's children.
    const QString firstLine = editableSourceLine(*codec, first);
    const QString secondLine = editableSourceLine(*codec, second);

    // Parsing may strip marks, so the seam in the content cannot be taken from the line's length.
    // A marker character is put between the lines and looked up in the parsed text. If the codec
    // strips a leading "## ", then "## ab" joined with "cd" has its content seam at 2 and its
    // Markdown seam at 5.
    qsizetype contentJoinOffset =
        codec->parseParagraph(firstLine + kCaretSentinel + secondLine)->text().indexOf(
            kCaretSentinel);
    // When the marker does not survive in the parsed text, the length of the first line's content
    // parsed alone stands in for the seam.
    if (contentJoinOffset < 0) {
        contentJoinOffset = codec->parseParagraph(firstLine)->text().size();
    }
    qsizetype markdownJoinOffset = firstLine.size();

    // `second` is only a reference, so this pointer keeps the block alive once the tree lets go of
    // it.
    const MkNode::Ptr keepSecond = second.shared_from_this();
    // The join must come before the removal, since for a list item it still reads the second
    // block's children.
    std::shared_ptr<MkTextNode> merged = joinContent(*codec, first, second, firstLine, secondLine);
    removeJoinedBlock(second);
    // An item's line was read without its prefix, so the prefix length is added: with a prefix of
    // 2 characters and the line "ab", the seam is at 4.
    if (const auto *item = dynamic_cast<const MkListItemNode *>(merged.get())) {
        markdownJoinOffset += item->markdownPrefixLength();
    }
    return TextNodeMergeResult{.mergedNode = std::move(merged),
                               .contentJoinOffset = contentJoinOffset,
                               .markdownJoinOffset = markdownJoinOffset};
}

} // namespace

// An unset callback counts as having no neighbour. Here `node` is the earlier block, and the
// neighbour is the one taken out of the tree.
std::optional<TextNodeMergeResult> mergeTextNodeWithNextTextNode(MkDocument &document,
                                                                 MkTextNode &node,
                                                                 const MkTextNodeNeighbour &next)
{
    const std::shared_ptr<MkTextNode> second = next ? next(node) : nullptr;
    if (!second) {
        return std::nullopt;
    }
    return merge(document, node, *second);
}

// The roles are swapped: the neighbour comes first and receives the content, while `node` itself
// leaves the tree, so the caller should continue with mergedNode.
std::optional<TextNodeMergeResult>
mergeTextNodeWithPreviousTextNode(MkDocument &document, MkTextNode &node,
                                  const MkTextNodeNeighbour &previous)
{
    const std::shared_ptr<MkTextNode> first = previous ? previous(node) : nullptr;
    if (!first) {
        return std::nullopt;
    }
    return merge(document, *first, node);
}
