/*
 * Climbs from each id's live node to its top block and keeps that block if it belongs to the given
 * root and was not met before. The set answers the duplicate test, while the list preserves the
 * order.
 */
#include "editor/mk_editor/view_model/syntax/mk_syntax_node_lookup.h"

#include "editor/mk_editor/document/model/mk_document_root_node.h"

#include <QSet>

QList<MkNode::Ptr> mkSyntaxTopBlocksHolding(const QList<QString> &nodeIds,
                                            const MkSyntaxNodeLookup &lookup,
                                            const MkDocumentRootNode &root)
{
    QList<MkNode::Ptr> topBlocks;
    QSet<QString> keptIds;
    for (const QString &id : nodeIds) {
        // An empty lookup function counts as finding no node, so the result is then empty.
        const MkNode::Ptr node = lookup ? lookup(id) : nullptr;
        if (!node || node->asDocumentRoot() || node->isSectionNode()) {
            continue;
        }
        MkNode *topBlock = node->containingTopBlock();
        if (!topBlock || topBlock->root() != &root || keptIds.contains(topBlock->id())) {
            continue;
        }
        keptIds.insert(topBlock->id());
        topBlocks.append(topBlock->shared_from_this());
    }
    return topBlocks;
}
