#pragma once

#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_closure.h"
#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_entry.h"

#include <QHash>
#include <QList>

#include <optional>

class MkDocumentRootNode;

// The fence lines of a set of top blocks of one root, in document order, paired into closures:
// a bare fence closes whatever is pending, any other fence line opens or becomes interior. An
// index is a value built per fence event and never kept.
class MkBlockSyntaxIndex
{
public:
    // A paragraph read as if its Markdown were `markdown` (the text being typed).
    struct Preview
    {
        MkNode::Ptr block;
        std::optional<QString> markdown;
    };

    // Candidates in any order, duplicates and nodes no longer under the root allowed; the preview
    // block joins them.
    static MkBlockSyntaxIndex fromTrackedBlocks(MkDocumentRootNode &root,
                                                const QList<MkNode::Ptr> &candidates,
                                                const Preview &preview = {});
    // The same over every top block of the document.
    static MkBlockSyntaxIndex scan(MkDocumentRootNode &root, const Preview &preview = {});

    // Whether the whole text is a fence line: three backticks, then no backtick to the end.
    static bool isFenceLine(const QString &text);

    const QString &rootId() const { return m_rootId; }
    const QList<MkBlockSyntaxEntry> &entries() const { return m_entries; }
    const QHash<QString, MkBlockSyntaxEntry> &entriesById() const { return m_entriesById; }
    const QList<MkBlockSyntaxClosure> &closures() const { return m_closures; }

    // None when the block has no fence line here.
    const MkBlockSyntaxEntry *entryForBlock(const QString &blockId) const;
    // The first closure that contains the boundary, or none.
    const MkBlockSyntaxClosure *codeFenceClosureFor(const MkBlockSyntaxBoundary &boundary) const;

private:
    MkBlockSyntaxIndex(QString rootId, QList<MkBlockSyntaxEntry> entries);

    QString m_rootId;
    QList<MkBlockSyntaxEntry> m_entries;
    QHash<QString, MkBlockSyntaxEntry> m_entriesById;
    QList<MkBlockSyntaxClosure> m_closures;
};
