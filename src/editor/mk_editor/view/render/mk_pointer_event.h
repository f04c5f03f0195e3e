#pragma once

#include <QEvent>
#include <QPointF>

// One mouse event of a press, as a render object receives it. Every event of a press goes to
// the objects that its press hit, until the release.
struct MkPointerEvent
{
    // QEvent::MouseButtonPress, MouseButtonDblClick, MouseMove or MouseButtonRelease.
    QEvent::Type type = QEvent::MouseMove;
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
