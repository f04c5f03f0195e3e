#pragma once

#include "editor/mk_editor/document/position/mk_document_selection.h"
#include "editor/mk_editor/document/history/mk_stored_document_position.h"

// A selection kept by node ids, as undo steps store the selections before and after them.
class MkStoredDocumentSelection
{
public:
    MkStoredDocumentSelection(MkStoredDocumentPosition base, MkStoredDocumentPosition extent)
        : m_base(std::move(base)), m_extent(std::move(extent))
    {
    }

    static MkStoredDocumentSelection fromSelection(const DocumentSelection &selection);

    const MkStoredDocumentPosition &base() const { return m_base; }
    const MkStoredDocumentPosition &extent() const { return m_extent; }

    // None when either end's node is no longer in the tree.
    std::optional<DocumentSelection> resolve(const MkDocumentRootNode &root) const;
    // Both ends at the same location; affinity does not count.
    bool hasSameRange(const MkStoredDocumentSelection &other) const;

private:
    MkStoredDocumentPosition m_base;
    MkStoredDocumentPosition m_extent;
};
