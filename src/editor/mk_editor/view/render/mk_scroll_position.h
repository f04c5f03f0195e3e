#pragma once

#include <QEasingCurve>
#include <QObject>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

// The scroll offset of one scroll view, in logical pixels, with the extents that bound it: the
// minimum is 0 and the maximum max(0, scroll extent - viewport height) once the view has laid
// out. Listeners hear `changed()` after every move. A correction made during layout is heard
// once, after that frame's layout, however many the frame made, so the first change after a
// correction is always the correction's own.
//
// The document view disposes the position it owns; hosts hold it through a QPointer.
class MkScrollPosition : public QObject
{
    Q_OBJECT

public:
    explicit MkScrollPosition(qreal initialPixels = 0, QObject *parent = nullptr);
    ~MkScrollPosition() override;

    qreal pixels() const { return m_pixels; }
    qreal minScrollExtent() const { return 0; }
    // 0 until the content dimensions are known.
    qreal maxScrollExtent() const;
    qreal viewportDimension() const { return m_viewportDimension.value_or(0); }
    // The content's whole height, 0 until known.
    qreal scrollExtent() const { return m_scrollExtent.value_or(0); }
    bool hasViewportDimension() const { return m_viewportDimension.has_value(); }
    bool hasContentDimensions() const { return m_scrollExtent.has_value(); }
    // Both known and the viewport higher than 0.
    bool hasDimensions() const;

    // Moves to `value`, clamped to the extents (only to the minimum while they are unknown).
    // Ends a running animation.
    void jumpTo(qreal value);
    // Moves to `target` over `duration` along `curve`, one step per frame, timed by the frame
    // scheduler's clock. The task completes at the target, or when another move (a jump, a new
    // animation, disposal) takes over. Corrections shift the animation with the content.
    QCoro::Task<void> animateTo(qreal target, std::chrono::milliseconds duration,
                                QEasingCurve curve = QEasingCurve(QEasingCurve::OutCubic));
    bool isAnimating() const { return m_animation != nullptr; }
    // Moves by `delta` without clamping, for a layout that keeps its content in place; heard
    // once by dispatchPendingChange.
    void correctBy(qreal delta);

    // For the scroll view during layout.
    void applyViewportDimension(qreal dimension);
    // Sets the content's height. True when the offset lies within the extents; otherwise the
    // offset is clamped (heard like a correction) and false asks for another layout.
    bool applyContentDimensions(qreal scrollExtent);
    // After a frame's layout: one changed() for the corrections and clamps it made.
    void dispatchPendingChange();
    bool hasPendingChange() const { return m_changePending; }

    // Ends an animation and stops every later move and notification. Idempotent.
    void dispose();
    bool isDisposed() const { return m_disposed; }

Q_SIGNALS:
    void changed();

private:
    struct Animation;

    void setPixelsAndNotify(qreal value);
    qreal clamped(qreal value) const;
    void stepAnimation();
    void finishAnimation();
    void deferChange();

    qreal m_pixels = 0;
    std::optional<qreal> m_viewportDimension;
    std::optional<qreal> m_scrollExtent;
    std::unique_ptr<Animation> m_animation;
    bool m_changePending = false;
    bool m_dispatchScheduled = false;
    bool m_disposed = false;
};
