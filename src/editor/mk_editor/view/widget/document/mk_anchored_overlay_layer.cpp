/*
 * Floats an edit box beside a range of the document and moves it as the document scrolls or the
 * inputs change. Both of those end in rebuild(), which asks the subclass for a target, anchors it,
 * builds the box on first need, fills it, then measures and places it. A new anchor can put the
 * box off until a later frame, which calls rebuild() again. Wheel events over the box are turned
 * into scroll jumps of the document view. After dispose() the layer takes no further inputs and
 * rebuild() returns at once.
 */
#include "editor/mk_editor/view/widget/document/mk_anchored_overlay_layer.h"

#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/mk_editor/view/widget/mk_sliver_viewport.h"
#include "editor/mk_editor/view/widget/document/mk_painted_icon.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

// ---- the horizontal viewport ----

MkHorizontalOverlayViewport::MkHorizontalOverlayViewport(QWidget *child, QWidget *parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    setWidget(child);
    viewport()->setAutoFillBackground(false);
    // This has to follow setWidget(), which turns the child's background filling on.
    child->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
}

QSize MkHorizontalOverlayViewport::sizeHint() const
{
    return widget() ? widget()->sizeHint() : QSize();
}

QSize MkHorizontalOverlayViewport::minimumSizeHint() const
{
    // Zero width lets a layout squeeze the box narrower than its content, and the full height
    // keeps the content from being cut where no vertical bar exists.
    return QSize(0, sizeHint().height());
}

QSize MkHorizontalOverlayViewport::sizeForWidth(int width) const
{
    QSize size = sizeHint();
    // Content of 300 by 30 with a 12 px bar gives 200 by 42 at width 200, but 300 by 30 at width
    // 300, where no bar is needed.
    if (width < size.width()) {
        size.setHeight(size.height() + horizontalScrollBar()->sizeHint().height());
    }
    size.setWidth(width);
    return size;
}

bool MkHorizontalOverlayViewport::scrollsSideways() const
{
    return horizontalScrollBar()->maximum() > 0;
}

// ---- icons ----

QIcon mkOverlayIcon(MkOverlayIcon icon, int size, const QColor &color)
{
    // The line is a twelfth of the size but at least one pixel: 24 gives 2, and 12 or less gives
    // 1.
    const QPen pen(color, std::max(1.0, size / 12.0));
    return mkPaintedIcon(size, pen, [icon, &color](QPainter &painter, qreal s) {
        switch (icon) {
        case MkOverlayIcon::calendar:
            painter.drawRoundedRect(QRectF(s * 0.15, s * 0.2, s * 0.7, s * 0.65), 1.5, 1.5);
            painter.fillRect(QRectF(s * 0.15, s * 0.2, s * 0.7, s * 0.18), color);
            painter.drawLine(QPointF(s * 0.35, s * 0.1), QPointF(s * 0.35, s * 0.28));
            painter.drawLine(QPointF(s * 0.65, s * 0.1), QPointF(s * 0.65, s * 0.28));
            break;
        case MkOverlayIcon::clock:
            painter.drawEllipse(QRectF(s * 0.15, s * 0.15, s * 0.7, s * 0.7));
            painter.drawLine(QPointF(s * 0.5, s * 0.5), QPointF(s * 0.5, s * 0.28));
            painter.drawLine(QPointF(s * 0.5, s * 0.5), QPointF(s * 0.66, s * 0.6));
            break;
        // The braces give the path its own scope, since C++ does not allow a jump to a later case
        // past its construction.
        case MkOverlayIcon::dropDown: {
            QPainterPath arrow;
            arrow.moveTo(s * 0.3, s * 0.42);
            arrow.lineTo(s * 0.7, s * 0.42);
            arrow.lineTo(s * 0.5, s * 0.62);
            arrow.closeSubpath();
            painter.fillPath(arrow, color);
            break;
        }
        case MkOverlayIcon::table:
            painter.drawRect(QRectF(s * 0.15, s * 0.2, s * 0.7, s * 0.6));
            painter.drawLine(QPointF(s * 0.15, s * 0.4), QPointF(s * 0.85, s * 0.4));
            painter.drawLine(QPointF(s * 0.15, s * 0.6), QPointF(s * 0.85, s * 0.6));
            painter.drawLine(QPointF(s * 0.5, s * 0.2), QPointF(s * 0.5, s * 0.8));
            break;
        case MkOverlayIcon::remove:
            painter.drawLine(QPointF(s * 0.2, s * 0.27), QPointF(s * 0.8, s * 0.27));
            painter.drawLine(QPointF(s * 0.4, s * 0.15), QPointF(s * 0.6, s * 0.15));
            painter.drawRoundedRect(QRectF(s * 0.28, s * 0.27, s * 0.44, s * 0.58), 1.5, 1.5);
            painter.drawLine(QPointF(s * 0.43, s * 0.4), QPointF(s * 0.43, s * 0.72));
            painter.drawLine(QPointF(s * 0.57, s * 0.4), QPointF(s * 0.57, s * 0.72));
            break;
        }
    });
}

// ---- the layer ----

namespace {

// How far the box's shadow reaches beyond it (blur 10, 4 px down).
constexpr QMargins kShadowReach{10, 6, 10, 14};

} // namespace

MkAnchoredOverlayLayer::MkAnchoredOverlayLayer(QString boxName, double minWidth, QWidget *parent)
    : QWidget(parent), m_minWidth(minWidth), m_boxName(std::move(boxName))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    hide();
}

void MkAnchoredOverlayLayer::buildBox()
{
    m_box = new QFrame(this);
    // The style below selects by this name, so frames inside the box do not pick up its border and
    // background.
    m_box->setObjectName(m_boxName);
    m_box->setStyleSheet(QStringLiteral("QFrame#%1 { background: #FFFFFF; border: 1px solid "
                                        "#D6D6D6; border-radius: %2px; }")
                             .arg(m_boxName)
                             .arg(m_boxRadius));
    auto *shadow = new QGraphicsDropShadowEffect(m_box);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor::fromRgba(0x1F000000));
    m_box->setGraphicsEffect(shadow);
    m_box->hide();
}

MkAnchoredOverlayLayer::~MkAnchoredOverlayLayer()
{
    dispose();
}

void MkAnchoredOverlayLayer::setBoxContent(QWidget *content, QMargins padding)
{
    auto *layout = new QVBoxLayout(m_box);
    layout->setContentsMargins(padding);
    layout->setSpacing(0);
    m_viewport = new MkHorizontalOverlayViewport(content, m_box);
    layout->addWidget(m_viewport);
    // This comes last so that the walk reaches the viewport and the content; widgets added to the
    // box later are not watched.
    watchWheel(m_box);
}

void MkAnchoredOverlayLayer::ensureBoxContent()
{
    if (m_boxContentBuilt)
        return;
    // Set before building, so a nested call from buildBoxContent() returns instead of making a
    // second box.
    m_boxContentBuilt = true;
    buildBox();
    buildBoxContent();
}

void MkAnchoredOverlayLayer::watchWheel(QObject *object)
{
    object->installEventFilter(this);
    for (QObject *child : object->children()) {
        if (child->isWidgetType()) {
            watchWheel(child);
        }
    }
}

bool MkAnchoredOverlayLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        // Over the box the wheel belongs to the document, never to a drop-down inside it.
        forwardWheel(static_cast<QWheelEvent &>(*event));
        // The event is consumed even when forwardWheel() could not scroll, so a field under the
        // pointer does not react at the ends of the document either.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool MkAnchoredOverlayLayer::event(QEvent *event)
{
    // Keys the box's fields leave alone (a line edit's Return) must not edit the note.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void MkAnchoredOverlayLayer::forwardWheel(const QWheelEvent &event)
{
    MkDocumentView *view = liveView();
    MkScrollPosition *position = m_inputs.scrollController;
    if (!view || !position || !position->hasDimensions()) {
        return;
    }
    const double pixels = position->pixels();
    // At offset 90 in a range of 0 to 100, a step of 40 is cut to 100; the next one leaves the
    // target equal to the offset and no jump is made.
    const double target = std::clamp(pixels + MkSliverViewport::wheelScrollDelta(event),
                                     double(position->minScrollExtent()),
                                     double(position->maxScrollExtent()));
    if (target != pixels) {
        view->jumpUserViewportTo(target);
    }
}

void MkAnchoredOverlayLayer::setInputs(const MkAnchoredOverlayInputs &inputs)
{
    if (m_disposed) {
        return;
    }
    m_created = true;
    m_inputs = inputs;
    m_view = inputs.view;
    subscribeToScroll(inputs.scrollController);
    rebuild();
}

void MkAnchoredOverlayLayer::dispose()
{
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    disconnect(m_scrollConnection);
    // Clearing these makes forwardWheel() and liveView() come up empty for events that still
    // arrive.
    m_inputs = MkAnchoredOverlayInputs{};
    m_view = nullptr;
}

void MkAnchoredOverlayLayer::subscribeToScroll(MkScrollPosition *position)
{
    // The old connection goes first, so repeated setInputs() calls leave one subscription at most,
    // and a null position leaves none.
    disconnect(m_scrollConnection);
    if (!position) {
        return;
    }
    m_scrollConnection = connect(position, &MkScrollPosition::changed, this, [this] {
        if (isMounted() && findTarget()) {
            rebuild();
        }
    });
}

MkDocumentView *MkAnchoredOverlayLayer::liveView() const
{
    // The guarded pointer turns null when the view is destroyed; the extra check covers a view
    // that is disposed but not yet deleted.
    return m_view && !m_view->isDisposed() ? m_view.data() : nullptr;
}

MkNode::Ptr MkAnchoredOverlayLayer::caretActiveNode() const
{
    MkDocumentView *view = liveView();
    return view ? view->documentViewModel().rootNodeViewModel().caretActiveNode() : nullptr;
}

void MkAnchoredOverlayLayer::execute(const MkViewCommand &command)
{
    if (m_execute) {
        m_execute(command);
    } else if (MkDocumentView *view = liveView()) {
        view->execute(command);
    }
}

bool MkAnchoredOverlayLayer::isBoxShown() const
{
    return isVisible() && m_box && !m_box->isHidden();
}

QRect MkAnchoredOverlayLayer::boxGeometry() const
{
    return !m_box || m_box->isHidden() ? QRect() : m_box->geometry();
}

void MkAnchoredOverlayLayer::rebuild()
{
    if (!isMounted()) {
        return;
    }
    MkDocumentView *view = liveView();
    const std::optional<Target> target = view ? findTarget() : std::nullopt;
    // The subclass is told even when the target or the view is gone, so this must stay ahead of
    // the early returns.
    prepareTarget(target);
    if (!target || !canShowBox()) {
        m_anchor.reset();
        hideBox();
        return;
    }
    // True keeps the box hidden for now; the callback passed here schedules the frame that marks
    // the anchor ready and rebuilds.
    if (m_anchor.beginAnchor(target->key, [this] { scheduleFreshAnchorFrame(); })) {
        hideBox();
        return;
    }
    const std::optional<MkOverlayAnchorGeometry> geometry = m_anchor.effectiveLocalGeometry(
        m_anchor.resolveDocumentRange(view->scrollViewportKey(), target->start, target->end,
                                      *view, target->extent));
    if (!geometry) {
        hideBox();
        return;
    }
    // The order matters: the content must exist before it is filled, and placeBox() measures the
    // filled box.
    ensureBoxContent();
    updateBox(*target);
    placeBox(*geometry);
}

void MkAnchoredOverlayLayer::hideBox()
{
    if (m_box)
        m_box->hide();
    hide();
}

void MkAnchoredOverlayLayer::placeBox(const MkOverlayAnchorGeometry &geometry)
{
    MkAnchoredOverlayLayout layout;
    layout.geometry = geometry;
    layout.gap = m_gap;
    layout.minWidth = m_minWidth;
    layout.margin = kMargin;
    const QSizeF area = size();
    const QMargins frame = m_box->layout() ? m_box->layout()->contentsMargins() : QMargins();
    QSizeF preferred = m_box->sizeHint();
    QRectF rect = layout.place(area, preferred);
    if (m_viewport && rect.width() < preferred.width()) {
        // Cut narrower than its content: the sideways bar needs room too.
        const int contentWidth = std::max(0, int(rect.width()) - frame.left() - frame.right());
        // Take content of 284 by 24 with 8 px of padding all round and a 12 px bar. Cut to 200,
        // the box leaves 184 for the content, so its height becomes 24 + 12 + 16 = 52. It is
        // placed again because the extra height can change where it fits.
        preferred.setHeight(m_viewport->sizeForWidth(contentWidth).height() + frame.top()
                            + frame.bottom());
        rect = layout.place(area, preferred);
    }
    const QRect placed(int(std::lround(rect.x())), int(std::lround(rect.y())),
                       int(std::lround(rect.width())), int(std::lround(rect.height())));
    m_box->setGeometry(placed);
    m_box->show();
    // The mask includes the shadow's reach, or the shadow would be clipped at the box's edge. A
    // box from y 100 to 150 keeps 94 to 164, and clicks outside that region go to what lies
    // beneath.
    setMask(QRegion(placed.marginsAdded(kShadowReach)));
    show();
}

void MkAnchoredOverlayLayer::scheduleFreshAnchorFrame()
{
    MkFrameScheduler &scheduler = MkFrameScheduler::instance();
    scheduler.addPostFrameCallback(this, [this] {
        // The anchor is marked ready before rebuild() asks it again, and also when no rebuild
        // follows.
        m_anchor.markFreshAnchorReady();
        if (isMounted()) {
            rebuild();
        }
    });
    scheduler.requestFrame();
}
