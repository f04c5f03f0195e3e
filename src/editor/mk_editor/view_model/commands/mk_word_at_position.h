#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"

#include <QString>

#include <optional>

class MkDocumentView;

// The word at a position inside its rich-text block, by the block's displayed text; none outside
// rich text, in an empty block or away from any word.
std::optional<QString> wordAtRichTextPosition(const MkDocumentView &view,
                                              const DocumentPosition &position);
