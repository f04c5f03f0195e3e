/*
 * Holds a scroll offset and moves it by jumps, by frame-driven animation and by corrections made
 * during layout. Jumps and animation steps are clamped and emit `changed()` at once, whereas
 * corrections and layout clamps only set a pending flag that is dispatched later. At most one
 * animation exists, and ending it for any reason finishes its future, which lets the awaiting task
 * complete. After disposal, moves and notifications do nothing.
 */
#include "editor/mk_editor/view/render/mk_scroll_position.h"

#include "foundation/mk_time.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QFuture>
#include <QPromise>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>
#include <limits>

// One animation in progress. Its address also identifies it, so that frame callbacks can tell
// whether it is still the current one.
struct MkScrollPosition::Animation
{
    qreal begin = 0;
    qreal target = 0;
    qint64 startMicroseconds = 0;
    qint64 durationMicroseconds = 0;
    QEasingCurve curve;
    QPromise<void> done;
};

// A negative start becomes 0, and so does NaN or infinity.
MkScrollPosition::MkScrollPosition(qreal initialPixels, QObject *parent)
    : QObject(parent)
    , m_pixels(std::isfinite(initialPixels) ? std::max(qreal(0), initialPixels) : 0)
{
}

MkScrollPosition::~MkScrollPosition()
{
    finishAnimation();
}

qreal MkScrollPosition::maxScrollExtent() const
{
    if (!m_scrollExtent)
        return 0;
    // Content of 1000 in a viewport of 600 gives 400; content of 300 gives 0 rather than -300.
    return std::max(qreal(0), *m_scrollExtent - viewportDimension());
}

bool MkScrollPosition::hasDimensions() const
{
    return m_scrollExtent && m_viewportDimension && *m_viewportDimension > 0;
}

void MkScrollPosition::jumpTo(qreal value)
{
    if (m_disposed || std::isnan(value))
        return;
    // Ends the animation even when the value equals the current offset and nothing is emitted.
    finishAnimation();
    setPixelsAndNotify(clamped(value));
}

QCoro::Task<void> MkScrollPosition::animateTo(qreal target, std::chrono::milliseconds duration,
                                              QEasingCurve curve)
{
    QFuture<void> done;
    if (m_disposed || std::isnan(target)) {
        co_return;
    }
    finishAnimation();
    if (duration.count() <= 0 || clamped(target) == m_pixels) {
        setPixelsAndNotify(clamped(target));
        co_return;
    }
    m_animation = std::make_unique<Animation>();
    m_animation->begin = m_pixels;
    // Stored unclamped; each step clamps against the extents of its own time, so content that
    // grows meanwhile extends the reach.
    m_animation->target = target;
    m_animation->startMicroseconds = MkFrameScheduler::instance().clock().monotonicMicroseconds();
    m_animation->durationMicroseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    m_animation->curve = curve;
    m_animation->done.start();
    // The future lives in the coroutine, so waiting on it doesn't depend on `m_animation`, which
    // may be replaced or destroyed.
    done = m_animation->done.future();
    const Animation *started = m_animation.get();
    MkFrameScheduler &scheduler = MkFrameScheduler::instance();
    scheduler.addFrameCallback(this, [this, started] {
        // `started` is only compared, never dereferenced, as its animation may be gone by then.
        if (m_animation.get() == started)
            stepAnimation();
    });
    scheduler.requestFrame();
    // Nothing of `this` is touched once the animation is under way: the position may be gone
    // when the future finishes.
    co_await done;
}

void MkScrollPosition::stepAnimation()
{
    Animation &animation = *m_animation;
    const qint64 elapsed =
        MkFrameScheduler::instance().clock().monotonicMicroseconds() - animation.startMicroseconds;
    // 50 ms into a 200 ms animation gives 0.25; a late frame is held at 1 and so lands on the
    // target.
    const qreal progress =
        std::clamp(qreal(elapsed) / qreal(animation.durationMicroseconds), qreal(0), qreal(1));
    const qreal wanted = progress >= 1 ? animation.target
                                       : animation.begin
                                             + (animation.target - animation.begin)
                                                   * animation.curve.valueForProgress(progress);
    const qreal value = clamped(wanted);
    const Animation *current = m_animation.get();
    setPixelsAndNotify(value);
    // A listener may have moved the position and so ended this animation.
    if (m_animation.get() != current)
        return;
    // A clamped value means the edge was reached: with a maximum of 400, a step that wants 410
    // stops at 400 and ends the animation early.
    if (progress >= 1 || value != wanted) {
        finishAnimation();
        return;
    }
    MkFrameScheduler &scheduler = MkFrameScheduler::instance();
    scheduler.addFrameCallback(this, [this, current] {
        if (m_animation.get() == current)
            stepAnimation();
    });
    scheduler.requestFrame();
}

void MkScrollPosition::finishAnimation()
{
    if (!m_animation)
        return;
    // Taken out of the member first, so `isAnimating()` is already false when waiters learn of the
    // end.
    std::unique_ptr<Animation> finished = std::move(m_animation);
    finished->done.finish();
}

void MkScrollPosition::correctBy(qreal delta)
{
    if (m_disposed || !std::isfinite(delta) || delta == 0)
        return;
    m_pixels += delta;
    if (m_animation) {
        // The animation heads for content, which the correction moved.
        m_animation->begin += delta;
        // Both ends shift: an animation from 100 to 500 corrected by 50 runs from 150 to 550, with
        // the same distance left.
        m_animation->target += delta;
    }
    deferChange();
}

void MkScrollPosition::applyViewportDimension(qreal dimension)
{
    if (std::isfinite(dimension))
        m_viewportDimension = std::max(qreal(0), dimension);
}

bool MkScrollPosition::applyContentDimensions(qreal scrollExtent)
{
    if (!std::isfinite(scrollExtent))
        scrollExtent = 0;
    m_scrollExtent = std::max(qreal(0), scrollExtent);
    const qreal inRange = clamped(m_pixels);
    if (inRange == m_pixels)
        return true;
    // A disposed position keeps its offset, and true avoids asking for a layout that couldn't
    // change it.
    if (m_disposed)
        return true;
    m_pixels = inRange;
    deferChange();
    return false;
}

void MkScrollPosition::dispatchPendingChange()
{
    if (!m_changePending)
        return;
    // Cleared before emitting, so a correction made by a listener is recorded as a new pending
    // change.
    m_changePending = false;
    if (!m_disposed)
        Q_EMIT changed();
}

void MkScrollPosition::dispose()
{
    if (m_disposed)
        return;
    finishAnimation();
    m_changePending = false;
    m_disposed = true;
}

void MkScrollPosition::setPixelsAndNotify(qreal value)
{
    if (m_disposed || value == m_pixels)
        return;
    // A correction not yet heard is heard first, so this move is never taken for its echo.
    dispatchPendingChange();
    m_pixels = value;
    Q_EMIT changed();
}

qreal MkScrollPosition::clamped(qreal value) const
{
    // Until the content height is known there is no upper bound, so an early jump isn't forced to
    // 0.
    const qreal upper = m_scrollExtent ? maxScrollExtent() : std::numeric_limits<qreal>::infinity();
    return std::clamp(value, minScrollExtent(), upper);
}

void MkScrollPosition::deferChange()
{
    m_changePending = true;
    // One callback serves all corrections made before it runs; if the change was dispatched
    // earlier, it finds nothing pending.
    if (m_dispatchScheduled)
        return;
    // Without a scroll view to hear it after its layout, the change is heard after the frame.
    m_dispatchScheduled = true;
    MkFrameScheduler &scheduler = MkFrameScheduler::instance();
    scheduler.addPostFrameCallback(this, [this] {
        m_dispatchScheduled = false;
        dispatchPendingChange();
    });
    scheduler.requestFrame();
}
