#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"

#include <QPointF>
#include <QtGlobal>

struct MkNodeBuildContext;

// The text view's secondary-click menu. Until the menu exists it shows nothing: the view has
// already placed the caret (or kept the selection) for the click when it asks.
class MkTextNodeContextMenuInteraction
{
public:
    bool showAtGlobalPosition(const MkNodeBuildContext &, QPointF) { return false; }
    // The edit-mode menu for a click at the caret position; false while there is none.
    bool showEditModeMenu(const MkNodeBuildContext &, const DocumentPosition &, QPointF globalPoint,
                          QPointF localPoint, qsizetype layoutOffset)
    {
        Q_UNUSED(globalPoint)
        Q_UNUSED(localPoint)
        Q_UNUSED(layoutOffset)
        return false;
    }
    // The view-mode menu (copy and look-ups); false while there is none.
    bool showViewModeMenu(const MkNodeBuildContext &, const DocumentPosition &, QPointF globalPoint,
                          QPointF localPoint)
    {
        Q_UNUSED(globalPoint)
        Q_UNUSED(localPoint)
        return false;
    }
};
