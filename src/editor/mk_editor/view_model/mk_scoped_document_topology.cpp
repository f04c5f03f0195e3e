#include "editor/mk_editor/view_model/mk_scoped_document_topology.h"

#include "editor/mk_editor/document/history/mk_ordered_id_set.h"
#include "editor/mk_editor/view_model/mk_document_scope.h"

#include "editor/mk_editor/document/model/mk_document_root_node.h"

#include <QHash>

#include <algorithm>

namespace {

const QString kRootBlockIdPrefix = QStringLiteral(u"\u0000root-block:");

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
    if (rootChild->isSectionNode()) {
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
    : m_revision(revision), m_sections(std::move(sections))
{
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
    QHash<QString, MkScopedSectionTopology::Ptr> previous;
    previous.reserve(m_sections.size());
    for (const auto &section : m_sections) {
        previous.insert(section->id(), section);
    }
    QList<MkScopedSectionTopology::Ptr> sections;
    for (const auto &child : documentRoot.children()) {
        MkScopedSectionTopology::Ptr section =
            previous.value(MkScopedSectionTopology::idForRootChild(*child));
        // A hidden root block cannot become visible without a new scope, so an unchanged
        // object keeps its entry; a section must also have kept its children.
        const bool reusable = section && section->rootChild() == child
            && !(child->isSectionNode() && structurallyChangedParentIds.contains(child->id()));
        if (!reusable) {
            section = MkScopedSectionTopology::fromRootChild(child, scope);
        }
        if (!section->entries().isEmpty()) {
            sections.append(std::move(section));
        }
    }
    return std::make_shared<const MkScopedDocumentTopology>(m_revision + 1, std::move(sections));
}

// While the root keeps its children, only the sections named as changed parents can differ, so
// an edit inside a block of a large note rebuilds at most its own section's entry instead of
// walking every root child. None when the shortcut cannot decide (the root's children changed,
// or a changed section had no visible entries before).
MkScopedDocumentTopology::Ptr
MkScopedDocumentTopology::reconcileSections(const MkNode &documentRoot,
                                            const MkDocumentScope &scope,
                                            const MkOrderedIdSet &structurallyChangedParentIds) const
{
    const MkDocumentRootNode *root = documentRoot.asDocumentRoot();
    if (!root || structurallyChangedParentIds.contains(documentRoot.id())) {
        return nullptr;
    }
    QList<MkScopedSectionTopology::Ptr> sections = m_sections;
    for (const QString &id : structurallyChangedParentIds) {
        const MkNode::Ptr node = root->nodeById(id);
        if (!node || node->parent() != &documentRoot || !node->isSectionNode()) {
            continue;
        }
        const auto found = std::find_if(sections.begin(), sections.end(), [&](const auto &section) {
            return section->rootChild() == node;
        });
        if (found == sections.end()) {
            return nullptr;
        }
        MkScopedSectionTopology::Ptr rebuilt = MkScopedSectionTopology::fromRootChild(node, scope);
        if (rebuilt->entries().isEmpty()) {
            sections.erase(found);
        } else {
            *found = std::move(rebuilt);
        }
    }
    return std::make_shared<const MkScopedDocumentTopology>(m_revision + 1, std::move(sections));
}
