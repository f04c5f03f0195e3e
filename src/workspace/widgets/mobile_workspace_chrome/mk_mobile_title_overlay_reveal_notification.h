#pragma once

#include <QEvent>

class QWidget;

// What a view inside the compact workspace asks of the title overlay.
enum class MobileTitleOverlayIntent
{
    show,
    hide,
    toggle,
};

// The request of a view inside the page (the review card, for one) to show, hide or toggle the
// title overlay. It travels up the parent chain from the sender; the compact layout accepts it
// there, and nothing above it sees it.
class MobileTitleOverlayRevealNotification final : public QEvent
{
public:
    explicit MobileTitleOverlayRevealNotification(MobileTitleOverlayIntent intent);

    MobileTitleOverlayIntent intent() const { return m_intent; }

    static QEvent::Type eventType();

    // Sends the request to each ancestor of `sender` in turn, nearest first, until one accepts
    // it; answers whether one did.
    static bool dispatch(QWidget *sender, MobileTitleOverlayIntent intent);

private:
    MobileTitleOverlayIntent m_intent;
};
