/*
 * Builds document positions and records, at construction, the ids on the parent chain from the
 * node upwards. The path is a snapshot: moving the node later leaves it unchanged until
 * withFreshNodePath makes a new position from the same node.
 */
#include "editor/mk_editor/document/position/mk_document_position.h"

#include "foundation/mk_exceptions.h"

QList<QString> nodeIdPathOf(const MkNode &node)
{
    QList<QString> path;
    for (const MkNode *current = &node; current; current = current->parent()) {
        path.append(current->id());
    }
    return path;
}

DocumentPosition::DocumentPosition(MkNode::Ptr node, TextNodePosition nodePosition,
                                   MkPositionAffinity affinity, OffsetSpace offsetSpace)
    : m_node(std::move(node)), m_nodePosition(nodePosition), m_offsetSpace(offsetSpace),
      m_affinity(affinity)
{
    // Has to come before the path is taken, because that step dereferences the node.
    if (!m_node) {
        throw MkArgumentException(QStringLiteral("A document position needs a node."));
    }
    m_nodePath = nodeIdPathOf(*m_node);
}

DocumentPosition DocumentPosition::inlineMarkdown(MkNode::Ptr node, qsizetype offset,
                                                  MkPositionAffinity affinity)
{
    return DocumentPosition(std::move(node), TextNodePosition(offset), affinity,
                            OffsetSpace::markdown);
}

DocumentPosition DocumentPosition::withFreshNodePath() const
{
    return DocumentPosition(m_node, m_nodePosition, m_affinity, m_offsetSpace);
}
