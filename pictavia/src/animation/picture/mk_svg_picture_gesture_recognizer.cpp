/*
 * Follows one pointer through a phase that starts at idle, becomes tapping on a press and may then
 * turn once into panning or long pressing. The slop test in move() and the long-press timer
 * compete to end the tap, and whichever comes first shuts out the other. Release and cancel return
 * to idle and report the end that fits the phase they found.
 */
#include "pictavia/src/animation/picture/mk_svg_picture_gesture_recognizer.h"

#include <cmath>
#include <utility>

SvgPictureGestureRecognizer::SvgPictureGestureRecognizer(Callbacks callbacks, QObject *parent)
    : QObject(parent), m_callbacks(std::move(callbacks))
{
    m_longPressTimer.setSingleShot(true);
    m_longPressTimer.setInterval(kLongPressDelay);
    connect(&m_longPressTimer, &QTimer::timeout, this, &SvgPictureGestureRecognizer::recognizeLongPress);
}

bool SvgPictureGestureRecognizer::withinSlop(QPointF position) const
{
    // The distance is measured from the press, not from the last move, and the limit itself is
    // inside. With a slop of 18, an offset of (10, 15) is about 18.03 away and ends the tap.
    const QPointF offset = position - m_start;
    return std::hypot(offset.x(), offset.y()) <= m_slop;
}

void SvgPictureGestureRecognizer::press(QPointF position, double slop)
{
    // A second press without a release first ends the gesture in progress, so its start callback
    // still gets a matching end.
    if (m_phase != Phase::idle) {
        cancel();
    }
    m_start = position;
    m_last = position;
    m_slop = slop;
    m_phase = Phase::tapping;
    m_longPressTimer.start();
    if (m_callbacks.tapDown) {
        m_callbacks.tapDown(position);
    }
}

void SvgPictureGestureRecognizer::move(QPointF position)
{
    m_last = position;
    if (m_phase == Phase::tapping && !withinSlop(position)) {
        m_longPressTimer.stop();
        m_phase = Phase::panning;
        if (m_callbacks.tapCancel) {
            m_callbacks.tapCancel();
        }
        if (m_callbacks.panStart) {
            m_callbacks.panStart(m_start);
        }
    }
    if (m_phase == Phase::panning && m_callbacks.panUpdate) {
        m_callbacks.panUpdate(position);
    }
}

void SvgPictureGestureRecognizer::release(QPointF position)
{
    // A release away from the last move moves there first; one at the same place adds nothing.
    if (position != m_last) {
        // This may turn the tap into a pan, so the phase is read only afterwards and the gesture
        // ends with panEnd, not tapUp.
        move(position);
    }
    // The phase is idle before a callback runs, so a callback may press again without its new
    // phase being overwritten here.
    const Phase phase = std::exchange(m_phase, Phase::idle);
    m_longPressTimer.stop();
    switch (phase) {
    case Phase::idle:
        break;
    case Phase::tapping:
        if (m_callbacks.tapUp) {
            m_callbacks.tapUp();
        }
        break;
    case Phase::longPressing:
        if (m_callbacks.longPressEnd) {
            m_callbacks.longPressEnd();
        }
        break;
    case Phase::panning:
        if (m_callbacks.panEnd) {
            m_callbacks.panEnd();
        }
        break;
    }
}

void SvgPictureGestureRecognizer::cancel()
{
    const Phase phase = std::exchange(m_phase, Phase::idle);
    m_longPressTimer.stop();
    if (phase == Phase::tapping && m_callbacks.tapCancel) {
        m_callbacks.tapCancel();
    } else if (phase == Phase::longPressing && m_callbacks.longPressEnd) {
        m_callbacks.longPressEnd();
    } else if (phase == Phase::panning && m_callbacks.panEnd) {
        m_callbacks.panEnd();
    }
}

void SvgPictureGestureRecognizer::reset()
{
    m_phase = Phase::idle;
    m_longPressTimer.stop();
}

void SvgPictureGestureRecognizer::recognizeLongPress()
{
    if (m_phase != Phase::tapping) {
        return;
    }
    m_phase = Phase::longPressing;
    if (m_callbacks.tapCancel) {
        m_callbacks.tapCancel();
    }
    if (m_callbacks.longPressStart) {
        m_callbacks.longPressStart(m_start);
    }
}
