#pragma once

#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_result.h"

#include <optional>

class MkDocumentView;

// Backspace and Delete in the body of a code block. Code never joins with another block:
// Backspace at the body's start goes to the end of the text node before the code block (an
// empty paragraph is made above a code block that starts the note), Delete at its end does
// nothing.
std::optional<DeleteTextResult> deleteBackwardInCodeBody(MkDocumentView &view, MkTextNode &body,
                                                         qsizetype offset);
std::optional<DeleteTextResult> deleteForwardInCodeBody(MkDocumentView &view, MkTextNode &body,
                                                        qsizetype offset);
