#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/document/position/mk_document_text_range.h"

#include <optional>

// A selection from where it was started (base) to where it now ends (extent); it may run
// backwards.
class DocumentSelection
{
public:
    DocumentSelection(DocumentPosition base, DocumentPosition extent)
        : m_base(std::move(base)), m_extent(std::move(extent))
    {
    }

    const DocumentPosition &base() const { return m_base; }
    const DocumentPosition &extent() const { return m_extent; }

    // Same node id, offset and offset space at both ends; affinity does not count.
    bool isCollapsed() const;
    bool isSingleTextNodeSelection() const;
    // The two offsets in ascending order when both ends are in one node; they are taken as they
    // stand, without converting between offset spaces.
    std::optional<DocumentTextRange> textRange() const;

private:
    DocumentPosition m_base;
    DocumentPosition m_extent;
};
