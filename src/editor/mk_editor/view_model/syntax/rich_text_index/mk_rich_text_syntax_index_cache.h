#pragma once

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_index.h"

#include <QHash>

#include <memory>
#include <optional>

class MkNode;

// The rich-text syntax indexes of one document view by node id. An entry is checked against the
// block's current Markdown before use (the full compare is skipped while no node anywhere has
// changed since the entry was last checked against this same node), carried forward by the editing commands over plain edits
// and dropped by the view when a change set names the block.
class MkRichTextSyntaxIndexCache
{
public:
    // The cached index when it still describes the block, else a new one, stored.
    MkRichTextSyntaxIndex ensureFor(const MkRichTextNode &node);
    MkRichTextSyntaxIndex rebuild(const MkRichTextNode &node);
    // After a plain edit of the block, with `delta` in offsets before it; nothing happens when
    // the block has no entry.
    void recordInsertion(const MkRichTextNode &node, const MkRichTextEditDelta &delta);
    void recordDeletion(const MkRichTextNode &node, const MkRichTextEditDelta &delta);
    void invalidate(const QString &nodeId);
    void clear();

    std::optional<MkRichTextSyntaxIndex> cachedIndex(const QString &nodeId) const;
    qsizetype size() const { return m_entries.size(); }

private:
    struct Entry
    {
        MkRichTextSyntaxIndex index;
        // The node and tree revision the index was last known to describe; an expired or other
        // node, or a later revision, sends the check to the block's Markdown.
        std::weak_ptr<const MkNode> node;
        quint64 treeRevision = 0;

        bool isCurrentFor(const MkRichTextNode &block) const;
    };

    void store(const MkRichTextNode &node, const MkRichTextSyntaxIndex &index,
               quint64 treeRevision);

    QHash<QString, Entry> m_entries;
};
