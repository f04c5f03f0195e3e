/*
 * Recognises a second finger's tap while another finger rests, and turns it into a context menu
 * request. The event filter splits each touch event into its points and feeds them to the pointer
 * handlers. A press may make a pointer the candidate and claim it; moving too far or a cancel
 * drops it, and lifting it opens the menu if the claim can be committed. Every way out goes
 * through clearCandidate, which gives the claim back.
 */
#include "ui/mk_mobile_context_menu_target.h"

#include "ui/mk_mobile_touch_coordinator.h"

#include <QEvent>
#include <QTouchEvent>
#include <QWidget>

#include <cmath>

bool mkIsMobilePlatform()
{
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
    return true;
#else
    return false;
#endif
}

MkMobileContextMenuTarget::MkMobileContextMenuTarget(QWidget *child, Callbacks callbacks,
                                                     std::function<bool()> isMobilePlatform)
    : QObject(child)
    , m_child(child)
    , m_callbacks(std::move(callbacks))
    , m_isMobilePlatform(std::move(isMobilePlatform))
{
    if (child != nullptr) {
        child->installEventFilter(this);
    }
}

MkMobileContextMenuTarget::~MkMobileContextMenuTarget()
{
    // Gives back a claim still held, as the scope was handed a pointer to this object.
    clearCandidate();
}

MkMobileContextMenuGestureScope *MkMobileContextMenuTarget::gestureScope() const
{
    return MkMobileContextMenuGestureScope::maybeOf(m_child);
}

void MkMobileContextMenuTarget::pointerDown(int pointer, QPointF globalPosition)
{
    // One candidate at a time: a further finger is ignored while one is being followed.
    if (!m_isMobilePlatform() || m_candidate) {
        return;
    }
    MkMobileContextMenuGestureScope *gestures = gestureScope();
    if (gestures == nullptr || !gestures->hasStationaryPointerOtherThan(pointer)) {
        return;
    }
    m_candidate = pointer;
    m_downPosition = globalPosition;
    // Kept for the whole gesture, so that the commit and the release go to the scope that took the
    // claim.
    m_claimScope = MkMobilePointerClaimScope::maybeOf(m_child);
    if (m_claimScope != nullptr) {
        m_claimScope->claimPointer(pointer, this, MkMobilePointerDomain::local,
                                   MkMobilePointerIntent::contextMenu);
    }
    if (m_callbacks.onCandidatePointer) {
        m_callbacks.onCandidatePointer(pointer);
    }
}

void MkMobileContextMenuTarget::pointerMove(int pointer, QPointF globalPosition)
{
    // With no candidate the comparison is also unequal, so an empty candidate returns here too.
    if (!m_isMobilePlatform() || m_candidate != pointer) {
        return;
    }
    const QPointF travel = globalPosition - m_downPosition;
    // The distance is a straight line from the press: a move of 6 by 8 is 10 and stays, one of 9
    // by 9 is about 12.7 and drops the candidate.
    if (std::hypot(travel.x(), travel.y()) > kMaximumTapTravel) {
        clearCandidate();
    }
}

void MkMobileContextMenuTarget::pointerUp(int pointer, QPointF globalPosition)
{
    if (!m_isMobilePlatform() || m_candidate != pointer) {
        return;
    }
    // The resting finger is checked again at the lift; if it has moved or gone since the press, no
    // menu opens.
    MkMobileContextMenuGestureScope *gestures = gestureScope();
    const bool otherPointerRests =
        gestures != nullptr && gestures->hasStationaryPointerOtherThan(pointer);
    bool committed = false;
    if (otherPointerRests) {
        // Without a claim scope nobody else competes for the pointer.
        committed = m_claimScope == nullptr
            || m_claimScope->tryCommit(pointer, this, MkMobilePointerDomain::local,
                                       MkMobilePointerIntent::contextMenu);
    }
    // This comes after the commit, which needs the claim and its scope, and before the callbacks,
    // so that they find no candidate left over from this tap.
    clearCandidate();
    if (otherPointerRests && committed) {
        if (m_callbacks.onBeforeContextMenu) {
            m_callbacks.onBeforeContextMenu();
        }
        if (m_callbacks.onContextMenu) {
            m_callbacks.onContextMenu(globalPosition);
        }
    }
}

void MkMobileContextMenuTarget::pointerCancel(int pointer)
{
    if (!m_isMobilePlatform() || m_candidate != pointer) {
        return;
    }
    clearCandidate();
}

// May be called at any time: without a candidate nothing is released and the fields are merely
// reset.
void MkMobileContextMenuTarget::clearCandidate()
{
    if (m_candidate && m_claimScope != nullptr) {
        m_claimScope->releasePointer(*m_candidate, this);
    }
    m_candidate.reset();
    m_downPosition = {};
    m_claimScope = nullptr;
}

bool MkMobileContextMenuTarget::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        break;
    default:
        return QObject::eventFilter(watched, event);
    }
    if (!m_isMobilePlatform()) {
        return false;
    }
    // The cast holds because only the four touch types get past the switch.
    const auto *touch = static_cast<const QTouchEvent *>(event);
    for (const QEventPoint &point : touch->points()) {
        // A cancel applies to the whole touch sequence, so the state of the single points is not
        // consulted.
        if (event->type() == QEvent::TouchCancel) {
            pointerCancel(point.id());
            continue;
        }
        switch (point.state()) {
        case QEventPoint::Pressed:
            pointerDown(point.id(), point.globalPosition());
            break;
        case QEventPoint::Updated:
            pointerMove(point.id(), point.globalPosition());
            break;
        case QEventPoint::Released:
            pointerUp(point.id(), point.globalPosition());
            break;
        // Points that did not change in this event need no handling.
        default:
            break;
        }
    }
    return false; // translucent: the child sees the event too
}
