/*
 * Reads the viewport boxes of laid-out top blocks, so that a benchmark can note the block at the
 * top of the screen and later look the same id up to measure how far it has moved.
 */
#pragma once

#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller.h"
#include "editor/mk_editor/view/mk_document_view.h"

#include <optional>

// The realised top block whose laid-out box reaches highest into a viewport of `height`, and
// its top in viewport coordinates. Header-only, for the benchmarks that link the editor.
struct MkBenchVisibleBlock
{
    QString id;
    double top = 0;
};

inline std::optional<MkBenchVisibleBlock> mkBenchFirstVisibleBlock(MkDocumentView &view,
                                                                   double height)
{
    std::optional<MkBenchVisibleBlock> first;
    for (const QString &id : view.lazyViewport().realizedTopBlockIds().keys()) {
        const MkNodeView::Ptr nodeView = view.rootNodeView()->maybeGetNodeView(id);
        if (!nodeView || !nodeView->renderState().key()) {
            continue;
        }
        const std::optional<QRectF> rect = nodeView->renderState().key()->viewportRect();
        // A box that only touches an edge is out: at height 800, one from -50 to 0 is skipped and
        // one from -50 to 10 counts.
        if (!rect || rect->bottom() <= 0 || rect->top() >= height) {
            continue;
        }
        if (!first || rect->top() < first->top) {
            first = MkBenchVisibleBlock{id, rect->top()};
        }
    }
    return first;
}

// There is no visibility check here, so the top may be negative or past the viewport's end; none
// when the block has no node view, key or box.
inline std::optional<double> mkBenchViewportTopOf(MkDocumentView &view, const QString &id)
{
    const MkNodeView::Ptr nodeView = view.rootNodeView()->maybeGetNodeView(id);
    if (!nodeView || !nodeView->renderState().key()) {
        return std::nullopt;
    }
    const std::optional<QRectF> rect = nodeView->renderState().key()->viewportRect();
    return rect ? std::optional<double>(rect->top()) : std::nullopt;
}
