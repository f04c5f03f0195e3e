#include "workspace/widgets/compact/mk_compact_workspace_layout.h"

#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "foundation/mk_single_shot_timer.h"
#include "platform/input/mk_text_input_service.h"
#include "platform/window/mk_window_metrics.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "ui/mk_mobile_context_menu_target.h"
#include "ui/appearance/mk_motion.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"
#include "workspace/actions/mk_active_editor_actions.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/widgets/compact/mk_compact_dial_inputs.h"
#include "workspace/widgets/mobile/mk_mobile_action_button.h"
#include "workspace/widgets/mobile/mk_mobile_action_dial.h"
#include "workspace/widgets/mobile/mk_mobile_action_dial_main_row.h"
#include "workspace/widgets/mobile/mk_mobile_tools_panel.h"
#include "workspace/widgets/mobile_workspace_chrome/mk_mobile_panel_surface.h"
#include "workspace/widgets/mobile_workspace_chrome/mk_mobile_title_overlay.h"
#include "workspace/widgets/mobile_workspace_chrome/mk_mobile_title_overlay_reveal_notification.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWindow>

#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

namespace {

// The view-model slots hold these, so the layout can tell its own operations from another's
// (a std::function cannot be compared, its target can).
struct CloseMobilePanelOperation
{
    QPointer<MkCompactWorkspaceLayout> layout;
    bool operator()() const { return layout && layout->closeMobilePanel(); }
};

struct RevealMobileRightPanelOperation
{
    QPointer<MkCompactWorkspaceLayout> layout;
    void operator()() const
    {
        if (layout) {
            layout->revealMobileRightPanel();
        }
    }
};

int compactPixels(double value)
{
    return int(std::lround(value));
}

} // namespace

// Dims the editor behind an open panel and closes the panel on a tap.
class MkCompactWorkspaceLayout::Scrim final : public QWidget
{
public:
    Scrim(QWidget *parent, std::function<void()> onTap) : QWidget(parent), m_onTap(std::move(onTap))
    {
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor color(Qt::black);
        color.setAlphaF(kScrimAlpha);
        painter.fillRect(rect(), color);
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        if (rect().contains(event->position().toPoint()) && m_onTap) {
            m_onTap();
        }
    }

private:
    std::function<void()> m_onTap;
};

// Fills the strip between the tools panel and the window's bottom, so the editor does not show
// through where the keyboard was.
class MkCompactWorkspaceLayout::Backdrop final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const MkColorScheme &scheme = MkViewContext::themeOf(this).colorScheme;
        QColor color = mkColor(scheme.surfaceContainer != 0 ? scheme.surfaceContainer
                                                            : scheme.surface);
        color.setAlphaF(kBackdropAlpha);
        QPainter(this).fillRect(rect(), color);
    }
};

MkCompactWorkspaceLayout::MkCompactWorkspaceLayout(MkWorkspaceShell &shell, QWidget &editorColumn,
                                                   Platform platform)
    : QObject(&shell), m_shell(shell), m_editorColumn(editorColumn), m_platform(std::move(platform))
{
    if (m_platform.metrics != nullptr) {
        m_metrics = m_platform.metrics;
    } else {
        // Bound to the shell's window once it has one (see followWindow).
        m_ownMetrics = std::make_unique<MkQtWindowMetrics>();
        m_metrics = m_ownMetrics.get();
    }
    m_textInput = m_platform.textInput != nullptr ? m_platform.textInput
                                                  : &MkTextInputService::system();
    const MkTimerFactory &timers =
        m_platform.timers != nullptr ? *m_platform.timers : MkTimerFactory::system();
    m_toolsPanel = std::make_unique<MkCompactToolsPanelState>(MkCompactToolsPanelState::Dependencies{
        *m_metrics, *m_textInput, timers, [this] { refresh(); }});
    connect(m_metrics, &MkWindowMetrics::changed, this, [this] {
        if (m_disposed) {
            return;
        }
        m_toolsPanel->handleMetricsChanged();
        refresh();
    });

    // Created in stacking order, above the editor column.
    m_scrim = new Scrim(&m_shell, [this] { setMobilePanel(MobileWorkspacePanel::none); });
    m_leftSurface = new MobilePanelSurface(&m_shell);
    m_rightSurface = new MobilePanelSurface(&m_shell);
    // The surfaces hold these for good; the panel hosts move in and out of them with the layout.
    for (auto [surface, holder, alignment] :
         {std::tuple(m_leftSurface, &m_leftHolder, Qt::AlignLeft | Qt::AlignVCenter),
          std::tuple(m_rightSurface, &m_rightHolder, Qt::AlignRight | Qt::AlignVCenter)}) {
        *holder = new QWidget;
        auto *holderLayout = new QVBoxLayout(*holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        MobilePanelSurface::Inputs surfaceInputs;
        surfaceInputs.alignment = alignment;
        surfaceInputs.child = *holder;
        surfaceInputs.opacity = kPanelOpacity;
        surface->setInputs(std::move(surfaceInputs));
    }
    m_backdrop = new Backdrop(&m_shell);
    m_titleOverlay = new MobileTitleOverlay(&m_shell);
    m_titleOpacity = new QGraphicsOpacityEffect(m_titleOverlay);
    m_titleOpacity->setOpacity(0);
    m_titleOverlay->setGraphicsEffect(m_titleOpacity);
    m_dial = new MobileActionDial(timers, &m_shell);
    for (QWidget *layer : {static_cast<QWidget *>(m_scrim), static_cast<QWidget *>(m_leftSurface),
                           static_cast<QWidget *>(m_rightSurface),
                           static_cast<QWidget *>(m_backdrop),
                           static_cast<QWidget *>(m_titleOverlay),
                           static_cast<QWidget *>(m_dial)}) {
        layer->hide();
    }
    m_leftAnimation = new QPropertyAnimation(m_leftSurface, "pos", this);
    m_rightAnimation = new QPropertyAnimation(m_rightSurface, "pos", this);
    m_titleAnimation = new QPropertyAnimation(m_titleOpacity, "opacity", this);
    connect(m_titleAnimation, &QPropertyAnimation::finished, this, [this] {
        m_titleOverlay->setVisible(isCompact() && m_titleOpacity->opacity() > 0);
    });
    m_swipes = std::make_unique<MkCompactSwipeRecognizer>(MkCompactSwipeRecognizer::Dependencies{
        [this]() -> MkMobilePointerClaimScope * { return touchCoordinator(); },
        [this] { return isTouchPlatform(); },
        [this] {
            const MkWorkspaceViewModel *model = viewModel();
            return model != nullptr && model->locationLabelScrolling;
        },
        [this] { return isPrimaryFocusEditableText(); },
        [this] {
            if (m_inputs.bindings != nullptr && m_inputs.bindings->activeEditorActions != nullptr) {
                m_inputs.bindings->activeEditorActions->cancelSelection();
            }
        },
        [this](double dx) { handleCompactWorkspaceSwipe(dx); }});
    // Requests from the views inside the editor column climb its parents.
    m_editorColumn.installEventFilter(this);
    // The dial spans the width; only its controls may keep a press from the editor below.
    m_dial->installEventFilter(this);
    // The shell's window exists once the shell is first shown.
    m_shell.installEventFilter(this);
}

MkCompactWorkspaceLayout::~MkCompactWorkspaceLayout()
{
    dispose();
}

void MkCompactWorkspaceLayout::dispose()
{
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    m_toolsPanel->dispose();
    listenToPointers(false);
    placeTouchScopes(false);
    detachFromViewModel();
}

MkWorkspaceViewModel *MkCompactWorkspaceLayout::viewModel() const
{
    return m_inputs.bindings != nullptr ? &m_inputs.bindings->coreBindings.viewModel : nullptr;
}

MkMobileTouchCoordinator *MkCompactWorkspaceLayout::touchCoordinator() const
{
    MkWorkspaceViewModel *model = viewModel();
    return model != nullptr ? &model->touchCoordinator() : nullptr;
}

bool MkCompactWorkspaceLayout::isTouchPlatform() const
{
    return m_platform.isTouchPlatform ? m_platform.isTouchPlatform() : mkIsMobilePlatform();
}

bool MkCompactWorkspaceLayout::isPrimaryFocusEditableText() const
{
    // Plain text fields only: the note editor itself does not keep a finger from swiping.
    const QWidget *focus = QApplication::focusWidget();
    if (const auto *line = qobject_cast<const QLineEdit *>(focus)) {
        return !line->isReadOnly();
    }
    if (const auto *text = qobject_cast<const QPlainTextEdit *>(focus)) {
        return !text->isReadOnly();
    }
    if (const auto *text = qobject_cast<const QTextEdit *>(focus)) {
        return !text->isReadOnly();
    }
    return false;
}

MkCompactWorkspaceGeometry MkCompactWorkspaceLayout::geometry() const
{
    MkCompactWorkspaceGeometry::Inputs inputs;
    // Before the window exists its metrics are empty; the widget's size stands in.
    const double metricsWidth = m_metrics->size().width();
    inputs.windowWidth = metricsWidth > 0 ? metricsWidth : m_shell.window()->width();
    inputs.height = m_shell.height();
    inputs.keyboardInset = m_metrics->keyboardInset();
    inputs.viewBottomInset = m_metrics->viewBottomInset();
    inputs.toolsPanelOpen = m_toolsPanel->isToolsPanelOpen();
    inputs.toolsPanelHeight = m_toolsPanel->toolsPanelHeight();
    inputs.toolsVisibleHeight = m_toolsPanel->toolsVisibleHeight();
    return MkCompactWorkspaceGeometry::of(inputs);
}

// ---- inputs and lifecycle ----

void MkCompactWorkspaceLayout::setInputs(const MkWorkspaceShell::Inputs &inputs)
{
    if (m_disposed) {
        return;
    }
    MkWorkspaceViewModel *oldModel = viewModel();
    m_inputs = inputs;
    const MkCompactSnapshotKey snapshot = MkCompactSnapshotKey::of(m_inputs.shell);
    if (m_lastSnapshot) {
        applySnapshotRules(*m_lastSnapshot, snapshot);
    } else if (!snapshot.isCompact) {
        m_toolsPanel->clearMobileToolsPanelState();
    }
    m_lastSnapshot = snapshot;
    if (viewModel() != oldModel || m_slotsOwner.isNull()) {
        detachFromViewModel();
        attachToViewModel(viewModel());
    }
    placeTouchScopes(isCompact());
    listenToPointers(isCompact());
    followEditorScroll();
    refresh();
}

void MkCompactWorkspaceLayout::applySnapshotRules(const MkCompactSnapshotKey &before,
                                                  const MkCompactSnapshotKey &after)
{
    const bool changed = mkCompactSnapshotChanged(before, after);
    if (changed && m_dialOpen) {
        // The rebuild that follows shows it closed.
        m_dialOpen = false;
    }
    if (changed || !after.isCompact) {
        m_toolsPanel->clearMobileToolsPanelState();
    }
}

void MkCompactWorkspaceLayout::attachToViewModel(MkWorkspaceViewModel *model)
{
    if (model == nullptr) {
        return;
    }
    model->closeMobilePanel = CloseMobilePanelOperation{this};
    model->revealMobileRightPanel = RevealMobileRightPanelOperation{this};
    m_slotsOwner = model;
}

void MkCompactWorkspaceLayout::detachFromViewModel()
{
    MkWorkspaceViewModel *model = m_slotsOwner;
    m_slotsOwner.clear();
    if (model == nullptr) {
        return;
    }
    // Another shell may have taken the slots since; those stay.
    if (const auto *close = model->closeMobilePanel.target<CloseMobilePanelOperation>();
        close != nullptr && close->layout == this) {
        model->closeMobilePanel = nullptr;
    }
    if (const auto *reveal = model->revealMobileRightPanel.target<RevealMobileRightPanelOperation>();
        reveal != nullptr && reveal->layout == this) {
        model->revealMobileRightPanel = nullptr;
    }
}

void MkCompactWorkspaceLayout::placeTouchScopes(bool place)
{
    MkViewContext *context = MkViewContext::of(&m_shell);
    if (context == nullptr) {
        return;
    }
    MkMobileTouchCoordinator *coordinator = place ? touchCoordinator() : nullptr;
    if (coordinator != nullptr) {
        context->setMobileTouchScopes(coordinator, coordinator);
        m_swipeCoordinator = coordinator;
        return;
    }
    // Only the scopes this layout placed are taken away.
    if (m_swipeCoordinator != nullptr
        && context->mobilePointerClaimScope() == static_cast<MkMobilePointerClaimScope *>(
               m_swipeCoordinator)) {
        context->setMobileTouchScopes(nullptr, nullptr);
    }
    m_swipeCoordinator = nullptr;
}

void MkCompactWorkspaceLayout::changeState(const std::function<void()> &change)
{
    if (m_disposed) {
        return;
    }
    change();
    refresh();
}

// ---- panels ----

void MkCompactWorkspaceLayout::setMobilePanel(MobileWorkspacePanel panel)
{
    if (m_disposed || m_mobilePanel == panel) {
        return;
    }
    if (panel != MobileWorkspacePanel::none) {
        m_toolsPanel->setSoftKeyboardVisible(false);
    }
    changeState([&] {
        m_mobilePanel = panel;
        m_dialOpen = false;
        m_titleOverlayRevealed = false;
        m_toolsPanel->clearMobileToolsPanelState();
    });
}

bool MkCompactWorkspaceLayout::closeMobilePanel()
{
    const bool wasShown = m_mobilePanel != MobileWorkspacePanel::none;
    setMobilePanel(MobileWorkspacePanel::none);
    return wasShown;
}

void MkCompactWorkspaceLayout::openMobileLeftPanel(MkLeftPanelTab tab)
{
    if (MkWorkspaceViewModel *model = viewModel()) {
        model->setActiveLeftPanelTab(tab);
    }
    setMobilePanel(MobileWorkspacePanel::left);
}

void MkCompactWorkspaceLayout::openMobileRightPanel(MkRightPanelTab tab)
{
    if (MkWorkspaceViewModel *model = viewModel()) {
        model->setActiveRightPanelTab(tab);
    }
    setMobilePanel(MobileWorkspacePanel::right);
}

void MkCompactWorkspaceLayout::revealMobileRightPanel()
{
    if (isCompact()) {
        setMobilePanel(MobileWorkspacePanel::right);
    }
}

// ---- dial and tools panel ----

void MkCompactWorkspaceLayout::toggleMobileFab()
{
    const bool wasOpen = m_dialOpen;
    changeState([&] { m_dialOpen = !m_dialOpen; });
    if (wasOpen) {
        m_toolsPanel->beginMobileKeyboardRestore();
    }
}

void MkCompactWorkspaceLayout::closeMobileFab()
{
    if (!m_dialOpen) {
        return;
    }
    changeState([&] { m_dialOpen = false; });
    m_toolsPanel->beginMobileKeyboardRestore();
}

void MkCompactWorkspaceLayout::toggleMobileToolsPanel()
{
    m_toolsPanel->toggleMobileToolsPanel();
}

// ---- title overlay ----

bool MkCompactWorkspaceLayout::hasMobileDocumentTabBar() const
{
    const ReviewSessionViewModel *session = m_inputs.shell.reviewSession;
    if (session != nullptr && session->isShowingCard()) {
        return false;
    }
    return m_inputs.shell.statusDocuments.size() > 1;
}

void MkCompactWorkspaceLayout::hideMobileOverflow()
{
    if (!hasMobileDocumentTabBar() && m_titleOverlayRevealed) {
        changeState([&] { m_titleOverlayRevealed = false; });
    }
}

void MkCompactWorkspaceLayout::toggleMobileOverflow()
{
    if (hasMobileDocumentTabBar()) {
        return;
    }
    if (m_titleOverlayRevealed) {
        changeState([&] { m_titleOverlayRevealed = false; });
    } else if (isTouchPlatform()) {
        changeState([&] { m_titleOverlayRevealed = true; });
    }
}

void MkCompactWorkspaceLayout::handleTitleOverlayRequest(MobileTitleOverlayIntent intent)
{
    switch (intent) {
    case MobileTitleOverlayIntent::toggle:
        toggleMobileOverflow();
        break;
    case MobileTitleOverlayIntent::hide:
        hideMobileOverflow();
        break;
    case MobileTitleOverlayIntent::show:
        if (isTouchPlatform() && !hasMobileDocumentTabBar() && !m_titleOverlayRevealed) {
            changeState([&] { m_titleOverlayRevealed = true; });
        }
        break;
    }
}

QString MkCompactWorkspaceLayout::mobileTitle() const
{
    const ReviewSessionViewModel *session = m_inputs.shell.reviewSession;
    if (session != nullptr && session->isShowingCard()) {
        return {};
    }
    return MkWorkspaceShell::currentDocumentLabel(m_inputs.shell.statusDocuments);
}

// ---- swipes ----

void MkCompactWorkspaceLayout::pointerDown(int pointer, QPointF position)
{
    if (!m_disposed) {
        m_swipes->pointerDown(pointer, position);
    }
}

void MkCompactWorkspaceLayout::pointerMove(int pointer, QPointF position)
{
    if (!m_disposed) {
        m_swipes->pointerMove(pointer, position);
    }
}

void MkCompactWorkspaceLayout::pointerEnd(int pointer)
{
    if (!m_disposed) {
        m_swipes->pointerEnd(pointer);
    }
}

bool MkCompactWorkspaceLayout::handleDocumentScrollNotification(
    const MkScrollNotification &notification)
{
    return m_swipes->handleDocumentScrollNotification(notification);
}

void MkCompactWorkspaceLayout::handleCompactWorkspaceSwipe(double dx)
{
    MkWorkspaceViewModel *model = viewModel();
    if (model == nullptr) {
        return;
    }
    const bool forward = dx < 0;
    const auto close = [this] { setMobilePanel(MobileWorkspacePanel::none); };
    switch (m_mobilePanel) {
    case MobileWorkspacePanel::right:
        mkCyclePanelTabOrClose<MkRightPanelTab>(
            model->enabledRightPanelTabs(), model->activeRightPanelTab(), forward,
            [model](MkRightPanelTab tab) { model->setActiveRightPanelTab(tab); }, close);
        break;
    case MobileWorkspacePanel::left:
        mkCyclePanelTabOrClose<MkLeftPanelTab>(
            model->enabledLeftPanelTabs(), model->activeLeftPanelTab(), forward,
            [model](MkLeftPanelTab tab) { model->setActiveLeftPanelTab(tab); }, close);
        break;
    case MobileWorkspacePanel::none:
        setMobilePanel(dx > 0 ? MobileWorkspacePanel::left : MobileWorkspacePanel::right);
        break;
    }
}

void MkCompactWorkspaceLayout::listenToPointers(bool listen)
{
    if (listen == m_listeningToPointers) {
        return;
    }
    m_listeningToPointers = listen;
    // The listener must not block the views below it, so it watches the application's events
    // for the shell's descendants instead of taking them.
    if (listen) {
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
    }
}

bool MkCompactWorkspaceLayout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_shell) {
        if (event->type() == QEvent::Show) {
            followWindow();
        }
        return false;
    }
    if (watched == m_dial) {
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize
            || event->type() == QEvent::Show) {
            // After the dial has placed its rows.
            QMetaObject::invokeMethod(this, &MkCompactWorkspaceLayout::updateDialHitArea,
                                      Qt::QueuedConnection);
        }
        return false;
    }
    if (watched == &m_editorColumn) {
        if (event->type() == MobileTitleOverlayRevealNotification::eventType()) {
            // The request stops here, also while the desktop layout shows.
            event->accept();
            if (isCompact()) {
                handleTitleOverlayRequest(
                    static_cast<MobileTitleOverlayRevealNotification *>(event)->intent());
            }
            return true;
        }
        if (event->type() == MkScrollNotificationEvent::eventType()) {
            if (isCompact()) {
                handleDocumentScrollNotification(
                    static_cast<MkScrollNotificationEvent *>(event)->notification());
            }
            return false; // it travels on
        }
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        break;
    default:
        return QObject::eventFilter(watched, event);
    }
    auto *widget = qobject_cast<QWidget *>(watched);
    if (widget == nullptr || m_disposed || !isCompact()
        || (widget != &m_shell && !m_shell.isAncestorOf(widget))) {
        return false;
    }
    const auto *pointerEvent = static_cast<const QPointerEvent *>(event);
    // An event that climbs the parents passes here at every level, as a copy from the second on.
    const PointerEventKey key{event->type(), pointerEvent->timestamp(),
                              pointerEvent->pointCount() > 0
                                  ? pointerEvent->points().first().globalPosition()
                                  : QPointF()};
    if (m_lastPointerEvent == key) {
        return false;
    }
    m_lastPointerEvent = key;
    const bool mouse = event->type() == QEvent::MouseButtonPress
        || event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease;
    if (!mouse) {
        m_touchSequenceSeen = event->type() == QEvent::TouchBegin
            || event->type() == QEvent::TouchUpdate;
    } else if (m_touchSequenceSeen
               && static_cast<const QMouseEvent *>(event)->source()
                   != Qt::MouseEventNotSynthesized) {
        // Made from touch events that came here already. A touch no view takes arrives only
        // as these.
        return false;
    }
    for (const QEventPoint &point : pointerEvent->points()) {
        const QPointF position = m_shell.mapFromGlobal(point.globalPosition());
        // The mouse has the id the other views of the window give it.
        const int pointer = mouse ? MobileActionDial::kMousePointerId : point.id();
        if (event->type() == QEvent::TouchCancel) {
            pointerEnd(pointer);
            continue;
        }
        switch (point.state()) {
        case QEventPoint::Pressed:
            pointerDown(pointer, position);
            break;
        case QEventPoint::Updated:
        case QEventPoint::Stationary:
            // A mouse that moves with no button down is no pointer on the screen.
            if (!mouse || static_cast<const QMouseEvent *>(event)->buttons() != Qt::NoButton) {
                pointerMove(pointer, position);
            }
            break;
        case QEventPoint::Released:
            pointerEnd(pointer);
            break;
        default:
            break;
        }
    }
    return false;
}

// ---- building ----

void MkCompactWorkspaceLayout::followEditorScroll()
{
    MkScrollPosition *position = m_inputs.shell.surface == MkWorkspaceSurface::document
        ? m_inputs.editorScrollPosition.data()
        : nullptr;
    if (m_followedScroll == position) {
        return;
    }
    disconnect(m_scrollConnection);
    m_followedScroll = position;
    if (position != nullptr) {
        // The page buttons come and go with the scroll position.
        m_scrollConnection = connect(position, &MkScrollPosition::changed, this,
                                     [this] { refreshDial(); });
    }
}

void MkCompactWorkspaceLayout::followWindow()
{
    if (m_ownMetrics != nullptr) {
        m_ownMetrics->setWindow(m_shell.window()->windowHandle());
    }
}

void MkCompactWorkspaceLayout::adoptPanels()
{
    if (!isCompact()) {
        return; // the shell takes the panels back
    }
    for (auto [panel, holder] : {std::pair(m_inputs.leftPanel.data(), m_leftHolder),
                                 std::pair(m_inputs.rightPanel.data(), m_rightHolder)}) {
        if (panel == nullptr || panel->parentWidget() == holder) {
            continue;
        }
        panel->setParent(holder);
        holder->layout()->addWidget(panel);
        panel->show();
    }
}

void MkCompactWorkspaceLayout::refresh()
{
    if (m_disposed || m_refreshing) {
        return;
    }
    m_refreshing = true;
    followWindow();
    const bool compact = isCompact();
    const bool panelShown = compact && m_mobilePanel != MobileWorkspacePanel::none;
    adoptPanels();
    m_scrim->setVisible(panelShown);
    m_leftSurface->setVisible(compact);
    m_rightSurface->setVisible(compact);
    m_leftSurface->setAttribute(Qt::WA_TransparentForMouseEvents,
                                m_mobilePanel != MobileWorkspacePanel::left);
    m_rightSurface->setAttribute(Qt::WA_TransparentForMouseEvents,
                                 m_mobilePanel != MobileWorkspacePanel::right);
    refreshTitleOverlay();
    refreshDial();
    m_refreshing = false;
    layoutLayers();
}

void MkCompactWorkspaceLayout::refreshTitleOverlay()
{
    const bool compact = isCompact();
    const bool shown = compact && m_mobilePanel == MobileWorkspacePanel::none
        && m_titleOverlayRevealed && isTouchPlatform();
    MobileTitleOverlay::Inputs inputs;
    inputs.title = mobileTitle();
    inputs.documents = m_inputs.shell.statusDocuments;
    if (const WorkspacePageBindings *bindings = m_inputs.bindings) {
        mkFillTitleOverlayActions(inputs, *bindings, [this] { closeMobileFab(); });
    }
    m_titleOverlay->setInputs(std::move(inputs));
    m_titleOverlay->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    fadeTitleOverlay(shown);
}

void MkCompactWorkspaceLayout::fadeTitleOverlay(bool visible)
{
    const double target = visible ? 1.0 : 0.0;
    if (!isCompact() || m_mobilePanel != MobileWorkspacePanel::none) {
        // A panel replaces the overlay at once.
        m_titleAnimation->stop();
        m_titleOpacity->setOpacity(target);
        m_titleOverlay->setVisible(false);
        return;
    }
    if (m_titleAnimation->state() == QAbstractAnimation::Running
        && m_titleAnimation->endValue().toDouble() == target) {
        return;
    }
    if (m_titleOpacity->opacity() == target) {
        m_titleOverlay->setVisible(visible);
        return;
    }
    m_titleAnimation->stop();
    const auto duration = MkMotion::durationOf(&m_shell, 160ms);
    if (duration.count() == 0) {
        m_titleOpacity->setOpacity(target);
        m_titleOverlay->setVisible(visible);
        return;
    }
    m_titleOverlay->setVisible(true);
    m_titleAnimation->setDuration(int(duration.count()));
    m_titleAnimation->setStartValue(m_titleOpacity->opacity());
    m_titleAnimation->setEndValue(target);
    m_titleAnimation->start();
}

void MkCompactWorkspaceLayout::refreshDial()
{
    const bool shown = isCompact() && m_mobilePanel == MobileWorkspacePanel::none;
    m_dial->setVisible(shown);
    if (!shown) {
        return;
    }
    MkCompactDialState state;
    state.isExpanded = m_dialOpen;
    state.isToolsPanelOpen = m_toolsPanel->isToolsPanelOpen();
    state.isKeyboardRestorePending = m_toolsPanel->isKeyboardRestorePending();
    state.toolsPanelHeight = geometry().toolsHeight;
    state.scrollPosition = m_followedScroll.data();
    state.onToggleExpanded = [self = QPointer(this)] {
        if (self) {
            self->toggleMobileFab();
        }
    };
    state.onCollapse = [self = QPointer(this)] {
        if (self) {
            self->closeMobileFab();
        }
    };
    state.onToggleToolsPanel = [self = QPointer(this)] {
        if (self) {
            self->toggleMobileToolsPanel();
        }
    };
    state.openLeftPanel = [self = QPointer(this)](MkLeftPanelTab tab) {
        if (self) {
            self->openMobileLeftPanel(tab);
        }
    };
    state.openRightPanel = [self = QPointer(this)](MkRightPanelTab tab) {
        if (self) {
            self->openMobileRightPanel(tab);
        }
    };
    m_dial->setInputs(mkCompactDialInputs(m_inputs.bindings, m_inputs.shell, state));
}

void MkCompactWorkspaceLayout::updateDialHitArea()
{
    if (m_disposed) {
        return;
    }
    QRegion region;
    const QList<QWidget *> descendants = m_dial->findChildren<QWidget *>();
    for (const QWidget *widget : descendants) {
        const bool control = qobject_cast<const MobileActionButton *>(widget) != nullptr
            || qobject_cast<const MobileDialButton *>(widget) != nullptr
            || qobject_cast<const MobileToolsPanel *>(widget) != nullptr
            || qobject_cast<const QAbstractButton *>(widget) != nullptr
            || qobject_cast<const QLabel *>(widget) != nullptr;
        if (control && widget->isVisibleTo(m_dial)) {
            region += QRect(widget->mapTo(m_dial, QPoint(0, 0)), widget->size());
        }
    }
    // An empty mask would mean none at all: keep one pixel so the dial still takes nothing.
    m_dial->setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
}

void MkCompactWorkspaceLayout::slidePanel(MobilePanelSurface *surface,
                                          QPropertyAnimation *animation, QPoint target, bool slide)
{
    const bool running = animation->state() == QAbstractAnimation::Running;
    if (running && animation->endValue().toPoint() == target) {
        return;
    }
    if (!running && surface->pos() == target) {
        return;
    }
    if (!slide && running) {
        // The window changed size mid-slide: the slide ends where the panel now belongs.
        animation->setEndValue(target);
        return;
    }
    animation->stop();
    const auto duration = MkMotion::durationOf(&m_shell, 180ms);
    if (!slide || duration.count() == 0 || !m_shell.isVisible()) {
        surface->move(target);
        return;
    }
    animation->setDuration(int(duration.count()));
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(surface->pos());
    animation->setEndValue(target);
    animation->start();
}

void MkCompactWorkspaceLayout::layoutLayers()
{
    if (m_disposed || !isCompact()) {
        return;
    }
    const MkCompactWorkspaceGeometry geometry = this->geometry();
    const int width = m_shell.width();
    const int height = m_shell.height();
    const int top = 0; // no status-bar area above the page on this platform
    const int panelWidth = compactPixels(geometry.panelWidth);
    const int contentBottom = compactPixels(geometry.contentBottom);

    m_editorColumn.setGeometry(0, top, width, std::max(0, height - top - contentBottom));
    m_scrim->setGeometry(0, top, width, height - top);

    const int panelHeight = height - top;
    m_leftSurface->resize(panelWidth, panelHeight);
    m_rightSurface->resize(panelWidth, panelHeight);
    // Only a change of the panel slides; a new window size puts the panels in place at once.
    const bool slide = m_laidOutPanel && *m_laidOutPanel != m_mobilePanel;
    m_laidOutPanel = m_mobilePanel;
    slidePanel(m_leftSurface, m_leftAnimation,
               {m_mobilePanel == MobileWorkspacePanel::left ? 0 : -panelWidth, top}, slide);
    slidePanel(m_rightSurface, m_rightAnimation,
               {m_mobilePanel == MobileWorkspacePanel::right ? width - panelWidth : width, top},
               slide);

    const int rest = compactPixels(geometry.restHeight);
    const bool backdrop = m_mobilePanel == MobileWorkspacePanel::none
        && m_toolsPanel->isToolsPanelOpen() && rest > 0;
    m_backdrop->setVisible(backdrop);
    m_backdrop->setGeometry(0, height - rest, width, rest);

    m_titleOverlay->setGeometry(0, top, width, int(kTitleOverlayHeight));

    const int dialHeight = std::min(height, m_dial->sizeHint().height());
    const int dialBottom = compactPixels(geometry.dialBottom);
    m_dial->setGeometry(0, std::max(0, height - dialBottom - dialHeight), width, dialHeight);
    updateDialHitArea();
}
