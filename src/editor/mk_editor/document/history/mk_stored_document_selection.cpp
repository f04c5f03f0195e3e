/*
 * Converts both ends of a selection to stored positions and back, leaving the work on each end to
 * MkStoredDocumentPosition.
 */
#include "editor/mk_editor/document/history/mk_stored_document_selection.h"

MkStoredDocumentSelection
MkStoredDocumentSelection::fromSelection(const DocumentSelection &selection)
{
    return MkStoredDocumentSelection(MkStoredDocumentPosition::fromPosition(selection.base()),
                                     MkStoredDocumentPosition::fromPosition(selection.extent()));
}

std::optional<DocumentSelection>
MkStoredDocumentSelection::resolve(const MkDocumentRootNode &root) const
{
    std::optional<DocumentPosition> base = m_base.resolve(root);
    // One lost end voids the whole selection; it is not collapsed onto the end that remains.
    if (!base) {
        return std::nullopt;
    }
    std::optional<DocumentPosition> extent = m_extent.resolve(root);
    if (!extent) {
        return std::nullopt;
    }
    return DocumentSelection(std::move(*base), std::move(*extent));
}

bool MkStoredDocumentSelection::hasSameRange(const MkStoredDocumentSelection &other) const
{
    // Base and extent are compared in their roles, so a reversed selection differs.
    return m_base.hasSameLocation(other.m_base) && m_extent.hasSameLocation(other.m_extent);
}
