#include "editor/mk_editor/view_model/mk_scoped_document_topology.h"

#include "editor/mk_editor/document/history/mk_ordered_id_set.h"
#include "editor/mk_editor/view_model/mk_document_scope.h"

#include "editor/mk_editor/document/model/mk_document_root_node.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>

namespace {

quint64 nextTopologySerial()
{
    static std::atomic<quint64> last{0};
    return ++last;
}

const QString kRootBlockIdPrefix = QStringLiteral(u"\u0000root-block:");

// Root children per shared run of entries.
constexpr qsizetype kRunSize = 32;

} // namespace

MkScopedSectionTopology::MkScopedSectionTopology(QString id, MkNode::Ptr rootChild,
                                                 QList<MkNode::Ptr> entries)
    : m_id(std::move(id)), m_rootChild(std::move(rootChild)), m_entries(std::move(entries))
{
}

MkScopedSectionTopology::Ptr MkScopedSectionTopology::fromRootChild(const MkNode::Ptr &rootChild,
                                                                    const MkDocumentScope &scope)
{
    QList<MkNode::Ptr> entries;
    if (rootChild->isSectionNode() && scope.hiddenTopBlockIds().isEmpty()) {
        // Shares the section's list until either side changes it.
        entries = rootChild->children();
    } else if (rootChild->isSectionNode()) {
        entries.reserve(rootChild->childCount());
        for (const auto &block : rootChild->children()) {
            if (scope.includes(*block)) {
                entries.append(block);
            }
        }
    } else if (scope.includes(*rootChild)) {
        entries.append(rootChild);
    }
    return std::make_shared<const MkScopedSectionTopology>(idForRootChild(*rootChild), rootChild,
                                                           std::move(entries));
}

QString MkScopedSectionTopology::idForRootChild(const MkNode &rootChild)
{
    return rootChild.isSectionNode() ? rootChild.id() : kRootBlockIdPrefix + rootChild.id();
}

MkScopedDocumentTopology::MkScopedDocumentTopology(int revision,
                                                   QList<MkScopedSectionTopology::Ptr> sections)
    : m_revision(revision), m_serial(nextTopologySerial())
{
    auto runIndex = std::make_shared<RunIndex>();
    runIndex->reserve(sections.size());
    for (qsizetype first = 0; first < sections.size(); first += kRunSize) {
        const qsizetype end = std::min(first + kRunSize, sections.size());
        for (qsizetype index = first; index < end; ++index) {
            runIndex->insert(sections.at(index)->rootChild().get(), m_runs.size());
        }
        m_runs.append(std::make_shared<const Run>(sections.mid(first, end - first)));
    }
    m_runIndex = std::move(runIndex);
    m_sections = std::move(sections);
}

MkScopedDocumentTopology::MkScopedDocumentTopology(FromRuns, int revision,
                                                   QList<std::shared_ptr<const Run>> runs,
                                                   std::shared_ptr<const RunIndex> runIndex,
                                                   quint64 basisSerial,
                                                   QList<ReplacedEntry> replacedEntries)
    : m_revision(revision), m_serial(nextTopologySerial()), m_basisSerial(basisSerial),
      m_replacedEntries(std::move(replacedEntries)), m_runs(std::move(runs)),
      m_runIndex(std::move(runIndex))
{
}

const QList<MkScopedSectionTopology::Ptr> &MkScopedDocumentTopology::sections() const
{
    if (!m_sections) {
        QList<MkScopedSectionTopology::Ptr> sections;
        for (const std::shared_ptr<const Run> &run : m_runs) {
            sections.append(*run);
        }
        m_sections = std::move(sections);
    }
    return *m_sections;
}

MkScopedDocumentTopology::Ptr MkScopedDocumentTopology::build(const MkNode &documentRoot,
                                                              const MkDocumentScope &scope,
                                                              int revision)
{
    QList<MkScopedSectionTopology::Ptr> sections;
    for (const auto &child : documentRoot.children()) {
        auto section = MkScopedSectionTopology::fromRootChild(child, scope);
        if (!section->entries().isEmpty()) {
            sections.append(std::move(section));
        }
    }
    return std::make_shared<const MkScopedDocumentTopology>(revision, std::move(sections));
}

MkScopedDocumentTopology::Ptr
MkScopedDocumentTopology::reconcile(const MkNode &documentRoot, const MkDocumentScope &scope,
                                    const MkOrderedIdSet &structurallyChangedParentIds) const
{
    if (const auto kept = reconcileSections(documentRoot, scope, structurallyChangedParentIds)) {
        return kept;
    }
    // A section whose children changed gets a fresh entry; the changed ids are few, so they are
    // looked up instead of writing out the id of every root child.
    QSet<const MkNode *> changedSections;
    if (const MkDocumentRootNode *root = documentRoot.asDocumentRoot()) {
        for (const QString &id : structurallyChangedParentIds) {
            const MkNode::Ptr node = root->nodeById(id);
            if (node && node->parent() == &documentRoot && node->isSectionNode()) {
                changedSections.insert(node.get());
            }
        }
    } else {
        for (const auto &child : documentRoot.children()) {
            if (child->isSectionNode() && structurallyChangedParentIds.contains(child->id())) {
                changedSections.insert(child.get());
            }
        }
    }
    // The root's children keep their order, so the previous entries are walked alongside them
    // and a child met out of that order is looked up by its address. An entry is reused only for
    // the very same object: a hidden root block cannot become visible without a new scope, and
    // a section must also have kept its children.
    RunCursor cursor;
    QList<MkScopedSectionTopology::Ptr> sections;
    sections.reserve(documentRoot.childCount());
    for (const auto &child : documentRoot.children()) {
        MkScopedSectionTopology::Ptr section = takeEntry(*child, cursor);
        if (!section || changedSections.contains(child.get())) {
            section = MkScopedSectionTopology::fromRootChild(child, scope);
        }
        if (!section->entries().isEmpty()) {
            sections.append(std::move(section));
        }
    }
    return std::make_shared<const MkScopedDocumentTopology>(m_revision + 1, std::move(sections));
}

MkScopedSectionTopology::Ptr MkScopedDocumentTopology::takeEntry(const MkNode &rootChild,
                                                                 RunCursor &cursor) const
{
    while (cursor.run < m_runs.size() && cursor.index >= m_runs.at(cursor.run)->size()) {
        ++cursor.run;
        cursor.index = 0;
    }
    if (cursor.run < m_runs.size()
        && m_runs.at(cursor.run)->at(cursor.index)->rootChild().get() == &rootChild) {
        return m_runs.at(cursor.run)->at(cursor.index++);
    }
    const auto indexed = m_runIndex->constFind(&rootChild);
    if (indexed == m_runIndex->constEnd()) {
        return nullptr;
    }
    // The index may still name the address of a node dropped since: the run must hold it.
    const Run &run = *m_runs.at(*indexed);
    const auto found = std::find_if(run.cbegin(), run.cend(), [&](const auto &section) {
        return section->rootChild().get() == &rootChild;
    });
    if (found == run.cend()) {
        return nullptr;
    }
    // Entries skipped over belong to root children that went, so the walk goes on after it.
    const qsizetype index = found - run.cbegin();
    if (*indexed > cursor.run || (*indexed == cursor.run && index >= cursor.index)) {
        cursor = {*indexed, index + 1};
    }
    return *found;
}

// While the root keeps its children, only the sections named as changed parents can differ, so
// an edit inside a block of a large note rebuilds at most its own section's entry and the run
// that holds it, instead of walking every root child. None when the shortcut cannot decide (the
// root's children changed, or a changed section had no visible entries before).
MkScopedDocumentTopology::Ptr
MkScopedDocumentTopology::reconcileSections(const MkNode &documentRoot,
                                            const MkDocumentScope &scope,
                                            const MkOrderedIdSet &structurallyChangedParentIds) const
{
    const MkDocumentRootNode *root = documentRoot.asDocumentRoot();
    if (!root || structurallyChangedParentIds.contains(documentRoot.id())) {
        return nullptr;
    }
    QList<std::shared_ptr<const Run>> runs = m_runs;
    QList<ReplacedEntry> replaced;
    for (const QString &id : structurallyChangedParentIds) {
        const MkNode::Ptr node = root->nodeById(id);
        if (!node || node->parent() != &documentRoot || !node->isSectionNode()) {
            continue;
        }
        // With the root's children unchanged the index still names each entry's run; an entry
        // dropped since may leave its node's address behind, which the search below rejects.
        const auto indexed = m_runIndex->constFind(node.get());
        if (indexed == m_runIndex->constEnd()) {
            return nullptr;
        }
        const Run &held = *runs.at(*indexed);
        const auto found = std::find_if(held.cbegin(), held.cend(), [&](const auto &section) {
            return section->rootChild() == node;
        });
        if (found == held.cend()) {
            return nullptr;
        }
        auto run = std::make_shared<Run>(held);
        const qsizetype position = found - held.cbegin();
        MkScopedSectionTopology::Ptr rebuilt = MkScopedSectionTopology::fromRootChild(node, scope);
        if (rebuilt->entries().isEmpty()) {
            replaced.append({found->get(), nullptr});
            run->removeAt(position);
        } else {
            replaced.append({found->get(), rebuilt});
            (*run)[position] = std::move(rebuilt);
        }
        runs[*indexed] = std::move(run);
    }
    return std::make_shared<const MkScopedDocumentTopology>(
        FromRuns{}, m_revision + 1, std::move(runs), m_runIndex, m_serial, std::move(replaced));
}
