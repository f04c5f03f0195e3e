#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollBar;
class QTouchEvent;

// What the image viewer scrolls: the image drawn at its display size at the top left of a box at
// least as large as the viewport. The mouse drags the image when it is larger than the viewport
// (a grab hand shows that it can); the wheel zooms around the pointer and never scrolls.
class MkImageViewerPanSurface final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        QPointer<QScrollBar> horizontal;
        QPointer<QScrollBar> vertical;
        // The displayed image is wider or taller than the viewport.
        bool canPan = false;
        // Zoom in (true) or out one step around a global position.
        std::function<void(bool zoomIn, const QPointF &globalPosition)> onWheelZoom;
        // The touches on the surface; the page tracks them for pinching.
        std::function<void(QTouchEvent &event)> onTouch;
        QImage image;
        QSizeF displaySize;
    };

    explicit MkImageViewerPanSurface(QWidget *parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }
    bool isDragging() const { return m_draggingButton.has_value(); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void move(QScrollBar *bar, double delta);
    void stopDragging();
    void refreshCursor();
    const QImage &sourceFor(double displayWidth);

    Inputs m_inputs;
    // The mouse button that drags, and where the pointer was last.
    std::optional<Qt::MouseButton> m_draggingButton;
    QPointF m_lastGlobal;
    // The image and its halved copies, for drawing it reduced.
    QList<QImage> m_levels;
};
