#pragma once

#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/document/position/mk_document_text_range.h"

#include <QList>

class MkTextNode;

// One occurrence of the find bar's query: the top block that holds it, the child indices from
// that block down to the text node, and the content range in that node. Matches are compared by
// top block id, path and range, never as objects, because each re-scan makes new ones.
class MkSearchMatch
{
public:
    MkSearchMatch(MkNode::Ptr topBlock, QList<int> path, DocumentTextRange range);

    const MkNode::Ptr &topBlock() const { return m_topBlock; }
    const QList<int> &path() const { return m_path; }
    const DocumentTextRange &range() const { return m_range; }

    // The text node at the end of the path, or none when the path no longer leads to one.
    std::shared_ptr<MkTextNode> resolveNode() const;
    bool isSameMatch(const MkSearchMatch &other) const;

private:
    MkNode::Ptr m_topBlock;
    QList<int> m_path;
    DocumentTextRange m_range;
};

// A highlight handed to a text node view: a match's range and whether it is the active match.
struct MkSearchMatchRange
{
    DocumentTextRange range;
    bool isActive = false;

    bool operator==(const MkSearchMatchRange &other) const
    {
        return range.contentStart() == other.range.contentStart()
            && range.contentEnd() == other.range.contentEnd() && isActive == other.isActive;
    }
};
