#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view/layout/mk_caret_line_boundary.h"
#include "editor/mk_editor/view/layout/mk_text_position.h"

#include <QPointF>
#include <QRectF>

#include <optional>

// The layout questions that commands ask of the laid-out document, in global coordinates: the
// caret rectangle of a position, the position on the visual row above or below, and the ends of
// the visual line. The root node view answers them; commands never reach widgets.
//
// A line boundary is an offset of the text layout that shows the position (a rich-text block's
// display offset) with the affinity of that end of the row.
class MkDocumentLayoutOracle
{
public:
    virtual ~MkDocumentLayoutOracle() = default;

    // None when the position's text is not laid out.
    virtual std::optional<QRectF> getCaretRect(const DocumentPosition &position) const = 0;
    // `globalPoint` is the point whose horizontal position the move keeps, usually the centre of
    // the current caret rectangle.
    virtual std::optional<DocumentPosition> getDocumentPositionAbove(const DocumentPosition &position,
                                                                     QPointF globalPoint) const = 0;
    virtual std::optional<DocumentPosition> getDocumentPositionBelow(const DocumentPosition &position,
                                                                     QPointF globalPoint) const = 0;
    virtual std::optional<MkTextPosition> getLineBoundaryTarget(const DocumentPosition &position,
                                                                CaretLineBoundary boundary) const = 0;
};
