/*
 * Translates offsets between the spaces of a rich-text block and builds positions at the start of
 * lines and cells. Block Markdown is the common ground: an offset in the block, in an inline
 * descendant or elsewhere is first brought there, and content offsets are derived from it. Display
 * offsets depend on how the block is shown, so those cases go to the block's view model, which
 * must be registered in the root.
 */
#include "editor/mk_editor/view_model/helpers/mk_position_mapping.h"

#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/model/mk_child_offsets.h"
#include "foundation/mk_exceptions.h"

#include <algorithm>

std::shared_ptr<MkRichTextNodeViewModel>
richTextViewModelForNode(const MkDocumentRootNodeViewModel &root, const MkRichTextNode &block)
{
    auto viewModel =
        std::dynamic_pointer_cast<MkRichTextNodeViewModel>(root.getNodeViewModel(block.id()));
    if (!viewModel) {
        throw MkStateException(
            QStringLiteral("Node view model of node \"%1\" is not a rich-text view model.")
                .arg(block.id()));
    }
    return viewModel;
}

qsizetype markdownOffsetForPosition(const MkDocumentRootNodeViewModel &root,
                                    const MkRichTextNode &block, const DocumentPosition &position,
                                    qsizetype offset,
                                    const std::optional<QString> &activeInlineNodeId)
{
    const MkNode *positionNode = position.node().get();
    // Matched by address, so the position must hold this very node object; another object with the
    // same id would not count as the block.
    if (positionNode == &block) {
        // With an active inline node the offset is read as a display offset, whatever offset space
        // the position itself names.
        if (activeInlineNodeId) {
            return richTextViewModelForNode(root, block)
                ->blockDisplayOffsetToBlockMarkdownOffsetWithActive(activeInlineNodeId, offset);
        }
        return position.offsetSpace() == OffsetSpace::markdown
            ? offset
            : block.contentOffsetToMarkdownOffset(offset);
    }
    // Climbs through the parents, so an inline node nested at any depth is found. The conversion
    // still gets the innermost node, because the offset counts from there.
    for (const MkNode *ancestor = positionNode->parent(); ancestor != nullptr;
         ancestor = ancestor->parent()) {
        if (ancestor == &block) {
            return position.offsetSpace() == OffsetSpace::markdown
                ? block.inlineMarkdownOffsetToBlockMarkdownOffset(*positionNode, offset)
                : block.inlineContentOffsetToBlockMarkdownOffset(*positionNode, offset);
        }
    }
    return block.contentOffsetToMarkdownOffset(offset);
}

qsizetype blockContentOffsetForPosition(const MkDocumentRootNodeViewModel &root,
                                        const MkRichTextNode &block,
                                        const DocumentPosition &position, qsizetype offset,
                                        const std::optional<QString> &activeInlineNodeId)
{
    // Going by way of Markdown lets the cases above share one way back. The clamp keeps the result
    // between 0 and the block's content length.
    const qsizetype markdown =
        markdownOffsetForPosition(root, block, position, offset, activeInlineNodeId);
    return mkClampOffset(block.markdownOffsetToContentOffset(markdown), 0, block.contentLength());
}

qsizetype inlineDisplayOffsetToBlockDisplayOffset(const MkDocumentRootNodeViewModel &root,
                                                  const MkRichTextNode &block,
                                                  const MkNode &inlineNode, qsizetype offset)
{
    return richTextViewModelForNode(root, block)
        ->inlineDisplayOffsetToBlockDisplayOffsetForNode(inlineNode, offset);
}

QString headingMarkdownPrefix(const MkParagraphNode &paragraph)
{
    const std::optional<int> level = paragraph.headingLevel();
    if (!level) {
        return {};
    }
    // Level 2 gives "## " with length 3; level 9 is clamped to 6 and gives six signs and a space,
    // length 7.
    return QString(std::clamp(*level, 1, 6), QLatin1Char('#')) + QLatin1Char(' ');
}

qsizetype headingMarkdownPrefixLength(const MkParagraphNode &paragraph)
{
    return headingMarkdownPrefix(paragraph).size();
}

QString headingMarkdownText(const MkTextNode &textNode)
{
    const auto *paragraph = dynamic_cast<const MkParagraphNode *>(&textNode);
    if (paragraph == nullptr || !paragraph->headingLevel()) {
        return textNode.text();
    }
    // The codec takes pointers to non-const nodes, hence the cast. shared_from_this needs a node
    // that is already owned by a shared_ptr and throws otherwise.
    auto node = std::const_pointer_cast<MkNode>(textNode.shared_from_this());
    return MkMarkdownDocumentCodec::exportNodes({node});
}

DocumentPosition positionAtStartOfReparsedLine(const std::shared_ptr<MkTextNode> &textNode)
{
    const auto paragraph = std::dynamic_pointer_cast<MkParagraphNode>(textNode);
    // For a level 2 heading this is Markdown offset 3, just behind "## ".
    if (paragraph && paragraph->headingLevel()) {
        return DocumentPosition::inlineMarkdown(paragraph, headingMarkdownPrefixLength(*paragraph));
    }
    return DocumentPosition(textNode, TextNodePosition(0));
}

DocumentPosition positionAtStartOfTableCell(const std::shared_ptr<MkTableCellNode> &cell)
{
    // Only direct children are looked at, and the first text node among them wins.
    for (const auto &child : cell->children()) {
        if (dynamic_cast<const MkTextNode *>(child.get()) != nullptr) {
            return DocumentPosition(child, TextNodePosition(0));
        }
    }
    return DocumentPosition(cell, TextNodePosition(0));
}
