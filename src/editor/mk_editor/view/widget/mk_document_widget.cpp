#include "editor/mk_editor/view/widget/mk_document_widget.h"

#include "editor/mk_editor/view/event/mk_document_pointer_controller.h"
#include "editor/mk_editor/view/mk_caret_reveal_result.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "foundation/mk_time.h"
#include "platform/mk_frame_scheduler.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

MkDocumentWidget::MkDocumentWidget(MkDocumentView &view, QWidget *parent)
    : QWidget(parent), m_view(&view), m_surface(new MkDocumentSurface(view, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_surface);
    setFocusProxy(m_surface);

    m_scrollIdleTimer.setSingleShot(true);
    connect(&m_scrollIdleTimer, &QTimer::timeout, this, [this] {
        checkScrollIdle();
        if (m_scrolling) {
            MkFrameScheduler::instance().requestFrame();
        }
    });
    connect(&view.scrollController(), &MkScrollPosition::changed, this,
            &MkDocumentWidget::handleScrollChanged);
    connect(m_surface->verticalScrollBar(), &QScrollBar::sliderReleased, this,
            &MkDocumentWidget::checkScrollIdle);
    connect(&view, &MkDocumentView::changed, this, &MkDocumentWidget::scheduleCaretReveal);
    connect(&view, &QObject::destroyed, this, [this] { detachView(); });

    m_surface->setUserScrollHook([this] {
        if (m_view) {
            m_view->beginUserViewportAnchor();
        }
    });
    m_surface->setRawEventHook([this](QEvent &event) { return handleSurfaceEvent(event); });
    m_surface->viewport()->installEventFilter(this);
    QPointer<MkDocumentSurface> surface = m_surface;
    view.setOpenTextInput([surface] {
        if (surface) {
            surface->setFocus(Qt::OtherFocusReason);
        }
    });
}

MkDocumentWidget::~MkDocumentWidget()
{
    detachView();
}

void MkDocumentWidget::detachView()
{
    m_scrollIdleTimer.stop();
    if (m_view) {
        MkDocumentView *view = m_view;
        m_view = nullptr;
        disconnect(view, nullptr, this, nullptr);
        disconnect(&view->scrollController(), nullptr, this, nullptr);
        while (m_extentTransitionsOpen > 0) {
            --m_extentTransitionsOpen;
            view->endUserViewportExtentTransition();
        }
        if (!view->isDisposed()) {
            view->cancelViewportActivity();
        }
        view->setOpenTextInput({});
    }
    m_surface->detachView();
}

void MkDocumentWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    scheduleFirstFrame();
}

void MkDocumentWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_view && !m_view->isDisposed()) {
        m_view->cancelViewportActivity();
    }
    m_scrolling = false;
    m_firstFrameScheduled = false;
}

qint64 MkDocumentWidget::nowMicroseconds() const
{
    return MkFrameScheduler::instance().clock().monotonicMicroseconds();
}

bool MkDocumentWidget::isDragging() const
{
    return m_pointerDown || m_surface->verticalScrollBar()->isSliderDown();
}

void MkDocumentWidget::handleScrollChanged()
{
    if (!m_view || m_view->isDisposed()) {
        return;
    }
    if (m_view->updateUserViewportAnchor()) {
        // The anchor's own correction during layout: the content moved, not the user, so it
        // neither starts nor prolongs a scroll, and brings no previews on.
        m_view->requestViewportDemandEvaluation(false);
        return;
    }
    m_lastScrollMicroseconds = nowMicroseconds();
    m_scrolling = true;
    // The user's own scroll may outrun realisation: previews are allowed.
    m_view->setViewportScrolling(true);
    m_scrollIdleTimer.start(kScrollIdle);
    scheduleScrollIdleCheck();
}

void MkDocumentWidget::scheduleScrollIdleCheck()
{
    if (m_scrollIdleCheckScheduled) {
        return;
    }
    m_scrollIdleCheckScheduled = true;
    // Checked after frames as well as by the timer, so a busy frame loop ends the scroll on the
    // first frame past the idle time.
    MkFrameScheduler::instance().addPostFrameCallback(this, [this] {
        m_scrollIdleCheckScheduled = false;
        checkScrollIdle();
    });
}

void MkDocumentWidget::checkScrollIdle()
{
    if (!m_view || m_view->isDisposed() || !m_scrolling) {
        return;
    }
    if (isDragging()) {
        // Ends on the release, which checks again.
        return;
    }
    const qint64 idleMicroseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(kScrollIdle).count();
    const qint64 elapsed = nowMicroseconds() - m_lastScrollMicroseconds;
    if (elapsed < idleMicroseconds) {
        if (!m_scrollIdleTimer.isActive()) {
            m_scrollIdleTimer.start(int((idleMicroseconds - elapsed + 999) / 1000));
        }
        scheduleScrollIdleCheck();
        return;
    }
    m_scrolling = false;
    m_view->setViewportScrolling(false);
}

void MkDocumentWidget::handleViewportResized()
{
    if (!m_view || m_view->isDisposed()) {
        return;
    }
    const QSize size = m_surface->viewport()->size();
    const bool first = !m_viewportSize;
    if (!first && *m_viewportSize == size) {
        return;
    }
    m_viewportSize = size;
    if (first) {
        return;
    }
    m_view->beginUserViewportExtentTransition();
    ++m_extentTransitionsOpen;
    m_view->preserveCurrentUserViewportReachability();
    m_lastScrollMicroseconds = nowMicroseconds();
    m_scrolling = true;
    m_view->setViewportScrolling(true, false);
    m_scrollIdleTimer.start(kScrollIdle);
    // The transition spans the relayout at the new size.
    MkFrameScheduler &scheduler = MkFrameScheduler::instance();
    scheduler.addPostFrameCallback(this, [this] {
        if (m_extentTransitionsOpen > 0 && m_view) {
            --m_extentTransitionsOpen;
            m_view->endUserViewportExtentTransition();
        }
    });
    scheduler.requestFrame();
}

void MkDocumentWidget::scheduleFirstFrame()
{
    if (m_firstFrameScheduled || !m_view) {
        return;
    }
    m_firstFrameScheduled = true;
    MkFrameScheduler &scheduler = MkFrameScheduler::instance();
    scheduler.addPostFrameCallback(this, [this] {
        if (!m_view || m_view->isDisposed()) {
            return;
        }
        m_view->captureViewportAnchorIfUnowned();
        m_view->requestViewportDemandEvaluation();
    });
    scheduler.requestFrame();
}

void MkDocumentWidget::scheduleCaretReveal()
{
    if (m_caretRevealScheduled || !m_view) {
        return;
    }
    m_caretRevealScheduled = true;
    MkFrameScheduler &scheduler = MkFrameScheduler::instance();
    scheduler.addPostFrameCallback(this, [this] { runCaretReveal(); });
    scheduler.requestFrame();
}

void MkDocumentWidget::runCaretReveal()
{
    m_caretRevealScheduled = false;
    if (!m_view || m_view->isDisposed()) {
        return;
    }
    if (m_view->consumeCaretRevealRequest()) {
        m_caretRevealFramesLeft = kCaretRevealFrames;
    }
    if (m_caretRevealFramesLeft <= 0) {
        return;
    }
    --m_caretRevealFramesLeft;
    if (m_view->resolveCaretReveal() == MkCaretRevealResult::resolved) {
        m_caretRevealFramesLeft = 0;
        return;
    }
    if (m_caretRevealFramesLeft > 0) {
        scheduleCaretReveal();
    }
}

bool MkDocumentWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_surface->viewport() && event->type() == QEvent::Resize) {
        handleViewportResized();
    }
    return QWidget::eventFilter(watched, event);
}

bool MkDocumentWidget::handleSurfaceEvent(QEvent &event)
{
    if (!m_view || m_view->isDisposed()) {
        return false;
    }
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto &mouse = static_cast<QMouseEvent &>(event);
        if (mouse.button() != Qt::LeftButton) {
            return false;
        }
        m_view->beginUserViewportAnchor();
        m_pointerDown = true;
        const int clicks = event.type() == QEvent::MouseButtonDblClick ? 2 : 1;
        m_view->pointerController().press(kMousePointerId, mouse.position(), clicks);
        return false;
    }
    case QEvent::MouseMove: {
        auto &mouse = static_cast<QMouseEvent &>(event);
        if (m_pointerDown && (mouse.buttons() & Qt::LeftButton)) {
            m_view->pointerController().move(kMousePointerId, mouse.position());
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto &mouse = static_cast<QMouseEvent &>(event);
        if (mouse.button() == Qt::LeftButton && m_pointerDown) {
            m_pointerDown = false;
            m_view->pointerController().release(kMousePointerId);
            checkScrollIdle();
        }
        return false;
    }
    default:
        return false;
    }
}

std::unique_ptr<MkDocumentWidget> mkBuildDocumentWidget(MkDocumentView &view, QWidget *parent)
{
    return std::make_unique<MkDocumentWidget>(view, parent);
}
