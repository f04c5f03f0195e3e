#pragma once

#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_document.h"

#include <QWidget>

#include <functional>

class QMouseEvent;

// Shows a scratch board at exactly its own size: white ground, the grid, the strokes and, when
// asked, a 1-pixel outline. A board that takes no drawing and has no strokes says "Empty scratch
// board". Pointer input reaches the callbacks in drawing mode only.
class ScratchBoardCanvas : public QWidget
{
    Q_OBJECT

public:
    struct PointerCallbacks
    {
        std::function<void(QMouseEvent *event, QSize canvasSize)> onPointerDown;
        std::function<void(QMouseEvent *event, QSize canvasSize)> onPointerMove;
        std::function<void(QMouseEvent *event)> onPointerEnd;
    };

    ScratchBoardCanvas(ScratchBoardDocument document, bool isDrawingMode, bool showBorder,
                       PointerCallbacks callbacks = {}, QWidget *parent = nullptr);

    const ScratchBoardDocument &document() const { return m_document; }
    QSize sizeHint() const override;

    // Paints the board into a rectangle of `size` at the painter's origin.
    static void paintBoard(QPainter &painter, QSize size, const ScratchBoardDocument &document,
                           bool isDrawingMode, bool showBorder);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    ScratchBoardDocument m_document;
    bool m_isDrawingMode;
    bool m_showBorder;
    PointerCallbacks m_callbacks;
};
