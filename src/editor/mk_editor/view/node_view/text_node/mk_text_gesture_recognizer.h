#pragma once

#include "editor/mk_editor/view/render/mk_pointer_event.h"

#include <QPointF>

#include <functional>
#include <optional>

// The gestures of one text box, told apart from its raw press events: a primary press is a
// pan down; a release before 3 px of travel cancels the pan (keeping a pending tap) and is a
// tap up; 3 px of travel cancel the tap and start a pan, which then updates and ends on the
// release. The secondary button gives secondary tap down, up or cancel. A double click's
// second press is a press like any other: the pointer handler counts the clicks.
class MkTextGestureRecognizer
{
public:
    static constexpr double kPanSlop = 3;

    struct Callbacks
    {
        std::function<void(const MkPointerEvent &)> panDown;
        std::function<void(const MkPointerEvent &)> panStart;
        std::function<void(const MkPointerEvent &)> panUpdate;
        std::function<void()> panEnd;
        std::function<void()> panCancel;
        std::function<void(const MkPointerEvent &)> tapUp;
        std::function<void()> tapCancel;
        std::function<void(const MkPointerEvent &)> secondaryTapDown;
        std::function<void(const MkPointerEvent &)> secondaryTapUp;
        std::function<void()> secondaryTapCancel;
    };

    explicit MkTextGestureRecognizer(Callbacks callbacks) : m_callbacks(std::move(callbacks)) {}

    void handle(const MkPointerEvent &event);
    // Ends a gesture that lost its pointer (the box went away).
    void cancel();

    bool isPanning() const { return m_state == State::panning; }

private:
    enum class State {
        idle,
        primaryPossible,
        panning,
        secondaryPossible,
    };

    void press(const MkPointerEvent &event);
    void move(const MkPointerEvent &event);
    void release(const MkPointerEvent &event);

    Callbacks m_callbacks;
    State m_state = State::idle;
    QPointF m_downPosition;
};
