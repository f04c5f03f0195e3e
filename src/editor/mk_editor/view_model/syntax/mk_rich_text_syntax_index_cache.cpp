/*
 * Holds the latest syntax index of each block under its node id. A request compares the stored
 * index with the block's current Markdown and builds a new one on a mismatch, while a recorded
 * edit carries the stored index forward instead. Edits must be recorded after the node has
 * changed, since the Markdown is read from the node at that moment.
 */
#include "editor/mk_editor/view_model/syntax/mk_rich_text_syntax_index_cache.h"

#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/view_model/syntax/mk_rich_text_block_markdown.h"

MkRichTextSyntaxIndex MkRichTextSyntaxIndexCache::ensureFor(const MkRichTextNode &node)
{
    const QString markdown = richTextBlockMarkdown(node);
    const auto found = m_entries.constFind(node.id());
    // An entry left behind by an unrecorded change fails this match and is replaced below.
    if (found != m_entries.cend() && found->matchesMarkdown(node.id(), markdown)) {
        return *found;
    }
    const MkRichTextSyntaxIndex index =
        MkRichTextSyntaxIndex::buildForMarkdown(node.id(), markdown);
    m_entries.insert(node.id(), index);
    return index;
}

MkRichTextSyntaxIndex MkRichTextSyntaxIndexCache::rebuild(const MkRichTextNode &node)
{
    const MkRichTextSyntaxIndex index = MkRichTextSyntaxIndex::build(node);
    m_entries.insert(node.id(), index);
    return index;
}

// The delta's offsets refer to the text before the edit, the node already holds the text after it.
// A block without an entry stays without one until an index is next requested.
void MkRichTextSyntaxIndexCache::recordInsertion(const MkRichTextNode &node,
                                                 const MkRichTextEditDelta &delta)
{
    const auto found = m_entries.find(node.id());
    if (found != m_entries.end()) {
        *found = found->afterInsertion(delta, richTextBlockMarkdown(node));
    }
}

void MkRichTextSyntaxIndexCache::recordDeletion(const MkRichTextNode &node,
                                                const MkRichTextEditDelta &delta)
{
    const auto found = m_entries.find(node.id());
    if (found != m_entries.end()) {
        *found = found->afterDeletion(delta, richTextBlockMarkdown(node));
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

// Hands out the entry as stored, without comparing it to the block's Markdown as ensureFor() does.
std::optional<MkRichTextSyntaxIndex>
MkRichTextSyntaxIndexCache::cachedIndex(const QString &nodeId) const
{
    const auto found = m_entries.constFind(nodeId);
    if (found == m_entries.cend()) {
        return std::nullopt;
    }
    return *found;
}
