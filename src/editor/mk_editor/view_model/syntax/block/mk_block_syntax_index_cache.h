#pragma once

#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_index.h"
#include "editor/mk_editor/view_model/syntax/mk_syntax_node_lookup.h"

#include <QHash>

#include <optional>

class MkDocumentChanges;

// One per document view: remembers which top blocks carry fence lines, so that after the first
// scan a fence event examines only those blocks and the event's paragraph. Kept current from
// structural change sets; cleared on a full refresh and after a command rewrote fence blocks.
class MkBlockSyntaxIndexCache
{
public:
    const std::optional<QString> &rootId() const { return m_rootId; }
    bool hasIndex() const { return m_hasIndex; }
    // Replaced as a whole on every update.
    const QHash<QString, MkNode::Ptr> &trackedBlocks() const { return m_trackedBlocks; }

    // The index for Enter at the end of the paragraph; recorded.
    MkBlockSyntaxIndex scanForFenceEvent(MkDocumentRootNode &root, const MkNode::Ptr &paragraph);
    // The index as if the paragraph's Markdown were `markdown` (typing); recorded.
    MkBlockSyntaxIndex previewParagraphFenceEvent(const MkNode::Ptr &paragraph,
                                                  const QString &markdown,
                                                  MkDocumentRootNode &root);
    void applyStructuralChanges(const MkDocumentChanges &changes, const MkSyntaxNodeLookup &lookup,
                                MkDocumentRootNode &root);
    // The tracked block with that id while it is still a top block of this root, else none.
    MkNode::Ptr fenceBlockForId(MkDocumentRootNode &root, const QString &blockId) const;
    void clear();

private:
    MkBlockSyntaxIndex indexForEvent(MkDocumentRootNode &root, const MkNode::Ptr &paragraph,
                                     const MkBlockSyntaxIndex::Preview &preview);
    void record(const MkBlockSyntaxIndex &index);

    std::optional<QString> m_rootId;
    bool m_hasIndex = false;
    QHash<QString, MkNode::Ptr> m_trackedBlocks;
};
