/*
 * Turns pointer input and toolbar commands into changed copies of a board document and reports
 * them to the host. A change usually runs in one order: setDocument swaps in the new document,
 * rebuild hands it to the canvas, commit sends its text out and syncController updates the
 * controller. A stroke in progress is the exception: its points are appended to the current
 * document in place, and the commit waits for the pointer to end. The other half of the code lays
 * the canvas or the error box out as the single child and scrolls it sideways by moving the
 * child's offset.
 */
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_preview.h"

#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_canvas.h"
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_controller.h"
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_error.h"
#include "editor/mk_editor/view/render/mk_hit_test_result.h"
#include "foundation/mk_time.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// Pads with a leading zero, so 7 becomes "07" and the parts of an asset name keep a fixed length.
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Measures from the point to the stroke's centre line, segment by segment. A stroke without points
// is near nothing.
bool isNear(const ScratchStroke &stroke, QPointF point)
{
    // The reach grows with the stroke: a width of 4 gives 4 + 12 = 16.
    const double tolerance = std::max(ScratchBoardPreview::kStrokeEraserTolerance, stroke.width + ScratchBoardPreview::kStrokeEraserTolerance);
    // A dot has no pair of points for the loop below, so it is measured as a segment of zero
    // length.
    if (stroke.points.size() == 1) {
        const ScratchPoint &only = stroke.points.first();
        return scratchPointDistanceToSegment(point, {only.x, only.y}, {only.x, only.y}) <= tolerance;
    }
    for (qsizetype index = 1; index < stroke.points.size(); ++index) {
        const ScratchPoint &a = stroke.points.at(index - 1);
        const ScratchPoint &b = stroke.points.at(index);
        if (scratchPointDistanceToSegment(point, {a.x, a.y}, {b.x, b.y}) <= tolerance)
            return true;
    }
    return false;
}

} // namespace

ScratchBoardPreview::ScratchBoardPreview()
    : m_document(std::make_shared<ScratchBoardDocument>()),
      m_canvas(std::make_shared<ScratchBoardCanvas>()),
      m_error(std::make_shared<ScratchBoardError>())
{
}

ScratchBoardPreview::~ScratchBoardPreview()
{
    *m_alive = false;
    // The controller may already serve another preview, and that attachment must stay.
    if (m_inputs.controller && m_inputs.controller->attachedPreview() == this)
        m_inputs.controller->detach(*this);
}

// Both boxes live as long as the preview, so the answer depends on which one is the current child:
// null while the error box is shown.
ScratchBoardCanvas *ScratchBoardPreview::canvas() const
{
    return m_child.get() == m_canvas.get() ? m_canvas.get() : nullptr;
}

ScratchBoardError *ScratchBoardPreview::errorBox() const
{
    return m_child.get() == m_error.get() ? m_error.get() : nullptr;
}

void ScratchBoardPreview::configure(Inputs inputs)
{
    // The old inputs are kept for the comparisons below, which decide whether the controller or
    // the source really changed.
    const Inputs previous = std::exchange(m_inputs, std::move(inputs));
    if (!m_started) {
        m_started = true;
        // Parsed before the controller is attached, so that attaching finds the given board and
        // not the empty one from the constructor.
        setDocument(ScratchBoardDocument::parse(m_inputs.source, m_inputs.resolveAssetText));
        if (m_inputs.controller)
            m_inputs.controller->attach(*this);
        rebuild();
        return;
    }
    if (previous.controller != m_inputs.controller) {
        // The old controller is let go before the new one is attached, so the preview is not left
        // with two.
        if (previous.controller)
            previous.controller->detach(*this);
        if (m_inputs.controller)
            m_inputs.controller->attach(*this);
    }
    // A body that equals the board's own text is its own commit coming back: the redo list
    // survives it.
    if (m_inputs.source != previous.source && m_inputs.source != m_document->toJsonText()) {
        // Reached only when the source differs from the last one given as well, so a host rebuild
        // with an unchanged source does not throw away strokes that are not committed yet.
        setDocument(ScratchBoardDocument::parse(m_inputs.source, m_inputs.resolveAssetText));
        m_redoStrokes.clear();
        // Further moves of a pointer still down would otherwise be appended to the last stroke of
        // the new board.
        m_hasActiveStroke = false;
    }
    if (!m_inputs.isEditable && m_isDrawingMode) {
        // Losing the right to edit in mid-stroke frees the pointer and drops the pending commit;
        // the points drawn so far stay in the document.
        releaseDrawingPointer();
        m_isDrawingMode = false;
        m_hasActiveStroke = false;
    }
    rebuild();
    syncController();
}

void ScratchBoardPreview::release()
{
    releaseDrawingPointer();
    if (m_inputs.controller)
        m_inputs.controller->detach(*this);
}

// Takes the document by value, so an argument derived from the current one is complete before that
// one is replaced. It does not reach the canvas by itself: callers follow it with rebuild.
void ScratchBoardPreview::setDocument(ScratchBoardDocument document)
{
    // A new object: the canvas keeps painting the old one until it is configured again.
    const bool resized = document.width() != m_document->width()
                         || document.height() != m_document->height()
                         || document.isValid() != m_document->isValid();
    m_document = std::make_shared<ScratchBoardDocument>(std::move(document));
    // The canvas lays out alone at the board's size; this box must follow it.
    if (resized)
        markNeedsLayout();
}

// Brings the child in line with the document, the mode and the inputs. It has to run after a
// change to any of them that the canvas should show.
void ScratchBoardPreview::rebuild()
{
    if (m_document->isValid()) {
        // The canvas is held by shared pointer and could outlive the preview; the weak pointer
        // expires with m_alive, so a late callback does nothing.
        const std::weak_ptr<bool> alive = m_alive;
        ScratchBoardCanvas::Callbacks callbacks;
        callbacks.onPointerDown = [this, alive](const MkPointerEvent &event, QSizeF size) {
            if (!alive.expired())
                pointerDown(event, size);
        };
        callbacks.onPointerMove = [this, alive](const MkPointerEvent &event, QSizeF size) {
            if (!alive.expired())
                pointerMove(event, size);
        };
        callbacks.onPointerEnd = [this, alive](const MkPointerEvent &event) {
            if (!alive.expired())
                pointerEnd(event);
        };
        callbacks.onContextMenu = [this, alive](QPointF position) {
            if (!alive.expired())
                requestContextMenu(position);
        };
        m_canvas->configure(m_document, m_isDrawingMode, m_inputs.isEditable, std::move(callbacks));
        // Set anew on each rebuild because a new source can turn a valid board into an unreadable
        // one and back.
        m_child.set(m_canvas);
    } else {
        m_error->setMessage(m_document->errorMessage().value_or(QString()));
        m_child.set(m_error);
    }
    markNeedsPaint();
}

void ScratchBoardPreview::syncController()
{
    // A controller that has moved on to another preview must not be told to read state on account
    // of this one.
    if (m_inputs.controller && m_inputs.controller->attachedPreview() == this)
        m_inputs.controller->syncFromState();
}

// ---- drawing mode and tools ----

void ScratchBoardPreview::enterDrawingMode()
{
    // An unreadable board has no canvas to draw on, so both conditions are needed.
    if (!m_inputs.isEditable || !m_document->isValid())
        return;
    m_isDrawingMode = true;
    // The board holds still while it is drawn on.
    m_scrollDrag.reset();
    rebuild();
    syncController();
}

void ScratchBoardPreview::exitDrawingMode()
{
    // The claim is released while the pointer id is still known; the canvas then learns of the new
    // mode through rebuild.
    releaseDrawingPointer();
    m_isDrawingMode = false;
    // Points already drawn stay on the board and go out with the next commit.
    m_hasActiveStroke = false;
    rebuild();
    syncController();
}

// Choosing a width also returns to the pen, even when the width is the one already set. Only a
// positive, different width changes the document and is committed.
void ScratchBoardPreview::setPenWidth(double width)
{
    m_eraserActive = false;
    m_strokeEraserActive = false;
    if (width > 0 && width != m_document->penWidth()) {
        setDocument(m_document->withPenWidth(width));
        rebuild();
        commit();
    } else {
        rebuild();
    }
    syncController();
}

void ScratchBoardPreview::setPenColor(const QColor &color)
{
    m_eraserActive = false;
    m_strokeEraserActive = false;
    // Compared as RGBA values, since two QColor objects can hold the same colour in different
    // colour models and compare unequal.
    if (color.isValid() && color.rgba() != m_document->penColor().rgba()) {
        setDocument(m_document->withPenColor(color));
        rebuild();
        commit();
    } else {
        rebuild();
    }
    syncController();
}

void ScratchBoardPreview::setEraserActive(bool active)
{
    if (active == m_eraserActive)
        return;
    m_eraserActive = active;
    // At most one eraser is on. Switching one off leaves the other as it is, and with both off the
    // pen draws.
    if (active)
        m_strokeEraserActive = false;
    rebuild();
    syncController();
}

void ScratchBoardPreview::setStrokeEraserActive(bool active)
{
    if (active == m_strokeEraserActive)
        return;
    m_strokeEraserActive = active;
    if (active)
        m_eraserActive = false;
    rebuild();
    syncController();
}

void ScratchBoardPreview::setShowGrid(bool showGrid)
{
    // An unchanged value returns early, so it causes no commit.
    if (!m_document->isValid() || showGrid == m_document->showGrid())
        return;
    setDocument(m_document->withShowGrid(showGrid));
    rebuild();
    commit();
    syncController();
}

// ---- stroke history ----

void ScratchBoardPreview::undo()
{
    if (m_document->strokes().isEmpty())
        return;
    // Undo can come while a stroke is being drawn. With the flag down, later moves are ignored
    // instead of extending the stroke before it, and the pointer's end does not commit again.
    m_hasActiveStroke = false;
    // Copied before the document drops it. Undoing C and then B leaves the list as C, B, and redo
    // takes B first, which restores the drawing order.
    m_redoStrokes.append(m_document->strokes().last());
    setDocument(m_document->withoutLastStroke());
    rebuild();
    commit();
    syncController();
}

void ScratchBoardPreview::redo()
{
    if (m_redoStrokes.isEmpty())
        return;
    m_hasActiveStroke = false;
    setDocument(m_document->withStroke(m_redoStrokes.takeLast()));
    rebuild();
    commit();
    syncController();
}

void ScratchBoardPreview::clear()
{
    if (m_document->strokes().isEmpty())
        return;
    m_hasActiveStroke = false;
    // Clearing cannot be undone here: the strokes are not moved to the redo list, and the list
    // itself is emptied.
    m_redoStrokes.clear();
    setDocument(m_document->cleared());
    rebuild();
    commit();
    syncController();
}

// ---- commits ----

QString ScratchBoardPreview::freshAssetSource() const
{
    // The name is built from local time to the second, so two boards made within one second meet
    // in the suffix loop.
    const MkClock &clock = m_inputs.clock ? *m_inputs.clock : MkClock::system();
    const MkDateTime now = clock.now().toLocal();
    const QString base = QStringLiteral("scratch_%1-%2-%3_%4%5%6")
                             .arg(now.year(), 4, 10, QLatin1Char('0'))
                             .arg(twoDigits(now.month()), twoDigits(now.day()),
                                  twoDigits(now.hour()), twoDigits(now.minute()),
                                  twoDigits(now.second()));
    QString candidate = base;
    // A taken name gets _2, then _3 and so on. Without an assetExists callback the first name is
    // used unchecked.
    for (int suffix = 2; m_inputs.assetExists && m_inputs.assetExists(candidate); ++suffix)
        candidate = base + QLatin1Char('_') + QString::number(suffix);
    return QLatin1String("mk:") + candidate;
}

void ScratchBoardPreview::commit()
{
    // The first commit of a board without an asset gives it one; later commits find the source set
    // and keep it.
    if (!m_document->assetSource()) {
        // Shares the strokes: the stroke being drawn is already part of the board.
        setDocument(m_document->withAssetSource(freshAssetSource()));
        rebuild();
    }
    // Both texts are taken after the asset source is set, so the board's text and the asset id in
    // one commit belong together.
    const ScratchBoardCommit result{m_document->toJsonText(), m_document->assetId().value_or(QString()),
                                    m_document->toAssetJsonText()};
    if (m_inputs.onCommit)
        m_inputs.onCommit(result);
}

// ---- pointer input ----

ScratchPoint ScratchBoardPreview::boardPoint(const MkPointerEvent &event, QSizeF canvasSize) const
{
    const double width = m_document->width();
    const double height = m_document->height();
    return {std::clamp(event.localPosition.x() / std::max(canvasSize.width(), 1.0) * width, 0.0,
                       width),
            std::clamp(event.localPosition.y() / std::max(canvasSize.height(), 1.0) * height, 0.0,
                       height),
            std::clamp(event.pressure, 0.0, 1.0)};
}

void ScratchBoardPreview::pointerDown(const MkPointerEvent &event, QSizeF canvasSize)
{
    // One pointer draws at a time; a second finger is ignored until the first has ended.
    if (!m_isDrawingMode || m_activePointer)
        return;
    std::optional<MkPointerClaimFunctions> scope =
        m_inputs.pointerClaims ? m_inputs.pointerClaims() : std::nullopt;
    if (scope) {
        // The claim must be committed before anything is drawn. If that is refused it is given
        // back, and neither the board nor the active pointer has changed.
        scope->claim(event.pointerId, this, MkMobilePointerDomain::local,
                     MkMobilePointerIntent::drawing);
        if (!scope->tryCommit(event.pointerId, this, MkMobilePointerDomain::local,
                              MkMobilePointerIntent::drawing)) {
            scope->release(event.pointerId, this);
            return;
        }
    }
    m_activePointer = event.pointerId;
    // Kept so that releaseDrawingPointer can give the claim back through the same functions.
    m_pointerClaimScope = std::move(scope);
    if (m_inputs.onPointerCandidate)
        m_inputs.onPointerCandidate(event.pointerId);
    startStroke(boardPoint(event, canvasSize));
}

void ScratchBoardPreview::startStroke(const ScratchPoint &point)
{
    // This eraser removes whole strokes and adds none, so it starts no active stroke. The redo
    // list is cleared only if something is hit.
    if (m_strokeEraserActive) {
        eraseStrokeAt(point);
        return;
    }
    // A new stroke starts a new line of history, onto which the undone strokes no longer fit.
    m_redoStrokes.clear();
    ScratchStroke stroke;
    // This eraser is itself a stroke added to the document, so undo takes it back like a pen
    // stroke.
    if (m_eraserActive) {
        stroke.tool = ScratchTool::eraser;
        stroke.color = Qt::transparent;
        stroke.width = kEraserWidth;
    } else {
        stroke.color = m_document->penColor();
        stroke.width = m_document->penWidth();
    }
    stroke.points.append(point);
    setDocument(m_document->withStroke(stroke));
    // Not committed here: the stroke is in the document from its first point, and pointerEnd sends
    // it out once.
    m_hasActiveStroke = true;
    rebuild();
    syncController();
}

void ScratchBoardPreview::pointerMove(const MkPointerEvent &event, QSizeF canvasSize)
{
    if (!m_isDrawingMode || m_activePointer != event.pointerId)
        return;
    const ScratchPoint point = boardPoint(event, canvasSize);
    if (m_strokeEraserActive) {
        eraseStrokeAt(point);
        return;
    }
    if (!m_hasActiveStroke)
        return;
    // The canvas shares this document object since the last rebuild, so a repaint is enough and no
    // copy is made per move.
    m_document->appendPointToLastStroke(point);
    m_canvas->markNeedsPaint();
    markNeedsPaint();
    syncController();
}

void ScratchBoardPreview::pointerEnd(const MkPointerEvent &event)
{
    if (m_activePointer != event.pointerId)
        return;
    // False after a stroke eraser press or an undo in mid-stroke. Those have committed on their
    // own, and only the pointer is left to release.
    if (m_hasActiveStroke) {
        m_hasActiveStroke = false;
        commit();
        syncController();
    }
    releaseDrawingPointer();
}

void ScratchBoardPreview::eraseStrokeAt(const ScratchPoint &point)
{
    const QList<ScratchStroke> &strokes = m_document->strokes();
    // Searched from the newest stroke down, so where strokes cross the one on top goes first. One
    // call removes at most one stroke; dragging on removes more.
    for (qsizetype index = strokes.size() - 1; index >= 0; --index) {
        const ScratchStroke &stroke = strokes.at(index);
        // Strokes of the other eraser are passed over, as they cannot be picked as drawn lines.
        if (stroke.tool != ScratchTool::pen || stroke.points.isEmpty()
            || !isNear(stroke, QPointF(point.x, point.y)))
            continue;
        m_hasActiveStroke = false;
        m_redoStrokes.clear();
        // The references into the old document may dangle once it is replaced, which is why the
        // loop is left right after the change.
        setDocument(m_document->withoutStrokeAt(index));
        rebuild();
        commit();
        syncController();
        return;
    }
}

void ScratchBoardPreview::releaseDrawingPointer()
{
    // Calling this without an active pointer is harmless, so the exit paths need not check first.
    if (m_activePointer && m_pointerClaimScope)
        m_pointerClaimScope->release(*m_activePointer, this);
    m_activePointer.reset();
    m_pointerClaimScope.reset();
}

// ---- context menu ----

void ScratchBoardPreview::requestContextMenu(QPointF viewportPosition)
{
    const std::weak_ptr<bool> alive = m_alive;
    // The host may keep this and call it later, so it checks that the preview still exists.
    const auto show = [this, alive, viewportPosition] {
        if (!alive.expired())
            showContextMenu(viewportPosition);
    };
    if (m_inputs.onRequestContextMenu)
        m_inputs.onRequestContextMenu(viewportPosition, show);
    else
        show();
}

void ScratchBoardPreview::showContextMenu(QPointF viewportPosition)
{
    if (!m_document->isValid() || !m_inputs.showMenu)
        return;
    MkEditorMenuEntry toggle =
        MkEditorMenuEntry::item(kToggleGridValue, QStringLiteral("Show grid"));
    toggle.checked = m_document->showGrid();
    const std::weak_ptr<bool> alive = m_alive;
    const std::optional<QString> chosen = m_inputs.showMenu({toggle}, viewportPosition);
    // The menu waited in an event loop: the preview may be gone.
    if (!alive.expired() && chosen == kToggleGridValue)
        setShowGrid(!m_document->showGrid());
}

// ---- box ----

void ScratchBoardPreview::performLayout()
{
    MkRenderBox *child = m_child.get();
    const double width = constraints().hasBoundedWidth() ? constraints().maxWidth
                                                         : m_document->width();
    double childHeight = 0;
    if (child) {
        const bool isCanvas = child == m_canvas.get();
        // The canvas gets exactly the board's size, however narrow the column is; the error box
        // gets the column's width and takes the height it needs.
        const MkBoxConstraints childConstraints =
            isCanvas ? MkBoxConstraints::tight(QSizeF(std::round(m_document->width()),
                                                      std::round(m_document->height())))
                     : MkBoxConstraints{width, width, 0, MkBoxConstraints::kInfinity};
        const QSizeF childSize = child->layout(childConstraints);
        childHeight = childSize.height();
        // The board or the column may have changed size. A board 800 wide in a column of 600
        // scrolls from 0 to 200; if the column grows to 700, an offset of 150 drops to 100.
        m_scrollX = std::clamp(m_scrollX, 0.0, std::max(0.0, childSize.width() - width));
        child->setOffset(QPointF(-m_scrollX, kVerticalSpace));
    }
    // The space counts above and below: a child 400 high gives 416.
    setSize(constraints().constrain(QSizeF(width, childHeight + 2 * kVerticalSpace)));
}

bool ScratchBoardPreview::isHorizontallyScrollable() const
{
    const MkRenderBox *child = m_child.get();
    // Sizes exist only after layout, so before it the answer is false.
    return !m_isDrawingMode && child && child->hasSize() && hasSize()
           && child->size().width() > size().width();
}

std::optional<MkHorizontalScrollThumb> ScratchBoardPreview::scrollThumb() const
{
    // In a box 416 high the bar starts at 416 - 8 + (8 - 6) / 2 = 409 and ends at 415, centred in
    // the space.
    if (!isHorizontallyScrollable())
        return std::nullopt;
    // In the space under the board.
    return MkHorizontalScrollThumb{size().width(), m_child.get()->size().width(), m_scrollX,
                                   size().height() - kVerticalSpace
                                       + (kVerticalSpace - kScrollBarThickness) / 2,
                                   kScrollBarThickness};
}

std::optional<QRectF> ScratchBoardPreview::scrollThumbRect() const
{
    const std::optional<MkHorizontalScrollThumb> thumb = scrollThumb();
    return thumb ? std::optional<QRectF>(thumb->rect()) : std::nullopt;
}

bool ScratchBoardPreview::isInScrollBarBand(QPointF position) const
{
    // The whole 8 px strip takes the press, which makes the 6 px bar easier to hit.
    return isHorizontallyScrollable() && position.y() >= size().height() - kVerticalSpace;
}

bool ScratchBoardPreview::scrollTo(double offset)
{
    MkRenderBox *child = m_child.get();
    if (!child || !child->hasSize() || !hasSize())
        return false;
    const double limit = std::max(0.0, child->size().width() - size().width());
    const double scrolled = std::clamp(offset, 0.0, limit);
    if (scrolled == m_scrollX)
        return false;
    m_scrollX = scrolled;
    // Scrolling only moves the child, so a repaint is enough and no layout is needed.
    child->setOffset(QPointF(-m_scrollX, kVerticalSpace));
    markNeedsPaint();
    return true;
}

bool ScratchBoardPreview::handleWheelEvent(const MkWheelEvent &event)
{
    if (!isHorizontallyScrollable() || event.scrollDelta.x() == 0)
        return false;
    // Answers false at the end of the board, where the turn moves nothing.
    return scrollTo(m_scrollX + event.scrollDelta.x());
}

bool ScratchBoardPreview::claimsPointerDown(QPointF localPosition) const
{
    return isInScrollBarBand(localPosition);
}

bool ScratchBoardPreview::claimsPointerDownFrom(QPointF localPosition, MkPointerDeviceKind device) const
{
    // A finger may drag the board from anywhere on it, while other devices have to use the bar.
    return isInScrollBarBand(localPosition)
           || (device == MkPointerDeviceKind::touch && isHorizontallyScrollable());
}

void ScratchBoardPreview::handlePointerEvent(const MkPointerEvent &event)
{
    // Qt reports the second press of a double click as its own event type, and it must start a
    // drag too.
    const bool press = event.type == QEvent::MouseButtonPress
                       || event.type == QEvent::MouseButtonDblClick;
    if (press && event.button == Qt::LeftButton && !m_scrollDrag) {
        const std::optional<MkHorizontalScrollThumb> thumb = scrollThumb();
        if (!thumb || !claimsPointerDownFrom(event.localPosition, event.deviceKind))
            return;
        if (m_inputs.onPointerCandidate)
            m_inputs.onPointerCandidate(event.pointerId);
        if (isInScrollBarBand(event.localPosition)) {
            const QRectF rect = thumb->rect();
            // A press beside the thumb first jumps there, and the drag then continues from the new
            // place.
            if (event.localPosition.x() < rect.left() || event.localPosition.x() > rect.right())
                scrollTo(thumb->offsetCentredAt(event.localPosition.x()));
            m_scrollDrag = ScrollDrag::thumb;
        } else {
            m_scrollDrag = ScrollDrag::board;
        }
        m_scrollDragStartX = event.localPosition.x();
        // Read after the jump above, so the first move does not throw the board back.
        m_scrollDragStartOffset = m_scrollX;
        return;
    }
    if (!m_scrollDrag)
        return;
    if (event.type == QEvent::MouseMove) {
        // Measured from the press and not from the last move, so dragging past an end and back
        // stays in step with the pointer.
        const double dx = event.localPosition.x() - m_scrollDragStartX;
        if (*m_scrollDrag == ScrollDrag::board) {
            // The board follows the finger: from offset 50, a move of 30 to the left gives 50 + 30
            // = 80.
            scrollTo(m_scrollDragStartOffset - dx);
        } else if (const std::optional<MkHorizontalScrollThumb> thumb = scrollThumb()) {
            scrollTo(thumb->offsetDraggedBy(m_scrollDragStartOffset, dx));
        }
    } else if ((event.type == QEvent::MouseButtonRelease && event.button == Qt::LeftButton)
               || event.type == MkPointerEvent::kCancel) {
        m_scrollDrag.reset();
    }
}

void ScratchBoardPreview::paint(QPainter &painter, QPointF offset)
{
    const QRectF box(offset, size());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(box, kCornerRadius, kCornerRadius);
    painter.fillPath(shape, QColor::fromRgba(m_inputs.background));
    if (m_inputs.isEditable) {
        painter.setPen(QPen(QColor::fromRgba(kBorderColor), 1));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the 1 px line wholly inside the box.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    // A board wider than the column is cut at the box.
    painter.setClipPath(shape, Qt::IntersectClip);
    if (MkRenderBox *child = m_child.get())
        paintChild(*child, painter, offset);
    // Painted after the child so that it lies on top, and placed relative to the box, so it does
    // not move along with the board.
    if (const std::optional<QRectF> thumb = scrollThumbRect()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(kScrollThumbColor));
        painter.drawRoundedRect(thumb->translated(offset), kScrollBarThickness / 2,
                                kScrollBarThickness / 2);
    }
    painter.restore();
}

void ScratchBoardPreview::visitChildren(const std::function<void(MkRenderObject &)> &visitor) const
{
    if (m_child)
        visitor(*m_child.get());
}

bool ScratchBoardPreview::hitTestChildren(MkHitTestResult &result, QPointF position)
{
    MkRenderBox *child = m_child.get();
    return child && child->hasSize() && hitTestChild(*child, result, position);
}

bool ScratchBoardPreview::hitTestSelf(QPointF)
{
    // Only to scroll: the board's own input goes to the canvas.
    return isHorizontallyScrollable();
}
