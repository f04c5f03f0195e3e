#pragma once

#include <QEvent>
#include <QPointF>
#include <QPointerEvent>
#include <QPointingDevice>

// The kind of device behind a raw pointer.
enum class MkPointerDeviceKind {
    mouse,
    stylus,
    touch,
};

// A finger on a touch screen reaches widgets that take no touch events as mouse events of the
// touch screen.
inline MkPointerDeviceKind mkPointerDeviceKindOf(const QPointerEvent &event)
{
    const QPointingDevice *device = event.pointingDevice();
    if (!device)
        return MkPointerDeviceKind::mouse;
    switch (device->type()) {
    case QInputDevice::DeviceType::TouchScreen:
        return MkPointerDeviceKind::touch;
    case QInputDevice::DeviceType::Stylus:
    case QInputDevice::DeviceType::Airbrush:
        return MkPointerDeviceKind::stylus;
    default:
        return MkPointerDeviceKind::mouse;
    }
}

// One pointer event of a press, as a render object receives it. Every event of a press goes to
// the objects that its press hit, until the release.
struct MkPointerEvent
{
    // QEvent::MouseButtonPress, MouseButtonDblClick, MouseMove or MouseButtonRelease; a press
    // that the platform took back ends with kCancel.
    static constexpr QEvent::Type kCancel = QEvent::TouchCancel;
    QEvent::Type type = QEvent::MouseMove;
    // The mouse is pointer 0; touch points and styluses carry their own ids.
    int pointerId = 0;
    MkPointerDeviceKind deviceKind = MkPointerDeviceKind::mouse;
    // 1 where the device reports none.
    double pressure = 1;
    // In the receiving object's coordinates, where it lies now.
    QPointF localPosition;
    // In the scroll view's coordinates.
    QPointF viewportPosition;
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons buttons = Qt::NoButton;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// A wheel turn over an object, in its coordinates; the deltas are pixels the content should
// move (positive right and down).
struct MkWheelEvent
{
    QPointF localPosition;
    QPointF viewportPosition;
    QPointF scrollDelta;
};
