#include "workspace/widgets/image_viewer/mk_image_viewer_pan_surface.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTouchEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

MkImageViewerPanSurface::MkImageViewerPanSurface(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("imageViewerPanSurface"));
    // Touches are the page's: pinching zooms, and no mouse events are made from them.
    setAttribute(Qt::WA_AcceptTouchEvents);
    // A move without the button held ends a drag whose release went elsewhere.
    setMouseTracking(true);
    refreshCursor();
}

void MkImageViewerPanSurface::setInputs(Inputs inputs)
{
    const bool imageChanged = inputs.image.cacheKey() != m_inputs.image.cacheKey();
    m_inputs = std::move(inputs);
    if (imageChanged) {
        m_levels.clear();
    }
    if (!m_inputs.canPan) {
        stopDragging();
    }
    refreshCursor();
    update();
}

bool MkImageViewerPanSurface::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        if (m_inputs.onTouch) {
            m_inputs.onTouch(static_cast<QTouchEvent &>(*event));
        }
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

const QImage &MkImageViewerPanSurface::sourceFor(double displayWidth)
{
    // Halved copies, made once per image: a reduced image is sampled from the smallest copy that
    // is still at least as large, which keeps both quality and speed however far it is reduced.
    if (m_levels.isEmpty()) {
        m_levels.append(m_inputs.image);
    }
    while (m_levels.last().width() / 2 >= displayWidth && m_levels.last().width() >= 2
           && m_levels.last().height() >= 2) {
        const QImage &last = m_levels.last();
        m_levels.append(last.scaled(last.width() / 2, last.height() / 2, Qt::IgnoreAspectRatio,
                                    Qt::SmoothTransformation));
    }
    for (qsizetype level = m_levels.size() - 1; level > 0; --level) {
        if (m_levels.at(level).width() >= displayWidth) {
            return m_levels.at(level);
        }
    }
    return m_levels.first();
}

void MkImageViewerPanSurface::paintEvent(QPaintEvent *event)
{
    if (m_inputs.image.isNull() || m_inputs.displaySize.isEmpty()) {
        return;
    }
    const QRectF display(QPointF(0, 0), m_inputs.displaySize);
    const QRectF exposed = display.intersected(QRectF(event->rect()));
    if (exposed.isEmpty()) {
        return;
    }
    // Only the exposed part is scaled, however large the zoom.
    const QImage &source = sourceFor(m_inputs.displaySize.width());
    const double scaleX = m_inputs.displaySize.width() / source.width();
    const double scaleY = m_inputs.displaySize.height() / source.height();
    const QRectF part(exposed.x() / scaleX, exposed.y() / scaleY, exposed.width() / scaleX,
                      exposed.height() / scaleY);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(exposed, source, part);
}

void MkImageViewerPanSurface::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_inputs.canPan) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_draggingButton = event->button();
    m_lastGlobal = event->globalPosition();
    refreshCursor();
    event->accept();
}

void MkImageViewerPanSurface::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_draggingButton) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (!(event->buttons() & Qt::LeftButton)) {
        stopDragging();
        return;
    }
    const QPointF delta = event->globalPosition() - m_lastGlobal;
    m_lastGlobal = event->globalPosition();
    // The image follows the pointer.
    move(m_inputs.horizontal, -delta.x());
    move(m_inputs.vertical, -delta.y());
}

void MkImageViewerPanSurface::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_draggingButton && event->button() == *m_draggingButton) {
        stopDragging();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void MkImageViewerPanSurface::wheelEvent(QWheelEvent *event)
{
    const int vertical = event->angleDelta().y() != 0 ? event->angleDelta().y()
                                                      : event->pixelDelta().y();
    if (vertical == 0) {
        // A sideways turn scrolls as usual.
        event->ignore();
        return;
    }
    // Claimed, so the scroll area never scrolls with it. A turn away from the user zooms in.
    event->accept();
    if (m_inputs.onWheelZoom) {
        m_inputs.onWheelZoom(vertical > 0, event->globalPosition());
    }
}

void MkImageViewerPanSurface::move(QScrollBar *bar, double delta)
{
    if (bar == nullptr || delta == 0) {
        return;
    }
    const int target = std::clamp(static_cast<int>(std::lround(bar->value() + delta)),
                                  bar->minimum(), bar->maximum());
    if (target != bar->value()) {
        bar->setValue(target);
    }
}

void MkImageViewerPanSurface::stopDragging()
{
    if (!m_draggingButton) {
        return;
    }
    m_draggingButton.reset();
    refreshCursor();
}

void MkImageViewerPanSurface::refreshCursor()
{
    if (m_draggingButton) {
        setCursor(Qt::ClosedHandCursor);
    } else if (m_inputs.canPan) {
        setCursor(Qt::OpenHandCursor);
    } else {
        unsetCursor();
    }
}
