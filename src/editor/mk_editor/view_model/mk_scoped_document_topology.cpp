#include "editor/mk_editor/view_model/mk_scoped_document_topology.h"

#include "editor/mk_editor/document/history/mk_ordered_id_set.h"
#include "editor/mk_editor/view_model/mk_document_scope.h"

#include <QHash>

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
