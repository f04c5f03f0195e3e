#include "workspace/widgets/compact/mk_compact_swipe_recognizer.h"

#include "ui/mk_mobile_touch_coordinator.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <cmath>

QEvent::Type MkScrollNotificationEvent::eventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void MkScrollNotificationEvent::dispatch(QWidget *scrolled, const MkScrollNotification &notification)
{
    QPointer<QWidget> receiver = scrolled != nullptr ? scrolled->parentWidget() : nullptr;
    while (receiver) {
        MkScrollNotificationEvent event(notification);
        QCoreApplication::sendEvent(receiver, &event);
        if (!receiver) {
            break;
        }
        receiver = receiver->parentWidget();
    }
}

MkCompactSwipeRecognizer::MkCompactSwipeRecognizer(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

void MkCompactSwipeRecognizer::pointerDown(int pointer, QPointF position)
{
    if (!m_dependencies.tracksPointerDown || !m_dependencies.tracksPointerDown()) {
        return;
    }
    m_pointersDown.insert(pointer);
    // The first finger down is the one that may swipe; later ones only keep it company.
    if (m_swipePointer) {
        return;
    }
    m_swipePointer = pointer;
    m_swipeStart = position;
    m_swipeCommitted = false;
}

void MkCompactSwipeRecognizer::pointerMove(int pointer, QPointF position)
{
    MkMobilePointerClaimScope *claims = m_dependencies.claims ? m_dependencies.claims() : nullptr;
    if (claims == nullptr) {
        return;
    }
    if (claims->isPointerClaimed(pointer)) {
        if (m_swipePointer == pointer) {
            forgetSwipe();
        }
        return;
    }
    if ((m_dependencies.isLocationLabelScrolling && m_dependencies.isLocationLabelScrolling())
        || m_swipeBlocked) {
        return;
    }
    if (m_swipePointer != pointer || !m_swipeStart) {
        return;
    }
    if ((m_dependencies.isPrimaryFocusEditableText && m_dependencies.isPrimaryFocusEditableText())
        || m_swipeCommitted) {
        return;
    }
    const QPointF d = position - *m_swipeStart;
    if (d.x() == 0 || std::abs(d.x()) < kMinimumDistance) {
        return;
    }
    if (!(std::abs(d.x()) > kHorizontalRatio * std::abs(d.y()))) {
        return;
    }
    if (!claims->tryCommit(pointer, this, MkMobilePointerDomain::workspace,
                                         MkMobilePointerIntent::workspacePanelSwipe)) {
        m_swipeStart.reset();
        m_swipePointer.reset();
        return;
    }
    m_swipeCommitted = true;
    if (m_dependencies.cancelSelection) {
        m_dependencies.cancelSelection();
    }
    if (m_dependencies.onSwipe) {
        m_dependencies.onSwipe(d.x());
    }
}

void MkCompactSwipeRecognizer::pointerEnd(int pointer)
{
    m_pointersDown.remove(pointer);
    if (m_swipePointer == pointer) {
        forgetSwipe();
    }
    if (m_pointersDown.isEmpty()) {
        m_swipeBlocked = false;
    }
}

bool MkCompactSwipeRecognizer::handleDocumentScrollNotification(
    const MkScrollNotification &notification)
{
    if (!notification.horizontal) {
        return false;
    }
    using Kind = MkScrollNotification::Kind;
    switch (notification.kind) {
    case Kind::start:
    case Kind::update:
    case Kind::overscroll:
        if (notification.byDrag) {
            m_swipeBlocked = true;
        }
        break;
    case Kind::userScroll:
        m_swipeBlocked = notification.direction != MkScrollNotification::Direction::idle;
        break;
    case Kind::end:
        m_swipeBlocked = false;
        break;
    }
    return false;
}

void MkCompactSwipeRecognizer::forgetSwipe()
{
    m_swipeStart.reset();
    m_swipePointer.reset();
    m_swipeCommitted = false;
}
