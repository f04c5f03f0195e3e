/*
 * Stacks the faces of a code block in a column, with an optional tint and an overlay above them.
 * Faces and their offstage flags live in two lists matched by index, so both have to change
 * together. Layout gives each face the full width and moves down only past the visible ones.
 * Painting goes from faces to tint to overlay, and hit testing runs the other way, so what is
 * drawn last is asked first.
 */
#include "editor/mk_editor/view/node_view/code_block/mk_code_block_stack_box.h"

#include <QPainter>

void MkCodeBlockStackBox::setFaces(const QList<Face> &faces)
{
    bool same = faces.size() == m_faces.size();
    // Only the boxes are compared here. A change of flags alone keeps the child list and is
    // handled further down.
    for (qsizetype index = 0; same && index < faces.size(); ++index)
        same = faces.at(index).box == m_faces.sharedAt(index);
    if (!same) {
        m_faces.clear();
        for (const Face &face : faces) {
            // A face still held by another block's stack is taken from it first.
            if (auto *previous = dynamic_cast<MkCodeBlockStackBox *>(face.box->parent()))
                previous->removeFace(*face.box);
            m_faces.append(face.box);
        }
    }
    QList<bool> offstage;
    for (const Face &face : faces)
        offstage.append(face.offstage);
    if (offstage != m_offstage) {
        m_offstage = offstage;
        markNeedsLayout();
    }
}

// Drops the face's flag along with the face, so the later faces keep their own. With flags false,
// true, false, removing the first face leaves true, false.
void MkCodeBlockStackBox::removeFace(const MkRenderBox &face)
{
    for (qsizetype index = 0; index < m_faces.size(); ++index) {
        if (&m_faces.at(index) == &face) {
            m_faces.removeAt(index);
            if (index < m_offstage.size())
                m_offstage.removeAt(index);
            return;
        }
    }
}

void MkCodeBlockStackBox::setOverlay(std::shared_ptr<MkRenderBox> overlay)
{
    m_overlay.set(std::move(overlay));
}

void MkCodeBlockStackBox::setTint(std::optional<MkArgb> tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    markNeedsPaint();
}

void MkCodeBlockStackBox::performLayout()
{
    // An unbounded width has no right edge to fill or to align the overlay to, so the stack then
    // takes a width of 0.
    const double width = constraints().hasBoundedWidth() ? constraints().maxWidth : 0;
    const MkBoxConstraints faceConstraints{width, width, 0, MkBoxConstraints::kInfinity};
    double top = 0;
    for (qsizetype index = 0; index < m_faces.size(); ++index) {
        MkRenderBox &face = m_faces.at(index);
        const QSizeF size = face.layout(faceConstraints);
        // An offstage face gets the same top as the face after it, since it does not advance the
        // column.
        face.setOffset(QPointF(0, top));
        if (!isFaceOffstage(index))
            top += size.height();
    }
    setSize(constraints().constrain(QSizeF(width, top)));
    if (MkRenderBox *overlay = m_overlay.get()) {
        // The overlay is laid out after the size is set and never adds to it. In a block 600 wide,
        // an overlay 98 wide lands at x = 600 - 6 - 98 = 496 and y = 6.
        const QSizeF overlaySize = overlay->layout(
            MkBoxConstraints{0, std::max(0.0, width - 2 * kOverlayInset), 0, MkBoxConstraints::kInfinity});
        overlay->setOffset(QPointF(width - kOverlayInset - overlaySize.width(), kOverlayInset));
    }
}

void MkCodeBlockStackBox::paint(QPainter &painter, QPointF offset)
{
    for (qsizetype index = 0; index < m_faces.size(); ++index) {
        if (!isFaceOffstage(index))
            paintChild(m_faces.at(index), painter, offset);
    }
    if (m_tint)
        painter.fillRect(QRectF(offset, size()), QColor::fromRgba(*m_tint));
    if (MkRenderBox *overlay = m_overlay.get())
        paintChild(*overlay, painter, offset);
}

void MkCodeBlockStackBox::visitChildren(const std::function<void(MkRenderObject &)> &visitor) const
{
    for (const std::shared_ptr<MkRenderBox> &face : m_faces)
        visitor(*face);
    if (m_overlay)
        visitor(*m_overlay.get());
}

bool MkCodeBlockStackBox::hitTestChildren(MkHitTestResult &result, QPointF position)
{
    if (MkRenderBox *overlay = m_overlay.get(); overlay && overlay->hasSize()
                                                 && hitTestChild(*overlay, result, position))
        return true;
    // The tint takes no pointer; the faces below it do.
    for (qsizetype index = m_faces.size() - 1; index >= 0; --index) {
        MkRenderBox &face = m_faces.at(index);
        if (!isFaceOffstage(index) && face.hasSize() && hitTestChild(face, result, position))
            return true;
    }
    return false;
}
