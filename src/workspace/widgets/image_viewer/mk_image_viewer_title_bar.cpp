/*
 * Shows the viewer's zoom, maximise and close buttons and turns mouse drags on the bar into
 * movement deltas. New inputs, a change signalled by the window controls and a language change all
 * lead to one refresh, which hands each button its text and action and then places the buttons. A
 * resize only places them again. A drag lives in the last global pointer position, which is empty
 * when no drag is running.
 */
#include "workspace/widgets/image_viewer/mk_image_viewer_title_bar.h"

#include "l10n/mk_app_localizations.h"
#include "ui/mk_view_context.h"
#include "workspace/widgets/floating_window/mk_floating_window_controls_scope.h"
#include "workspace/widgets/floating_window/mk_floating_window_title_button.h"

#include <QEvent>
#include <QMouseEvent>

#include <algorithm>

MkImageViewerTitleBar::MkImageViewerTitleBar(QWidget *parent)
    : QWidget(parent)
    , m_zoomOut(new MkFloatingWindowTitleButton(this))
    , m_zoomIn(new MkFloatingWindowTitleButton(this))
    , m_reset(new MkFloatingWindowTitleButton(this))
    , m_maximize(new MkFloatingWindowMaximizeButton(this))
    , m_close(new MkFloatingWindowTitleButton(this))
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_zoomOut->setObjectName(QStringLiteral("imageViewerZoomOut"));
    m_zoomIn->setObjectName(QStringLiteral("imageViewerZoomIn"));
    m_reset->setObjectName(QStringLiteral("imageViewerResetZoom"));
    m_close->setObjectName(QStringLiteral("imageViewerClose"));
    refresh();
}

int MkImageViewerTitleBar::rightGroupWidth(bool hasMaximizeButton)
{
    // The close button is always counted, the maximise button only when there is one.
    return (hasMaximizeButton ? 2 : 1) * MkFloatingWindowTitleButton::kSide + kRightMargin;
}

int MkImageViewerTitleBar::zoomGroupLeft(int barWidth, bool hasMaximizeButton)
{
    // Centred unless that would run into the right group. With a zoom group of 120 and a right
    // group of 100, a bar of 400 gives 140 (limit 180), while a bar of 300 gives 80 instead of 90.
    const int centred = (barWidth - kZoomGroupWidth) / 2;
    // The floor of 0 keeps the upper bound from falling below the lower one, which std::clamp
    // requires; a bar too narrow for both groups puts the zoom group at the left edge.
    const int maxLeft = std::max(0, barWidth - rightGroupWidth(hasMaximizeButton) - kZoomGroupWidth);
    return std::clamp(centred, 0, maxLeft);
}

void MkImageViewerTitleBar::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    // Reconnected only for a different scope, so repeated calls with the same one don't pile up
    // connections that would each refresh.
    if (m_controls != m_inputs.controls) {
        disconnect(m_controlsConnection);
        m_controls = m_inputs.controls;
        if (m_controls) {
            m_controlsConnection = connect(m_controls, &MkFloatingWindowControlsScope::changed,
                                           this, &MkImageViewerTitleBar::refresh);
        }
    }
    // Losing the callback ends a running drag, so a later callback can't resume from an old
    // position.
    if (!m_inputs.onTitleDrag) {
        m_dragGlobal.reset();
    }
    refresh();
}

void MkImageViewerTitleBar::refresh()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    // An empty action stands for a disabled zoom; closing doesn't go through this and stays
    // available.
    const auto when = [this](const std::function<void()> &action) {
        return m_inputs.zoomEnabled ? action : std::function<void()>();
    };
    m_zoomOut->setInputs(
        {QStringLiteral("zoom_out"), texts.uiZoomOut(), when(m_inputs.onZoomOut), kZoomIconSize});
    m_zoomIn->setInputs(
        {QStringLiteral("zoom_in"), texts.uiZoomIn(), when(m_inputs.onZoomIn), kZoomIconSize});
    m_reset->setInputs(
        {QStringLiteral("fit_screen"), texts.uiResetZoom(), when(m_inputs.onReset), kZoomIconSize});
    m_close->setInputs(
        {QStringLiteral("close"), texts.actionClose(), m_inputs.onClose, kCloseIconSize});
    if (m_controls) {
        // The button keeps this action, so it holds a guarded pointer and does nothing once the
        // scope is gone.
        QPointer<MkFloatingWindowControlsScope> controls = m_controls;
        m_maximize->setState(m_controls->isMaximized(), [controls] {
            if (controls) {
                controls->toggleMaximized();
            }
        });
    }
    m_maximize->setVisible(hasControls());
    setCursor(m_inputs.onTitleDrag ? Qt::SizeAllCursor : Qt::ArrowCursor);
    // The maximise button may have come or gone, which also shifts the limit for the zoom group.
    placeButtons();
}

void MkImageViewerTitleBar::placeButtons()
{
    const int side = MkFloatingWindowTitleButton::kSide;
    int left = zoomGroupLeft(width(), hasControls());
    for (MkFloatingWindowTitleButton *button : {m_zoomOut, m_zoomIn, m_reset}) {
        button->move(left, kButtonTop);
        left += side;
    }
    // Placed from the right edge inwards, with close outermost.
    int right = width() - kRightMargin;
    right -= side;
    m_close->move(right, kButtonTop);
    if (hasControls()) {
        right -= side;
        m_maximize->move(right, kButtonTop);
    }
}

void MkImageViewerTitleBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeButtons();
}

void MkImageViewerTitleBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_inputs.onTitleDrag) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragGlobal = event->globalPosition();
    event->accept();
}

void MkImageViewerTitleBar::mouseMoveEvent(QMouseEvent *event)
{
    // A move without the left button held ends a drag whose release never arrived here.
    if (!m_dragGlobal || !(event->buttons() & Qt::LeftButton) || !m_inputs.onTitleDrag) {
        m_dragGlobal.reset();
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Measured globally, because the bar itself moves with the window and local positions would
    // shift under the pointer.
    const QPointF delta = event->globalPosition() - *m_dragGlobal;
    m_dragGlobal = event->globalPosition();
    if (!delta.isNull()) {
        // Copied: moving the window may rebuild the bar's inputs.
        const TitleDragCallback drag = m_inputs.onTitleDrag;
        drag(delta);
    }
}

void MkImageViewerTitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragGlobal.reset();
    }
    QWidget::mouseReleaseEvent(event);
}

void MkImageViewerTitleBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        refresh();
    }
}
