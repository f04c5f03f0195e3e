#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"

#include <optional>

// What one case of a deletion did: where the caret is to go, or no position when the case
// already put it where it belongs. A case that did nothing answers no result at all.
struct DeleteTextResult
{
    std::optional<DocumentPosition> caret;
};
