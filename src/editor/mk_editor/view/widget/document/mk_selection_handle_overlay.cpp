/*
 * Shows a draggable handle at each end of an expanded selection and turns drags into selection
 * changes. New inputs and scroll changes lead to a rebuild, which asks the view for the caret
 * rectangles of both ends and places the two child boxes there. A box passes its pointer events to
 * the layer, which lets one pointer drag at a time, keeps the opposite end fixed and writes the
 * result to the view model. While the pointer rests near the top or bottom of the viewport, a
 * re-armed single-shot timer scrolls and extends the selection by the same path. Releasing,
 * cancelling or losing the selection ends the drag.
 */
#include "editor/mk_editor/view/widget/document/mk_selection_handle_overlay.h"

#include "editor/mk_editor/view/event/mk_editor_pointer_handler.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_scroll_viewport_key.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "foundation/mk_single_shot_timer.h"
#include "platform/window/mk_frame_scheduler.h"
#include "ui/mk_mobile_touch_coordinator.h"
#include "ui/mk_view_context.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>
#include <functional>

// ---- the painter ----

// Draws one handle: a short stem under the selection's end and a round knob below it.
class MkSelectionHandleOverlay::SelectionHandlePainter
{
public:
    explicit SelectionHandlePainter(QColor color) : m_color(color) {}

    void paint(QPainter &painter) const
    {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawRect(kStemRect);
        painter.drawEllipse(kKnobCenter, kKnobRadius, kKnobRadius);
    }

    bool shouldRepaint(const SelectionHandlePainter &old) const { return old.m_color != m_color; }

private:
    QColor m_color;
};

// ---- one handle ----

// A 40 x 40 box that catches the pointers over its whole area and reports them to the layer
// in the layer's coordinates.
class MkSelectionHandleOverlay::SelectionHandle final : public QWidget
{
public:
    // Only the press names its side: the layer remembers it for the rest of the drag, so later
    // events need just the pointer's id.
    struct Callbacks
    {
        std::function<void(int pointer, QPointF position, SelectionHandleSide side)> down;
        std::function<void(int pointer, QPointF position)> move;
        std::function<void(int pointer)> up;
        std::function<void(int pointer)> cancel;
    };

    SelectionHandle(SelectionHandleSide side, Callbacks callbacks, QWidget *parent)
        : QWidget(parent), m_side(side), m_callbacks(std::move(callbacks)), m_painter(QColor())
    {
        setAttribute(Qt::WA_AcceptTouchEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(kHandleSize, kHandleSize);
        hide();
    }

    // A blank box still counts as shown for Qt, so being visible is not enough to be drawn.
    bool isDrawn() const { return !isHidden() && !m_blank; }

    // Places the box for an anchor and shows it in the colour.
    void place(QPointF anchor, const QColor &color)
    {
        const SelectionHandlePainter painter(color);
        // The painter starts with an invalid colour, so the first placement in a valid one
        // repaints. Later a mere move needs no repaint request, but coming back from blank does,
        // even in the same colour.
        const bool repaint = painter.shouldRepaint(m_painter) || m_blank;
        m_painter = painter;
        m_blank = false;
        move(int(std::lround(anchor.x() + kHandleOffset.x())),
             int(std::lround(anchor.y() + kHandleOffset.y())));
        show();
        if (repaint) {
            update();
        }
    }

    // Draws nothing but stays where it is, keeping the pointer that a drag holds.
    void blank()
    {
        if (!m_blank) {
            m_blank = true;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_blank) {
            return;
        }
        QPainter painter(this);
        m_painter.paint(painter);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // Accepted for the other buttons too, so a right click on a handle does not travel on to
        // the layer.
        event->accept();
        if (event->button() == Qt::LeftButton && m_callbacks.down) {
            m_callbacks.down(kMousePointerId, toLayer(event->position()), m_side);
        }
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        event->accept();
        // A move event carries no button of its own, so the held buttons are tested. Qt keeps
        // sending moves to the pressed widget, which lets a drag go on far outside the box.
        if ((event->buttons() & Qt::LeftButton) && m_callbacks.move) {
            m_callbacks.move(kMousePointerId, toLayer(event->position()));
        }
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        if (event->button() == Qt::LeftButton && m_callbacks.up) {
            m_callbacks.up(kMousePointerId);
        }
    }

    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            handleTouch(static_cast<QTouchEvent &>(*event));
            return true;
        case QEvent::TouchCancel:
            for (const QEventPoint &point : static_cast<QTouchEvent *>(event)->points()) {
                if (m_callbacks.cancel) {
                    m_callbacks.cancel(point.id());
                }
            }
            event->accept();
            return true;
        default:
            return QWidget::event(event);
        }
    }

private:
    // The box itself moves during a drag, so local positions can't be compared between events. A
    // point at (20, 30) in a box placed at (100, 200) is (120, 230) in the layer, wherever the box
    // goes next.
    QPointF toLayer(QPointF local) const { return local + QPointF(pos()); }

    void handleTouch(QTouchEvent &touch)
    {
        // Accepted, so the touch comes here whole and no mouse events are made of it.
        touch.accept();
        for (const QEventPoint &point : touch.points()) {
            const QPointF at = toLayer(point.position());
            switch (point.state()) {
            case QEventPoint::Pressed:
                if (m_callbacks.down) {
                    m_callbacks.down(point.id(), at, m_side);
                }
                break;
            case QEventPoint::Updated:
                if (m_callbacks.move) {
                    m_callbacks.move(point.id(), at);
                }
                break;
            case QEventPoint::Released:
                if (m_callbacks.up) {
                    m_callbacks.up(point.id());
                }
                break;
            // Fingers that rest while another one moves arrive here as stationary and report
            // nothing.
            default:
                break;
            }
        }
    }

    SelectionHandleSide m_side;
    Callbacks m_callbacks;
    SelectionHandlePainter m_painter;
    bool m_blank = false;
};

// ---- the layer ----

MkSelectionHandleOverlay::MkSelectionHandleOverlay(QWidget *parent, const MkTimerFactory *timers)
    : QWidget(parent), m_timers(timers ? timers : &MkTimerFactory::system())
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    SelectionHandle::Callbacks callbacks;
    callbacks.down = [this](int pointer, QPointF position, SelectionHandleSide side) {
        handlePointerDown(pointer, position, side);
    };
    callbacks.move = [this](int pointer, QPointF position) { handlePointerMove(pointer, position); };
    callbacks.up = [this](int pointer) { handlePointerUp(pointer); };
    callbacks.cancel = [this](int pointer) { handlePointerCancel(pointer); };
    // Both boxes get a copy of the same callbacks and are owned by the layer as their Qt parent.
    m_startHandle = new SelectionHandle(SelectionHandleSide::start, callbacks, this);
    m_startHandle->setObjectName(QStringLiteral("selectionStartHandle"));
    m_endHandle = new SelectionHandle(SelectionHandleSide::end, callbacks, this);
    m_endHandle->setObjectName(QStringLiteral("selectionEndHandle"));
    // The boxes are hidden already, but the layer does not let the mouse through yet; this call
    // sets that.
    hideHandles();
}

MkSelectionHandleOverlay::~MkSelectionHandleOverlay()
{
    dispose();
}

// May be called early and runs again from the destructor, where the second call does nothing. The
// drag is cleared first, so that the pointer is given back to the claim scope and to the document;
// afterwards setInputs is ignored.
void MkSelectionHandleOverlay::dispose()
{
    if (m_disposed) {
        return;
    }
    clearDrag();
    m_disposed = true;
    disconnect(m_scrollConnection);
    m_autoScrollTimer.reset();
    hideHandles();
}

void MkSelectionHandleOverlay::setTimers(const MkTimerFactory *timers)
{
    // Asked before the reset, which forgets it. The old timer belongs to the previous factory, so
    // it is dropped, and a running scroll goes on with one made by the new factory.
    const bool running = isAutoScrolling();
    m_autoScrollTimer.reset();
    m_timers = timers ? timers : &MkTimerFactory::system();
    if (running) {
        syncAutoScroll();
    }
}

void MkSelectionHandleOverlay::setInputs(const MkSelectionHandleOverlayInputs &inputs)
{
    if (m_disposed) {
        return;
    }
    const MkScrollPosition *oldController = m_inputs.scrollController;
    m_inputs = inputs;
    m_view = inputs.view;
    // Subscribes on the first call and when the controller changes; repeating the same controller
    // keeps the connection.
    if (!m_created || inputs.scrollController != oldController) {
        subscribeToScroll(inputs.scrollController);
    }
    m_created = true;
    rebuild();
}

MkDocumentView *MkSelectionHandleOverlay::liveView() const
{
    // A disposed view counts as none, so callers have one null test for both cases.
    return m_view && !m_view->isDisposed() ? m_view.data() : nullptr;
}

bool MkSelectionHandleOverlay::showsHandles() const
{
    return m_inputs.enabled && m_inputs.selection && !m_inputs.selection->isCollapsed();
}

QRect MkSelectionHandleOverlay::startHandleGeometry() const
{
    return m_startHandle->isDrawn() ? m_startHandle->geometry() : QRect();
}

QRect MkSelectionHandleOverlay::endHandleGeometry() const
{
    return m_endHandle->isDrawn() ? m_endHandle->geometry() : QRect();
}

MkSelectionHandleOverlay::SelectionHandle *
MkSelectionHandleOverlay::handle(SelectionHandleSide side) const
{
    return side == SelectionHandleSide::start ? m_startHandle : m_endHandle;
}

// Brings the handles in line with the last inputs, and is meant to be repeated freely. Without an
// expanded selection a running drag ends too. Both ends need a position: with just one known,
// neither handle is drawn.
void MkSelectionHandleOverlay::rebuild()
{
    if (!isMounted()) {
        return;
    }
    if (!showsHandles()) {
        clearDrag();
        hideHandles();
        return;
    }
    const std::optional<QPointF> start = localHandleAnchor(SelectionHandleSide::start);
    const std::optional<QPointF> end = localHandleAnchor(SelectionHandleSide::end);
    if (!start || !end) {
        if (m_dragPointer) {
            // An end scrolled out of the realised text: a hidden handle would drop the
            // pointer of the running drag, so both only stop drawing.
            m_startHandle->blank();
            m_endHandle->blank();
        } else {
            hideHandles();
        }
        return;
    }
    m_color = QColor::fromRgba(MkViewContext::themeOf(this).colorScheme.primary);
    // Over the rest of the layer the document beneath takes the pointer.
    m_startHandle->place(*start, m_color);
    m_endHandle->place(*end, m_color);
    // The layer takes the mouse from here on, so the mask must cut it down to the two boxes;
    // without it the whole layer would block the document. Blanking changes neither boxes nor
    // mask.
    setMask(QRegion(m_startHandle->geometry()).united(m_endHandle->geometry()));
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // The end handle above the start one where they overlap, as they are built.
    m_endHandle->raise();
}

void MkSelectionHandleOverlay::hideHandles()
{
    // The editor's switched-off layer comes here on every rebuild: nothing to redo then.
    if (m_startHandle->isHidden() && m_endHandle->isHidden()
        && testAttribute(Qt::WA_TransparentForMouseEvents)) {
        return;
    }
    m_startHandle->hide();
    m_endHandle->hide();
    // The mask goes together with the boxes it was cut for, and the layer turns transparent to the
    // mouse until the next placement.
    clearMask();
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

std::optional<DocumentSelection> MkSelectionHandleOverlay::currentSelection() const
{
    // The view model's own, which a drag has just moved; the last input without a view.
    if (MkDocumentView *view = liveView()) {
        return view->documentViewModel().rootNodeViewModel().selection();
    }
    return m_inputs.selection;
}

std::optional<MkSelectionHandleOverlay::OrderedSelection>
MkSelectionHandleOverlay::orderedSelection(const DocumentSelection &selection) const
{
    // Puts the two ends in document order. A selection made backwards, with base at 8 and extent
    // at 3, gives start 3 and end 8. Without a live view or its root node view nothing can be
    // compared, and base is taken as the start. A value comes back in both cases, so callers use
    // it untested.
    MkDocumentView *view = liveView();
    const bool baseAfterExtent = view && view->rootNodeView()
        && view->rootNodeView()->compareDocumentPosition(selection.base(), selection.extent()) > 0;
    if (baseAfterExtent) {
        return OrderedSelection{selection.extent(), selection.base()};
    }
    return OrderedSelection{selection.base(), selection.extent()};
}

std::optional<QPointF> MkSelectionHandleOverlay::globalHandleAnchor(SelectionHandleSide side) const
{
    // Reads the selection of the last inputs, not the view model's: handles follow a drag once
    // setInputs brings the moved selection back. The anchor is the caret's bottom left corner, so
    // the handle hangs below its line. There is none for a collapsed selection or for an end the
    // view has no caret rectangle for.
    MkDocumentView *view = liveView();
    if (!view || !m_inputs.selection || m_inputs.selection->isCollapsed()) {
        return std::nullopt;
    }
    const std::optional<OrderedSelection> ordered = orderedSelection(*m_inputs.selection);
    const DocumentPosition &end = side == SelectionHandleSide::start ? ordered->start : ordered->end;
    const std::optional<QRectF> rect = view->getCaretRect(end);
    if (!rect) {
        return std::nullopt;
    }
    return rect->bottomLeft();
}

std::optional<QPointF> MkSelectionHandleOverlay::localHandleAnchor(SelectionHandleSide side) const
{
    // The caret rectangles are in the scroll viewport's coordinates, which this layer shares;
    // a viewport that is not laid out places nothing.
    const std::optional<QPointF> anchor = globalHandleAnchor(side);
    MkDocumentView *view = liveView();
    if (!anchor || !view || !view->scrollViewportKey().laidOutHeight()) {
        return std::nullopt;
    }
    return anchor;
}

// ---- scrolling ----

void MkSelectionHandleOverlay::subscribeToScroll(MkScrollPosition *position)
{
    // The old position must not trigger rebuilds any more, also when the new one is null and
    // nothing replaces it.
    disconnect(m_scrollConnection);
    if (position) {
        m_scrollConnection = connect(position, &MkScrollPosition::changed, this,
                                     [this] { scheduleScrollRebuild(); });
    }
}

void MkSelectionHandleOverlay::scheduleScrollRebuild()
{
    // Several scroll changes before the next frame share one rebuild.
    if (!showsHandles() || m_scrollRebuildPending) {
        return;
    }
    // The ends' rectangles follow the layout at the new offset, which the frame makes.
    m_scrollRebuildPending = true;
    MkFrameScheduler &scheduler = MkFrameScheduler::instance();
    scheduler.addPostFrameCallback(this, [this] {
        m_scrollRebuildPending = false;
        // Tested again, since the selection may have collapsed or the layer may have gone before
        // the frame came.
        if (isMounted() && showsHandles()) {
            rebuild();
        }
    });
    scheduler.requestFrame();
}

// ---- dragging ----

void MkSelectionHandleOverlay::handlePointerDown(int pointer, QPointF position,
                                                 SelectionHandleSide side)
{
    // Starts a drag unless one is running, so a second finger on either handle is ignored. The
    // pointer is first taken from the document, then claimed and committed in the claim scope if
    // there is one. The drag's state is set after that, so a refused pointer leaves none behind.
    MkDocumentView *view = liveView();
    if (!isMounted() || !view || m_dragPointer) {
        return;
    }
    // The document's own pointer handling leaves this pointer alone.
    if (const std::shared_ptr<EditorPointerHandler> &handler = view->pointerHandler()) {
        handler->consumePointer(pointer);
    }
    if (MkMobilePointerClaimScope *claims = MkMobilePointerClaimScope::maybeOf(this)) {
        claims->claimPointer(pointer, this, MkMobilePointerDomain::local,
                             MkMobilePointerIntent::selectionHandleDrag);
        if (!claims->tryCommit(pointer, this, MkMobilePointerDomain::local,
                               MkMobilePointerIntent::selectionHandleDrag)) {
            // Undoes both steps in case of refusal. Otherwise the scope would keep a claim without
            // a drag, and the document would go on ignoring this pointer.
            claims->releasePointer(pointer, this);
            if (const std::shared_ptr<EditorPointerHandler> &handler = view->pointerHandler()) {
                handler->releaseConsumedPointer(pointer);
            }
            return;
        }
    }
    m_dragPointer = pointer;
    m_dragSide = side;
    m_lastPosition = position;
    if (const std::optional<DocumentSelection> selection = currentSelection()) {
        const std::optional<OrderedSelection> ordered = orderedSelection(*selection);
        // The opposite end is remembered as it was at the press, because the ends may cross. With
        // 3 to 8 selected and the start handle dragged to 10, the selection becomes 8 to 10.
        // Taking the later end anew on the next move to 12 would give 10 to 12; the remembered 8
        // gives 8 to 12.
        m_fixedEnd = side == SelectionHandleSide::start ? ordered->end : ordered->start;
    }
    const std::optional<QPointF> anchor = globalHandleAnchor(side);
    // Keeps the distance between finger and anchor, so the selection does not jump at the first
    // move. Pressing at (110, 215) with the anchor at (100, 200) stores (10, 15); a move to (150,
    // 215) then looks up the text at (140, 200).
    m_grabOffset = anchor ? position - *anchor : QPointF();
    // A press near an edge starts scrolling before the pointer has moved.
    syncAutoScroll();
}

void MkSelectionHandleOverlay::handlePointerMove(int pointer, QPointF position)
{
    // Without a drag the stored pointer is empty and equals no id, so this also drops moves after
    // a refused press.
    if (m_dragPointer != pointer) {
        return;
    }
    // Kept for the timer's ticks, which go on using it while the finger rests.
    m_lastPosition = position;
    updateSelectionForGlobalPosition(position);
    syncAutoScroll();
}

void MkSelectionHandleOverlay::handlePointerUp(int pointer)
{
    if (m_dragPointer == pointer) {
        // Must come before the rebuild, which would otherwise still see a drag and keep the
        // handles blank instead of hiding them.
        clearDrag();
        // Handles kept blank for the drag go now.
        rebuild();
    }
}

void MkSelectionHandleOverlay::handlePointerCancel(int pointer)
{
    if (m_dragPointer == pointer) {
        // The same ending as a release: the selection the drag has reached stays, nothing is
        // rolled back.
        clearDrag();
        rebuild();
    }
}

void MkSelectionHandleOverlay::clearDrag()
{
    // Both releases need the id, so they come before the reset. Without a drag there is nothing to
    // give back, and the rest only clears empty state, which makes the call harmless on each
    // rebuild.
    if (m_dragPointer) {
        if (MkMobilePointerClaimScope *claims = MkMobilePointerClaimScope::maybeOf(this)) {
            claims->releasePointer(*m_dragPointer, this);
        }
        // The pointer's up never reaches the document, which would otherwise keep ignoring
        // the id (the mouse's for good).
        if (MkDocumentView *view = liveView(); view && view->pointerHandler()) {
            view->pointerHandler()->releaseConsumedPointer(*m_dragPointer);
        }
    }
    m_dragPointer.reset();
    m_dragSide.reset();
    m_grabOffset = QPointF();
    m_lastPosition.reset();
    m_fixedEnd.reset();
    stopAutoScroll();
}

void MkSelectionHandleOverlay::updateSelectionForGlobalPosition(QPointF position)
{
    // Moves the dragged end to the text nearest to the pointer, less the grab offset. A drag with
    // no view or no expanded selection left has nothing to extend, so its scrolling stops as well.
    MkDocumentView *view = liveView();
    const std::optional<DocumentSelection> selection = currentSelection();
    if (!m_dragSide || !view || !selection || selection->isCollapsed()) {
        stopAutoScroll();
        return;
    }
    const std::optional<DocumentPosition> found =
        view->getSelectionTextLayoutPositionNearestToGlobalOffset(position - m_grabOffset);
    // No text found near the point: the selection stays as it is and a running scroll goes on, so
    // a later tick can find some.
    if (!found) {
        return;
    }
    const std::optional<OrderedSelection> ordered = orderedSelection(*selection);
    MkDocumentViewModel &viewModel = view->documentViewModel();
    // The dragged side decides the argument's place: the start handle passes its position first,
    // the end handle last. After the ends cross, the first one lies later in the document, which
    // orderedSelection sorts out when the handles are placed.
    if (*m_dragSide == SelectionHandleSide::start) {
        viewModel.moveSelectionToPosition(*found, m_fixedEnd ? *m_fixedEnd : ordered->end);
    } else {
        viewModel.moveSelectionToPosition(m_fixedEnd ? *m_fixedEnd : ordered->start, *found);
    }
}

// ---- auto-scroll ----

std::optional<double> MkSelectionHandleOverlay::autoScrollDelta() const
{
    // The distance to scroll in one tick, negative towards the document's start. None means that
    // no scrolling is due: no drag, no usable viewport, or a pointer outside both edge bands.
    MkDocumentView *view = liveView();
    const std::optional<DocumentSelection> selection = currentSelection();
    if (!m_dragSide || !view || !selection || selection->isCollapsed() || !m_lastPosition
        || !m_inputs.scrollController || !m_inputs.scrollController->hasDimensions()) {
        return std::nullopt;
    }
    const std::optional<double> height = view->scrollViewportKey().laidOutHeight();
    if (!height || *height <= 0) {
        return std::nullopt;
    }
    // The viewport's box runs from 0 to its height in the coordinates shared with the layer.
    const double top = 0;
    const double bottom = *height;
    const double y = m_lastPosition->y();
    double direction = 0;
    double depth = 0;
    // The top band is tested first, so it wins where a low viewport makes the bands overlap. A
    // pointer above the viewport has a negative y and counts as in the band, with a depth greater
    // than the band itself.
    if (y - top < kAutoScrollBand) {
        direction = -1;
        depth = kAutoScrollBand - (y - top);
    } else if (bottom - y < kAutoScrollBand) {
        direction = 1;
        depth = kAutoScrollBand - (bottom - y);
    } else {
        return std::nullopt;
    }
    // Depth grows from 0 at the band's inner edge, and the clamp stops it at the full band, so
    // leaving the viewport adds no speed. Halfway into the band the fraction is 0.5, which gives
    // half the speed range plus the minimum.
    const double fraction = std::clamp(depth, 0.0, kAutoScrollBand) / kAutoScrollBand;
    return direction * (fraction * kAutoScrollSpeedRange + kAutoScrollMinimumSpeed);
}

bool MkSelectionHandleOverlay::isAutoScrolling() const
{
    return m_autoScrollTimer && m_autoScrollTimer->isActive();
}

void MkSelectionHandleOverlay::syncAutoScroll()
{
    if (!autoScrollDelta()) {
        stopAutoScroll();
        return;
    }
    // A running timer is left alone: restarting it on each move would push the tick back as long
    // as the finger moves. The tick works out the speed itself, so it needs no news from here.
    if (isAutoScrolling()) {
        return;
    }
    if (!m_autoScrollTimer) {
        m_autoScrollTimer = m_timers->createSingleShotTimer([this] { handleAutoScrollTick(); });
    }
    m_autoScrollTimer->start(kAutoScrollTick);
}

void MkSelectionHandleOverlay::stopAutoScroll()
{
    if (m_autoScrollTimer) {
        // Cancelled but kept, so that the next scroll can start the same timer again.
        m_autoScrollTimer->cancel();
    }
}

void MkSelectionHandleOverlay::handleAutoScrollTick()
{
    // Worked out anew on each tick, because the pointer, the selection or the viewport may have
    // changed since the timer was started. A value also proves that the scroll controller used
    // below is not null.
    const std::optional<double> delta = autoScrollDelta();
    MkDocumentView *view = liveView();
    if (!delta || !m_lastPosition || !view) {
        stopAutoScroll();
        return;
    }
    // Periodic: the next tick is due whatever this one does.
    m_autoScrollTimer->start(kAutoScrollTick);
    const MkScrollPosition &position = *m_inputs.scrollController;
    // Held within the scroll range. At 95 of at most 100, a delta of 12 moves by 5; the next tick
    // finds a difference of 0 and does not jump, but it still updates the selection.
    const double target = std::clamp(position.pixels() + *delta, position.minScrollExtent(),
                                     position.maxScrollExtent());
    if (std::abs(target - position.pixels()) >= 0.5) {
        view->jumpUserViewportTo(target);
    }
    // The text under the finger has moved.
    updateSelectionForGlobalPosition(*m_lastPosition);
}
