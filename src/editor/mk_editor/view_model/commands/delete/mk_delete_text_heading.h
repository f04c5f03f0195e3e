#pragma once

#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_result.h"

#include <QtGlobal>

#include <optional>

class MkDocumentView;
class MkParagraphNode;

// Backspace and Delete in a heading shown as its raw Markdown, at a block Markdown offset that
// touches its "#" prefix: the heading's Markdown loses one grapheme and is applied as a whole, so
// the level follows the "#" run and a broken prefix makes the line body text. At the line's edge
// the heading joins with its neighbouring text node.
std::optional<DeleteTextResult> deleteBackwardInActiveHeadingMarkdown(MkDocumentView &view,
                                                                      MkParagraphNode &node,
                                                                      qsizetype offset);
std::optional<DeleteTextResult> deleteForwardInActiveHeadingMarkdown(MkDocumentView &view,
                                                                     MkParagraphNode &node,
                                                                     qsizetype offset);
