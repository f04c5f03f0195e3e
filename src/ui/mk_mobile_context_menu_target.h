#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <optional>

class MkMobileContextMenuGestureScope;
class MkMobilePointerClaimScope;
class QWidget;

// True on a phone or tablet build; this desktop build never is one.
bool mkIsMobilePlatform();

// Opens a context menu on a touch screen for a tap of a second finger while another finger
// rests on the screen. It watches the touch events of one widget without consuming any, so
// the widget and what lies behind it see every event too. On the desktop it stays inert.
class MkMobileContextMenuTarget final : public QObject
{
    Q_OBJECT

public:
    struct Callbacks
    {
        // A pointer became the candidate (node views consume it so the block starts no
        // gesture of its own).
        std::function<void(int pointer)> onCandidatePointer;
        // Just before the menu opens (rows suppress their next tap).
        std::function<void()> onBeforeContextMenu;
        // Opens the menu at a global position.
        std::function<void(QPointF globalPosition)> onContextMenu;
    };

    // Watches `child`'s touch events; the child owns the target.
    MkMobileContextMenuTarget(QWidget *child, Callbacks callbacks,
                              std::function<bool()> isMobilePlatform = mkIsMobilePlatform);
    ~MkMobileContextMenuTarget() override;

    // The pointer handlers; the event filter feeds them from touch events. Positions are
    // global, in logical pixels.
    void pointerDown(int pointer, QPointF globalPosition);
    void pointerMove(int pointer, QPointF globalPosition);
    void pointerUp(int pointer, QPointF globalPosition);
    void pointerCancel(int pointer);

    std::optional<int> candidatePointer() const { return m_candidate; }

    // A candidate that moves farther than this from where it went down is dropped.
    static constexpr double kMaximumTapTravel = 12.0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MkMobileContextMenuGestureScope *gestureScope() const;
    void clearCandidate();

    QPointer<QWidget> m_child;
    Callbacks m_callbacks;
    std::function<bool()> m_isMobilePlatform;
    std::optional<int> m_candidate;
    QPointF m_downPosition;
    MkMobilePointerClaimScope *m_claimScope = nullptr;
};
