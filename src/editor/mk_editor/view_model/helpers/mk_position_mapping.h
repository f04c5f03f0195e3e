#pragma once

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_rich_text_node_view_model.h"

// Mapping positions of a rich-text block between its offsets, for commands and block views.
// The root view model stands for the document view until the view exists.

// The block's rich-text view model; fails with the registry's state error when it has none.
std::shared_ptr<MkRichTextNodeViewModel>
richTextViewModelForNode(const MkDocumentRootNodeViewModel &root, const MkRichTextNode &block);

// The block Markdown offset of `offset` taken in the position's node: the block itself (a
// display offset with the active inline node raw when an id is given), an inline descendant, or
// anything else as a block content offset.
qsizetype markdownOffsetForPosition(const MkDocumentRootNodeViewModel &root,
                                    const MkRichTextNode &block, const DocumentPosition &position,
                                    qsizetype offset,
                                    const std::optional<QString> &activeInlineNodeId = std::nullopt);
qsizetype blockContentOffsetForPosition(const MkDocumentRootNodeViewModel &root,
                                        const MkRichTextNode &block,
                                        const DocumentPosition &position, qsizetype offset,
                                        const std::optional<QString> &activeInlineNodeId =
                                            std::nullopt);
qsizetype inlineDisplayOffsetToBlockDisplayOffset(const MkDocumentRootNodeViewModel &root,
                                                  const MkRichTextNode &block,
                                                  const MkNode &inlineNode, qsizetype offset);

// "#" per level (clamped to 1..6) and a space; "" without a heading level.
QString headingMarkdownPrefix(const MkParagraphNode &paragraph);
qsizetype headingMarkdownPrefixLength(const MkParagraphNode &paragraph);
// A heading's Markdown as the document codec writes that one node; any other text node's text.
QString headingMarkdownText(const MkTextNode &textNode);
// After a heading's prefix in Markdown space, else content offset 0.
DocumentPosition positionAtStartOfReparsedLine(const std::shared_ptr<MkTextNode> &textNode);
// Offset 0 of the cell's first text child, or of the cell itself.
DocumentPosition positionAtStartOfTableCell(const std::shared_ptr<MkTableCellNode> &cell);
