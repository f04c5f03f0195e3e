/*
 * Hosts one MkDocumentView in a QWidget: a scrolling surface draws the document, and a stack of
 * overlays is laid over the surface's viewport. Keys, input method events and pointer events are
 * routed to controllers that issue commands through execute() or act on the view. The view reports
 * back by signals, which lead to rebuild(), where the overlays get fresh inputs, and to the caret
 * reveal steps. Work that needs a finished layout waits for a post-frame callback or a timer, so
 * it checks isMounted() again when it runs. Changing the view keeps the widget and its overlays
 * but replaces the surface, in the order detach, release, create, attach.
 */
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "editor/mk_editor/view/widget/mk_document_widget_touch.h"

#include "editor/mk_editor/document/links/mk_internal_link_target.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/view/event/mk_document_pointer_controller.h"
#include "editor/mk_editor/view/event/mk_document_view_mode_keyboard_controller.h"
#include "editor/mk_editor/view/event/mk_editor_pointer_handler.h"
#include "editor/mk_editor/view/event/mk_editor_focus_key_handler.h"
#include "editor/mk_editor/view/event/mk_editor_key_event.h"
#include "editor/mk_editor/view/event/mk_repeat_input_controller.h"
#include "editor/mk_editor/view/ime/mk_document_text_input_controller.h"
#include "editor/mk_editor/view/ime/mk_text_input_platform.h"
#include "editor/mk_editor/view/mk_caret_reveal_result.h"
#include "editor/mk_editor/view/mk_content_change_notifier.h"
#include "editor/mk_editor/view/mk_document_focus_node.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view/widget/document/mk_caret_overlay.h"
#include "editor/mk_editor/view/widget/document/mk_document_search_bar.h"
#include "editor/mk_editor/view/widget/document/mk_document_search_controller.h"
#include "editor/mk_editor/view/widget/document/mk_inline_card_edit_overlay.h"
#include "editor/mk_editor/view/widget/document/mk_inline_math_measurement_host_widget.h"
#include "editor/mk_editor/view/widget/document/mk_inline_math_preview_overlay.h"
#include "editor/mk_editor/view/widget/document/mk_inline_media_controls_overlay.h"
#include "editor/mk_editor/view/widget/document/mk_inline_todo_edit_overlay.h"
#include "editor/mk_editor/view/widget/document/mk_overlay_line_edit.h"
#include "editor/mk_editor/view/widget/document/mk_selection_handle_overlay.h"
#include "editor/mk_editor/view/widget/document/mk_thin_scroll_bar_style.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view/widget/mk_editor_menu_actions.h"
#include "editor/mk_editor/view/widget/mk_table_menu_widget.h"
#include "editor/mk_editor/view/widget/scratch_board/mk_scratch_drawing_toolbar_overlay.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "foundation/mk_single_shot_timer.h"
#include "foundation/mk_time.h"
#include "platform/window/mk_frame_scheduler.h"
#include "ui/mk_mobile_context_menu_target.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/controls/mk_popup_menu.h"
#include "ui/mk_mobile_touch_coordinator.h"
#include "ui/mk_view_context.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QScrollBar>
#include <QTouchEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The enumerator's value is the index into m_overlays, so the order of the enumerators also
// decides stacking: a later slot is raised above an earlier one.
size_t slotIndex(MkDocumentOverlaySlot slot)
{
    return size_t(slot);
}

} // namespace

// Passes an empty executor, which makes execute() hand each command to the view itself.
MkDocumentWidget::MkDocumentWidget(MkDocumentView &view, QWidget *parent)
    : MkDocumentWidget(view, Executor(), parent)
{
}

// Builds bottom up: the layout before createSurface(), which adds to it, the surface before the
// overlays, which are measured against its viewport, and rebuild() after attachView(), since it
// reads the attached view. The callbacks given to the controllers capture this and look up members
// when they run, so they keep working after the view has been replaced.
MkDocumentWidget::MkDocumentWidget(MkDocumentView &view, Executor executor, QWidget *parent)
    : QWidget(parent)
    , m_execute(std::move(executor))
    , m_isMobilePlatform(mkIsMobilePlatform)
    , m_touch(std::make_unique<TouchState>())
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setMinimumHeight(kMinimumHeight);
    // The margins around the scroll view belong to the page, not the window.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    // The view may bring its own timers and clock. Without timers the system factory is used; a
    // null m_stopwatch makes elapsedMicroseconds() read the frame scheduler's clock.
    m_timers = view.callbacks().timers ? view.callbacks().timers : &MkTimerFactory::system();
    m_stopwatch = view.callbacks().clock;
    m_stopwatchStart = elapsedMicroseconds();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kContentsMargins);
    layout->setSpacing(0);

    m_textInputPlatform = std::make_unique<MkQtTextInputPlatform>(this);
    MkDocumentTextInputCallbacks textInput;
    textInput.currentView = [this]() -> MkDocumentView * { return isMounted() ? m_view.data() : nullptr; };
    textInput.execute = [this](const MkViewCommand &command) { execute(command); };
    textInput.hasFocus = [this] { return hasFocus(); };
    textInput.isMounted = [this] { return isMounted(); };
    // Shifts a rectangle from viewport coordinates to this widget's. With the viewport 16 px in
    // and 8 px down, a caret at (10, 20) is reported at (26, 28). Before the viewport has a
    // laid-out height there is no meaningful place, so the answer is empty instead of a rectangle
    // at the origin.
    textInput.mapToInputItem = [this](const QRectF &rect) -> std::optional<QRectF> {
        if (!isMounted() || !m_surface || !m_view->scrollViewportKey().laidOutHeight()) {
            return std::nullopt;
        }
        return rect.translated(m_surface->viewport()->mapTo(this, QPointF(0, 0)));
    };
    textInput.scheduleMobileComfortCaretReveal = [this](bool retry) {
        scheduleMobileComfortCaretReveal(retry);
    };
    textInput.flushPendingInput = [this] { m_repeatInput->flush(); };
    // Giving up the focus runs focusOutEvent(), which tells the text input controller that its
    // connection ended and then updates the view.
    textInput.releaseFocus = [this] { clearFocus(); };
    m_textInput = new MkDocumentTextInputController(std::move(textInput), *m_textInputPlatform, this);

    // This controller and the text input controller use each other: text input flushes held
    // repeats, and repeats ask text input whether to merge a text and announce the echo to expect.
    // Each side goes through a lambda that reads the other member when called, so no callback may
    // fire before both exist.
    m_repeatInput = std::make_unique<MkRepeatInputController>(
        [this](const MkViewCommand &command) { execute(command); },
        [this](double pages) { scrollPage(pages); },
        [this](const QString &text) { m_textInput->setPendingKeyEventEcho(text); },
        [this](const QString &text) { return m_textInput->shouldCoalesceRepeatedText(text); });

    MkDocumentSearchController::Callbacks search;
    search.view = [this]() -> MkDocumentView * { return isMounted() ? m_view.data() : nullptr; };
    search.isMounted = [this] { return isMounted(); };
    search.onChanged = [this] { updateSearchBar(); };
    m_searchController = std::make_unique<MkDocumentSearchController>(std::move(search), this);

    MkDocumentViewModeKeyboardController::Callbacks viewMode;
    viewMode.execute = [this](const MkViewCommand &command) { execute(command); };
    viewMode.scrollLine = [this](double lines) { scrollLine(lines); };
    viewMode.scrollPage = [this](double pages) { scrollPage(pages); };
    viewMode.scrollToBoundary = [this](double direction) { scrollToBoundary(direction); };
    viewMode.currentView = [this]() -> MkDocumentView * {
        return isMounted() ? m_view.data() : nullptr;
    };
    m_viewModeKeyboard =
        std::make_unique<MkDocumentViewModeKeyboardController>(std::move(viewMode), m_timers);

    MkEditorFocusKeyCallbacks keys;
    keys.openSearch = [this] { m_searchController->openSearch(); };
    keys.openReplace = [this] { m_searchController->openReplace(); };
    keys.handleViewModeKeyEvent = [this](const MkEditorKeyEvent &event) {
        return m_viewModeKeyboard->handleKeyEvent(event);
    };
    keys.currentView = [this]() -> MkDocumentView * { return isMounted() ? m_view.data() : nullptr; };
    keys.execute = [this](const MkViewCommand &command) { execute(command); };
    keys.scrollPage = [this](double pages) { scrollPage(pages); };
    keys.hasPrimaryFocus = [this] { return hasFocus(); };
    keys.setPendingKeyEventEcho = [this](const QString &text) {
        m_textInput->setPendingKeyEventEcho(text);
    };
    keys.clearProgrammaticScrollTargetForUserInput = [this] {
        clearProgrammaticScrollTargetForUserInput();
    };
    // The handler takes the repeat controller by reference, so m_repeatInput has to exist by now.
    m_keyHandler = std::make_unique<MkEditorFocusKeyHandler>(std::move(keys), *m_repeatInput);

    createSurface(view);
    m_caretOverlay = new MkCaretOverlay(this, m_timers);
    setOverlay(MkDocumentOverlaySlot::caret, m_caretOverlay);
    m_selectionHandles = new MkSelectionHandleOverlay(this, m_timers);
    setOverlay(MkDocumentOverlaySlot::selectionHandles, m_selectionHandles);
    createLinkEditOverlays();
    createInlineMathLayers();
    attachView(view);
    rebuild();
    // The anchor and the first demand evaluation depend on scroll dimensions that a layout
    // provides, so they wait for a frame. The view can be gone by then, hence the check.
    addPostFrameCallback([this] {
        if (!isMounted()) {
            return;
        }
        m_view->captureViewportAnchorIfUnowned();
        evaluateInitialViewportDemand(kInitialDemandAttempts);
    });
}

MkDocumentWidget::~MkDocumentWidget()
{
    // The surface is a child, so Qt deletes it after this body: it still sends events while it
    // goes, and none may reach the members destroyed by then.
    releaseSurface();
    // The surface and the overlays still exist here, as children die only after this body.
    // detachView(), which this calls, needs both.
    disposeState();
}

// ---- construction and attachment ----

void MkDocumentWidget::createSurface(MkDocumentView &view)
{
    // Called by the constructor and again for each new view. Whatever is hooked up here has to be
    // undone in releaseSurface(), or the old surface could call back while it is being deleted.
    m_surface = new MkDocumentSurface(view, this);
    m_surface->setContentInsets(MkEdgeInsets{0, 0, kScrollBarGutter, 0});
    // A bar that came and went with the content's height would change the width left for the text.
    m_surface->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Focus and keys belong to the editor, which proxies the focus of everything inside; the
    // scroll view stays out of the tab chain, so Tab never lands on the editor twice.
    m_surface->setFocusPolicy(Qt::NoFocus);
    m_surface->setFocusProxy(this);
    m_surface->viewport()->setFocusProxy(this);
    // The cast relies on the constructor having installed a QVBoxLayout; another layout type there
    // would make it invalid.
    static_cast<QVBoxLayout *>(layout())->addWidget(m_surface);
    applyScrollBarStyle();

    QScrollBar *bar = m_surface->verticalScrollBar();
    // Pressing and releasing the slider mark the exact start and end of a drag. Other scrolling
    // has no such end, so onScrollChanged() closes it with an inactivity deadline. A changed range
    // may make a waiting caret reveal possible, so it triggers another try.
    connect(bar, &QScrollBar::sliderPressed, this, &MkDocumentWidget::onScrollStart);
    connect(bar, &QScrollBar::sliderReleased, this, &MkDocumentWidget::onScrollEnd);
    connect(bar, &QScrollBar::rangeChanged, this, &MkDocumentWidget::onScrollMetricsChanged);
    m_surface->setUserScrollHook([this] { clearProgrammaticScrollTargetForUserInput(); });
    m_surface->setRawEventHook([this](QEvent &event) { return handleSurfaceEvent(event); });
    // After the text under the pointer heard of the move, so a hovered link shows its cursor.
    m_surface->setHoverHook([this](QPointF point) {
        if (isMounted())
            updatePointerCursor(point);
    });
    m_surface->viewport()->installEventFilter(this);
    // Hover moves set the text cursor.
    m_surface->viewport()->setMouseTracking(true);
    // The surface is watched as well as its viewport: when the surface moves, the viewport changes
    // its place in this widget without being resized, and the overlays have to follow.
    m_surface->installEventFilter(this);
    applyTouchAcceptance();
    // Qt puts a new child on top of its siblings. When the view is replaced the overlays already
    // exist, and the new surface would cover them.
    m_surface->lower();
    layoutOverlays();
}

// Cuts the links from the surface back to this widget: hooks, event filters and scroll bar
// signals. It does not delete the surface; setDocumentView() does so right after, and the
// destructor leaves it to Qt. A missing surface makes it a no-op.
void MkDocumentWidget::releaseSurface()
{
    if (!m_surface) {
        return;
    }
    m_surface->setUserScrollHook({});
    m_surface->setRawEventHook({});
    m_surface->setHoverHook({});
    m_surface->removeEventFilter(this);
    m_surface->viewport()->removeEventFilter(this);
    m_surface->verticalScrollBar()->disconnect(this);
}

// Connects the widget to the view in both directions: the view's signals come here, and the view
// gets this widget as its host and its way to open text input. detachListeners() is the
// counterpart, and a connection added here needs its removal there. The focus request is served
// last, since taking the focus can run onFocusChanged(), which uses the finished attachment.
void MkDocumentWidget::attachView(MkDocumentView &view)
{
    m_view = &view;
    m_lastEditable = view.editable();
    connect(&view, &MkDocumentView::changed, this, &MkDocumentWidget::onViewChanged);
    connect(&view.interactionChanges(), &MkContentChangeNotifier::changed, this,
            &MkDocumentWidget::onInteractionChanged);
    // Taking the request from the node moves it into m_focusRequestPending. There it survives a
    // hidden widget and even a change of view until takePendingFocusRequest() can serve it.
    connect(&view.focusNode(), &MkDocumentFocusNode::focusRequested, this, [this] {
        if (m_view != nullptr && m_view->focusNode().takeFocusRequest()) {
            m_focusRequestPending = true;
            takePendingFocusRequest();
        }
    });
    connect(&view.scrollController(), &MkScrollPosition::changed, this,
            &MkDocumentWidget::onScrollChanged);
    // QObject emits destroyed() when the view's own destructor body is over and QPointers to it
    // read null. detachView() then takes its short path, which resets this widget's state and
    // calls nothing on the view.
    connect(&view, &QObject::destroyed, this, [this] { detachView(); });
    // The view can outlive the widget, so the callback holds a QPointer and does nothing once the
    // widget is gone.
    QPointer<MkDocumentWidget> self = this;
    view.setOpenTextInput([self] {
        if (self) {
            self->openTextInputConnection();
        }
    });
    view.setViewHost(this);
    m_hasFocus = hasFocus();
    view.focusNode().setHasFocus(m_hasFocus);
    // A request that waited for a widget, or that the view this one replaces still held, is
    // served once the widget is on screen.
    m_focusRequestPending = view.focusNode().takeFocusRequest() || m_focusRequestPending;
    takePendingFocusRequest();
}

// Tried when a request arrives, when a view is attached and when the widget is shown; a hidden
// widget keeps the request waiting. The flag is cleared before setFocus(), because that can run
// the focus handlers before it returns.
void MkDocumentWidget::takePendingFocusRequest()
{
    if (m_focusRequestPending && isVisible()) {
        m_focusRequestPending = false;
        setFocus(Qt::OtherFocusReason);
    }
}

void MkDocumentWidget::detachListeners(MkDocumentView &view)
{
    disconnect(&view, nullptr, this, nullptr);
    disconnect(&view.interactionChanges(), nullptr, this, nullptr);
    disconnect(&view.focusNode(), nullptr, this, nullptr);
    // A request the old view had not served is carried over, so the widget still takes the focus
    // once the next view is attached and the widget is visible.
    m_focusRequestPending = view.focusNode().takeFocusRequest() || m_focusRequestPending;
    disconnect(&view.scrollController(), nullptr, this, nullptr);
    view.setOpenTextInput({});
    // Another widget may have become the view's host in the meantime; its registration must not be
    // wiped.
    if (view.viewHost() == this) {
        view.setViewHost(nullptr);
    }
    view.focusNode().setHasFocus(false);
}

// Replaces the timer factory and the clock while the widget is running. The inactivity and
// settlement timers are dropped, to be created again from the new factory when next needed. The
// inactivity deadline goes with them, because it is a reading of the old clock and means nothing
// on the new one.
void MkDocumentWidget::setTimeSources(const MkTimerFactory &timers, const MkClock &stopwatch)
{
    m_inactivityTimer.reset();
    m_settlementTimer.reset();
    m_inactivityDeadline.reset();
    m_timers = &timers;
    m_stopwatch = &stopwatch;
    m_viewModeKeyboard->setTimers(&timers);
    m_stopwatchStart = elapsedMicroseconds();
    // The caret's blink timer comes from the factory too: a new caret layer with the new one.
    delete m_caretOverlay;
    m_caretOverlay = new MkCaretOverlay(this, m_timers);
    setOverlay(MkDocumentOverlaySlot::caret, m_caretOverlay);
    if (MkSelectionHandleOverlay *handles = selectionHandleOverlay()) {
        handles->setTimers(m_timers);
    }
    // The pressed pointer is dropped together with its timer; left behind, it would wait for a
    // long press that can no longer fire.
    m_touch->longPressTimer.reset();
    m_touch->longPressPointer.reset();
    rebuild();
}

// Shows another view in the same widget. For the view already shown, only a non-empty executor is
// taken over and everything else stays. For a different view the executor is replaced in any case,
// so passing an empty one returns to the view's own execute().
void MkDocumentWidget::setDocumentView(MkDocumentView &view, Executor executor)
{
    if (m_disposed) {
        return;
    }
    if (m_view == &view) {
        if (executor) {
            m_execute = std::move(executor);
        }
        return;
    }
    // Has to come before the surface is deleted, since detaching still calls into the surface.
    detachView();
    m_execute = std::move(executor);
    // A focused proxy takes the focus away when it is deleted.
    m_surface->setFocusProxy(nullptr);
    m_surface->viewport()->setFocusProxy(nullptr);
    releaseSurface();
    delete m_surface;
    createSurface(view);
    attachView(view);
    // A widget that already has the focus gets no focus event for the new view, so the text input
    // connection is opened here instead of in onFocusChanged().
    if (isFocusedAndEditable()) {
        openTextInputConnection();
    }
    evaluateInitialViewportDemand(kInitialDemandAttempts);
    rebuild();
}

// Lets go of the current view and resets whatever referred to it: drag and touch state, waiting
// caret reveals, scroll activity and extent tracking. It also runs when the view is already
// destroyed or disposed, so each call on the view stands behind a check. Pointer and input method
// state is cleared while m_view is still set, because those controllers reach the view through
// this widget.
void MkDocumentWidget::detachView()
{
    if (m_mathMeasurementHost
        && overlay(MkDocumentOverlaySlot::inlineMathMeasurementHost) == m_mathMeasurementHost) {
        m_mathMeasurementHost->setController(nullptr);
    }
    forgetAutoScrollPointer();
    resetTouchState();
    if (m_view && !m_view->isDisposed()) {
        m_view->pointerController().cancelActivePointer();
    }
    m_pendingRevealGeneration.reset();
    m_preserveViewportAfterReveal = false;
    cancelViewportScrollInactivityDeadline();
    m_userScrollActive = false;
    // Remembered before resetExtentState() clears the flag: a transition begun on the view has to
    // be ended on it below.
    const bool transitionOpen = m_extentTransitionActive;
    resetExtentState();
    if (!m_view) {
        if (m_surface) {
            m_surface->detachView();
        }
        return;
    }
    MkDocumentView *view = m_view;
    if (!view->isDisposed()) {
        if (transitionOpen) {
            view->endUserViewportExtentTransition();
        }
        view->clearImeComposition(false);
    }
    closeTextInputConnection();
    if (!view->isDisposed()) {
        view->cancelViewportActivity();
    }
    detachListeners(*view);
    // From here on isMounted() is false, so the overlay refresh at the end hands out empty inputs
    // and no overlay keeps pointing at the old view.
    m_view = nullptr;
    m_reportedScrolling = false;
    m_surface->detachView();
    if (m_caretOverlay) {
        m_caretOverlay->setInputs(MkCaretOverlayInputs{});
    }
    rebuildLinkEditOverlays();
}

void MkDocumentWidget::disposeState()
{
    if (m_disposed) {
        return;
    }
    if (m_watchedWindow) {
        m_watchedWindow->removeEventFilter(this);
    }
    m_repeatInput->dispose();
    m_viewModeKeyboard->dispose();
    m_searchController->dispose();
    if (m_caretOverlay) {
        m_caretOverlay->dispose();
    }
    if (MkSelectionHandleOverlay *handles = selectionHandleOverlay()) {
        handles->dispose();
    }
    detachView();
    if (MkInlineTodoEditOverlay *todo = inlineTodoEditOverlay()) {
        todo->dispose();
    }
    if (MkInlineCardEditOverlay *card = inlineCardEditOverlay()) {
        card->dispose();
    }
    // Set last on purpose: rebuildLinkEditOverlays(), which detachView() calls, returns early once
    // this flag is set and would leave the overlays with the old view.
    m_disposed = true;
}

// The guard for nearly every entry point. Signals, timers and post-frame callbacks can arrive
// after disposal, between two views, or when the view is disposed but its object still exists;
// each of these counts as not mounted.
bool MkDocumentWidget::isMounted() const
{
    return !m_disposed && m_view && !m_view->isDisposed();
}

// Uses the cached m_hasFocus, which attachView() and onFocusChanged() set, so the answer agrees
// with what the view was last told.
bool MkDocumentWidget::isFocusedAndEditable() const
{
    return isMounted() && m_hasFocus && m_view->editable();
}

// An executor, if there is one, gets each command even while no view is mounted; it has to cope
// with that itself. The fallback needs a mounted view and otherwise drops the command.
void MkDocumentWidget::execute(const MkViewCommand &command)
{
    if (m_execute) {
        m_execute(command);
    } else if (isMounted()) {
        m_view->execute(command);
    }
}

// Requests a frame as well as registering the callback, because an idle document has no other
// reason to draw one and the callback could wait indefinitely.
void MkDocumentWidget::addPostFrameCallback(std::function<void()> callback)
{
    MkFrameScheduler &scheduler = MkFrameScheduler::instance();
    scheduler.addPostFrameCallback(this, std::move(callback));
    scheduler.requestFrame();
}

// Callers use this only for differences between two readings, such as a deadline minus the present
// time, so where zero lies does not matter. It must not be compared with readings of another
// clock.
qint64 MkDocumentWidget::elapsedMicroseconds() const
{
    const MkClock &clock = m_stopwatch ? *m_stopwatch : MkFrameScheduler::instance().clock();
    return clock.monotonicMicroseconds() - m_stopwatchStart;
}

// ---- overlays ----

void MkDocumentWidget::setOverlay(MkDocumentOverlaySlot slot, QWidget *overlay)
{
    // The slot owns its layer: putting a different widget in deletes the old one, and putting the
    // same widget in again only shows and restacks it. Null empties the slot.
    QPointer<QWidget> &held = m_overlays[slotIndex(slot)];
    if (held && held != overlay) {
        // m_caretOverlay is cleared by hand because rebuild() and detachView() test just that
        // pointer. The other layers are reached through accessors that compare with the slot.
        if (held == m_caretOverlay) {
            m_caretOverlay = nullptr;
        }
        delete held.data();
    }
    held = overlay;
    if (overlay) {
        overlay->setParent(this);
        overlay->show();
    }
    // Stacked in slot order above the surface.
    for (const QPointer<QWidget> &layer : m_overlays) {
        if (layer) {
            layer->raise();
        }
    }
    layoutOverlays();
}

QWidget *MkDocumentWidget::overlay(MkDocumentOverlaySlot slot) const
{
    return m_overlays[slotIndex(slot)];
}

void MkDocumentWidget::layoutOverlays()
{
    if (!m_surface) {
        return;
    }
    QWidget *viewport = m_surface->viewport();
    // Overlays are children of this widget, not of the viewport, so the viewport's origin is
    // mapped first. The loop starts at the caret slot; a layer in a lower slot keeps its own
    // geometry.
    const QRect area(viewport->mapTo(this, QPoint(0, 0)), viewport->size());
    for (size_t index = slotIndex(MkDocumentOverlaySlot::caret); index < m_overlays.size();
         ++index) {
        if (!m_overlays[index]) {
            continue;
        }
        if (index == slotIndex(MkDocumentOverlaySlot::searchBar)) {
            // The find bar floats at the top right instead of covering the document.
            m_overlays[index]->setGeometry(
                MkDocumentSearchBar::geometryIn(area, m_overlays[index]->sizeHint()));
        } else {
            m_overlays[index]->setGeometry(area);
        }
    }
    placeTableMenus();
}

void MkDocumentWidget::createLinkEditOverlays()
{
    // The overlays share a lambda that goes through execute(), so an executor set later reaches
    // them without wiring them again.
    const auto executor = [this](const MkViewCommand &command) { execute(command); };
    m_cardEditOverlay = new MkInlineCardEditOverlay(this);
    m_cardEditOverlay->setExecutor(executor);
    setOverlay(MkDocumentOverlaySlot::inlineCardEdit, m_cardEditOverlay);
    m_todoEditOverlay = new MkInlineTodoEditOverlay(this);
    m_todoEditOverlay->setExecutor(executor);
    setOverlay(MkDocumentOverlaySlot::inlineTodoEdit, m_todoEditOverlay);
    m_mediaControlsOverlay = new MkInlineMediaControlsOverlay(this);
    m_mediaControlsOverlay->setExecutor(executor);
    setOverlay(MkDocumentOverlaySlot::inlineMediaControls, m_mediaControlsOverlay);
    m_scratchToolbarOverlay = new MkScratchDrawingToolbarOverlay(this);
    setOverlay(MkDocumentOverlaySlot::scratchDrawingToolbar, m_scratchToolbarOverlay);
}

// Returns the overlay only while its slot still holds it. The slot is a QPointer and reads null
// after a deletion, so a stale member fails the comparison and callers get null instead of a
// dangling pointer. The accessors below work the same way.
MkInlineMediaControlsOverlay *MkDocumentWidget::inlineMediaControlsOverlay() const
{
    return m_mediaControlsOverlay
                   && overlay(MkDocumentOverlaySlot::inlineMediaControls) == m_mediaControlsOverlay
               ? m_mediaControlsOverlay
               : nullptr;
}

MkScratchDrawingToolbarOverlay *MkDocumentWidget::scratchDrawingToolbarOverlay() const
{
    return overlay(MkDocumentOverlaySlot::scratchDrawingToolbar) == m_scratchToolbarOverlay
               ? m_scratchToolbarOverlay
               : nullptr;
}

void MkDocumentWidget::createInlineMathLayers()
{
    m_mathMeasurementHost = new MkInlineMathMeasurementHostWidget(this);
    setOverlay(MkDocumentOverlaySlot::inlineMathMeasurementHost, m_mathMeasurementHost);
    m_mathPreview = new MkInlineMathPreviewOverlay(this);
    setOverlay(MkDocumentOverlaySlot::inlineMathPreview, m_mathPreview);
}

// The measurement host follows the view alone and gets its controller even without focus or in
// view mode, whereas the preview also needs the focus and an editable view.
void MkDocumentWidget::rebuildInlineMathLayers()
{
    if (m_disposed) {
        return;
    }
    if (m_mathMeasurementHost
        && overlay(MkDocumentOverlaySlot::inlineMathMeasurementHost) == m_mathMeasurementHost) {
        m_mathMeasurementHost->setController(isMounted() ? &m_view->inlineMathMeasurement() : nullptr);
    }
    if (!m_mathPreview || overlay(MkDocumentOverlaySlot::inlineMathPreview) != m_mathPreview) {
        return;
    }
    MkAnchoredOverlayInputs inputs;
    if (isMounted()) {
        inputs.caretPosition = m_view->documentViewModel().rootNodeViewModel().caretPosition();
        inputs.view = m_view;
        inputs.scrollController = &m_view->scrollController();
    }
    m_mathPreview->setPreviewVisible(isMounted() && m_hasFocus && m_view->editable());
    m_mathPreview->setInputs(inputs);
}

MkInlineMathPreviewOverlay *MkDocumentWidget::inlineMathPreviewOverlay() const
{
    return m_mathPreview && overlay(MkDocumentOverlaySlot::inlineMathPreview) == m_mathPreview
        ? m_mathPreview
        : nullptr;
}

void MkDocumentWidget::rebuildLinkEditOverlays()
{
    if (m_disposed) {
        return;
    }
    MkAnchoredOverlayInputs inputs;
    if (isMounted()) {
        inputs.caretPosition = m_view->documentViewModel().rootNodeViewModel().caretPosition();
        inputs.view = m_view;
        inputs.scrollController = &m_view->scrollController();
    }
    if (MkInlineCardEditOverlay *card = inlineCardEditOverlay()) {
        card->setInputs(inputs);
    }
    if (MkInlineTodoEditOverlay *todo = inlineTodoEditOverlay()) {
        todo->setInputs(inputs);
    }
    if (MkInlineMediaControlsOverlay *media = inlineMediaControlsOverlay()) {
        media->setInputs(inputs);
    }
}

MkInlineTodoEditOverlay *MkDocumentWidget::inlineTodoEditOverlay() const
{
    // The slot may have been handed to another layer, which deleted this one.
    return m_todoEditOverlay && overlay(MkDocumentOverlaySlot::inlineTodoEdit) == m_todoEditOverlay
        ? m_todoEditOverlay
        : nullptr;
}

MkSelectionHandleOverlay *MkDocumentWidget::selectionHandleOverlay() const
{
    return m_selectionHandles
            && overlay(MkDocumentOverlaySlot::selectionHandles) == m_selectionHandles
        ? m_selectionHandles
        : nullptr;
}

MkInlineCardEditOverlay *MkDocumentWidget::inlineCardEditOverlay() const
{
    return m_cardEditOverlay && overlay(MkDocumentOverlaySlot::inlineCardEdit) == m_cardEditOverlay
        ? m_cardEditOverlay
        : nullptr;
}

// Pushes the present state of the view into the overlays. It computes everything anew and
// remembers nothing between calls, so it may run after any change and as often as needed; frequent
// sources such as scrolling go through scheduleScrollViewportRefresh() to limit it to one run per
// frame.
void MkDocumentWidget::rebuild()
{
    rebuildLinkEditOverlays();
    rebuildInlineMathLayers();
    if (!m_caretOverlay || m_disposed) {
        return;
    }
    updateSearchBar();
    MkSelectionHandleOverlay *handles = selectionHandleOverlay();
    if (!isMounted()) {
        if (MkScratchDrawingToolbarOverlay *toolbar = scratchDrawingToolbarOverlay()) {
            toolbar->setInputs(nullptr, nullptr);
        }
        m_caretOverlay->setInputs(MkCaretOverlayInputs{});
        if (handles) {
            handles->setInputs(MkSelectionHandleOverlayInputs{});
        }
        return;
    }
    if (MkScratchDrawingToolbarOverlay *toolbar = scratchDrawingToolbarOverlay()) {
        toolbar->setInputs(m_view->activeScratchBoardController(), &m_view->scrollController());
    }
    const MkDocumentRootNodeViewModel &root = m_view->documentViewModel().rootNodeViewModel();
    const std::optional<DocumentSelection> &selection = root.selection();
    MkCaretOverlayInputs inputs;
    inputs.caretPosition = root.caretPosition();
    inputs.visible = m_hasFocus && m_view->editable();
    // A selection from offset 3 to 7 counts as expanded and a collapsed one at 3 does not. While
    // an input method composition is open even a range does not count.
    inputs.hasExpandedSelection =
        !m_view->imeComposition() && selection && !selection->isCollapsed();
    inputs.view = m_view;
    inputs.scrollController = &m_view->scrollController();
    inputs.caretGeometryGeneration = m_view->caretGeometryGeneration();
    // Read from the theme on each rebuild, so a changed colour scheme reaches the caret without a
    // signal of its own.
    m_caretOverlay->setBarColor(QColor::fromRgba(MkViewContext::themeOf(this).colorScheme.onSurface));
    m_caretOverlay->setInputs(inputs);
    if (handles) {
        // Switched off: the editor never shows touch handles.
        MkSelectionHandleOverlayInputs handleInputs;
        handleInputs.selection = selection;
        handleInputs.enabled = false;
        handleInputs.view = m_view;
        handleInputs.scrollController = &m_view->scrollController();
        handles->setInputs(handleInputs);
    }
}

// Brings the find bar in line with the search controller. A closed search hides the bar but keeps
// it for the next opening. The first time, setOverlay() puts the bar into its slot, which also
// shows, stacks and places it; later calls have to do those three steps themselves.
void MkDocumentWidget::updateSearchBar()
{
    if (!m_searchController || m_disposed) {
        return;
    }
    if (!m_searchController->isOpen() || !isMounted()) {
        if (MkDocumentSearchBar *bar = m_searchController->bar()) {
            bar->hide();
        }
        return;
    }
    MkDocumentSearchBar &bar = m_searchController->buildBar();
    if (overlay(MkDocumentOverlaySlot::searchBar) != &bar) {
        setOverlay(MkDocumentOverlaySlot::searchBar, &bar);
    } else {
        bar.show();
        bar.raise();
        layoutOverlays();
    }
}

// showEvent() calls this again, so the theme colour is read anew whenever the widget appears. The
// assertion ties the style's thickness to the constant this widget uses, so changing one without
// the other fails to compile.
void MkDocumentWidget::applyScrollBarStyle()
{
    if (!m_surface) {
        return;
    }
    static_assert(MkThinScrollBarStyle::kThickness == kScrollBarThickness);
    MkThinScrollBarStyle::apply(*m_surface->verticalScrollBar(),
                                QColor::fromRgba(MkViewContext::themeOf(this).colorScheme.onSurface));
}

// ---- the view host ----

const AppLocalizations &MkDocumentWidget::localizations() const
{
    return MkViewContext::localizationsOf(this);
}

QPointF MkDocumentWidget::mapViewportToScreen(QPointF viewportPoint) const
{
    return m_surface ? m_surface->viewport()->mapToGlobal(viewportPoint) : mapToGlobal(viewportPoint);
}

// Runs the menu and returns the chosen entry's value. The call blocks in the menu's own event
// loop, where anything may happen, including the deletion of this widget, so members must not be
// touched afterwards without the check on alive. No entries, a dismissed menu and an invalid value
// all give an empty result.
std::optional<QString> MkDocumentWidget::showMenu(const MkEditorMenuEntries &entries,
                                                  QPointF viewportAnchor)
{
    if (entries.isEmpty()) {
        return std::nullopt;
    }
    const QPointer<MkDocumentWidget> alive(this);
    // Parented to the widget, so a window that closes during the menu takes the menu along.
    auto *menu = new MkPopupMenu(this);
    // The menu has to outlive its closing until execAt() has returned its result, so it is deleted
    // here afterwards. If the parent took it along in the meantime, menuAlive is null and there is
    // nothing left to delete.
    menu->setAttribute(Qt::WA_DeleteOnClose, false);
    for (const MkEditorMenuEntry &entry : entries) {
        mkAddEditorMenuEntry(menu, entry);
    }
    const QPointer<MkPopupMenu> menuAlive(menu);
    const std::optional<QVariant> chosen
        = menu->execAt(mapViewportToScreen(viewportAnchor).toPoint());
    if (menuAlive) {
        menuAlive->deleteLater();
    }
    if (!alive || !chosen || !chosen->isValid()) {
        return std::nullopt;
    }
    return chosen->toString();
}

// Opens a menu over the viewport and returns a handle for the caller. The widget keeps a QPointer
// in m_tableMenus so that placeTableMenus() can move the menu along when the document scrolls or
// the layout changes. Without a surface there is no menu and the result is null.
std::unique_ptr<MkTableMenuPlacement> MkDocumentWidget::showTableMenu(MkTableMenuRequest request)
{
    if (!m_surface) {
        return nullptr;
    }
    auto *menu = new MkTableMenuWidget(std::move(request), m_surface->viewport(), this);
    m_tableMenus.removeAll(nullptr);
    m_tableMenus.append(menu);
    menu->updatePlacement();
    return std::make_unique<MkTableMenuWidgetPlacement>(menu);
}

// Wraps the claim scope found for this widget in three functions the view can keep. After the
// widget is gone, claim and release do nothing and tryCommit refuses. The scope is captured as a
// plain pointer and checked only through the widget's guard, so it has to live at least as long as
// the widget.
std::optional<MkPointerClaimFunctions> MkDocumentWidget::pointerClaims() const
{
    MkMobilePointerClaimScope *scope = MkMobilePointerClaimScope::maybeOf(this);
    if (!scope) {
        return std::nullopt;
    }
    QPointer<const QWidget> guard = this;
    MkPointerClaimFunctions claims;
    claims.claim = [guard, scope](int pointer, const void *owner, MkMobilePointerDomain domain,
                                  MkMobilePointerIntent intent) {
        if (guard) {
            scope->claimPointer(pointer, owner, domain, intent);
        }
    };
    claims.tryCommit = [guard, scope](int pointer, const void *owner, MkMobilePointerDomain domain,
                                      MkMobilePointerIntent intent) {
        return guard && scope->tryCommit(pointer, owner, domain, intent);
    };
    claims.release = [guard, scope](int pointer, const void *owner) {
        if (guard) {
            scope->releasePointer(pointer, owner);
        }
    };
    return claims;
}

// Moves the open table menus and also the line edit fields to their places. Both lists hold
// QPointers that the loops dereference without a test, so deleted entries have to be removed
// first.
void MkDocumentWidget::placeTableMenus()
{
    m_tableMenus.removeAll(nullptr);
    for (const QPointer<MkTableMenuWidget> &menu : std::as_const(m_tableMenus)) {
        menu->updatePlacement();
    }
    m_lineEdits.removeAll(nullptr);
    for (const QPointer<MkOverlayLineEdit> &field : std::as_const(m_lineEdits)) {
        field->updatePlacement();
    }
}

void MkDocumentWidget::paintMaterialGlyph(QPainter &painter, const QString &name,
                                          const QRectF &rect, MkArgb color, bool outlined)
{
    const MkMaterialIconStyle style =
        outlined ? MkMaterialIconStyle::outlined : MkMaterialIconStyle::filled;
    if (rect.isEmpty() || !mkHasMaterialIcon(name, style)) {
        return;
    }
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The glyph is a square as large as the longer side, rounded up: a rectangle of 18.4 by 16
    // gives 19 by 19, drawn from the top left corner, so it can reach slightly beyond the
    // rectangle. The source rectangle below is in the pixmap's own pixels, so the whole glyph is
    // drawn at any pixel ratio.
    const int size = static_cast<int>(std::ceil(std::max(rect.width(), rect.height())));
    const QPixmap glyph = mkMaterialIconPixmap(name, size, QColor::fromRgba(color), ratio, style);
    painter.drawPixmap(QRectF(rect.topLeft(), QSizeF(size, size)), glyph, QRectF(glyph.rect()));
}

// Like showTableMenu(), this returns a handle and remembers the field in a list of QPointers,
// which placeTableMenus() walks to keep the field over its text. The field is a child of the
// viewport, so it goes when the surface is replaced.
std::unique_ptr<MkLineEditPlacement> MkDocumentWidget::showLineEdit(MkLineEditRequest request)
{
    if (!m_surface) {
        return nullptr;
    }
    auto *field = new MkOverlayLineEdit(std::move(request), m_surface->viewport());
    m_lineEdits.removeAll(nullptr);
    m_lineEdits.append(field);
    return std::make_unique<MkOverlayLineEditPlacement>(field);
}

// ---- events ----

bool MkDocumentWidget::event(QEvent *event)
{
    // Asked before QWidget::event(), because the base class uses Tab and Backtab to move the focus
    // before any key handler would see them.
    if (isMounted() && m_keyHandler->handleEvent(*event)) {
        return true;
    }
    return QWidget::event(event);
}

// Watches the viewport, the surface and the window the widget sits in. It reacts to geometry
// changes and passes the event on in each case. A viewport resize also feeds the extent tracking,
// which keeps the reading position steady while the height changes.
bool MkDocumentWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (m_surface && watched == m_surface->viewport() && event->type() == QEvent::Resize) {
        layoutOverlays();
        observeViewportExtent(0, m_surface->viewport()->height());
    } else if (watched == m_surface
               && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        layoutOverlays();
    } else if (watched == m_watchedWindow && event->type() == QEvent::Resize) {
        onWindowMetricsChanged();
    }
    return QWidget::eventFilter(watched, event);
}

void MkDocumentWidget::focusInEvent(QFocusEvent *event)
{
    // The base class repaints the whole widget on focus changes, which nothing here needs.
    event->accept();
    onFocusChanged();
}

void MkDocumentWidget::focusOutEvent(QFocusEvent *event)
{
    event->accept();
    // Losing the focus is the platform's end of the connection.
    m_textInput->handleConnectionClosed();
    // Comes after the controller has heard that the platform closed the connection, since
    // onFocusChanged() asks for a close as well.
    onFocusChanged();
}

void MkDocumentWidget::inputMethodEvent(QInputMethodEvent *event)
{
    event->accept();
    if (isMounted()) {
        m_textInput->handleInputMethodEvent(*event);
    }
}

// Asked of the controller even without a view. The controller reaches the view through its
// currentView callback, which then returns null.
QVariant MkDocumentWidget::inputMethodQuery(Qt::InputMethodQuery query) const
{
    return m_textInput->inputMethodQuery(query);
}

void MkDocumentWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutOverlays();
    // If the widget is itself the window, watchWindow() watches nothing, so the window's resize
    // has to be noticed here.
    if (isWindow()) {
        onWindowMetricsChanged();
    }
}

// The widget may have been given another parent while hidden, so the window to watch, the theme
// colour and the overlay geometry are all determined again.
void MkDocumentWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    takePendingFocusRequest();
    watchWindow();
    applyScrollBarStyle();
    layoutOverlays();
    rebuild();
}

void MkDocumentWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (isMounted()) {
        m_view->cancelViewportActivity();
    }
}

void MkDocumentWidget::watchWindow()
{
    QWidget *shownIn = window();
    if (shownIn == m_watchedWindow) {
        return;
    }
    if (m_watchedWindow) {
        m_watchedWindow->removeEventFilter(this);
    }
    // Null if the widget is its own window, because resizeEvent() covers that case and a filter
    // here would report each resize twice.
    m_watchedWindow = shownIn != this ? shownIn : nullptr;
    if (m_watchedWindow) {
        m_watchedWindow->installEventFilter(this);
    }
}

bool MkDocumentWidget::handleSurfaceEvent(QEvent &event)
{
    if (!isMounted()) {
        return false;
    }
    // Never consumed: the boxes under the press see every event of it too.
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        handlePointerDown(static_cast<QMouseEvent &>(event));
        return false;
    case QEvent::MouseMove:
        handlePointerMove(static_cast<QMouseEvent &>(event));
        return false;
    case QEvent::MouseButtonRelease:
        handlePointerUp(static_cast<QMouseEvent &>(event));
        return false;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return handleTouchEvent(static_cast<QTouchEvent &>(event));
    case QEvent::Wheel:
        if (isTouchSelecting()) {
            // A two-finger selection holds the document still.
            event.accept();
            return true;
        }
        // Tells the view that the user takes over the viewport before the surface acts on the
        // wheel event.
        m_view->beginUserViewportAnchor();
        return false;
    // During a drag the pointer crosses the viewport's edge here, which can start or stop
    // auto-scrolling. On leaving, the check is repeated after the waiting events, as a move with
    // the new position may still be among them.
    case QEvent::Enter:
        if (m_autoScrollPointer) {
            synchronizeAutoScroll();
        }
        return false;
    case QEvent::Leave:
        if (m_autoScrollPointer) {
            synchronizeAutoScroll();
            scheduleAutoScrollSynchronization();
        }
        return false;
    default:
        return false;
    }
}

namespace {

MkDocumentPointerEvent documentPointerEvent(const QMouseEvent &mouse)
{
    MkDocumentPointerEvent pointer;
    pointer.pointerId = MkDocumentWidget::kMousePointerId;
    pointer.kind = mouse.pointingDevice() && mouse.pointingDevice()->type() == QInputDevice::DeviceType::Stylus
        ? MkPointerDeviceKind::stylus
        : MkPointerDeviceKind::mouse;
    // buttons() holds what is still down after the event, so this is true for a left press or drag
    // and false for the release of the left button.
    pointer.primaryButton = (mouse.buttons() & Qt::LeftButton) != 0;
    pointer.position = mouse.position();
    return pointer;
}

} // namespace

// Tests a strip along the right edge of the whole widget, not of the viewport, with both ends
// included. In a widget 800 px wide, a gutter of 20 px would cover x from 780 to 800. Presses
// there start no selection.
bool MkDocumentWidget::isInPointerGutter(QPointF viewportPoint) const
{
    const QPointF inWidget = m_surface->viewport()->mapTo(this, viewportPoint);
    return inWidget.x() >= width() - kPointerGutter && inWidget.x() <= width();
}

void MkDocumentWidget::dismissViewModeTagOverlay()
{
    // A press that reaches the document lies outside the tag overlays, which are child widgets.
    if (m_view->editable()) {
        return;
    }
    MkDocumentViewModel &viewModel = m_view->documentViewModel();
    const std::optional<DocumentPosition> &caret = viewModel.rootNodeViewModel().caretPosition();
    if (!caret || caret->offsetSpace() != OffsetSpace::markdown) {
        return;
    }
    const auto *link = dynamic_cast<const MkInlineLinkNode *>(caret->node().get());
    if (!link) {
        return;
    }
    const bool todo = MkInternalLinkTarget::isTodoLink(link->text(), link->url());
    const bool card = MkInternalLinkTarget::isCardLink(link->text(), link->url())
        && caret->offset() > 0 && caret->offset() < link->markdownLength();
    if (todo || card) {
        viewModel.rootNodeViewModel().setSelection(std::nullopt);
        viewModel.notifyListeners();
    }
}

// Decides who follows the press: a control that consumed it or claims the point, the text view
// under it, or the pointer controller. Where the controller is not the one, its active pointer is
// cancelled, so that an earlier press does not go on alongside this one.
void MkDocumentWidget::handlePointerDown(const QMouseEvent &mouse)
{
    // Held repeats land before the press moves the caret.
    m_repeatInput->flush();
    m_view->beginUserViewportAnchor();
    dismissViewModeTagOverlay();
    MkDocumentPointerController &controller = m_view->pointerController();
    if (m_view->pointerHandler()->isPointerConsumed(kMousePointerId)) {
        controller.cancelActivePointer();
        return;
    }
    const QPointF point = mouse.position();
    if (mouse.button() != Qt::LeftButton || isInPointerGutter(point)) {
        controller.cancelActivePointer();
        return;
    }
    // Requested before asking whether a control claims the point, so pressing a control in the
    // document focuses the editor too.
    m_view->focusNode().requestFocus();
    if (m_surface->claimsPointerDownAt(point, mkPointerDeviceKindOf(mouse))) {
        // A control inside a block takes the press when it arrives, after this hook.
        controller.cancelActivePointer();
        return;
    }
    // Recorded for presses on text as well. The text view follows such a drag itself, but
    // auto-scrolling past the viewport's edge is done here.
    m_autoScrollPointer = kMousePointerId;
    m_autoScrollPosition = point;
    stopAutoScroll();
    if (m_view->isInsideTextNodeBounds(point)) {
        // The text view under the press follows it.
        controller.cancelActivePointer();
    } else {
        controller.handlePointerDown(documentPointerEvent(mouse));
    }
}

void MkDocumentWidget::handlePointerMove(const QMouseEvent &mouse)
{
    // Without the left button there is no drag to follow, even if its release was not seen here.
    // Remembered drag state is dropped, so a later move cannot extend an old selection.
    if (!(mouse.buttons() & Qt::LeftButton)) {
        if (mouse.buttons() == Qt::NoButton) {
            updatePointerCursor(mouse.position());
        }
        forgetAutoScrollPointer();
        m_view->pointerController().cancelActivePointer();
        return;
    }
    if (m_view->pointerHandler()->isPointerConsumed(kMousePointerId)) {
        forgetAutoScrollPointer();
        // A control that took the press (a table's drag handle) still shows its cursor.
        updatePointerCursor(mouse.position());
        return;
    }
    // Stored before synchronizeAutoScroll(), which judges by this position whether the pointer has
    // passed an edge.
    if (m_autoScrollPointer == kMousePointerId) {
        m_autoScrollPosition = mouse.position();
    }
    m_view->pointerController().handlePointerMove(documentPointerEvent(mouse));
    updatePointerCursor(mouse.position());
    // Checked now and once more after the waiting events: auto-scrolling needs the drag mode to be
    // selecting, and the boxes under the pointer, which see this move after the hook returns, may
    // be the ones that set it.
    synchronizeAutoScroll();
    scheduleAutoScrollSynchronization();
}

// Ends the drag. Releasing another button changes nothing, as the left one may still be held. For
// a pointer that a control had consumed, the controller is cancelled instead of being given a
// release, which it would take for the end of its own press.
void MkDocumentWidget::handlePointerUp(const QMouseEvent &mouse)
{
    if (mouse.button() != Qt::LeftButton) {
        return;
    }
    if (m_autoScrollPointer == kMousePointerId) {
        forgetAutoScrollPointer();
    }
    if (m_view->pointerHandler()->releaseConsumedPointer(kMousePointerId)) {
        m_view->pointerController().cancelActivePointer();
        return;
    }
    m_view->pointerController().handlePointerUp(documentPointerEvent(mouse));
    updatePointerCursor(mouse.position());
}

// Picks the cursor by rank: a text drag, then what the surface asks for at this point, then the
// text cursor over text outside the gutter, then the arrow.
void MkDocumentWidget::updatePointerCursor(QPointF viewportPoint)
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    // A text drag keeps its hand over links and controls alike.
    if (m_view->pointerHandler()->dragMode() == PointerDragMode::movingText) {
        shape = Qt::ClosedHandCursor;
    } else if (const std::optional<Qt::CursorShape> asked = m_surface->cursorAt(viewportPoint)) {
        shape = *asked;
    } else if (!isInPointerGutter(viewportPoint) && m_view->isInsideTextNodeBounds(viewportPoint)) {
        shape = Qt::IBeamCursor;
    }
    // Moves arrive in large numbers, so the viewport's cursor is set only when the shape differs
    // from the last one set.
    if (shape != m_viewportCursor) {
        m_viewportCursor = shape;
        m_surface->viewport()->setCursor(shape);
    }
}

// ---- auto-scroll of a drag selection ----

bool MkDocumentWidget::isAutoScrolling() const
{
    return m_autoScrollTimer && m_autoScrollTimer->isActive();
}

// Gives -1 for up, 1 for down, or nothing if no scrolling is due. In a viewport 600 px high, y = 0
// or less scrolls up and y = 600 or more scrolls down, so the edges count; anything between does
// not. At the end of the document in that direction the result is empty too, which stops the
// timer.
std::optional<int> MkDocumentWidget::autoScrollDirection() const
{
    if (!isMounted() || !m_autoScrollPointer || !m_autoScrollPosition
        || m_view->pointerHandler()->dragMode() != PointerDragMode::selecting) {
        return std::nullopt;
    }
    const MkScrollPosition &position = m_view->scrollController();
    if (!position.hasDimensions() || !m_surface) {
        return std::nullopt;
    }
    const double height = m_surface->viewport()->height();
    if (height <= 0) {
        return std::nullopt;
    }
    const double y = m_autoScrollPosition->y();
    if (y <= 0 && position.pixels() > position.minScrollExtent()) {
        return -1;
    }
    if (y >= height && position.pixels() < position.maxScrollExtent()) {
        return 1;
    }
    return std::nullopt;
}

void MkDocumentWidget::synchronizeAutoScroll()
{
    if (!autoScrollDirection()) {
        stopAutoScroll();
        return;
    }
    // A running timer is left alone. Starting over on each mouse move would reset the tick count
    // and could keep putting off the next step.
    if (isAutoScrolling()) {
        return;
    }
    if (!m_autoScrollTimer) {
        m_autoScrollTimer = m_timers->createSingleShotTimer([this] { handleAutoScrollTick(); });
    }
    m_autoScrollStart = elapsedMicroseconds();
    m_autoScrollLastTick = 0;
    m_autoScrollTimer->start(kAutoScrollTick);
}

// Queues one more synchronizeAutoScroll() for after the events already waiting. Several requests
// before it runs share that one call, and the flag is cleared first so that a new request can be
// queued from then on.
void MkDocumentWidget::scheduleAutoScrollSynchronization()
{
    if (m_autoScrollSyncScheduled) {
        return;
    }
    m_autoScrollSyncScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_autoScrollSyncScheduled = false;
            if (isMounted()) {
                synchronizeAutoScroll();
            }
        },
        Qt::QueuedConnection);
}

void MkDocumentWidget::handleAutoScrollTick()
{
    const std::optional<int> direction = autoScrollDirection();
    if (!direction || !m_autoScrollPosition) {
        stopAutoScroll();
        return;
    }
    const qint64 tickMicroseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(kAutoScrollTick).count();
    // Distance follows elapsed time, not the number of callbacks, so late timers do not slow the
    // scroll. With a 16 ms tick, a callback 50 ms after the start is tick 3; if the last one
    // handled was tick 1, the step covers two ticks. The lower bound of 0 keeps a clock that went
    // back from reversing the direction.
    const qint64 tick = (elapsedMicroseconds() - m_autoScrollStart) / tickMicroseconds;
    const qint64 elapsedTicks = std::max<qint64>(tick - m_autoScrollLastTick, 0);
    m_autoScrollLastTick = tick;
    // Re-armed first: the steps below may stop it for good.
    m_autoScrollTimer->start(kAutoScrollTick);
    const MkScrollPosition &position = m_view->scrollController();
    const double step = kAutoScrollPixelsPerSecond
        * std::chrono::duration<double>(kAutoScrollTick).count() * double(elapsedTicks);
    const double target = std::clamp(position.pixels() + *direction * step,
                                     position.minScrollExtent(), position.maxScrollExtent());
    // Moves under half a pixel are skipped, for example right at the end of the range. The
    // selection is extended even then.
    if (std::abs(target - position.pixels()) >= 0.5) {
        m_view->jumpUserViewportTo(target);
        // The selection extends over what now lies under the pointer.
        m_surface->layoutIfNeeded();
    }
    extendSelectionToAutoScrollPointer();
}

// A pointer resting outside the viewport sends no moves, yet the text slides past under it. Each
// tick therefore reports the last known point as if the pointer had moved there. If no text
// position is found, the selection stays as it is.
void MkDocumentWidget::extendSelectionToAutoScrollPointer()
{
    if (!isMounted() || !m_autoScrollPosition) {
        return;
    }
    const QPointF point = *m_autoScrollPosition;
    const std::optional<DocumentPosition> position =
        m_view->getSelectionTextLayoutPositionNearestToGlobalOffset(point);
    if (position) {
        m_view->pointerHandler()->onPanUpdate(
            position, m_view->selectionBoundarySideForPosition(position, point));
    }
}

// Cancels the timer but keeps it for reuse, and keeps the pointer too, so that scrolling can
// resume when the drag passes an edge again. forgetAutoScrollPointer() is for the end of the drag.
void MkDocumentWidget::stopAutoScroll()
{
    if (m_autoScrollTimer) {
        m_autoScrollTimer->cancel();
    }
    m_autoScrollLastTick = 0;
}

void MkDocumentWidget::forgetAutoScrollPointer()
{
    m_autoScrollPointer.reset();
    m_autoScrollPosition.reset();
    stopAutoScroll();
}

// ---- focus, mode and text input ----

void MkDocumentWidget::onFocusChanged()
{
    if (!isMounted()) {
        return;
    }
    // Set before rebuild(), which reads m_hasFocus to decide whether the caret and the math
    // preview are visible.
    m_hasFocus = hasFocus();
    m_view->focusNode().setHasFocus(m_hasFocus);
    rebuild();
    if (m_hasFocus && m_view->editable()) {
        openTextInputConnection();
        scheduleTextInputGeometryUpdate();
        // A caret reveal asked for while the widget had no focus was not carried out but stayed
        // pending; this is where it gets its chance.
        resumePendingCaretReveal();
    } else {
        // Dropped on losing the focus, so that coming back later does not scroll to a caret action
        // from before.
        m_pendingRevealGeneration.reset();
        closeTextInputConnection();
    }
}

void MkDocumentWidget::openTextInputConnection()
{
    if (isMounted()) {
        m_textInput->open();
    }
}

void MkDocumentWidget::closeTextInputConnection()
{
    m_textInput->close();
}

void MkDocumentWidget::scheduleTextInputGeometryUpdate()
{
    if (isMounted()) {
        m_textInput->scheduleGeometryUpdate();
    }
}

void MkDocumentWidget::scheduleMobileComfortCaretReveal(bool)
{
}

void MkDocumentWidget::clearProgrammaticScrollTargetForUserInput()
{
    if (isMounted()) {
        m_view->beginUserViewportAnchor();
    }
}

void MkDocumentWidget::onViewChanged()
{
    if (!isMounted()) {
        return;
    }
    const bool editable = m_view->editable();
    // Only the step from not editable to editable opens the connection here. Without focus it
    // stays closed, and onFocusChanged() opens it when the focus arrives.
    const bool becameEditable = editable && !m_lastEditable;
    m_lastEditable = editable;
    if (becameEditable && m_hasFocus) {
        openTextInputConnection();
    } else if (!editable) {
        closeTextInputConnection();
    }
    rebuild();
    runCaretRevealStep();
}

void MkDocumentWidget::onInteractionChanged()
{
    if (!isMounted()) {
        return;
    }
    rebuild();
    runCaretRevealStep();
}

// ---- caret reveal ----

void MkDocumentWidget::runCaretRevealStep()
{
    // Callers make sure that a view is mounted. Consuming the request means one caret action
    // starts one reveal, however many change signals follow; the later signals merely resume a
    // reveal still pending. The generation is noted now, so the deferred step can tell whether the
    // caret has acted again since.
    if (m_view->consumeCaretRevealRequest()) {
        scheduleEnsureCaretVisible(m_view->caretViewportEffectGeneration());
    } else {
        resumePendingCaretReveal();
    }
    scheduleTextInputGeometryUpdate();
}

// Plans one reveal attempt for after the next frame. While one is planned, further calls merge
// into it: a call with a generation replaces the expected one and its frame count, a call without
// leaves both alone, and the wish to preserve the viewport is kept once any call asked for it.
// m_pendingRevealGeneration is separate and outlives the attempt, so a failed reveal can be
// resumed.
void MkDocumentWidget::scheduleEnsureCaretVisible(std::optional<qint64> expectedGeneration,
                                                  int remainingFrames,
                                                  bool preserveViewportAfterReveal)
{
    if (expectedGeneration) {
        m_pendingRevealGeneration = expectedGeneration;
    }
    if (m_revealScheduled) {
        if (expectedGeneration) {
            m_expectedRevealGeneration = expectedGeneration;
            m_revealRemainingFrames = remainingFrames;
        }
        m_preserveViewportAfterReveal =
            m_preserveViewportAfterReveal || preserveViewportAfterReveal;
        return;
    }
    m_revealScheduled = true;
    m_expectedRevealGeneration = expectedGeneration;
    m_revealRemainingFrames = remainingFrames;
    m_preserveViewportAfterReveal = preserveViewportAfterReveal;
    addPostFrameCallback([this] {
        // The shared state is emptied before the attempt runs, because the attempt may plan its
        // own successor; with the flag still set, that would only merge into a callback already
        // used up.
        m_revealScheduled = false;
        const std::optional<qint64> expected = std::exchange(m_expectedRevealGeneration, {});
        const bool preserve = std::exchange(m_preserveViewportAfterReveal, false);
        runScheduledCaretReveal(expected, m_revealRemainingFrames, preserve);
    });
}

void MkDocumentWidget::runScheduledCaretReveal(std::optional<qint64> expectedGeneration,
                                               int remainingFrames,
                                               bool preserveViewportAfterReveal)
{
    if (!isFocusedAndEditable()) {
        return;
    }
    // Without an expected generation the reveal is not tied to a caret action, as after a change
    // of height, and this check is skipped.
    if (expectedGeneration && *expectedGeneration != m_view->caretViewportEffectGeneration()) {
        // Asked for an older caret action: revealing now would scroll to a stale place.
        if (m_pendingRevealGeneration == expectedGeneration) {
            m_pendingRevealGeneration.reset();
        }
        return;
    }
    if (m_view->resolveCaretReveal() == MkCaretRevealResult::resolved) {
        if (preserveViewportAfterReveal) {
            m_view->preserveCurrentUserViewportReachability();
        }
        if (m_pendingRevealGeneration == expectedGeneration) {
            m_pendingRevealGeneration.reset();
        }
        return;
    }
    // The pending generation stays at the last frame, so a later resume can try again.
    if (remainingFrames > 1) {
        scheduleEnsureCaretVisible(expectedGeneration, remainingFrames - 1,
                                   preserveViewportAfterReveal);
    }
}

// Takes up a reveal that could not be finished, when the focus, the scroll range or the view
// changes. A pending generation older than the view's present one is thrown away; without focus or
// in view mode it is kept for later.
void MkDocumentWidget::resumePendingCaretReveal()
{
    if (!m_pendingRevealGeneration || !isMounted()) {
        return;
    }
    if (*m_pendingRevealGeneration != m_view->caretViewportEffectGeneration()) {
        m_pendingRevealGeneration.reset();
        return;
    }
    if (isFocusedAndEditable()) {
        scheduleEnsureCaretVisible(m_pendingRevealGeneration);
    }
}

// ---- scrolling ----

void MkDocumentWidget::setViewportScrolling(bool scrolling, bool allowLazyPreview)
{
    m_reportedScrolling = scrolling;
    m_view->setViewportScrolling(scrolling, allowLazyPreview);
}

// Runs for each change of the scroll position and tells the view's own corrections from real
// scrolling. Open menus and fields are moved at once so they do not lag behind the text, while the
// full rebuild waits for the frame.
void MkDocumentWidget::onScrollChanged()
{
    if (!isMounted()) {
        return;
    }
    placeTableMenus();
    if (m_view->updateUserViewportAnchor()) {
        // The view's own correction during layout: the content moved, not the user.
        m_view->requestViewportDemandEvaluation(false);
    } else {
        setViewportScrolling(true);
        // During a slider drag the release ends the scrolling, so no deadline is needed.
        if (!m_userScrollActive) {
            scheduleViewportScrollInactivityDeadline();
        }
    }
    scheduleScrollViewportRefresh();
    scheduleTextInputGeometryUpdate();
}

void MkDocumentWidget::onScrollStart()
{
    if (!isMounted()) {
        return;
    }
    m_userScrollActive = true;
    cancelViewportScrollInactivityDeadline();
    setViewportScrolling(true);
}

void MkDocumentWidget::onScrollEnd()
{
    if (!isMounted()) {
        return;
    }
    // Letting go of the slider ends the scrolling at once, without the inactivity delay, and a
    // caret reveal still pending may then go ahead.
    m_userScrollActive = false;
    cancelViewportScrollInactivityDeadline();
    setViewportScrolling(false);
    scheduleScrollViewportRefresh();
    resumePendingCaretReveal();
}

void MkDocumentWidget::onScrollMetricsChanged()
{
    resumePendingCaretReveal();
}

// A window being resized is reported as scrolling, with the lazy preview not allowed. Each further
// resize moves the deadline, so the end is reported only after the window has been still for the
// inactivity time.
void MkDocumentWidget::onWindowMetricsChanged()
{
    if (!isMounted()) {
        return;
    }
    setViewportScrolling(true, false);
    scheduleViewportScrollInactivityDeadline();
    scheduleScrollViewportRefresh();
    scheduleTextInputGeometryUpdate();
}

void MkDocumentWidget::scheduleViewportScrollInactivityDeadline()
{
    // A burst of scroll events only moves the deadline; the running timer re-arms for the rest.
    m_inactivityDeadline = elapsedMicroseconds()
        + std::chrono::duration_cast<std::chrono::microseconds>(kScrollInactivity).count();
    if (!m_inactivityTimer) {
        m_inactivityTimer =
            m_timers->createSingleShotTimer([this] { handleViewportScrollInactivityDeadline(); });
    }
    if (!m_inactivityTimer->isActive()) {
        m_inactivityTimer->start(kScrollInactivity);
    }
}

// Ends the scrolling state if the deadline has really passed. With a delay of 150 ms and events at
// 0 and 100 ms, the timer fires at 150, finds 100 ms left and starts again for that long.
void MkDocumentWidget::handleViewportScrollInactivityDeadline()
{
    if (!isMounted()) {
        m_inactivityDeadline.reset();
        return;
    }
    if (!m_inactivityDeadline) {
        return;
    }
    const qint64 remaining = *m_inactivityDeadline - elapsedMicroseconds();
    if (remaining >= 1) {
        // Rounded up to whole milliseconds: 1200 microseconds become 2 ms. Rounding down would
        // fire before the deadline, and less than a millisecond would give a timer of 0.
        m_inactivityTimer->start(std::chrono::milliseconds((remaining + 999) / 1000));
        return;
    }
    m_inactivityDeadline.reset();
    // Reached for example when the window is resized while the slider is held. The user is still
    // scrolling, so the view may load what it needs, but the end is left to onScrollEnd().
    if (m_userScrollActive) {
        m_view->requestViewportDemandEvaluation();
        return;
    }
    setViewportScrolling(false);
    scheduleScrollViewportRefresh();
}

void MkDocumentWidget::cancelViewportScrollInactivityDeadline()
{
    if (m_inactivityTimer) {
        m_inactivityTimer->cancel();
    }
    m_inactivityDeadline.reset();
}

// Joins any number of scroll events before the next frame into one rebuild().
void MkDocumentWidget::scheduleScrollViewportRefresh()
{
    if (m_scrollRefreshScheduled) {
        return;
    }
    m_scrollRefreshScheduled = true;
    addPostFrameCallback([this] {
        m_scrollRefreshScheduled = false;
        if (isMounted()) {
            rebuild();
        }
    });
}

// ---- the viewport's extent ----

void MkDocumentWidget::observeViewportExtent(double secondExtent, double viewportHeight)
{
    // Sizes that are not finite or not positive occur while there is no real layout. They are
    // ignored without being remembered, so the next real height is compared with the last real
    // one.
    if (!isMounted() || !std::isfinite(viewportHeight) || viewportHeight <= 0) {
        return;
    }
    // The first reading has nothing to compare with and counts as unchanged, so the first layout
    // of a view opens no transition.
    const auto changed = [](const std::optional<double> &last, double value) {
        return last && std::abs(*last - value) >= kExtentTolerance;
    };
    const bool heightChanged = changed(m_lastViewportHeight, viewportHeight);
    const bool secondChanged = changed(m_lastSecondExtent, secondExtent);
    m_lastViewportHeight = viewportHeight;
    m_lastSecondExtent = secondExtent;
    if (heightChanged || secondChanged) {
        // The view hears of the beginning once, however many size steps follow, and of the end
        // once, from the settlement or from detachView().
        if (!m_extentTransitionActive) {
            m_extentTransitionActive = true;
            m_view->beginUserViewportExtentTransition();
        }
        m_view->preserveCurrentUserViewportReachability(viewportHeight);
        scheduleViewportExtentSettlement(heightChanged);
    } else if (m_extentTransitionActive) {
        m_view->preserveCurrentUserViewportReachability(viewportHeight);
    }
}

void MkDocumentWidget::scheduleViewportExtentSettlement(bool heightChanged)
{
    // Collected over the whole transition: a later step that changes just the second extent must
    // not erase that the height had changed.
    m_pendingHeightChanged = m_pendingHeightChanged || heightChanged;
    if (!m_settlementTimer) {
        m_settlementTimer =
            m_timers->createSingleShotTimer([this] { handleViewportExtentSettlement(); });
    }
    m_settlementTimer->start(kExtentSettlement);
}

void MkDocumentWidget::handleViewportExtentSettlement()
{
    // No transition is open if resetExtentState() ran in the meantime, and then there is nothing
    // to end on the view.
    if (!isMounted() || !m_extentTransitionActive) {
        return;
    }
    m_extentTransitionActive = false;
    const bool revealForKeyboard = m_view->endUserViewportExtentTransition();
    // Cleared whichever branch follows, so a transition that ends without focus leaves nothing
    // behind for the next one.
    const bool heightChanged = std::exchange(m_pendingHeightChanged, false);
    if (revealForKeyboard && isFocusedAndEditable()) {
        scheduleMobileComfortCaretReveal();
    } else if (heightChanged && isFocusedAndEditable()) {
        // No generation is given, as this reveal answers a change of height and not a caret
        // action. The last argument has the viewport preserved once the caret is in view.
        scheduleEnsureCaretVisible(std::nullopt, kCaretRevealFrames, true);
    }
}

// Forgetting the last sizes makes the next view's first reading a starting point instead of a
// change. It does not end an open transition on the view; detachView() does that.
void MkDocumentWidget::resetExtentState()
{
    if (m_settlementTimer) {
        m_settlementTimer->cancel();
    }
    m_extentTransitionActive = false;
    m_lastViewportHeight.reset();
    m_lastSecondExtent.reset();
    m_pendingHeightChanged = false;
}

// Asks the view for its first demand evaluation as soon as the scroll position has real
// dimensions, looking again after each frame until then. With attempts at 3 it checks now and
// after two more frames, then gives up.
void MkDocumentWidget::evaluateInitialViewportDemand(int attempts)
{
    if (!isMounted()) {
        return;
    }
    const MkScrollPosition &position = m_view->scrollController();
    if (position.hasDimensions() && position.viewportDimension() > 0) {
        m_view->requestViewportDemandEvaluation(false);
        return;
    }
    if (attempts > 1) {
        addPostFrameCallback([this, attempts] { evaluateInitialViewportDemand(attempts - 1); });
    }
}

// ---- scroll operations ----

std::optional<double> MkDocumentWidget::scrollTarget(double delta) const
{
    // Stays within the scroll range: at 950 of at most 1000, a delta of 100 gives 1000. Empty
    // without a view or dimensions, and callers then do not scroll.
    if (!isMounted()) {
        return std::nullopt;
    }
    const MkScrollPosition &position = m_view->scrollController();
    if (!position.hasDimensions()) {
        return std::nullopt;
    }
    return std::clamp<double>(position.pixels() + delta, position.minScrollExtent(),
                              position.maxScrollExtent());
}

void MkDocumentWidget::moveViewportTo(double target, bool animate)
{
    if (animate && m_view->animationsEnabled()) {
        m_view->animateUserViewportTo(target);
    } else {
        m_view->jumpUserViewportTo(target);
    }
}

// The sign gives the direction and the size the number of steps, each a fixed fraction of the
// viewport's height. The target starts from the present position, so a call during an animation
// counts from where the animation has got to.
void MkDocumentWidget::scrollPage(double direction)
{
    if (!isMounted()) {
        return;
    }
    const double dimension = m_view->scrollController().viewportDimension();
    if (const std::optional<double> target = scrollTarget(dimension * kPageFraction * direction)) {
        moveViewportTo(*target, true);
    }
}

// Jumps instead of animating, so each of several quick steps starts from a position already
// reached and none of the distance is lost.
void MkDocumentWidget::scrollLine(double lines)
{
    if (const std::optional<double> target = scrollTarget(lines * kLinePixels)) {
        moveViewportTo(*target, false);
    }
}

void MkDocumentWidget::scrollToBoundary(double direction)
{
    if (!isMounted() || !m_view->scrollController().hasDimensions()) {
        return;
    }
    const MkScrollPosition &position = m_view->scrollController();
    // Zero and NaN both mean the end. NaN needs its own test because every comparison with it is
    // false, which would send it to the start.
    const bool toEnd = std::isnan(direction) || direction >= 0;
    moveViewportTo(toEnd ? position.maxScrollExtent() : position.minScrollExtent(), true);
}

// The caller gets ownership, but with a parent the widget is also a Qt child. The pointer then has
// to be released or reset before the parent is deleted, or the widget would be deleted twice.
std::unique_ptr<MkDocumentWidget> mkBuildDocumentWidget(MkDocumentView &view, QWidget *parent)
{
    return std::make_unique<MkDocumentWidget>(view, parent);
}

std::unique_ptr<MkDocumentWidget> mkBuildDocumentWidget(MkDocumentView &view,
                                                        MkDocumentWidget::Executor execute,
                                                        QWidget *parent)
{
    return std::make_unique<MkDocumentWidget>(view, std::move(execute), parent);
}
