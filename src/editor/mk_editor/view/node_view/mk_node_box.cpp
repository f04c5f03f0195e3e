/*
 * Sizes, places, paints and hit-tests the boxes that node views build into: one arranges child
 * boxes, the other shows a text with boxes in its placeholders. In the first, the setters of
 * arrangement, padding and leaf size ask for layout and those of the decorations for paint;
 * performLayout then turns these values into child offsets and an own size. In the text box,
 * layout and paint feed each other: paint records a band around the clip, and the next layout
 * measures the text there. Text layout and client are held without ownership, so each use looks
 * them up again.
 */
#include "editor/mk_editor/view/node_view/mk_node_box.h"

#include "editor/mk_editor/view/layout/mk_drop_caret_painter.h"
#include "editor/mk_editor/view/layout/mk_inline_code_background_painter.h"
#include "editor/mk_editor/view/layout/mk_link_hover_painter.h"
#include "editor/mk_editor/view/layout/mk_spell_check_underline_painter.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/layout/mk_text_selection_painter.h"
#include "editor/mk_editor/view/render/mk_hit_test_result.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

void MkNodeBox::setArrangement(Arrangement arrangement)
{
    // A rebuild that sets the same arrangement again costs no layout.
    if (m_arrangement == arrangement)
        return;
    m_arrangement = arrangement;
    markNeedsLayout();
}

void MkNodeBox::setPadding(const MkEdgeInsets &padding)
{
    if (m_padding == padding)
        return;
    m_padding = padding;
    markNeedsLayout();
}

MkNodeBox::Extras &MkNodeBox::extras()
{
    // After this call the extras exist for good, so the decoration setters take their writing
    // branch even when they only clear a value.
    if (!m_extras)
        m_extras = std::make_unique<Extras>();
    return *m_extras;
}

const MkNodeBox::Extras &MkNodeBox::noExtras()
{
    // One shared, constant set of defaults serves the boxes without extras, so readers need no
    // null check. It must stay unmodified, as it is common to them all.
    static const Extras none;
    return none;
}

void MkNodeBox::setLeafSize(std::optional<double> width, std::optional<double> height)
{
    // Compares through the shared defaults, so asking for no size on a box without extras returns
    // here and allocates nothing.
    const Extras &current = extrasOrNone();
    if (current.leafWidth == width && current.leafHeight == height)
        return;
    Extras &made = extras();
    made.leafWidth = width;
    made.leafHeight = height;
    markNeedsLayout();
}

void MkNodeBox::setBackground(std::optional<MkArgb> color, std::optional<MkArgb> border,
                              double borderWidth, double cornerRadius)
{
    // Clearing the colours of a box that has no extras needs no write and makes none. Once extras
    // exist the empty values must be stored, or the old colours would go on being painted. Border
    // width does not enter performLayout, so a repaint is enough.
    if (color || border || m_extras) {
        Extras &made = extras();
        made.background = color;
        made.border = border;
        made.borderWidth = borderWidth;
        made.cornerRadius = cornerRadius;
    }
    markNeedsPaint();
}

void MkNodeBox::setRule(std::optional<MkArgb> color, double thickness)
{
    if (color || m_extras) {
        Extras &made = extras();
        made.rule = color;
        made.ruleThickness = thickness;
    }
    markNeedsPaint();
}

void MkNodeBox::setLeftBorder(std::optional<MkArgb> color, double width)
{
    if (color || m_extras) {
        Extras &made = extras();
        made.leftBorder = color;
        made.leftBorderWidth = width;
    }
    markNeedsPaint();
}

const std::optional<MkArgb> &MkNodeBox::leftBorderColor() const
{
    return extrasOrNone().leftBorder;
}

void MkNodeBox::setChildren(const QList<std::shared_ptr<MkRenderBox>> &children)
{
    // Compares by pointer and in order. Stored children are never null, so a list holding a null
    // does not count as the same and goes through the replacement below.
    bool same = children.size() == m_children.size();
    for (qsizetype index = 0; same && index < children.size(); ++index)
        same = children.at(index) == m_children.sharedAt(index);
    if (same)
        return;
    // The caller's list shares ownership of the new children, so one that stays in the box
    // survives this clear and is appended again.
    m_children.clear();
    for (const std::shared_ptr<MkRenderBox> &child : children) {
        if (!child)
            continue;
        // A child keeps a single parent: a block that moved must leave its old box before it is
        // appended here, or two boxes would lay it out and paint it.
        if (auto *previous = dynamic_cast<MkNodeBox *>(child->parent()))
            previous->removeChild(*child);
        m_children.append(child);
    }
}

void MkNodeBox::removeChild(const MkRenderBox &child)
{
    for (qsizetype index = 0; index < m_children.size(); ++index) {
        // Matches by address, not by value. The loop ends at the removal, as the later indexes
        // have shifted by then; a box that is not held here changes nothing.
        if (&m_children.at(index) == &child) {
            m_children.removeAt(index);
            return;
        }
    }
}

void MkNodeBox::visitChildren(const std::function<void(MkRenderObject &)> &visitor) const
{
    for (const auto &child : m_children)
        visitor(*child);
}

void MkNodeBox::performLayout()
{
    const MkBoxConstraints &limits = constraints();
    const double outerWidth = limits.hasBoundedWidth() ? limits.maxWidth : 0;
    // Padding wider than the box gives 0, not a negative width. A limit of 400 with 20 of padding
    // on either side leaves 360; with no limit the inner width is 0, and the column and leading
    // row then work from their children's own widths instead.
    const double innerWidth = std::max(0.0, outerWidth - m_padding.left - m_padding.right);
    const bool bounded = limits.hasBoundedWidth();
    double contentHeight = 0;
    double widest = 0;
    switch (m_arrangement) {
    case Arrangement::leaf:
        // A leaf's size comes from its set values alone. Its children are laid out further down
        // and do not add to it.
        contentHeight = extrasOrNone().leafHeight.value_or(0);
        widest = extrasOrNone().leafWidth.value_or(innerWidth);
        break;
    case Arrangement::column:
        for (const auto &child : m_children) {
            // The minimum width is 0, so a block may be narrower than the column. Height is
            // unlimited, because the column grows by whatever each child takes.
            const MkBoxConstraints childLimits
                = bounded ? MkBoxConstraints{0, innerWidth, 0, MkBoxConstraints::kInfinity}
                          : MkBoxConstraints{};
            const QSizeF size = child->layout(childLimits);
            // The offset uses the height summed so far, before this child is added. With a top
            // padding of 8 and children 20 and 30 high, they sit at 8 and 28 and the content is 50
            // high.
            child->setOffset({m_padding.left, m_padding.top + contentHeight});
            contentHeight += size.height();
            widest = std::max(widest, size.width());
        }
        break;
    case Arrangement::row: {
        const qsizetype count = m_children.size();
        // The count is checked first to avoid dividing by zero. An inner width of 300 with three
        // children gives columns of 100, at 0, 100 and 200 past the left padding.
        const double columnWidth = count > 0 ? innerWidth / double(count) : 0;
        double x = 0;
        for (const auto &child : m_children) {
            const QSizeF size
                = child->layout(MkBoxConstraints{columnWidth, columnWidth, 0,
                                                 MkBoxConstraints::kInfinity});
            child->setOffset({m_padding.left + x, m_padding.top});
            // Steps by the column's width, not the child's, so the columns stay on the same grid
            // in each row of equal width and count.
            x += columnWidth;
            contentHeight = std::max(contentHeight, size.height());
        }
        widest = x;
        break;
    }
    case Arrangement::leadingRow: {
        double x = 0;
        for (qsizetype index = 0; index < m_children.size(); ++index) {
            MkRenderBox &child = m_children.at(index);
            const bool last = index == m_children.size() - 1;
            const double room = bounded ? std::max(0.0, innerWidth - x) : MkBoxConstraints::kInfinity;
            // The last child gets equal minimum and maximum width and so fills the rest: of 300,
            // after leading children of 20 and 30, it gets 250. Without a width limit there is no
            // rest to fill, and it takes its own width like the others. Leading children that use
            // up the row leave a room of 0.
            const QSizeF size = child.layout(last && bounded
                                                 ? MkBoxConstraints{room, room, 0, MkBoxConstraints::kInfinity}
                                                 : MkBoxConstraints{0, room, 0, MkBoxConstraints::kInfinity});
            child.setOffset({m_padding.left + x, m_padding.top});
            x += size.width();
            contentHeight = std::max(contentHeight, size.height());
        }
        widest = x;
        break;
    }
    }
    // Under a width limit the box spans all of it, however narrow its children are; otherwise it
    // wraps the widest content plus padding.
    double width = bounded ? limits.maxWidth : widest + m_padding.left + m_padding.right;
    // A width set on a leaf replaces the full span, with the padding added outside it: 100 with 10
    // on either side asks for 120.
    if (const std::optional<double> &leafWidth = extrasOrNone().leafWidth;
        m_arrangement == Arrangement::leaf && leafWidth)
        width = *leafWidth + m_padding.left + m_padding.right;
    // The parent's limits have the last word, so the final size can differ from the one asked for.
    // The leaf branch below therefore reads size() back, which is valid only after this call.
    setSize(limits.constrain({width, contentHeight + m_padding.top + m_padding.bottom}));
    if (m_arrangement == Arrangement::leaf) {
        // At the size the box took: a placeholder lays an image out tight at its own room,
        // which a resize of the paragraph changes before the image's view builds again.
        const QSizeF own = size();
        for (const auto &child : m_children)
            child->layout(MkBoxConstraints::tightFor(
                std::max(0.0, own.width() - m_padding.left - m_padding.right),
                std::max(0.0, own.height() - m_padding.top - m_padding.bottom)));
    }
}

void MkNodeBox::paint(QPainter &painter, QPointF offset)
{
    const QRectF bounds(offset, size());
    const Extras &look = extrasOrNone();
    if (look.background || look.border) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, look.cornerRadius > 0);
        // A pen draws centred on its outline, so the shape shrinks by half the border's width to
        // keep the stroke inside the box. A border of 2 insets by 1; without a border colour the
        // width is ignored and the fill reaches the edges.
        const double inset = look.border ? look.borderWidth / 2 : 0;
        const QRectF shape = bounds.adjusted(inset, inset, -inset, -inset);
        painter.setBrush(look.background ? QBrush(QColor::fromRgba(*look.background)) : QBrush());
        painter.setPen(look.border ? QPen(QColor::fromRgba(*look.border), look.borderWidth)
                                   : QPen(Qt::NoPen));
        painter.drawRoundedRect(shape, look.cornerRadius, look.cornerRadius);
        painter.restore();
    }
    if (look.leftBorder)
        painter.fillRect(QRectF(offset.x(), offset.y(), look.leftBorderWidth, size().height()),
                         QColor::fromRgba(*look.leftBorder));
    if (look.rule) {
        const double top = m_padding.top;
        const double height = size().height() - m_padding.top - m_padding.bottom;
        // Centres the line between the paddings, which may differ. In a box 20 high with 4 of
        // padding above and below, a rule of 2 starts at 4 + (12 - 2) / 2 = 9 and ends at 11.
        const double y = offset.y() + top + (height - look.ruleThickness) / 2;
        painter.fillRect(QRectF(offset.x() + m_padding.left, y,
                                size().width() - m_padding.left - m_padding.right,
                                look.ruleThickness),
                         QColor::fromRgba(*look.rule));
    }
    // A long list or table paints only the rows that meet the painted area.
    const std::optional<QRectF> area = m_children.size() > 1 ? paintedArea(painter) : std::nullopt;
    for (const auto &child : m_children) {
        if (!isOutsidePaintedArea(*child, offset, area))
            paintChild(*child, painter, offset);
    }
}

bool MkNodeBox::hitTestChildren(MkHitTestResult &result, QPointF position)
{
    // Runs against the paint order, so where children overlap the one painted last, on top, is hit
    // first.
    for (qsizetype index = m_children.size(); index > 0; --index) {
        if (hitTestChild(m_children.at(index - 1), result, position))
            return true;
    }
    return false;
}

bool MkNodeBox::hitTestSelf(QPointF)
{
    // A leaf (a rule, an image's box) takes presses on its own area.
    return m_arrangement == Arrangement::leaf;
}

// ---- the text box -----------------------------------------------------------------------------

void MkTextNodeBox::setTextLayout(const std::shared_ptr<MkTextNodeLayout> &layout)
{
    // An expired layout locks to null, so a new one never passes for it, even at the same address.
    if (m_textLayout.lock() == layout)
        return;
    m_textLayout = layout;
    markNeedsLayout();
}

std::optional<QSizeF> MkTextNodeBox::laidOutSize() const
{
    // A size left from an earlier layout does not count while the box is detached.
    if (!attached() || !hasSize())
        return std::nullopt;
    return size();
}

QPointF MkTextNodeBox::localToGlobal(const QPointF &local) const
{
    return localToViewport(local);
}

QPointF MkTextNodeBox::globalToLocal(const QPointF &global) const
{
    return viewportToLocal(global);
}

void MkTextNodeBox::performLayout()
{
    const MkBoxConstraints &limits = constraints();
    const std::shared_ptr<MkTextNodeLayout> layout = m_textLayout.lock();
    // The layout's owner may have let it go while the box is still in the tree. The box then
    // shrinks to the least its parent allows, and paint draws nothing.
    if (!layout) {
        setSize(limits.smallest());
        return;
    }
    const double maxWidth = limits.hasBoundedWidth() ? limits.maxWidth : MkBoxConstraints::kInfinity;
    layout->updateLayoutInputs(layout->textDirection(), maxWidth);
    // A text released with the same inputs keeps its size; it is shaped again when painted.
    if (const std::optional<QSizeF> &kept = layout->releasedTextSize();
        kept && m_placeholderChildren.isEmpty()) {
        setSize(limits.constrain({limits.hasBoundedWidth() ? limits.maxWidth : kept->width(),
                                  kept->height()}));
        return;
    }
    const MkTextPainter &textPainter = layout->textPainter();
    // A text in segments is measured where it was last shown; the rest keeps its estimate. A
    // text restyled in place (its highlighting arrived) is broken only down to the band's
    // bottom in the layout that meets it first, and finished at the next.
    const bool restyled = &textPainter != m_bandPainter && textPainter.isRestyle();
    // Remembered so that the next layout with the same painter no longer counts as restyled and
    // finishes the rows left waiting. The pointer serves only for this comparison and is not
    // followed.
    m_bandPainter = &textPainter;
    m_bandRowsWait = false;
    // There is no band before the first paint that sets one, so until then the height rests on
    // what the painter has measured or estimated.
    if (m_shownBand) {
        textPainter.layOutBetween(m_shownBand->first, m_shownBand->second,
                                  restyled ? MkTextPainter::PartRows::reach
                                           : MkTextPainter::PartRows::finish);
        m_bandRowsWait = restyled && textPainter.isPartlyLaidOut();
    }
    const double width = limits.hasBoundedWidth() ? limits.maxWidth : textPainter.width();
    setSize(limits.constrain({width, textPainter.height()}));
    const QList<QRectF> &boxes = textPainter.placeholderBoxes();
    for (qsizetype index = 0; index < m_placeholderChildren.size(); ++index) {
        MkRenderBox &child = m_placeholderChildren.at(index);
        // Indexes run parallel to the children, and more than one child may be skipped, so the
        // placeholder number can differ from the position in the list. A number past the last box
        // gives an empty rectangle: the child is laid out at zero size at the origin.
        const int placeholder = m_placeholderIndexes.at(index);
        const QRectF box = placeholder < boxes.size() ? boxes.at(placeholder) : QRectF();
        child.layout(MkBoxConstraints::tight(box.size()), false);
        child.setOffset(box.topLeft());
    }
}

void MkTextNodeBox::setPlaceholderChildren(
    const QList<std::pair<int, std::shared_ptr<MkRenderBox>>> &children)
{
    bool same = children.size() == m_placeholderChildren.size();
    for (qsizetype index = 0; same && index < children.size(); ++index) {
        // The placeholder's number counts as well as the box, since the same formula in another
        // placeholder needs a new place.
        same = children.at(index).first == m_placeholderIndexes.at(index)
            && children.at(index).second == m_placeholderChildren.sharedAt(index);
    }
    if (same) {
        return;
    }
    m_placeholderChildren.clear();
    m_placeholderIndexes.clear();
    for (const auto &[placeholder, child] : children) {
        if (!child) {
            continue;
        }
        // A formula box that moved from another paragraph leaves it first.
        if (auto *holder = dynamic_cast<MkTextNodeBox *>(child->parent())) {
            // The other text box gives up all its placeholder children at once, not just this one.
            holder->setPlaceholderChildren({});
        }
        // Still held by some other kind of box, which cannot be asked to let go here. The child is
        // skipped and its placeholder stays empty.
        if (child->parent()) {
            continue;
        }
        // Both lists grow together, after the skips above; layout relies on their equal length.
        m_placeholderChildren.append(child);
        m_placeholderIndexes.append(placeholder);
    }
    markNeedsLayout();
}

void MkTextNodeBox::visitChildren(const std::function<void(MkRenderObject &)> &visitor) const
{
    for (const std::shared_ptr<MkRenderBox> &child : m_placeholderChildren) {
        visitor(*child);
    }
}

void MkTextNodeBox::setClient(Client *client, std::weak_ptr<const void> lifetime)
{
    m_client = client;
    m_clientLifetime = std::move(lifetime);
    // The decorations come from the client, so a new client can change what is painted but not the
    // size.
    markNeedsPaint();
}

MkTextNodeDecorations MkTextNodeBox::decorations() const
{
    const Client *client = liveClient();
    return client ? client->textBoxDecorations() : MkTextNodeDecorations{};
}

bool MkTextNodeBox::layOutShownSegments(const QPainter &painter, const MkTextNodeLayout &layout)
{
    const MkTextPainter &textPainter = layout.textPainter();
    // A text of one segment has nothing to put off, and without a clip there is no telling what is
    // shown. Both return false, so paint finishes the rows.
    if (textPainter.segmentCount() < 2 || !painter.hasClipping()) {
        return false;
    }
    // The clip comes in the painter's current coordinates, so paint must translate to the box's
    // origin before calling this.
    const QRectF clip = painter.clipBoundingRect();
    const double screen = std::max(1.0, clip.height());
    // Half a screen beyond each edge is ready before it scrolls in; layouts more than a few
    // screens away are freed, keeping their measured heights. The first paint shapes only
    // what it shows, and of a new text's first segment only the first rows it broke, so a
    // long text appears as soon as those are shaped; the rest of the screen and the band
    // follow at the next layout.
    const bool firstPaint = !m_shownBand;
    // Kept for the next performLayout as well. A clip from 0 to 800 gives a band from -400 to
    // 1200, and segments outside -2400 to 3200 are released below.
    m_shownBand = std::pair(clip.top() - screen / 2, clip.bottom() + screen / 2);
    // Restyled rows are still waiting, so this paint too breaks only as far as the band reaches,
    // and the layout asked for here completes them.
    if (m_bandRowsWait) {
        textPainter.layOutBetween(m_shownBand->first, m_shownBand->second,
                                  MkTextPainter::PartRows::reach);
        markNeedsLayout();
    } else if (firstPaint ? textPainter.layOutBetween(clip.top(), clip.bottom(),
                                                      MkTextPainter::PartRows::keep)
                                || textPainter.isPartlyLaidOut()
                          : textPainter.layOutBetween(m_shownBand->first, m_shownBand->second)) {
        markNeedsLayout();
    }
    textPainter.releaseOutside(clip.top() - 3 * screen, clip.bottom() + 3 * screen);
    // True makes paint keep partly broken rows as they are, since finishing them now would undo
    // the saving.
    return firstPaint || m_bandRowsWait;
}

void MkTextNodeBox::paint(QPainter &painter, QPointF offset)
{
    const std::shared_ptr<MkTextNodeLayout> layout = m_textLayout.lock();
    if (!layout)
        return;
    painter.save();
    painter.translate(offset);
    // Comes before the decorations are read, so the client is asked once the shown segments are
    // laid out.
    const MkTextPainter::PartRows part = layOutShownSegments(painter, *layout)
        ? MkTextPainter::PartRows::keep
        : MkTextPainter::PartRows::finish;
    const MkTextNodeDecorations layers = decorations();
    const QSizeF area = size();
    if (!layers.inlineCodeRects.isEmpty())
        MkInlineCodeBackgroundPainter(layers.inlineCodeColor, layers.inlineCodeRects)
            .paint(painter, area);
    if (!layers.searchRects.isEmpty())
        MkSearchHighlightPainter(layers.searchRects).paint(painter, area);
    if (!layers.linkHoverRects.isEmpty())
        MkLinkHoverPainter(layers.linkHoverRects).paint(painter, area);
    layout->textPainter().paint(painter, QPointF(0, 0), part);
    // The painter already stands at this box's origin, so a child's own offset is enough. A child
    // not laid out yet is skipped.
    for (const std::shared_ptr<MkRenderBox> &child : m_placeholderChildren) {
        if (child->hasSize()) {
            child->paint(painter, child->offset());
        }
    }
    if (!layers.selectionRects.isEmpty())
        MkTextSelectionPainter(layers.selectionRects).paint(painter, area);
    if (!layers.spellCheckRects.isEmpty())
        MkSpellCheckUnderlinePainter(layers.spellCheckRects).paint(painter, area);
    if (layers.dropCaretRect)
        MkDropCaretPainter(layers.dropCaretRect).paint(painter, area);
    painter.restore();
}

void MkTextNodeBox::handlePointerEvent(const MkPointerEvent &event)
{
    const bool press = event.type == QEvent::MouseButtonPress
                       || event.type == QEvent::MouseButtonDblClick;
    // The claim is settled at the press and held until release or cancel, so a drag that leaves
    // the image does not turn into a text selection halfway.
    if (press && !m_pressTakenByPlaceholder)
        m_pressTakenByPlaceholder = placeholderChildClaims(event.localPosition);
    // Copied before the reset below, so the release that ends a claimed press is withheld from the
    // text too.
    const bool taken = m_pressTakenByPlaceholder;
    if (event.type == QEvent::MouseButtonRelease || event.type == MkPointerEvent::kCancel)
        m_pressTakenByPlaceholder = false;
    // A press on an image or a media chip is theirs: the text must not also move the caret
    // or open its own menu.
    if (Client *client = liveClient(); !taken && client)
        client->textBoxPointerEvent(event);
}

bool MkTextNodeBox::placeholderChildClaims(QPointF position)
{
    for (const std::shared_ptr<MkRenderBox> &child : m_placeholderChildren) {
        if (!child->hasSize())
            continue;
        // A private result: this only asks who would be hit and leaves the event's own dispatch
        // alone.
        MkHitTestResult hits;
        if (!hitTestChild(*child, hits, position))
            continue;
        // Asks everything hit inside the child, each at its own local point, as the claim may come
        // from a box nested deeper.
        for (const MkHitTestResult::Entry &entry : hits.entries()) {
            if (entry.target->claimsPointerDown(entry.localPosition))
                return true;
        }
    }
    return false;
}

bool MkTextNodeBox::hitTestChildren(MkHitTestResult &result, QPointF position)
{
    for (qsizetype index = m_placeholderChildren.size(); index > 0; --index) {
        MkRenderBox &child = m_placeholderChildren.at(index - 1);
        // A child without a size has no area to test yet.
        if (child.hasSize() && hitTestChild(child, result, position))
            return true;
    }
    return false;
}

void MkTextNodeBox::handleHoverEvent(const MkPointerEvent &event)
{
    Client *client = liveClient();
    if (!client)
        return;
    if (event.type == QEvent::HoverLeave)
        client->textBoxExit();
    else
        client->textBoxHover(event);
}

// The hovered link's cursor: the last hover move came from the same point.
std::optional<Qt::CursorShape> MkTextNodeBox::cursorAt(QPointF) const
{
    const Client *client = liveClient();
    return client ? client->textBoxCursor() : std::nullopt;
}

bool MkTextNodeBox::hitTestSelf(QPointF)
{
    // The blank space beside and below the lines counts as text, so a press past a line's end
    // still reaches the client.
    return true;
}
