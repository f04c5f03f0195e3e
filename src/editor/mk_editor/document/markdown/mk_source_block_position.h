#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

// A place in a note's tree for an offset in its text: a text node and an offset in that node's
// Markdown.
class MkSourceBlockPosition
{
public:
    MkSourceBlockPosition(MkNode::Ptr node, qsizetype offset)
        : m_node(std::move(node)), m_offset(offset)
    {
    }

    const MkNode::Ptr &node() const { return m_node; }
    qsizetype offset() const { return m_offset; }

private:
    MkNode::Ptr m_node;
    qsizetype m_offset;
};
