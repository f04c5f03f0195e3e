/*
 * Lays out and paints the small controls that sit over a code block and turns clicks on them into
 * actions. The row creates its two buttons and the language label once, in its constructor, and
 * configure() then decides which of them are children, so a control keeps its object while it
 * comes and goes. Layout, painting, hit testing and the button getters all walk that child list,
 * so a control left out of it takes no part in them. Each button keeps its own hover and press
 * state and asks a getter for the host at the moment it needs one.
 */
#include "editor/mk_editor/view/node_view/code_block/mk_code_block_overlay_row.h"

#include "editor/mk_editor/view/mk_editor_view_host.h"
#include "editor/mk_editor/view/node_view/code_block/mk_code_language_overlay.h"
#include "editor/mk_editor/view/render/mk_hit_test_result.h"
#include "l10n/mk_app_localizations.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr double kButtonCornerRadius = 4;
// Both inks are black with a low alpha, about 8% for hover and 16% for press, so they darken
// whatever lies below instead of covering it.
constexpr MkArgb kHoverInk = 0x14000000;
constexpr MkArgb kPressInk = 0x29000000;

} // namespace

// ---- OverlayIconButton ----

void OverlayIconButton::configure(QString tooltip, QString glyph, std::function<void()> action,
                                  MkViewHostGetter host)
{
    // The comparison must come before the moves below, which overwrite m_glyph. A new tooltip,
    // action or host needs no repaint, because none of them changes what is drawn.
    if (glyph != m_glyph)
        markNeedsPaint();
    m_tooltip = std::move(tooltip);
    m_glyph = std::move(glyph);
    m_action = std::move(action);
    m_host = std::move(host);
}

void OverlayIconButton::press() const
{
    if (m_action)
        m_action();
}

void OverlayIconButton::performLayout()
{
    const double side = kIconSize + 2 * kPadding;
    setSize(constraints().constrain(QSizeF(side, side)));
}

bool OverlayIconButton::hitTestSelf(QPointF)
{
    return true;
}

bool OverlayIconButton::claimsPointerDown(QPointF) const
{
    return true;
}

std::optional<Qt::CursorShape> OverlayIconButton::cursorAt(QPointF) const
{
    return Qt::PointingHandCursor;
}

QString OverlayIconButton::toolTipAt(QPointF) const
{
    return m_tooltip;
}

void OverlayIconButton::paint(QPainter &painter, QPointF offset)
{
    const QRectF box(offset, size());
    if (m_pressed || m_hovered) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(box, kButtonCornerRadius, kButtonCornerRadius);
        // A press wins over a hover when both flags are set.
        painter.fillPath(shape, QColor::fromRgba(m_pressed ? kPressInk : kHoverInk));
        painter.restore();
    }
    // The host draws the glyph, so without a getter or a host only the ink appears.
    if (MkEditorViewHost *host = m_host ? m_host() : nullptr) {
        host->paintMaterialGlyph(painter, m_glyph,
                                 box.adjusted(kPadding, kPadding, -kPadding, -kPadding), kIconColor);
    }
}

void OverlayIconButton::handlePointerEvent(const MkPointerEvent &event)
{
    // A cancel passes whatever its button is, because it has to clear a press that will get no
    // release.
    if (event.button != Qt::LeftButton && event.type != MkPointerEvent::kCancel)
        return;
    if (event.type == QEvent::MouseButtonPress) {
        m_pressed = true;
        markNeedsPaint();
    } else if (event.type == QEvent::MouseButtonRelease || event.type == MkPointerEvent::kCancel) {
        // A tap needs a press seen by this button and a release inside its box. With a size of 20
        // by 20, a release at (25, 5) clears the press but runs nothing.
        const bool tapped = m_pressed && event.type == QEvent::MouseButtonRelease && hasSize()
                            && QRectF(QPointF(), size()).contains(event.localPosition);
        m_pressed = false;
        markNeedsPaint();
        // The action may rebuild the block and drop this button: it comes last.
        if (tapped)
            press();
    }
}

void OverlayIconButton::handleHoverEvent(const MkPointerEvent &event)
{
    // Any event other than a hover move ends the hover, and a repaint is asked for only when the
    // state flips, not on each move.
    const bool hovered = event.type == QEvent::HoverMove;
    if (hovered != m_hovered) {
        m_hovered = hovered;
        markNeedsPaint();
    }
}

// This hides the base method rather than overriding it, so it must be called on an EditCodeButton
// for the label and glyph to be filled in.
void EditCodeButton::configure(std::function<void()> action, MkViewHostGetter host)
{
    // The host is resolved here, before the getter is moved into the base call. Without a host the
    // tooltip falls back to fixed English text.
    MkEditorViewHost *window = host ? host() : nullptr;
    OverlayIconButton::configure(window ? window->localizations().uiEditSource()
                                        : QStringLiteral("Edit source"),
                                 QStringLiteral("edit"), std::move(action), std::move(host));
}

// ---- CodeBlockOverlayRow ----

CodeBlockOverlayRow::CodeBlockOverlayRow()
    : m_draw(std::make_shared<OverlayIconButton>()), m_edit(std::make_shared<EditCodeButton>()),
      m_language(std::make_shared<CodeLanguageOverlay>())
{
}

CodeBlockOverlayRow::~CodeBlockOverlayRow() = default;

// m_draw exists for the row's whole life, so being in the child list is what tells a shown button
// from a hidden one.
OverlayIconButton *CodeBlockOverlayRow::drawButton() const
{
    for (const std::shared_ptr<MkRenderBox> &child : m_children) {
        if (child == m_draw)
            return m_draw.get();
    }
    return nullptr;
}

EditCodeButton *CodeBlockOverlayRow::editButton() const
{
    for (const std::shared_ptr<MkRenderBox> &child : m_children) {
        if (child == m_edit)
            return m_edit.get();
    }
    return nullptr;
}

void CodeBlockOverlayRow::configure(const Inputs &inputs)
{
    // The wanted children are gathered in a separate list first, in left-to-right order, so that
    // it can be compared with the current one.
    QList<std::shared_ptr<MkRenderBox>> children;
    if (inputs.boardShown && inputs.boardAvailable) {
        MkEditorViewHost *host = inputs.host ? inputs.host() : nullptr;
        m_draw->configure(host ? host->localizations().uiDraw() : QStringLiteral("Draw"),
                          QStringLiteral("gesture"), inputs.enterScratchDrawingMode, inputs.host);
        children.append(m_draw);
    }
    if (inputs.editable && (inputs.diagramShown || inputs.boardShown)) {
        m_edit->configure(inputs.focusCodeBody, inputs.host);
        children.append(m_edit);
    }
    m_language->configure({inputs.language, inputs.caretInside, inputs.editable,
                           inputs.languageChanged, inputs.host, inputs.background});
    children.append(m_language);

    // When the same objects stand in the same order, the child list is left alone and the
    // controls, configured above, ask for their own repaint or layout.
    bool same = children.size() == m_children.size();
    for (qsizetype index = 0; same && index < children.size(); ++index)
        same = children.at(index) == m_children.sharedAt(index);
    if (!same) {
        m_children.clear();
        for (const std::shared_ptr<MkRenderBox> &child : children)
            m_children.append(child);
    }
}

void CodeBlockOverlayRow::performLayout()
{
    double width = 0;
    double height = 0;
    QList<QSizeF> sizes;
    for (const std::shared_ptr<MkRenderBox> &child : m_children) {
        // Children are measured without regard to the row's own limits. Those apply only to the
        // final size, so the children do not shrink to fit.
        const QSizeF size = child->layout(MkBoxConstraints{});
        sizes.append(size);
        height = std::max(height, size.height());
    }
    for (qsizetype index = 0; index < m_children.size(); ++index) {
        const QSizeF size = sizes.at(index);
        // Each child is centred on the tallest one. Two 20 by 20 buttons and a 50 by 18 label give
        // x offsets of 0, 24 and 48, a label offset of 1 from the top, and a row of 98 by 20.
        m_children.at(index).setOffset(QPointF(width, (height - size.height()) / 2));
        width += size.width();
        // The gap follows each button; the label is last.
        if (index + 1 < m_children.size())
            width += kGap;
    }
    setSize(constraints().constrain(QSizeF(width, height)));
}

void CodeBlockOverlayRow::paint(QPainter &painter, QPointF offset)
{
    for (const std::shared_ptr<MkRenderBox> &child : m_children)
        paintChild(*child, painter, offset);
}

void CodeBlockOverlayRow::visitChildren(const std::function<void(MkRenderObject &)> &visitor) const
{
    for (const std::shared_ptr<MkRenderBox> &child : m_children)
        visitor(*child);
}

bool CodeBlockOverlayRow::hitTestChildren(MkHitTestResult &result, QPointF position)
{
    for (const std::shared_ptr<MkRenderBox> &child : m_children) {
        if (child->hasSize() && hitTestChild(*child, result, position))
            return true;
    }
    return false;
}
