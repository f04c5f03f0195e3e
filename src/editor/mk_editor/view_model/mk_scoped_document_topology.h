#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

#include <QHash>

#include <memory>
#include <optional>

class MkDocumentScope;
class MkOrderedIdSet;

// What one child of the document root shows under a scope: for a section, the children the scope
// includes; for a top block directly under the root, the block itself when included. Immutable
// and shared, so an unchanged section keeps the very same entry object across reconciliations
// and readers recognise it by pointer.
class MkScopedSectionTopology
{
public:
    using Ptr = std::shared_ptr<const MkScopedSectionTopology>;

    MkScopedSectionTopology(QString id, MkNode::Ptr rootChild, QList<MkNode::Ptr> entries);

    static Ptr fromRootChild(const MkNode::Ptr &rootChild, const MkDocumentScope &scope);
    // A section's own id; for a block directly under the root U+0000, "root-block:" and its id,
    // which no node id can equal.
    static QString idForRootChild(const MkNode &rootChild);

    const QString &id() const { return m_id; }
    const MkNode::Ptr &rootChild() const { return m_rootChild; }
    const QList<MkNode::Ptr> &entries() const { return m_entries; }

private:
    QString m_id;
    MkNode::Ptr m_rootChild;
    QList<MkNode::Ptr> m_entries;
};

// The visible sections and top blocks of a document under its scope, in document order, as an
// immutable snapshot. The document view lays a note out from it; the revision tells readers that
// the layout structure changed.
//
// The entries are held in runs, each run shared between snapshots, so an edit inside one section
// of a note of a thousand sections copies one run and the list of runs, not every entry; the flat
// list is put together on first use.
class MkScopedDocumentTopology
{
    using Run = QList<MkScopedSectionTopology::Ptr>;
    // The run that holds each root child's entry, shared while the root keeps its children.
    using RunIndex = QHash<const MkNode *, qsizetype>;
    // Only this class can name it, so only it builds a topology from runs.
    struct FromRuns
    {
    };

public:
    using Ptr = std::shared_ptr<const MkScopedDocumentTopology>;

    // One entry that a reconciliation made afresh while the root kept its children: the entry it
    // replaced and the new one, none when the section lost its last visible block.
    struct ReplacedEntry
    {
        const MkScopedSectionTopology *before = nullptr;
        MkScopedSectionTopology::Ptr after;
    };

    MkScopedDocumentTopology(int revision, QList<MkScopedSectionTopology::Ptr> sections);

    // Every root child's entry, those without visible blocks left out.
    static Ptr build(const MkNode &documentRoot, const MkDocumentScope &scope, int revision = 0);

    // The topology after a structural change: entries whose root child is the same object and,
    // for a section, did not change its children are reused; the others are built afresh. The
    // revision is always this one's plus one.
    Ptr reconcile(const MkNode &documentRoot, const MkDocumentScope &scope,
                  const MkOrderedIdSet &structurallyChangedParentIds) const;

    int revision() const { return m_revision; }
    const QList<MkScopedSectionTopology::Ptr> &sections() const;

    // Tells snapshots apart across the process; never 0.
    quint64 serial() const { return m_serial; }
    // The serial of the snapshot this one was reconciled from with every other entry kept as the
    // very same object, 0 when it was built afresh; `replacedEntries` lists the entries that
    // differ from that snapshot.
    quint64 basisSerial() const { return m_basisSerial; }
    const QList<ReplacedEntry> &replacedEntries() const { return m_replacedEntries; }

    MkScopedDocumentTopology(FromRuns, int revision, QList<std::shared_ptr<const Run>> runs,
                             std::shared_ptr<const RunIndex> runIndex, quint64 basisSerial,
                             QList<ReplacedEntry> replacedEntries);

private:
    // A place in the runs, for walking them alongside the root's children.
    struct RunCursor
    {
        qsizetype run = 0;
        qsizetype index = 0;
    };

    // The entry made for this very root child, none when there is none; moves the cursor past it.
    MkScopedSectionTopology::Ptr takeEntry(const MkNode &rootChild, RunCursor &cursor) const;
    Ptr reconcileSections(const MkNode &documentRoot, const MkDocumentScope &scope,
                          const MkOrderedIdSet &structurallyChangedParentIds) const;

    int m_revision;
    quint64 m_serial;
    quint64 m_basisSerial = 0;
    QList<ReplacedEntry> m_replacedEntries;
    QList<std::shared_ptr<const Run>> m_runs;
    std::shared_ptr<const RunIndex> m_runIndex;
    // Put together from the runs when first asked for.
    mutable std::optional<QList<MkScopedSectionTopology::Ptr>> m_sections;
};
