#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"

#include <optional>

class MkListItemNode;

// Whether a structural edit changed anything, and where the caret goes afterwards.
struct MkDocEditResult
{
    bool applied = false;
    std::optional<DocumentPosition> caret;

    static MkDocEditResult refused() { return {}; }
};

// The result of a Markdown block shortcut. `listItem` is the item whose typed marker was taken
// into its structure; its inline syntax index must be rebuilt.
struct MkBlockShortcutResult
{
    bool applied = false;
    std::optional<DocumentPosition> caret;
    std::shared_ptr<MkListItemNode> listItem;

    static MkBlockShortcutResult refused() { return {}; }
};

// Auto-pairing of a typed character: `closer` is inserted after the caret when the character
// opens a pair; `opener` is the character whose automatically inserted closer the typed one may
// step over instead of being inserted.
struct MkTextPairEdit
{
    std::optional<QString> opener;
    std::optional<QString> closer;

    bool operator==(const MkTextPairEdit &) const = default;
};
