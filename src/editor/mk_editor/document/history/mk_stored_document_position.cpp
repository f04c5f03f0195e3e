/*
 * Turns a live position into one that names its node by id, and back again. fromPosition copies
 * the id, offset, offset space and affinity; resolve looks the id up in the given root, so the
 * result refers to the node object that bears the id at that moment.
 */
#include "editor/mk_editor/document/history/mk_stored_document_position.h"

#include "editor/mk_editor/document/model/mk_document_root_node.h"

MkStoredDocumentPosition::MkStoredDocumentPosition(QString nodeId, qsizetype offset,
                                                   OffsetSpace offsetSpace,
                                                   MkPositionAffinity affinity)
    : m_nodeId(std::move(nodeId)), m_offset(offset), m_offsetSpace(offsetSpace),
      m_affinity(affinity)
{
}

MkStoredDocumentPosition MkStoredDocumentPosition::fromPosition(const DocumentPosition &position)
{
    return MkStoredDocumentPosition(position.node()->id(), position.offset(),
                                    position.offsetSpace(), position.affinity());
}

std::optional<DocumentPosition>
MkStoredDocumentPosition::resolve(const MkDocumentRootNode &root) const
{
    MkNode::Ptr node = root.nodeById(m_nodeId);
    if (!node) {
        return std::nullopt;
    }
    return DocumentPosition(std::move(node), TextNodePosition(m_offset), m_affinity,
                            m_offsetSpace);
}

bool MkStoredDocumentPosition::hasSameLocation(const MkStoredDocumentPosition &other) const
{
    // Offset 3 in one offset space is not the same place as offset 3 in another, so the space is
    // compared too.
    return m_nodeId == other.m_nodeId && m_offset == other.m_offset
        && m_offsetSpace == other.m_offsetSpace;
}
