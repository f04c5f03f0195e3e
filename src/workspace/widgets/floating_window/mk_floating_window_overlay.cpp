/*
 * Keeps one window placed in a masked layer over the host widget. Drags, resizes and maximise
 * toggles alter the remembered size, corner or flag and then call relayout(), which computes the
 * rectangle and applies it to the frame, content, grip and mask. New inputs and toggles run
 * buildContent() first, so that the builder's current widget is the one being sized. A resize of
 * the host arrives through the event filter, followHost() and resizeEvent().
 */
#include "workspace/widgets/floating_window/mk_floating_window_overlay.h"

#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"
#include "workspace/widgets/floating_window/mk_floating_window_controls_scope.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {

constexpr qreal kWindowCornerRadius = 8.0;
constexpr qreal kResizeIconOpacity = 0.55;

// The window's surface. Tab and Backtab stay among the widgets inside it, so keyboard focus never
// wanders out to the page underneath while the window is open.
class FloatingWindowFrame final : public QWidget
{
public:
    explicit FloatingWindowFrame(QWidget *parent) : QWidget(parent) {}

protected:
    bool focusNextPrevChild(bool next) override
    {
        QWidget *current = QApplication::focusWidget();
        // Without a focused widget the walk starts at the frame itself.
        QWidget *candidate = current != nullptr ? current : this;
        // Walk the focus chain from the current widget and stop at the first focusable one
        // inside the window; the chain is circular, so this wraps around.
        for (int guard = 0; guard < 1000; ++guard) {
            candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
            // Coming back to the start means that no other widget in the window can take focus.
            if (candidate == nullptr || candidate == current) {
                return false;
            }
            if (isAncestorOf(candidate) && candidate->isVisibleTo(this) && candidate->isEnabled()
                && (candidate->focusPolicy() & Qt::TabFocus) != 0) {
                candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        const MkColorScheme &scheme = MkViewContext::themeOf(this).colorScheme;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the one-pixel outline on whole pixels, so the widget's edge
        // does not cut it in half.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, kWindowCornerRadius, kWindowCornerRadius);
        painter.fillPath(path, mkColor(scheme.surface));
        // A scheme colour of 0 counts as not set and falls back to the plain outline.
        painter.setPen(QPen(mkColor(scheme.outlineVariant != 0 ? scheme.outlineVariant
                                                               : scheme.outline),
                            1.0));
        painter.drawPath(path);
    }
};

} // namespace

// The grip in the window's bottom-right corner: dragging it resizes the window.
class MkFloatingWindowOverlay::ResizeHandle final : public QWidget
{
public:
    ResizeHandle(std::function<void(const QPointF &)> onResize, QWidget *parent)
        : QWidget(parent), m_onResize(std::move(onResize))
    {
        setFixedSize(kResizeHandleSide, kResizeHandleSide);
        setCursor(Qt::SizeFDiagCursor);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        // Global coordinates are needed because the grip itself moves with the corner while the
        // window is being resized.
        m_lastGlobal = event->globalPosition();
        event->accept();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        // A move without the left button held ends the drag, even if no release was seen here.
        if (!m_lastGlobal || !(event->buttons() & Qt::LeftButton)) {
            m_lastGlobal.reset();
            return;
        }
        // The delta runs from the last move, not from the press, because each one is added to the
        // size just laid out. Movement past a limit is therefore not saved up: pulling back
        // shrinks the window at once.
        const QPointF delta = event->globalPosition() - *m_lastGlobal;
        m_lastGlobal = event->globalPosition();
        if (!delta.isNull() && m_onResize) {
            m_onResize(delta);
        }
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton) {
            m_lastGlobal.reset();
        }
    }

    void paintEvent(QPaintEvent *) override
    {
        const MkColorScheme &scheme = MkViewContext::themeOf(this).colorScheme;
        QColor color = mkColor(scheme.onSurfaceVariant != 0 ? scheme.onSurfaceVariant
                                                            : scheme.onSurface);
        color.setAlphaF(color.alphaF() * kResizeIconOpacity);
        const QPixmap glyph = mkMaterialIconPixmap(QStringLiteral("drag_handle"),
                                                   kResizeHandleIconSize, color,
                                                   devicePixelRatioF());
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The horizontal grip turned to the diagonal of the corner.
        const QPointF centre(width() - kResizeHandleIconSize / 2.0,
                             height() - kResizeHandleIconSize / 2.0);
        // Moving the origin to the glyph's centre first makes the rotation turn it in place. With
        // a 24-pixel side and an 18-pixel glyph, that centre is (15, 15).
        painter.translate(centre);
        painter.rotate(-45);
        painter.drawPixmap(QPointF(-kResizeHandleIconSize / 2.0, -kResizeHandleIconSize / 2.0),
                           glyph);
    }

private:
    std::function<void(const QPointF &)> m_onResize;
    std::optional<QPointF> m_lastGlobal;
};

// The frame has to be created before the grip, which takes it as its parent; the member order in
// the class ensures this.
MkFloatingWindowOverlay::MkFloatingWindowOverlay(Inputs inputs, QWidget *host)
    : QWidget(host)
    , m_inputs(std::move(inputs))
    , m_frame(new FloatingWindowFrame(this))
    , m_resizeHandle(new ResizeHandle([this](const QPointF &delta) { handleResize(delta); },
                                      m_frame))
{
    setObjectName(QStringLiteral("floatingWindowOverlay"));
    if (host != nullptr) {
        host->installEventFilter(this);
    }
    buildContent();
    followHost();
    // Qt holds back the resize event of a hidden widget until it is shown, so the first layout is
    // asked for directly.
    relayout();
}

MkFloatingWindowOverlay::~MkFloatingWindowOverlay() = default;

QWidget *MkFloatingWindowOverlay::resizeHandle() const
{
    return m_resizeHandle;
}

void MkFloatingWindowOverlay::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    // Without window controls the content gets no scope to restore the window with, so a maximised
    // one goes back to its remembered size.
    if (!m_inputs.showWindowControls) {
        m_isMaximized = false;
    }
    buildContent();
    relayout();
}

void MkFloatingWindowOverlay::rebuild()
{
    buildContent();
    relayout();
}

void MkFloatingWindowOverlay::buildContent()
{
    // A builder that calls rebuild() comes back here. The nested build is dropped, not queued,
    // though the relayout() after it still runs.
    if (m_building) {
        return;
    }
    m_building = true;
    if (m_inputs.showWindowControls && m_controls == nullptr) {
        m_controls = new MkFloatingWindowControlsScope([this] { handleToggleMaximized(); }, this);
    } else if (!m_inputs.showWindowControls && m_controls != nullptr) {
        // Deletion is deferred because the old content may still refer to the scope until the
        // builder has run again below.
        m_controls->deleteLater();
        m_controls = nullptr;
    }
    if (m_controls != nullptr) {
        // The flag is passed on before the builder runs, so that new content reads the current
        // state from the scope.
        m_controls->setMaximized(m_isMaximized);
    }

    QWidget *built = nullptr;
    if (m_inputs.builder) {
        TitleDragCallback titleDrag;
        if (!(m_isMaximized && m_inputs.showWindowControls)) {
            titleDrag = [this](const QPointF &delta) { handleTitleDragUpdate(delta); };
        }
        built = m_inputs.builder(std::move(titleDrag), m_controls);
    }
    if (built != m_content) {
        // The old content may be handling the very click that led here, so it is hidden now and
        // deleted once control is back in the event loop.
        if (m_content) {
            m_content->hide();
            m_content->deleteLater();
        }
        m_content = built;
        if (m_content) {
            // Changing the parent hides a widget, hence the show() after it.
            m_content->setParent(m_frame);
            m_content->show();
        }
    }
    m_building = false;
}

void MkFloatingWindowOverlay::followHost()
{
    if (QWidget *host = parentWidget()) {
        setGeometry(host->rect());
        raise();
    }
}

void MkFloatingWindowOverlay::relayout()
{
    // The initial size counts only for the first layout; a different one in later inputs leaves
    // the remembered size alone.
    if (!m_size) {
        m_size = m_inputs.initialSize;
    }
    m_layout = MkFloatingWindowLayout::compute(QSizeF(size()), m_inputs.minSize, *m_size,
                                               m_position, m_isMaximized);
    // Rounds outwards to whole pixels: a left edge of 24.5 with a width of 300 covers 24 to 325,
    // which is 301 pixels.
    const QRect window = m_layout.windowRect.toAlignedRect();
    m_frame->setGeometry(window);
    if (m_content) {
        m_content->setGeometry(m_frame->rect());
    }
    m_resizeHandle->move(window.width() - kResizeHandleSide, window.height() - kResizeHandleSide);
    m_resizeHandle->setVisible(!m_isMaximized);
    // Content that was just put into the frame would otherwise lie over the grip.
    m_resizeHandle->raise();
    // Outside the window the page stays usable.
    setMask(QRegion(window));
}

void MkFloatingWindowOverlay::handleTitleDragUpdate(const QPointF &delta)
{
    if (m_isMaximized) {
        return;
    }
    m_position = m_layout.draggedPosition(m_position, delta);
    relayout();
}

void MkFloatingWindowOverlay::handleResize(const QPointF &delta)
{
    if (m_isMaximized) {
        return;
    }
    // The corner on screen is adopted first, so a window that was pushed in from its remembered
    // place is resized from where it is seen.
    m_position = m_layout.laidOutCorner();
    m_size = m_layout.resizedSize(delta);
    relayout();
}

void MkFloatingWindowOverlay::handleToggleMaximized()
{
    if (!m_isMaximized) {
        // Restoring should bring back what was last on screen. A size squeezed by a small overlay
        // thus becomes the remembered one here.
        m_position = m_layout.laidOutCorner();
        m_size = m_layout.laidOutSize();
    }
    m_isMaximized = !m_isMaximized;
    // The build has to follow the flip, since it reads the flag for the scope and for withholding
    // the title drag.
    buildContent();
    relayout();
}

bool MkFloatingWindowOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        switch (event->type()) {
        case QEvent::Resize:
            followHost();
            break;
        // The raise waits for the event loop because the new child may still be under construction
        // when this event arrives. With the overlay as context, the call is dropped if the overlay
        // is deleted first.
        case QEvent::ChildAdded:
            // A view the page adds later would otherwise be stacked above the window.
            QTimer::singleShot(0, this, [this] { raise(); });
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MkFloatingWindowOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}
