/*
 * Draws the blinking text caret as a child widget one pixel wide, laid where the view says the
 * caret position is. New inputs, blink ticks, scrolling and finished layout waits lead to
 * rebuild(), which alone shows the bar. While a wait flag is set the bar stays hidden; an
 * end-of-frame callback clears the flag and rebuilds. Other callbacks retry a missing rectangle or
 * follow a scroll once the frame is done. The last rectangle is kept as a fallback for the same
 * caret place only.
 */
#include "editor/mk_editor/view/widget/document/mk_caret_overlay.h"

#include "editor/mk_editor/document/model/blocks/mk_code_body_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "foundation/mk_single_shot_timer.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QPalette>

#include <cmath>

namespace {

// Affinity does not count: the bar stands at the same place either way.
bool sameCaretPlace(const std::optional<DocumentPosition> &first,
                    const std::optional<DocumentPosition> &second)
{
    if (!first || !second) {
        return first.has_value() == second.has_value();
    }
    // Nodes are compared by id, so a new object with the same id still counts as the same node; if
    // either is missing, they match only when both are.
    const bool sameNode = first->node() && second->node()
        ? first->node()->id() == second->node()->id()
        : first->node() == second->node();
    // The same number in another offset space is another place.
    return sameNode && first->offsetSpace() == second->offsetSpace()
        && first->offset() == second->offset();
}

} // namespace

MkCaretOverlay::MkCaretOverlay(QWidget *parent, const MkTimerFactory *timers)
    : QWidget(parent), m_timers(timers ? timers : &MkTimerFactory::system()), m_bar(new QWidget(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    m_bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_bar->setFocusPolicy(Qt::NoFocus);
    // Its own role: a parent that fills with the page colour would otherwise pass that on.
    m_bar->setBackgroundRole(QPalette::Window);
    // The fill is what draws the bar, in its Window colour, so setBarColor() only has to change
    // the palette.
    m_bar->setAutoFillBackground(true);
    m_bar->hide();
    setBarColor(palette().color(QPalette::Text));
}

MkCaretOverlay::~MkCaretOverlay()
{
    dispose();
}

void MkCaretOverlay::dispose()
{
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    disconnect(m_scrollConnection);
    stopCaretBlink();
    m_bar->hide();
}

void MkCaretOverlay::setBarColor(const QColor &color)
{
    if (m_bar->palette().color(QPalette::Window) == color) {
        return;
    }
    QPalette palette = m_bar->palette();
    palette.setColor(QPalette::Window, color);
    m_bar->setPalette(palette);
}

bool MkCaretOverlay::isBarShown() const
{
    // isHidden() asks about the bar itself, so the answer does not depend on whether the overlay's
    // parents are on screen.
    return !m_bar->isHidden();
}

QRect MkCaretOverlay::barGeometry() const
{
    return isBarShown() ? m_bar->geometry() : QRect();
}

bool MkCaretOverlay::isBlinkTimerActive() const
{
    return m_blinkTimer && m_blinkTimer->isActive();
}

bool MkCaretOverlay::isWaiting() const
{
    return m_waitingForRichText || m_waitingForCodeBody || m_waitingForTable
        || m_waitingForListItem || m_waitingForGeometry;
}

void MkCaretOverlay::setInputs(const MkCaretOverlayInputs &inputs)
{
    if (m_disposed) {
        return;
    }
    const MkCaretOverlayInputs old = m_inputs;
    m_inputs = inputs;
    m_view = inputs.view;
    if (!m_created) {
        m_created = true;
        subscribeToScroll(inputs.scrollController);
        syncCaretBlink(false);
        rebuild();
        return;
    }
    const bool caretMoved = !sameCaretPlace(old.caretPosition, inputs.caretPosition);
    if (inputs.caretGeometryGeneration != old.caretGeometryGeneration) {
        forgetLastRect();
        waitForInvalidatedGeometry(inputs.caretGeometryGeneration);
    }
    if (inputs.visible != old.visible || caretMoved) {
        forgetLastRect();
        if (caretMoved) {
            waitForRichTextLayoutIfNeeded();
            waitForCodeBodyLayoutIfNeeded();
        }
        // Restarting puts the blink in its visible half-period, so a caret that has just moved
        // does not begin in the dark one.
        syncCaretBlink(true);
    }
    // These two run on each later update, even when the caret stood still, so a caret in a table
    // or list item stays hidden until the frame ends.
    waitForTableLayoutIfNeeded();
    waitForListItemLayoutIfNeeded();
    if (inputs.scrollController != old.scrollController) {
        subscribeToScroll(inputs.scrollController);
    }
    rebuild();
}

void MkCaretOverlay::forgetLastRect()
{
    // The position is recorded while the rectangle is emptied, so the fallback in rebuild() yields
    // nothing until the view supplies a new rectangle.
    m_lastRect.reset();
    m_lastRectPosition = m_inputs.caretPosition;
}

void MkCaretOverlay::rebuild()
{
    if (!isMounted()) {
        return;
    }
    // The dark half of a blink also lands here and drops the last rectangle, so the fallback below
    // does not reach back past it.
    if (!m_inputs.visible || !m_blinkOn || !m_inputs.caretPosition || isWaiting()
        || m_inputs.hasExpandedSelection) {
        m_lastRect.reset();
        m_lastRectPosition.reset();
        m_bar->hide();
        return;
    }
    MkDocumentView *view = m_view && !m_view->isDisposed() ? m_view.data() : nullptr;
    std::optional<QRectF> rect = view ? view->getCaretRect(*m_inputs.caretPosition) : std::nullopt;
    if (!rect) {
        // The view may not have laid the text out yet; the last bar stands only for the very
        // same place.
        if (sameCaretPlace(m_lastRectPosition, m_inputs.caretPosition)) {
            rect = m_lastRect;
        }
    } else {
        m_lastRect = rect;
        m_lastRectPosition = m_inputs.caretPosition;
    }
    const bool laidOut = view && view->scrollViewportKey().laidOutHeight().has_value();
    // A rectangle alone is not enough: without a laid-out viewport the bar hides too, and another
    // try follows at the end of a frame, repeated while either is lacking.
    if (!rect || !laidOut) {
        m_bar->hide();
        scheduleCaretRectRetry();
        return;
    }
    // A rectangle with left 10.7, top 20.4 and bottom 38.6 gives x 10, y 20 and height 18; one
    // without height still gets a bar 1 px tall.
    const int height = std::max(1, int(std::lround(rect->bottom() - rect->top())));
    m_bar->setGeometry(int(std::floor(rect->left())), int(std::lround(rect->top())), 1, height);
    m_bar->show();
}

void MkCaretOverlay::addEndOfFrameCallback(std::function<void()> callback)
{
    MkFrameScheduler &scheduler = MkFrameScheduler::instance();
    scheduler.addPostFrameCallback(this, std::move(callback));
    scheduler.requestFrame();
}

void MkCaretOverlay::scheduleCaretRectRetry()
{
    if (m_caretRectRetryPending) {
        return;
    }
    m_caretRectRetryPending = true;
    addEndOfFrameCallback([this] {
        // Cleared before the rebuild, which may need to schedule the next retry.
        m_caretRectRetryPending = false;
        if (isMounted() && m_inputs.visible && m_inputs.caretPosition) {
            rebuild();
        }
    });
}

// ---- blinking ----

void MkCaretOverlay::syncCaretBlink(bool restart)
{
    if (!m_inputs.visible || !m_inputs.caretPosition) {
        stopCaretBlink();
        return;
    }
    // Without a restart a running timer keeps its phase, since startCaretBlink() returns when it
    // is active.
    if (restart) {
        stopCaretBlink();
        m_blinkOn = true;
    }
    startCaretBlink();
}

void MkCaretOverlay::startCaretBlink()
{
    if (m_blinkTimer && m_blinkTimer->isActive()) {
        return;
    }
    if (!m_blinkTimer) {
        m_blinkTimer = m_timers->createSingleShotTimer([this] { handleBlinkTick(); });
    }
    m_blinkTimer->start(kBlinkHalfPeriod);
}

void MkCaretOverlay::stopCaretBlink()
{
    if (m_blinkTimer) {
        m_blinkTimer->cancel();
    }
}

void MkCaretOverlay::handleBlinkTick()
{
    // A periodic timer: the next half-period starts before this one's work.
    m_blinkTimer->start(kBlinkHalfPeriod);
    if (isMounted() && m_inputs.visible && m_inputs.caretPosition) {
        m_blinkOn = !m_blinkOn;
        rebuild();
    }
}

// ---- waiting for layout ----

bool MkCaretOverlay::caretHasAncestor(const std::function<bool(const MkNode &)> &test) const
{
    if (!m_inputs.caretPosition) {
        return false;
    }
    for (const MkNode *node = m_inputs.caretPosition->node().get(); node; node = node->parent()) {
        if (test(*node)) {
            return true;
        }
    }
    return false;
}

void MkCaretOverlay::waitForRichTextLayoutIfNeeded()
{
    if (!caretHasAncestor([](const MkNode &node) {
            return dynamic_cast<const MkRichTextNode *>(&node) != nullptr;
        })) {
        // A callback may still be queued; with this flag down it does nothing but clear its
        // registration.
        m_waitingForRichText = false;
        return;
    }
    m_waitingForRichText = true;
    // Caret moves made before the queued callback fires share it instead of queueing one each.
    if (m_richTextCallbackRegistered) {
        return;
    }
    m_richTextCallbackRegistered = true;
    addEndOfFrameCallback([this] {
        m_richTextCallbackRegistered = false;
        if (isMounted() && m_waitingForRichText) {
            // The flag must drop before rebuild(), which hides the bar while any wait is on.
            m_waitingForRichText = false;
            rebuild();
        }
    });
}

void MkCaretOverlay::waitForCodeBodyLayoutIfNeeded()
{
    // Only the caret's own node is tested here, not its ancestors.
    const MkNode *node = m_inputs.caretPosition ? m_inputs.caretPosition->node().get() : nullptr;
    if (!dynamic_cast<const MkCodeBodyNode *>(node)) {
        m_waitingForCodeBody = false;
        return;
    }
    m_waitingForCodeBody = true;
    if (m_codeBodyCallbackRegistered) {
        return;
    }
    m_codeBodyCallbackRegistered = true;
    addEndOfFrameCallback([this] {
        m_codeBodyCallbackRegistered = false;
        if (isMounted() && m_waitingForCodeBody) {
            m_waitingForCodeBody = false;
            rebuild();
        }
    });
}

void MkCaretOverlay::waitForTableLayoutIfNeeded()
{
    if (!caretHasAncestor([](const MkNode &node) {
            return dynamic_cast<const MkTableNode *>(&node) != nullptr;
        })) {
        m_waitingForTable = false;
        return;
    }
    m_waitingForTable = true;
    // No registration flag guards this, so several updates in one frame queue several callbacks;
    // the first ends the wait and the others find it over and skip the rebuild.
    addEndOfFrameCallback([this] {
        if (isMounted() && m_waitingForTable) {
            m_waitingForTable = false;
            rebuild();
        }
    });
}

void MkCaretOverlay::waitForListItemLayoutIfNeeded()
{
    if (!caretHasAncestor([](const MkNode &node) {
            return dynamic_cast<const MkListItemNode *>(&node) != nullptr;
        })) {
        m_waitingForListItem = false;
        return;
    }
    m_waitingForListItem = true;
    addEndOfFrameCallback([this] {
        if (isMounted() && m_waitingForListItem) {
            m_waitingForListItem = false;
            rebuild();
        }
    });
}

void MkCaretOverlay::waitForInvalidatedGeometry(qint64 generation)
{
    m_waitingForGeometry = true;
    // Updated even when a check is already queued, so that check compares against the newest
    // generation asked for.
    m_awaitedGeneration = generation;
    if (m_geometryCallbackRegistered) {
        return;
    }
    m_geometryCallbackRegistered = true;
    addEndOfFrameCallback([this] { handleInvalidatedGeometryCheck(); });
}

void MkCaretOverlay::handleInvalidatedGeometryCheck()
{
    m_geometryCallbackRegistered = false;
    if (!isMounted() || !m_waitingForGeometry) {
        return;
    }
    // With no live view the awaited value is used as the current one, which ends the wait instead
    // of renewing it each frame.
    const qint64 current =
        m_view && !m_view->isDisposed() ? m_view->caretGeometryGeneration() : m_awaitedGeneration;
    // Waiting for 5 while the view is already at 7 fails here, and the next check waits for 7.
    if (current == m_awaitedGeneration) {
        m_waitingForGeometry = false;
        rebuild();
        return;
    }
    // The view invalidated the geometry again in the meantime: wait for its newest generation.
    waitForInvalidatedGeometry(current);
}

// ---- scrolling ----

void MkCaretOverlay::subscribeToScroll(MkScrollPosition *position)
{
    disconnect(m_scrollConnection);
    if (position) {
        m_scrollConnection =
            connect(position, &MkScrollPosition::changed, this, &MkCaretOverlay::handleScrolled);
    }
}

void MkCaretOverlay::handleScrolled()
{
    // The pending flag folds the scroll changes of one frame into one rebuild.
    if (!m_inputs.visible || !m_inputs.caretPosition || m_scrollRebuildPending) {
        return;
    }
    // The caret rectangle moves with the layout at the new offset, which the frame makes.
    m_scrollRebuildPending = true;
    addEndOfFrameCallback([this] {
        m_scrollRebuildPending = false;
        if (isMounted() && m_inputs.visible && m_inputs.caretPosition) {
            rebuild();
        }
    });
}
