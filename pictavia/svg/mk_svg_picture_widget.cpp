/*
 * Hosts a picture in a Qt widget and translates between the two. Mouse, hover and first-finger
 * touch events go to the picture in its own coordinates, which start at the rectangle it is
 * painted into. In the other direction the picture's repaintNeeded refreshes everything the widget
 * derives from it: input attributes, cursor, geometry and pixels. The accessible class asks the
 * same picture for its semantics on every query, so it holds no copy that could go stale.
 */
#include "pictavia/svg/mk_svg_picture_widget.h"

#include "pictavia/src/animation/picture/mk_svg_picture_gesture_recognizer.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>

#include <cmath>
#include <utility>

namespace {

QAccessibleInterface *svgPictureAccessibleFactory(const QString &className, QObject *object)
{
    // Qt asks with the object's class name and then with those of its base classes, so a subclass
    // of the widget gets this interface as well. The name test is what makes the cast valid;
    // nullptr leaves the object to other factories.
    if (className == QLatin1String("SvgPictureWidget") && object && object->isWidgetType()) {
        return new SvgPictureAccessible(static_cast<SvgPictureWidget *>(object));
    }
    return nullptr;
}

} // namespace

SvgPictureWidget::SvgPictureWidget(const QString &svg, QWidget *parent)
    : QWidget(parent), m_picture(new FSvgPicture(svg, this))
{
    SvgPictureAccessible::installFactory();
    // Until it is shown the picture's animation does not tick.
    m_picture->setTickerMuted(true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Whether the picture takes input can change with what it shows, so the attributes are set
    // again before the repaint.
    connect(m_picture, &FSvgPicture::repaintNeeded, this, [this] {
        updateInputWiring();
        updateCursor();
        updateGeometry();
        update();
    });
    updateInputWiring();
}

void SvgPictureWidget::updateInputWiring()
{
    // The three settings change together. Mouse tracking delivers moves without a pressed button,
    // which hovering over the picture depends on.
    const bool accepts = m_picture->acceptsPointerInput();
    setAttribute(Qt::WA_TransparentForMouseEvents, !accepts);
    setAttribute(Qt::WA_AcceptTouchEvents, accepts);
    setMouseTracking(accepts);
}

void SvgPictureWidget::updateCursor()
{
    if (m_picture->isOverLink()) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
}

QRectF SvgPictureWidget::pictureRect() const
{
    const QSizeF size = m_picture->layoutSize(QSizeF(this->size()));
    // In a widget 300 high a picture 100 high starts at (300 - 100) / 2 = 100.
    return QRectF(0, (height() - size.height()) / 2, size.width(), size.height());
}

QPointF SvgPictureWidget::pictureLocal(QPointF position) const
{
    // With the picture starting at y = 100, a pointer at (50, 120) in the widget becomes (50, 20).
    return position - pictureRect().topLeft();
}

void SvgPictureWidget::mousePressEvent(QMouseEvent *event)
{
    // Other buttons go to the base class, which lets the parent widget have them.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_picture->pointerPressed(pictureLocal(event->position()), QApplication::startDragDistance());
    event->accept();
}

void SvgPictureWidget::mouseMoveEvent(QMouseEvent *event)
{
    // A move with the left button held belongs to the press; any other move is a hover, which may
    // cross a link's edge, hence the cursor update.
    if (event->buttons() & Qt::LeftButton) {
        m_picture->pointerMoved(pictureLocal(event->position()));
    } else {
        m_picture->pointerHovered(pictureLocal(event->position()));
        updateCursor();
    }
    event->accept();
}

void SvgPictureWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_picture->pointerReleased(pictureLocal(event->position()));
    event->accept();
}

void SvgPictureWidget::enterEvent(QEnterEvent *event)
{
    if (!std::exchange(m_pointerInside, true)) {
        m_picture->pointerEntered(pictureLocal(event->position()));
        updateCursor();
    }
    QWidget::enterEvent(event);
}

void SvgPictureWidget::leaveEvent(QEvent *event)
{
    m_pointerInside = false;
    m_picture->pointerLeft();
    updateCursor();
    QWidget::leaveEvent(event);
}

bool SvgPictureWidget::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        // Accepting the TouchBegin is what brings the later updates and the end to this widget. It
        // also keeps Qt from making mouse events out of the same touch, which would deliver a tap
        // twice.
        return handleTouch(static_cast<QTouchEvent *>(event));
    default:
        return QWidget::event(event);
    }
}

bool SvgPictureWidget::handleTouch(QTouchEvent *event)
{
    // Tested before the points, since a cancel needs no position and may carry no points.
    if (event->type() == QEvent::TouchCancel) {
        m_picture->pointerCancelled();
        event->accept();
        return true;
    }
    if (event->points().isEmpty()) {
        return false;
    }
    // The first finger is the pointer; further fingers take no part.
    const QPointF position = pictureLocal(event->points().constFirst().position());
    if (event->type() == QEvent::TouchBegin) {
        m_picture->pointerPressed(position, SvgPictureGestureRecognizer::kTouchSlop);
    } else if (event->type() == QEvent::TouchUpdate) {
        m_picture->pointerMoved(position);
    } else {
        m_picture->pointerReleased(position);
    }
    event->accept();
    return true;
}

QSize SvgPictureWidget::sizeHint() const
{
    // At least 1, because a box of zero width would give the picture no height: a widget 0 wide
    // asks for the height at width 1.
    const int width = std::max(1, this->width());
    return QSize(width, heightForWidth(width));
}

int SvgPictureWidget::heightForWidth(int width) const
{
    // A picture without a height of its own takes what there is; a parent gives it at least
    // the widget's minimum.
    const QSizeF size = m_picture->layoutSize(QSizeF(width, QWIDGETSIZE_MAX));
    // Rounded up so that the last partial row is not cut off: 120.2 becomes 121. A picture that
    // fills the whole limit reports 0 instead of asking for a huge widget.
    return size.height() >= QWIDGETSIZE_MAX ? 0 : int(std::ceil(size.height()));
}

void SvgPictureWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred in whatever height the widget was given.
    m_picture->paint(painter, pictureRect());
}

void SvgPictureWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Lifts the mute set by the constructor or by hideEvent.
    m_picture->setTickerMuted(false);
}

void SvgPictureWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_picture->setTickerMuted(true);
}

SvgPictureAccessible::SvgPictureAccessible(SvgPictureWidget *widget)
    : QAccessibleWidget(widget, QAccessible::Graphic)
{
}

std::optional<SvgPictureSemantics> SvgPictureAccessible::semantics() const
{
    // The cast holds because the constructor accepts nothing but an SvgPictureWidget.
    return static_cast<const SvgPictureWidget *>(widget())->picture().semantics();
}

QString SvgPictureAccessible::text(QAccessible::Text type) const
{
    const std::optional<SvgPictureSemantics> semantics = this->semantics();
    if (type == QAccessible::Name) {
        // The name comes from the picture alone: without a label it is empty, and the widget's own
        // accessibleName is not consulted.
        return semantics && semantics->label ? *semantics->label : QString();
    }
    if (type == QAccessible::Description) {
        return semantics && semantics->hint ? *semantics->hint : QString();
    }
    return QAccessibleWidget::text(type);
}

QAccessible::Role SvgPictureAccessible::role() const
{
    const std::optional<SvgPictureSemantics> semantics = this->semantics();
    // Tested before the link, so semantics that answer to both are reported as a button.
    if (semantics && semantics->isButton()) {
        return QAccessible::Button;
    }
    if (semantics && semantics->isLink()) {
        return QAccessible::Link;
    }
    return QAccessible::Graphic;
}

void SvgPictureAccessible::installFactory()
{
    // Every widget's constructor comes through here, but the static's initialiser runs on the
    // first call only, so the factory is not added again.
    static const bool installed = [] {
        QAccessible::installFactory(svgPictureAccessibleFactory);
        return true;
    }();
    (void)installed;
}
