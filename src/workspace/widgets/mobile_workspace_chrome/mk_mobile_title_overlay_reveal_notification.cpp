/*
 * Walks a request from a view up its parent chain, sending a new event to one ancestor after
 * another until one accepts it.
 */
#include "workspace/widgets/mobile_workspace_chrome/mk_mobile_title_overlay_reveal_notification.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

MobileTitleOverlayRevealNotification::MobileTitleOverlayRevealNotification(
    MobileTitleOverlayIntent intent)
    : QEvent(eventType())
    , m_intent(intent)
{
    // Nobody has taken it until a receiver accepts it.
    setAccepted(false);
}

QEvent::Type MobileTitleOverlayRevealNotification::eventType()
{
    // Registered once, on the first call; a receiver has to compare against this same number to
    // recognise the event.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool MobileTitleOverlayRevealNotification::dispatch(QWidget *sender, MobileTitleOverlayIntent intent)
{
    if (sender == nullptr) {
        return false;
    }
    // Guarded because a handler may delete its own widget; the pointer then reads null and the
    // walk ends.
    QPointer<QWidget> receiver = sender->parentWidget();
    while (receiver) {
        MobileTitleOverlayRevealNotification notification(intent);
        QCoreApplication::sendEvent(receiver, &notification);
        if (notification.isAccepted()) {
            return true;
        }
        if (!receiver) {
            break;
        }
        receiver = receiver->parentWidget();
    }
    return false;
}
