/*
 * Puts new blocks among the document's top blocks, either at a given node or after the last block
 * the view shows. Both functions find an anchor block first and then insert relative to it.
 */
#include "editor/mk_editor/view_model/commands/insert/mk_top_block_insertion.h"

#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_node_traversal.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/mk_scoped_document_topology.h"

void placeAtTopBlock(MkNode &at, const MkNode::Ptr &block)
{
    // `at` may be nested at any depth, but it has to lie inside a top block.
    MkNode *topBlock = at.containingTopBlock();
    if (isBlankNode(*topBlock)) {
        replaceTopBlockNode(*topBlock, block);
    } else {
        insertTopBlockNodeAfter(*topBlock, block);
    }
}

void appendAfterVisibleDocument(MkDocumentView &view, const QList<MkNode::Ptr> &blocks)
{
    if (blocks.isEmpty()) {
        return;
    }
    const MkScopedDocumentTopology::Ptr &topology = view.documentViewModel().scopedTopology();
    MkNode::Ptr previous;
    if (topology) {
        // Goes backwards and skips sections without entries, so the last visible block is found.
        for (auto section = topology->sections().crbegin();
             section != topology->sections().crend() && !previous; ++section) {
            if (!(*section)->entries().isEmpty()) {
                previous = (*section)->entries().constLast();
            }
        }
    }
    // An entry whose root is not the current document's cannot serve as an anchor.
    if (!previous || previous->root() != view.document().root().get()) {
        appendTopBlockNodes(*view.document().root(), blocks);
        return;
    }
    // The anchor moves along: A and B after P give P, A, B, not P, B, A.
    for (const MkNode::Ptr &block : blocks) {
        insertTopBlockNodeAfter(*previous, block);
        previous = block;
    }
}
