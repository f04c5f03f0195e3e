#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"

class MkDocumentView;

// Moving selected plain text by dragging, and moving or extending a selection with the caret keys.

// Moves the selected slice of a node edited as plain text to the target content offset (clamped)
// and puts the caret silently after it. False, and nothing changes, without such a selection or
// when the target lies inside the selection, its ends included.
bool movePlainTextSelection(MkDocumentView &view, qsizetype targetOffset);

// Extending within one plain-text node selects from the selection's base (or the caret) to the
// position; in every other case the caret moves to the position. Both notify.
void moveOrExtendSingleTextSelection(MkDocumentView &view, const DocumentPosition &position,
                                     bool extend);
