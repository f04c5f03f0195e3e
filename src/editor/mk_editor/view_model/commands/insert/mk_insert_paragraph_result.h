#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"

#include <optional>

// Where the caret goes after a paragraph break; none leaves it where it is.
struct InsertParagraphResult
{
    std::optional<DocumentPosition> caret;
};
