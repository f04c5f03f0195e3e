#pragma once

#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_document.h"
#include "editor/mk_editor/view/render/mk_render_box.h"

#include <functional>
#include <memory>

// Shows a scratch board at exactly its own size: white ground, the grid, the strokes and, when
// asked, a 1-pixel outline. A board that takes no drawing and has no strokes says "Empty scratch
// board". The document is shared with its owner, which may grow the stroke being drawn in place
// and repaints. Pointer input reaches the callbacks in drawing mode only; a secondary-button
// press and release on the board asks for the context menu in either mode.
class ScratchBoardCanvas : public MkRenderBox
{
public:
    struct Callbacks
    {
        std::function<void(const MkPointerEvent &event, QSizeF canvasSize)> onPointerDown;
        std::function<void(const MkPointerEvent &event, QSizeF canvasSize)> onPointerMove;
        std::function<void(const MkPointerEvent &event)> onPointerEnd;
        // The viewport position where the secondary-button tap ended.
        std::function<void(QPointF viewportPosition)> onContextMenu;
    };

    ScratchBoardCanvas();

    void configure(std::shared_ptr<const ScratchBoardDocument> document, bool isDrawingMode,
                   bool showBorder, Callbacks callbacks = {});

    const ScratchBoardDocument &document() const { return *m_document; }
    bool isDrawingMode() const { return m_isDrawingMode; }
    bool showsBorder() const { return m_showBorder; }

    void paint(QPainter &painter, QPointF offset) override;
    void handlePointerEvent(const MkPointerEvent &event) override;
    std::optional<Qt::CursorShape> cursorAt(QPointF localPosition) const override;
    // In drawing mode the board takes every press, so the editor places no caret with it.
    bool claimsPointerDown(QPointF localPosition) const override;

    // Paints a board into a rectangle of `size` at the painter's origin; the export and the
    // benchmark paint boards this way too.
    static void paintBoard(QPainter &painter, QSizeF size, const ScratchBoardDocument &document,
                           bool isDrawingMode, bool showBorder);

protected:
    void performLayout() override;
    bool hitTestSelf(QPointF position) override;

private:
    std::shared_ptr<const ScratchBoardDocument> m_document;
    bool m_isDrawingMode = false;
    bool m_showBorder = false;
    Callbacks m_callbacks;
    bool m_secondaryPressed = false;
};
