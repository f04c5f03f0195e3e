#pragma once

#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/document/position/mk_document_position.h"

#include <optional>

class MkDocumentView;
class MkParagraphNode;

// The steps that the character and word moves share: where a move ends when it leaves a node,
// and whether a rule took the move at all.

// A rule's answer: not handled lets the next rule try; handled without a position keeps the caret
// where it is and ends the move.
struct MkCaretMoveResult
{
    bool handled = false;
    std::optional<DocumentPosition> position;

    static MkCaretMoveResult notHandled() { return {}; }
    static MkCaretMoveResult stay() { return {true, std::nullopt}; }
    static MkCaretMoveResult at(const DocumentPosition &position) { return {true, position}; }
    static MkCaretMoveResult atOrStay(const std::optional<DocumentPosition> &position)
    {
        return {true, position};
    }
};

// The caret's node when it is a heading whose "#" prefix is shown.
MkParagraphNode *activeHeadingNode(const MkDocumentView &view, const MkNode &node);

// The start (offset 0 or below) or the end of another text node as the view shows it there: a
// rich-text block resolves its Markdown offset to the inline node that shows it.
DocumentPosition resolvedTextNodeBoundary(MkDocumentView &view,
                                          const std::shared_ptr<MkTextNode> &node,
                                          qsizetype offset);
// The start of the next, or the end of the previous, scoped text node after or before `node`;
// none at the edge of what the scope shows.
std::optional<DocumentPosition> startOfNextScopedTextNode(MkDocumentView &view, const MkNode &node);
std::optional<DocumentPosition> endOfPreviousScopedTextNode(MkDocumentView &view,
                                                            const MkNode &node);

// Leaving an inline node of a rich-text block at its end: one source character into the next
// sibling, or the next scoped text node after the block for the last child. Not handled for a
// node that is not an inline child of a rich-text block.
MkCaretMoveResult nextInlineSiblingPosition(MkDocumentView &view, const MkNode::Ptr &node);
// Leaving an inline node at its start: one source character before the previous sibling's end;
// for the first child the end of a heading's prefix, or the previous scoped text node.
MkCaretMoveResult previousInlineSiblingPosition(MkDocumentView &view, const MkNode::Ptr &node);
