/*
 * Keeps one syntax index per node id and reuses it while it still describes the block. ensureFor
 * first tries a cheap check of node and tree revision, then compares the index with the block's
 * current Markdown, and builds only when both fail. The record methods replace an entry with one
 * carried over an edit. Wherever an index is made, the tree revision is read first and stored with
 * it.
 */
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_index_cache.h"

#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"

bool MkRichTextSyntaxIndexCache::Entry::isCurrentFor(const MkRichTextNode &block) const
{
    // The weak pointer, not an address, names the node: a new node at a freed one's address
    // does not pass.
    return treeRevision == MkNode::treeRevision() && node.lock().get() == &block;
}

void MkRichTextSyntaxIndexCache::store(const MkRichTextNode &node,
                                       const MkRichTextSyntaxIndex &index, quint64 treeRevision)
{
    // Replaces an entry already stored under this id. For a node that no shared_ptr owns,
    // weak_from_this is empty, so the entry fails isCurrentFor and ensureFor compares the Markdown
    // on each call.
    m_entries.insert(node.id(), Entry{index, node.weak_from_this(), treeRevision});
}

MkRichTextSyntaxIndex MkRichTextSyntaxIndexCache::ensureFor(const MkRichTextNode &node)
{
    const auto found = m_entries.find(node.id());
    if (found != m_entries.end() && found->isCurrentFor(node)) {
        return found->index;
    }
    // Read before the Markdown, so a change made while it is built is never stamped as seen.
    const quint64 treeRevision = MkNode::treeRevision();
    const QString markdown = richTextBlockMarkdown(node);
    // The text is the same although the revision or the node object differs: restamping the entry
    // lets the next call return before the Markdown is produced.
    if (found != m_entries.end() && found->index.matchesMarkdown(node.id(), markdown)) {
        found->node = node.weak_from_this();
        found->treeRevision = treeRevision;
        return found->index;
    }
    const MkRichTextSyntaxIndex index =
        MkRichTextSyntaxIndex::buildForMarkdown(node.id(), markdown);
    store(node, index, treeRevision);
    return index;
}

// Skips the lookup on purpose: ensureFor keeps a carried-forward index, whose clusters were only
// moved, for as long as its Markdown matches.
MkRichTextSyntaxIndex MkRichTextSyntaxIndexCache::rebuild(const MkRichTextNode &node)
{
    const quint64 treeRevision = MkNode::treeRevision();
    const MkRichTextSyntaxIndex index = MkRichTextSyntaxIndex::build(node);
    store(node, index, treeRevision);
    return index;
}

// The node must already hold the edited text, and `delta` must start from the Markdown the stored
// index describes, so edits are recorded one at a time and in order.
void MkRichTextSyntaxIndexCache::recordInsertion(const MkRichTextNode &node,
                                                 const MkRichTextEditDelta &delta)
{
    const auto found = m_entries.find(node.id());
    if (found != m_entries.end()) {
        const quint64 treeRevision = MkNode::treeRevision();
        store(node, found->index.afterInsertion(delta, richTextBlockMarkdown(node)),
              treeRevision);
    }
}

void MkRichTextSyntaxIndexCache::recordDeletion(const MkRichTextNode &node,
                                                const MkRichTextEditDelta &delta)
{
    const auto found = m_entries.find(node.id());
    if (found != m_entries.end()) {
        const quint64 treeRevision = MkNode::treeRevision();
        // The new index is finished before store overwrites the entry it is derived from.
        store(node, found->index.afterDeletion(delta, richTextBlockMarkdown(node)),
              treeRevision);
    }
}

void MkRichTextSyntaxIndexCache::invalidate(const QString &nodeId)
{
    m_entries.remove(nodeId);
}

void MkRichTextSyntaxIndexCache::clear()
{
    m_entries.clear();
}

// Makes no check against the node, so the result may lag behind the block's text.
std::optional<MkRichTextSyntaxIndex>
MkRichTextSyntaxIndexCache::cachedIndex(const QString &nodeId) const
{
    const auto found = m_entries.constFind(nodeId);
    if (found == m_entries.cend()) {
        return std::nullopt;
    }
    return found->index;
}
