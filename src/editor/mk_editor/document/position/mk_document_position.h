#pragma once

#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/document/position/mk_node_position.h"
#include "editor/mk_editor/document/content/mk_offset_space.h"

#include <QList>

// A place in a document: a node, an offset inside it, the space the offset counts in, the side
// the caret leans to, and the ids from the node up to its topmost ancestor as they were when the
// position was made. The position holds its node, so it stays valid across edits elsewhere and
// keeps a removed node alive; callers detect removal through the path or by looking the id up.
class DocumentPosition
{
public:
    DocumentPosition(MkNode::Ptr node, TextNodePosition nodePosition,
                     MkPositionAffinity affinity = MkPositionAffinity::downstream,
                     OffsetSpace offsetSpace = OffsetSpace::content);

    // A position in Markdown space.
    static DocumentPosition inlineMarkdown(MkNode::Ptr node, qsizetype offset,
                                           MkPositionAffinity affinity =
                                               MkPositionAffinity::downstream);

    const MkNode::Ptr &node() const { return m_node; }
    const TextNodePosition &nodePosition() const { return m_nodePosition; }
    qsizetype offset() const { return m_nodePosition.offset(); }
    OffsetSpace offsetSpace() const { return m_offsetSpace; }
    MkPositionAffinity affinity() const { return m_affinity; }
    const QList<QString> &nodePath() const { return m_nodePath; }

    // Whether the position lay in that node or below it when the path was taken.
    bool containsNode(const QString &nodeId) const { return m_nodePath.contains(nodeId); }
    DocumentPosition withFreshNodePath() const;

private:
    MkNode::Ptr m_node;
    TextNodePosition m_nodePosition;
    OffsetSpace m_offsetSpace;
    MkPositionAffinity m_affinity;
    QList<QString> m_nodePath;
};

// The ids from the node up to its topmost ancestor, the node's own first.
QList<QString> nodeIdPathOf(const MkNode &node);
