#pragma once

#include "bench/support/mk_editing_note.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"

#include <memory>

// The target paragraph of a generated editing note, materialised; no other block is parsed,
// since a lazy paragraph's source starts with its text. Header-only: the support library links
// no document code.
inline std::shared_ptr<MkParagraphNode> mkFindEditingNoteTarget(MkDocument &document)
{
    for (MkNode::Ptr block = firstTopBlockNodeIn(*document.root()); block;
         block = nextTopBlockNode(*block)) {
        auto paragraph = std::dynamic_pointer_cast<MkParagraphNode>(block);
        if (!paragraph || paragraph->headingLevel()
            || !paragraph->markdownText().startsWith(kMkEditingNoteTargetWord)) {
            continue;
        }
        document.ensureNodeMaterialized(*paragraph);
        return paragraph;
    }
    return nullptr;
}
