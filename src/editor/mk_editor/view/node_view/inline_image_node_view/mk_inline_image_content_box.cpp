/*
 * Draws an inline image or media chip in its place in the text and answers the pointer there. The
 * inputs last given to configure decide both what is painted and which actions the pointer runs. A
 * primary tap takes a press and a release inside the box, remembered between the two events, while
 * a secondary press acts at once.
 */
#include "editor/mk_editor/view/node_view/inline_image_node_view/mk_inline_image_content_box.h"

#include "editor/mk_editor/view/mk_editor_view_host.h"

#include <QPainter>
#include <QPainterPath>

void MkInlineImageContentBox::configure(Inputs inputs)
{
    m_inputs = std::move(inputs);
    // A repaint is enough, since the size comes from the constraints and not from the inputs.
    markNeedsPaint();
}

void MkInlineImageContentBox::performLayout()
{
    // Constraining a zero size gives the smallest size allowed, so the parent has to pass tight
    // constraints for the box to fill its placeholder.
    setSize(constraints().constrain(QSizeF(0, 0)));
}

bool MkInlineImageContentBox::hitTestSelf(QPointF)
{
    return true;
}

bool MkInlineImageContentBox::claimsPointerDown(QPointF) const
{
    return true;
}

std::optional<Qt::CursorShape> MkInlineImageContentBox::cursorAt(QPointF) const
{
    return m_inputs.onPrimaryTap ? std::optional<Qt::CursorShape>(Qt::PointingHandCursor)
                                 : std::nullopt;
}

QString MkInlineImageContentBox::toolTipAt(QPointF) const
{
    return m_inputs.tooltip;
}

QRectF MkInlineImageContentBox::contentRect() const
{
    if (!hasSize())
        return {};
    const QSizeF own = size();
    // A box 30 wide leaves 26 for the content, starting at 2. One of 4 or less leaves nothing, and
    // paint then stops early.
    return QRectF(kSidePadding, 0, std::max(0.0, own.width() - 2 * kSidePadding), own.height());
}

void MkInlineImageContentBox::paintGlyph(QPainter &painter, const QRectF &area) const
{
    MkEditorViewHost *host = m_inputs.host ? m_inputs.host() : nullptr;
    // Without a host only the glyph is left out; a glyph box still shows its fill.
    if (!host)
        return;
    const QRectF glyph(area.center() - QPointF(kGlyphSize / 2, kGlyphSize / 2),
                       QSizeF(kGlyphSize, kGlyphSize));
    host->paintMaterialGlyph(painter, m_inputs.glyph, glyph, m_inputs.glyphColor,
                             m_inputs.outlinedGlyph);
}

void MkInlineImageContentBox::paint(QPainter &painter, QPointF offset)
{
    const QRectF area = contentRect().translated(offset);
    if (area.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(area, kCornerRadius, kCornerRadius);
    // Intersecting keeps the clip the painter came with, so content scrolled partly out of view
    // stays cut.
    painter.setClipPath(clip, Qt::IntersectClip);
    switch (m_inputs.kind) {
    case MkInlineImageContentKind::glyphBox:
        painter.fillPath(clip, QColor::fromRgba(m_inputs.fill));
        paintGlyph(painter, area);
        break;
    case MkInlineImageContentKind::picture: {
        // A 200 by 100 picture in a 50 by 50 area becomes 50 by 25, with 12.5 free above and
        // below.
        const QSizeF fitted =
            QSizeF(m_inputs.picture.size()).scaled(area.size(), Qt::KeepAspectRatio);
        const QRectF target(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2),
                            fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_inputs.picture);
        break;
    }
    case MkInlineImageContentKind::pictureError: {
        const QRectF box(area.center() - QPointF(kErrorBoxSide / 2, kErrorBoxSide / 2),
                         QSizeF(kErrorBoxSide, kErrorBoxSide));
        paintGlyph(painter, box);
        break;
    }
    case MkInlineImageContentKind::empty:
        break;
    }
    painter.restore();
}

void MkInlineImageContentBox::handlePointerEvent(const MkPointerEvent &event)
{
    const bool press =
        event.type == QEvent::MouseButtonPress || event.type == QEvent::MouseButtonDblClick;
    if (event.button == Qt::RightButton && press) {
        // Drops a primary press still held, so that its later release is not taken for a tap.
        m_primaryPressed = false;
        // The menu's wait may rebuild the paragraph and drop this box: it comes last.
        if (const auto open = m_inputs.onSecondaryTapDown)
            open(event.viewportPosition);
        return;
    }
    if (event.button == Qt::LeftButton && press) {
        m_primaryPressed = true;
        return;
    }
    if (event.type == QEvent::MouseButtonRelease && event.button == Qt::LeftButton) {
        const bool tapped = m_primaryPressed && hasSize()
            && QRectF(QPointF(), size()).contains(event.localPosition);
        // Cleared before the action runs, because the action may drop this box and no member may
        // be touched after it.
        m_primaryPressed = false;
        if (tapped) {
            // Calls a copy of the action, which stays valid even if the call replaces the inputs
            // that hold the original.
            if (const auto tap = m_inputs.onPrimaryTap)
                tap();
        }
        return;
    }
    if (event.type == MkPointerEvent::kCancel)
        m_primaryPressed = false;
}
