#pragma once

#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/node_view_model/mk_caret_text_state.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"

// Where the caret stands and what it moves over, for the text node views and the commands. The
// root view model stands for the document view until the view exists.

// For the caret's own node: whether the caret is in Markdown space. For any other node: whether
// it is an inline child of a rich-text block.
bool shouldUseMarkdownCaretPosition(const MkDocumentRootNodeViewModel &root, const MkNode &node);
DocumentPosition positionAtCaretNodeOffset(const MkDocumentRootNodeViewModel &root,
                                           const MkNode::Ptr &node, qsizetype offset);
DocumentPosition positionAtTextNodeBoundary(const std::shared_ptr<MkTextNode> &textNode,
                                            qsizetype offset);
// The node's Markdown or its text by the same test; none for a node without text.
std::optional<QString> caretTextForNode(const MkDocumentRootNodeViewModel &root,
                                        const MkNode &node);
qsizetype caretDisplayLength(const MkDocumentRootNodeViewModel &root, const MkNode &node);
std::optional<MkCaretTextState> currentCaretTextState(const MkDocumentRootNodeViewModel &root);
// A heading whose caret stands in it in Markdown space.
bool isActiveHeadingRaw(const MkDocumentRootNodeViewModel &root, const MkTextNode &textNode);
// The caret-active text run, link or formula; an image or media item does not count.
MkNode::Ptr activeEditableInlineNode(const MkDocumentRootNodeViewModel &root);
std::optional<QString> activeEditableInlineNodeId(const MkDocumentRootNodeViewModel &root);
