#pragma once

#include "editor/mk_editor/document/editing/mk_text_node_merge.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_direction.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_result.h"

#include <QString>

#include <optional>

class MkDocumentView;
class MkEditCodec;

// The work of Backspace and Delete inside one rich-text block (a paragraph or heading, a list
// item, a table cell or a fence line). Hidden markers are revealed before they are deleted, so a
// keystroke next to a styled run, link or formula first moves the caret into its source; the
// revealed source of the node being edited raw is cut and parsed again; a deletion that changes
// inline syntax parses again what the planner asks for.
//
// Offsets: content offsets count the block's displayed text (an image, media item or formula is
// one character); block Markdown offsets count its source with a heading's or list item's
// prefix; display offsets count the text shown while the active inline node shows its source.

// Where the caret goes after the revealed source of an inline node was edited: into `node` at
// `markdownOffset` when both are known, else at `displayOffset` of the block.
struct RichTextDeleteResult
{
    MkNode::Ptr node;
    std::optional<qsizetype> markdownOffset;
    qsizetype displayOffset = 0;
};

// An inline node and an offset in it.
struct InlinePosition
{
    MkNode::Ptr node;
    qsizetype offset = 0;
};

// Deletes the content range [start, end) across the block's inline children. A run emptied while
// other children remain goes; an image, media item or formula goes only when wholly inside.
void deletePlainRichTextRange(MkRichTextNode &block, qsizetype start, qsizetype end,
                              const MkEditCodec &codec);

// The styled run, link or formula whose source a keystroke at the content offset reveals
// instead of deleting: the one ending there (Backspace) with the caret behind its closing marker,
// or the one starting there (Delete) with the caret before its opening marker.
std::optional<DocumentPosition> caretForBoundaryDelete(MkDocumentView &view, MkRichTextNode &block,
                                                       qsizetype offset, DeleteDirection direction);
std::optional<InlinePosition> editableInlineEndingAt(MkDocumentView &view,
                                                     const MkRichTextNode &block, qsizetype offset);
std::optional<InlinePosition> editableInlineStartingAt(const MkRichTextNode &block,
                                                       qsizetype offset);

// Cut one grapheme out of the revealed source of the active node, before (Backspace) or after
// (Delete) the block display offset, and parse that source again. None when the offset is not
// inside that node's source or the cut would leave it.
std::optional<RichTextDeleteResult>
deleteBackwardWithActiveInlineNode(MkDocumentView &view, MkRichTextNode &block,
                                   const QString &activeNodeId, qsizetype offset);
std::optional<RichTextDeleteResult>
deleteForwardWithActiveInlineNode(MkDocumentView &view, MkRichTextNode &block,
                                  const QString &activeNodeId, qsizetype offset);
DeleteTextResult caretAfterRichTextDelete(MkRichTextNode &block,
                                          const RichTextDeleteResult &result);

// One grapheme of the block outside the active node, at a display offset taken with that node
// shown raw; the caret position at the cut, or none at the block's edge.
std::optional<DocumentPosition> deleteOutsideActiveInline(MkDocumentView &view,
                                                          MkRichTextNode &block,
                                                          const QString &activeNodeId,
                                                          qsizetype offset,
                                                          DeleteDirection direction);

// A deletion of one source character that the planner says changes inline syntax: the block's
// children are parsed again (the planner's range, else all of them). None for an ordinary
// deletion, which the caller then carries out itself.
std::optional<DeleteTextResult> deleteRichTextMarkdownTriggerAtOffset(MkDocumentView &view,
                                                                      MkRichTextNode &block,
                                                                      qsizetype markdownOffset,
                                                                      DeleteDirection direction);
std::optional<DeleteTextResult> deleteRichTextMarkdownTriggerAtPosition(
    MkDocumentView &view, const DocumentPosition &position, DeleteDirection direction);

// The caret after two text nodes were joined: at the start of the source of a styled run that
// begins at the join, else at the join.
DeleteTextResult caretAfterMarkdownMerge(MkDocumentView &view, const TextNodeMergeResult &result);

// Joins the node onto the end of the previous scoped text node, or the next one onto the node's
// end (an emptied list goes, ordered numbers follow); the caret by caretAfterMarkdownMerge. None
// without such a neighbour or when the two do not join (a table cell, a code block).
std::optional<DeleteTextResult> joinWithPreviousScopedTextNode(MkDocumentView &view,
                                                               MkTextNode &node);
std::optional<DeleteTextResult> joinWithNextScopedTextNode(MkDocumentView &view, MkTextNode &node);
