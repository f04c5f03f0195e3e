#pragma once

#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/view_model/syntax/link_reference/mk_link_reference_definition_record.h"
#include "editor/mk_editor/view_model/syntax/mk_syntax_node_lookup.h"

#include <QHash>
#include <QList>

#include <optional>

class MkDocumentChanges;
class MkDocumentRootNode;

// One per document view: the top-level paragraphs of one root that hold a single-line link
// reference definition, so that the block views can ask, for every reference link they draw,
// whether its label is defined and where it points, without reparsing the note. Scanned once on
// the first question, then kept current from change sets; `revision` tells node views when
// their answers may have changed.
class MkLinkReferenceDefinitionIndexCache
{
public:
    struct TrackedDefinition
    {
        MkNode::Ptr paragraph;
        MkLinkReferenceDefinitionRecord record;
    };

    const std::optional<QString> &rootId() const { return m_rootId; }
    bool isScanned() const { return m_isScanned; }
    qint64 revision() const { return m_revision; }
    // Keyed by paragraph id; replaced as a whole on every update.
    const QHash<QString, TrackedDefinition> &definitions() const { return m_definitions; }

    // The destination of the first definition of the label in document order, or none.
    std::optional<MkResolvedLinkReference> resolveReference(MkDocumentRootNode &root,
                                                            const QString &identifier);
    bool hasDefinitionForIdentifier(MkDocumentRootNode &root, const QString &identifier);
    void applyDocumentChanges(const MkDocumentChanges &changes, const MkSyntaxNodeLookup &lookup,
                              MkDocumentRootNode &root);
    void clear();

private:
    struct ResolvedHref
    {
        qint64 revision = 0;
        QString blockId;
        QString paragraphText;
        std::optional<QString> href;
    };

    void ensureScanned(MkDocumentRootNode &root);
    void replaceDefinitions(QHash<QString, TrackedDefinition> definitions);
    std::optional<QString> normalFormOf(const QString &identifier);
    // The live tracked paragraph that defines the label first in document order.
    MkNode::Ptr firstLiveDefinition(MkDocumentRootNode &root, const QString &label) const;

    std::optional<QString> m_rootId;
    bool m_isScanned = false;
    qint64 m_revision = 0;
    QHash<QString, TrackedDefinition> m_definitions;
    QHash<QString, QList<QString>> m_blockIdsByLabel;
    QHash<QString, std::optional<QString>> m_normalForms;
    QHash<QString, ResolvedHref> m_resolvedHrefs;
};
