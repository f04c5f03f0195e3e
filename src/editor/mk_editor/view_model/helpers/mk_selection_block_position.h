#pragma once

#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/document/position/mk_document_selection.h"
#include "editor/mk_editor/document/position/mk_selection_boundary_context.h"

#include <optional>

class MkDocumentView;

// Where the ends of a selection lie in the Markdown of their blocks, for the selection helpers
// that read or replace a selection spanning several blocks.

// A block and an offset in its Markdown. The block is a block text node, or a table once a cell
// has been taken to the table's exported Markdown, or a top block that holds the position itself.
struct MkSelectionBlockPosition
{
    MkNode::Ptr node;
    qsizetype offset = 0;
};

// The selection's ends in document order, each with the boundary side pointer selection gave it
// (inside when the view model keeps no boundary context).
struct MkOrderedSelectionEnds
{
    DocumentPosition start;
    DocumentPosition end;
    MkSelectionBoundarySide startSide;
    MkSelectionBoundarySide endSide;
};

// The ends of a selection after the boundary sides widened them to their block or table row;
// `adjusted` tells whether the sides moved either end.
struct MkBoundaryAdjustedRange
{
    MkSelectionBlockPosition start;
    MkSelectionBlockPosition end;
    bool adjusted = false;
    DocumentSelection selection;
};

// Ordered with the shared document order over the root view model's registry; the base is the
// start unless it comes after the extent. None without a selection.
std::optional<MkOrderedSelectionEnds> orderedSelectionEnds(const MkDocumentView &view);
// The block text node that holds the position, with the offset in that block's Markdown; a
// position on a top block in Markdown space stays on that block. None outside text blocks.
std::optional<MkSelectionBlockPosition> selectionBlockPosition(const DocumentPosition &position);
// A table cell becomes its table, at the cell offset's place in the table's exported Markdown.
MkSelectionBlockPosition selectionBlockMarkdownPosition(const MkSelectionBlockPosition &position);
// The block Markdown position of an end, widened by its side: a start ahead of its content to
// the start of its block (of its table row in a table), an end behind the content of a table row
// to the line feed that ends the row.
MkSelectionBlockPosition applySelectionBoundarySide(const MkSelectionBlockPosition &position,
                                                    bool isStart, MkSelectionBoundarySide side);
// None without a selection or when either end lies outside text blocks.
std::optional<MkBoundaryAdjustedRange> boundaryAdjustedRange(const MkDocumentView &view);
