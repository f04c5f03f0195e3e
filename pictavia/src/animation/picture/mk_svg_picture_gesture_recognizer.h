#pragma once

#include <QObject>
#include <QPointF>
#include <QTimer>

#include <chrono>
#include <functional>

// Turns one pointer's press, moves and release into taps, long presses and pans. A tap goes
// down at the press and up at a release within the slop; leaving the slop before that cancels
// it and starts a pan, and holding still within the slop for the long-press delay cancels it
// and starts a long press. Interface thread only.
class SvgPictureGestureRecognizer : public QObject
{
    Q_OBJECT

public:
    // Touch moves less precisely than a mouse, so it is allowed further before a tap is lost.
    static constexpr double kTouchSlop = 18;
    static constexpr std::chrono::milliseconds kLongPressDelay {500};

    struct Callbacks
    {
        std::function<void(QPointF)> tapDown;
        std::function<void()> tapUp;
        std::function<void()> tapCancel;
        std::function<void(QPointF)> longPressStart;
        std::function<void()> longPressEnd;
        std::function<void(QPointF)> panStart;
        std::function<void(QPointF)> panUpdate;
        std::function<void()> panEnd;
    };

    explicit SvgPictureGestureRecognizer(Callbacks callbacks, QObject *parent = nullptr);

    // `slop`: how far the pointer may move, in logical pixels, and still tap.
    void press(QPointF position, double slop);
    void move(QPointF position);
    void release(QPointF position);
    // The pointer went away (left the window, the touch was taken): what was going on ends.
    void cancel();
    // Forgets the pointer without reporting anything: the picture it served is going away.
    void reset();

    bool isTracking() const { return m_phase != Phase::idle; }

private:
    enum class Phase { idle, tapping, longPressing, panning };

    void recognizeLongPress();
    bool withinSlop(QPointF position) const;

    Callbacks m_callbacks;
    Phase m_phase = Phase::idle;
    QPointF m_start;
    QPointF m_last;
    double m_slop = 0;
    QTimer m_longPressTimer;
};
