#include "editor/mk_editor/document/position/mk_document_position.h"

#include "foundation/mk_exceptions.h"

namespace {

QList<QString> nodePathOf(const MkNode &node)
{
    QList<QString> path;
    for (const MkNode *current = &node; current; current = current->parent()) {
        path.append(current->id());
    }
    return path;
}

} // namespace

DocumentPosition::DocumentPosition(MkNode::Ptr node, TextNodePosition nodePosition,
                                   MkPositionAffinity affinity, OffsetSpace offsetSpace)
    : m_node(std::move(node)), m_nodePosition(nodePosition), m_offsetSpace(offsetSpace),
      m_affinity(affinity)
{
    if (!m_node) {
        throw MkArgumentException(QStringLiteral("A document position needs a node."));
    }
    m_nodePath = nodePathOf(*m_node);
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
