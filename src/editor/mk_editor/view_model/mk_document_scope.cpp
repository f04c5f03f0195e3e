/*
 * Answers for each node whether its top-level block is shown; with nothing hidden, the block is
 * not looked up.
 */
#include "editor/mk_editor/view_model/mk_document_scope.h"

#include "editor/mk_editor/document/model/mk_node.h"

const MkDocumentScope &MkDocumentScope::empty()
{
    static const MkDocumentScope scope;
    return scope;
}

bool MkDocumentScope::includes(const MkNode &node) const
{
    if (m_hiddenTopBlockIds.isEmpty()) {
        return true;
    }
    return !m_hiddenTopBlockIds.contains(node.containingTopBlock()->id());
}
