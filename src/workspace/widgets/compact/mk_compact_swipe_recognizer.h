#pragma once

#include <QEvent>
#include <QPointF>
#include <QSet>

#include <functional>
#include <optional>

class MkMobilePointerClaimScope;
class QWidget;

// A scroll of a horizontally scrolling view inside the editor column, as the compact layout
// learns of it: while one is dragged, a sideways finger belongs to it, not to the panels.
struct MkScrollNotification
{
    enum class Kind
    {
        start,
        update,
        overscroll,
        end,
        userScroll,
    };
    enum class Direction
    {
        idle,
        forward,
        reverse,
    };

    Kind kind = Kind::update;
    bool horizontal = true;
    // Start, update and overscroll: the scroll follows a drag.
    bool byDrag = false;
    // User scroll: where the user scrolls.
    Direction direction = Direction::idle;
};

// A scroll notification on its way up the parents of the view that scrolled: every ancestor
// sees it, none stops it.
class MkScrollNotificationEvent final : public QEvent
{
public:
    explicit MkScrollNotificationEvent(MkScrollNotification notification)
        : QEvent(eventType()), m_notification(notification)
    {
    }

    const MkScrollNotification &notification() const { return m_notification; }

    static QEvent::Type eventType();
    // Sends the notification to each ancestor of `scrolled`, nearest first.
    static void dispatch(QWidget *scrolled, const MkScrollNotification &notification);

private:
    MkScrollNotification m_notification;
};

// Tells a horizontal swipe over the compact layout from everything else a finger may do there.
// A swipe is at least 80 px sideways and clearly more sideways than up or down (|dx| > 1.6 |dy|);
// the layout commits the pointer to itself in the touch coordinator before it acts, so a view
// that claimed the pointer keeps it. Each tracked pointer swipes at most once.
class MkCompactSwipeRecognizer
{
public:
    struct Dependencies
    {
        // The touch coordinator's claim side; none stops every swipe.
        std::function<MkMobilePointerClaimScope *()> claims;
        // Whether a pointer-down starts tracking a swipe: touch platforms only.
        std::function<bool()> tracksPointerDown;
        // A view drags its location label sideways.
        std::function<bool()> isLocationLabelScrolling;
        // A plain text field has the focus; its own sideways drags select text.
        std::function<bool()> isPrimaryFocusEditableText;
        // Runs when the swipe is committed, before onSwipe.
        std::function<void()> cancelSelection;
        std::function<void(double dx)> onSwipe;
    };

    static constexpr double kMinimumDistance = 80;
    static constexpr double kHorizontalRatio = 1.6;

    explicit MkCompactSwipeRecognizer(Dependencies dependencies);

    void pointerDown(int pointer, QPointF position);
    void pointerMove(int pointer, QPointF position);
    // Pointer up and pointer cancel.
    void pointerEnd(int pointer);
    // Always false: the notification travels on.
    bool handleDocumentScrollNotification(const MkScrollNotification &notification);

    std::optional<int> swipePointer() const { return m_swipePointer; }
    const QSet<int> &pointersDown() const { return m_pointersDown; }
    bool isSwipeCommitted() const { return m_swipeCommitted; }
    bool isSwipeBlocked() const { return m_swipeBlocked; }

private:
    void forgetSwipe();

    Dependencies m_dependencies;
    std::optional<QPointF> m_swipeStart;
    std::optional<int> m_swipePointer;
    QSet<int> m_pointersDown;
    bool m_swipeCommitted = false;
    bool m_swipeBlocked = false;
};
