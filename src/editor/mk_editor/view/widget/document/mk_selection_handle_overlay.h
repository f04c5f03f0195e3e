#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/document/position/mk_document_selection.h"

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class MkDocumentView;
class MkScrollPosition;
class MkSingleShotTimer;
class MkTimerFactory;
class QPainter;

// What the editing surface hands the handles each time it rebuilds its layers. The box behind
// the view's scroll-viewport key is the one the handles are placed in.
struct MkSelectionHandleOverlayInputs
{
    std::optional<DocumentSelection> selection;
    // Handles are drawn and dragged only when true.
    bool enabled = false;
    MkDocumentView *view = nullptr;
    MkScrollPosition *scrollController = nullptr;
};

// Two touch handles at the ends of a selection that is not collapsed; dragging one moves that
// end of the selection, and holding it near the top or bottom edge of the viewport scrolls the
// document while the selection keeps following the finger. The layer covers the document's
// viewport and works in its coordinates; only the two handle boxes take pointers, the rest of
// the layer lets them through to the document. A handle keeps the pointer that went down on it
// until that pointer goes up (the mouse's implicit grab, the touch point's id).
class MkSelectionHandleOverlay : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHandleSize = 40;
    // The box's top-left corner relative to its anchor.
    static constexpr QPoint kHandleOffset{-20, -2};
    static constexpr QRectF kStemRect{19, 0, 2, 10};
    static constexpr QPointF kKnobCenter{20, 17};
    static constexpr double kKnobRadius = 7;
    // Within this far of the viewport's top or bottom edge a drag scrolls the document.
    static constexpr double kAutoScrollBand = 56;
    static constexpr double kAutoScrollMinimumSpeed = 2;
    static constexpr double kAutoScrollSpeedRange = 16;
    static constexpr std::chrono::milliseconds kAutoScrollTick{16};
    // Mouse events carry no pointer id; the primary mouse is this one.
    static constexpr int kMousePointerId = 0;

    // The timers are not owned; the system's when none.
    explicit MkSelectionHandleOverlay(QWidget *parent = nullptr,
                                      const MkTimerFactory *timers = nullptr);
    ~MkSelectionHandleOverlay() override;

    // Creation on the first call, an update on every later one.
    void setInputs(const MkSelectionHandleOverlayInputs &inputs);
    const MkSelectionHandleOverlayInputs &inputs() const { return m_inputs; }
    // Ends a drag and stops listening; later calls do nothing. Idempotent.
    void dispose();
    // The auto-scroll's timers from now on (not owned); the system's when none.
    void setTimers(const MkTimerFactory *timers);

    // ---- state, for the editing surface and tests ----
    // The handle boxes in the layer's coordinates; empty while not drawn.
    QRect startHandleGeometry() const;
    QRect endHandleGeometry() const;
    QColor handleColor() const { return m_color; }
    std::optional<int> dragPointer() const { return m_dragPointer; }
    bool isAutoScrolling() const;
    // The scroll step of one tick for the drag as it stands; none outside the edge bands.
    std::optional<double> autoScrollDelta() const;

private:
    enum class SelectionHandleSide { start, end };
    class SelectionHandle;
    class SelectionHandlePainter;

    struct OrderedSelection
    {
        DocumentPosition start;
        DocumentPosition end;
    };

    bool isMounted() const { return m_created && !m_disposed; }
    MkDocumentView *liveView() const;
    bool showsHandles() const;
    std::optional<DocumentSelection> currentSelection() const;
    std::optional<OrderedSelection> orderedSelection(const DocumentSelection &selection) const;
    std::optional<QPointF> globalHandleAnchor(SelectionHandleSide side) const;
    std::optional<QPointF> localHandleAnchor(SelectionHandleSide side) const;
    SelectionHandle *handle(SelectionHandleSide side) const;
    void rebuild();
    void hideHandles();
    void scheduleScrollRebuild();
    void subscribeToScroll(MkScrollPosition *position);

    // What the handles report, in the layer's coordinates.
    void handlePointerDown(int pointer, QPointF position, SelectionHandleSide side);
    void handlePointerMove(int pointer, QPointF position);
    void handlePointerUp(int pointer);
    void handlePointerCancel(int pointer);
    void clearDrag();
    void updateSelectionForGlobalPosition(QPointF position);
    void syncAutoScroll();
    void stopAutoScroll();
    void handleAutoScrollTick();

    const MkTimerFactory *m_timers;
    MkSelectionHandleOverlayInputs m_inputs;
    QPointer<MkDocumentView> m_view;
    SelectionHandle *m_startHandle;
    SelectionHandle *m_endHandle;
    QColor m_color;
    QMetaObject::Connection m_scrollConnection;
    bool m_created = false;
    bool m_disposed = false;
    bool m_scrollRebuildPending = false;

    // The drag: the pointer, the handle, the pointer's offset from that handle's anchor when it
    // went down, where it last was, and the periodic auto-scroll timer (re-armed every tick).
    std::optional<int> m_dragPointer;
    std::optional<SelectionHandleSide> m_dragSide;
    QPointF m_grabOffset;
    std::optional<QPointF> m_lastPosition;
    // The end that the drag leaves where it was, taken when it starts: once the dragged end
    // crosses it, the ordered ends swap, and ordering again would lose it.
    std::optional<DocumentPosition> m_fixedEnd;
    std::unique_ptr<MkSingleShotTimer> m_autoScrollTimer;
};
