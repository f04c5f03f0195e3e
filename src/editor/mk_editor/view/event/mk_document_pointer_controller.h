#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/document/position/mk_selection_boundary_context.h"

#include <QPointF>

#include <functional>
#include <memory>
#include <optional>

class EditorPointerHandler;

// What primary-mouse tracking asks of the document: positions under global points and the
// side of a selection end a point lies on.
struct MkDocumentPointerQueries
{
    std::function<bool()> editable;
    std::function<void()> requestKeyboardFocus;
    std::function<std::optional<DocumentPosition>(QPointF globalPoint)> documentPositionNearest;
    std::function<std::optional<DocumentPosition>(QPointF globalPoint)> selectionPositionNearest;
    std::function<MkSelectionBoundarySide(const std::optional<DocumentPosition> &position,
                                          QPointF globalPoint)>
        selectionBoundarySide;
};

// Primary-mouse tracking that feeds the pointer handler. For now it holds its handler and its
// queries; the tracking itself arrives with the mouse handling.
class MkDocumentPointerController
{
public:
    MkDocumentPointerController(std::shared_ptr<EditorPointerHandler> pointerHandler,
                                MkDocumentPointerQueries queries)
        : m_pointerHandler(std::move(pointerHandler)), m_queries(std::move(queries))
    {
    }

    const std::shared_ptr<EditorPointerHandler> &pointerHandler() const { return m_pointerHandler; }
    const MkDocumentPointerQueries &queries() const { return m_queries; }

private:
    std::shared_ptr<EditorPointerHandler> m_pointerHandler;
    MkDocumentPointerQueries m_queries;
};
