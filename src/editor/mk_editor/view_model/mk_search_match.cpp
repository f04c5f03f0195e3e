/*
 * Finds a match's text node afresh from the top block and the child indices, and compares matches
 * by value, so neither relies on a stored pointer to the text node.
 */
#include "editor/mk_editor/view_model/mk_search_match.h"

#include "editor/mk_editor/document/model/mk_text_node.h"

MkSearchMatch::MkSearchMatch(MkNode::Ptr topBlock, QList<int> path, DocumentTextRange range)
    : m_topBlock(std::move(topBlock)), m_path(std::move(path)), m_range(range)
{
}

std::shared_ptr<MkTextNode> MkSearchMatch::resolveNode() const
{
    MkNode::Ptr node = m_topBlock;
    for (const int index : m_path) {
        if (!node || index < 0 || index >= node->childCount()) {
            return nullptr;
        }
        node = node->childAt(index);
    }
    // The cast gives null for a node of another kind; an empty path leaves the top block itself as
    // the candidate.
    return std::dynamic_pointer_cast<MkTextNode>(node);
}

bool MkSearchMatch::isSameMatch(const MkSearchMatch &other) const
{
    return m_topBlock && other.m_topBlock && m_topBlock->id() == other.m_topBlock->id()
        && m_path == other.m_path && m_range.contentStart() == other.m_range.contentStart()
        && m_range.contentEnd() == other.m_range.contentEnd();
}
