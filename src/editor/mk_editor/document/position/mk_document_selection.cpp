/*
 * Compares the two ends of a selection by node id, not by pointer, so they may hold different node
 * objects.
 */
#include "editor/mk_editor/document/position/mk_document_selection.h"

#include <algorithm>

bool DocumentSelection::isCollapsed() const
{
    return isSingleTextNodeSelection() && m_base.offset() == m_extent.offset()
        && m_base.offsetSpace() == m_extent.offsetSpace();
}

bool DocumentSelection::isSingleTextNodeSelection() const
{
    return m_base.node()->hasSameId(*m_extent.node());
}

std::optional<DocumentTextRange> DocumentSelection::textRange() const
{
    if (!isSingleTextNodeSelection()) {
        return std::nullopt;
    }
    // A backwards selection with base 7 and extent 3 gives the range 3 to 7.
    return DocumentTextRange(std::min(m_base.offset(), m_extent.offset()),
                             std::max(m_base.offset(), m_extent.offset()));
}
