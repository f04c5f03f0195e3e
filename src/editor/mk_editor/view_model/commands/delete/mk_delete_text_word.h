#pragma once

#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_result.h"

#include <functional>
#include <optional>

class MkDocumentView;

using MkDeleteBackwardCase =
    std::function<std::optional<DeleteTextResult>(MkDocumentView &view, MkTextNode &node,
                                                  qsizetype offset)>;

// Backspace by words: the text back to the previous word boundary goes. At a block's start it
// is one Backspace (`deleteBackward`, the block-start cases), and in code one character.
std::optional<DeleteTextResult> deleteWordBackward(const MkDeleteBackwardCase &deleteBackward,
                                                   MkDocumentView &view,
                                                   const DocumentPosition &position);
