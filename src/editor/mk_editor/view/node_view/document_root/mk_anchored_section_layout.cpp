/*
 * Lays out one section of a long document as a column in which blocks not built yet, and whole
 * ranges of them, are stood in for by spacers of the height the metrics give. Keys, layout data
 * and boxes are held in m_entries and m_children, matched by index. A layout pass measures the
 * realized blocks, hands the measurements to a callback, and passes the height changes it answers
 * to the anchor correction controller. While the geometry is frozen, blocks keep the heights known
 * to the metrics, and painting and hit testing are cut to those heights.
 */
#include "editor/mk_editor/view/node_view/document_root/mk_anchored_section_layout.h"

#include "editor/mk_editor/view/mk_viewport_anchor_correction_controller.h"
#include "editor/mk_editor/view/node_view/mk_node_box.h"
#include "editor/mk_editor/view/render/mk_hit_test_result.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// layoutExtent is left out on purpose: it is a result of layout, not an input, and must not make
// otherwise equal data look changed.
bool sameSectionData(const MkSectionParentData &a, const MkSectionParentData &b)
{
    // Not-a-number estimates never compare equal, so they always count as a change.
    return a.topBlock == b.topBlock && a.estimatedTop == b.estimatedTop
           && a.estimatedHeight == b.estimatedHeight && a.blockIndex == b.blockIndex
           && a.rangeStart == b.rangeStart && a.rangeEnd == b.rangeEnd
           && a.isRealized == b.isRealized;
}

// A leaf without content of its own. Its height comes from the constraint that performLayout()
// forces on it.
std::shared_ptr<MkRenderBox> makeSpacerBox()
{
    auto box = std::make_shared<MkNodeBox>();
    box->setArrangement(MkNodeBox::Arrangement::leaf);
    return box;
}

} // namespace

MkAnchoredSectionChild MkAnchoredSectionTopBlock(QString key, MkNode::Ptr topBlock,
                                                 double estimatedTop, double estimatedHeight,
                                                 qsizetype blockIndex, bool isRealized,
                                                 std::shared_ptr<MkRenderBox> box)
{
    MkSectionParentData data;
    data.topBlock = std::move(topBlock);
    data.estimatedTop = estimatedTop;
    data.estimatedHeight = estimatedHeight;
    data.blockIndex = blockIndex;
    data.isRealized = isRealized;
    return {std::move(key), std::move(data), std::move(box)};
}

// The child carries no box, so setChildren() gives it the one already held under the same key or a
// new spacer.
MkAnchoredSectionChild MkAnchoredSectionGeometryRange(QString key, qsizetype startIndex,
                                                      qsizetype endIndex)
{
    MkSectionParentData data;
    data.rangeStart = startIndex;
    data.rangeEnd = endIndex;
    return {std::move(key), std::move(data), nullptr};
}

// The controller and the metrics are kept as plain pointers and not owned, so they must stay alive
// as long as this layout uses them. Either may be null, and performLayout() then skips what
// depends on it.
MkRenderAnchoredSectionLayout::MkRenderAnchoredSectionLayout(
    MkViewportAnchorCorrectionController *correctionController, OnLayoutMeasured onLayoutMeasured,
    std::function<bool()> isGeometryFrozen, MkLazyViewportMetrics *metrics,
    qsizetype sectionIndex)
    : m_correctionController(correctionController)
    , m_onLayoutMeasured(std::move(onLayoutMeasured))
    , m_isGeometryFrozen(std::move(isGeometryFrozen))
    , m_metrics(metrics)
    , m_sectionIndex(sectionIndex)
{
}

// Two std::function objects cannot be compared, so each call asks for a layout, unlike the setters
// below, which return early on an equal value.
void MkRenderAnchoredSectionLayout::setIsGeometryFrozen(std::function<bool()> callback)
{
    m_isGeometryFrozen = std::move(callback);
    markNeedsLayout();
}

void MkRenderAnchoredSectionLayout::setMetrics(MkLazyViewportMetrics *metrics)
{
    if (metrics == m_metrics)
        return;
    m_metrics = metrics;
    markNeedsLayout();
}

void MkRenderAnchoredSectionLayout::setSectionIndex(qsizetype index)
{
    if (index == m_sectionIndex)
        return;
    m_sectionIndex = index;
    markNeedsLayout();
}

// Takes over a new list of children, reusing boxes by key. It ends early when boxes, keys and
// order are unchanged, and otherwise rebuilds both parallel lists.
void MkRenderAnchoredSectionLayout::setChildren(QList<MkAnchoredSectionChild> children)
{
    // This map also holds a reference to each old box, so they survive the clearing of the lists
    // further down.
    QHash<QString, std::shared_ptr<MkRenderBox>> previous;
    for (qsizetype index = 0; index < m_children.size(); ++index)
        previous.insert(m_entries[std::size_t(index)].key, m_children.sharedAt(index));
    for (MkAnchoredSectionChild &child : children) {
        // A child without a box keeps the one it had under its key, so a range or an unbuilt block
        // does not get a new spacer each time.
        if (!child.box)
            child.box = previous.value(child.key);
        if (!child.box)
            child.box = makeSpacerBox();
    }
    bool same = children.size() == m_children.size();
    for (qsizetype index = 0; same && index < children.size(); ++index) {
        same = children.at(index).box == m_children.sharedAt(index)
               && children.at(index).key == m_entries[std::size_t(index)].key;
    }
    if (same) {
        bool changed = false;
        for (qsizetype index = 0; index < children.size(); ++index) {
            Entry &entry = m_entries[std::size_t(index)];
            if (!sameSectionData(entry.data, children.at(index).data)) {
                // The extent of the last layout is carried over, because the incoming data does
                // not come from a layout and paint() still reads the extent until the next one.
                const double extent = entry.data.layoutExtent;
                entry.data = children.at(index).data;
                entry.data.layoutExtent = extent;
                changed = true;
            }
        }
        if (changed)
            markNeedsLayout();
        return;
    }
    m_children.clear();
    m_entries.clear();
    for (MkAnchoredSectionChild &child : children) {
        // A block that moved here from another section leaves that one first.
        if (MkRenderObject *holder = child.box->parent()) {
            // The box is removed from the other section's two lists at the same index. Removing it
            // from one alone would pair that section's later blocks with the wrong data.
            if (auto *section = dynamic_cast<MkRenderAnchoredSectionLayout *>(holder)) {
                for (qsizetype index = 0; index < section->m_children.size(); ++index) {
                    if (section->m_children.sharedAt(index) == child.box) {
                        section->m_children.removeAt(index);
                        section->m_entries.erase(section->m_entries.begin() + index);
                        break;
                    }
                }
            } else if (auto *column = dynamic_cast<MkNodeBox *>(holder)) {
                // The column is given a new list without this box. Its remaining boxes keep their
                // order and are held by shared pointers while the list is replaced.
                QList<std::shared_ptr<MkRenderBox>> rest;
                for (qsizetype index = 0; index < column->childCount(); ++index) {
                    MkRenderBox &other = column->childAt(index);
                    if (&other != child.box.get())
                        rest.append(std::static_pointer_cast<MkRenderBox>(other.shared_from_this()));
                }
                column->setChildren(rest);
            }
        }
        m_entries.push_back({child.key, child.data});
        m_children.append(child.box);
    }
}

std::shared_ptr<MkRenderBox> MkRenderAnchoredSectionLayout::childForKey(const QString &key) const
{
    for (std::size_t index = 0; index < m_entries.size(); ++index) {
        if (m_entries[index].key == key)
            return m_children.sharedAt(qsizetype(index));
    }
    return nullptr;
}

// Changes the data of a child without touching its box. An unknown key or equal data does nothing,
// and the last measured extent is kept as in setChildren().
void MkRenderAnchoredSectionLayout::updateChildData(const QString &key,
                                                    const MkSectionParentData &data)
{
    for (Entry &entry : m_entries) {
        if (entry.key != key || sameSectionData(entry.data, data))
            continue;
        const double extent = entry.data.layoutExtent;
        entry.data = data;
        entry.data.layoutExtent = extent;
        markNeedsLayout();
    }
}

// Reports a height of 0 before the constraints apply, so a caller can learn the width from it but
// not the height of the blocks.
QSizeF MkRenderAnchoredSectionLayout::computeDryLayout(const MkBoxConstraints &constraints) const
{
    return constraints.constrain({constraints.hasBoundedWidth() ? constraints.maxWidth : 0, 0});
}

void MkRenderAnchoredSectionLayout::visitChildren(
    const std::function<void(MkRenderObject &)> &visitor) const
{
    for (const auto &child : m_children)
        visitor(*child);
}

void MkRenderAnchoredSectionLayout::performLayout()
{
    const MkBoxConstraints &limits = constraints();
    // Children get no minimum size and no height limit, so a realized block can take its natural
    // height.
    const MkBoxConstraints childLimits{0, limits.maxWidth, 0, MkBoxConstraints::kInfinity};
    // The answer is asked once per layout and stored, so painting and hit testing follow the same
    // rule as the offsets computed here, even if the callback's answer changes in between.
    m_frozenAtLayout = m_isGeometryFrozen && m_isGeometryFrozen();
    QList<MkTopBlockHeightMeasurement> records;
    double y = 0;
    double widest = 0;
    for (qsizetype index = 0; index < m_children.size(); ++index) {
        MkRenderBox &child = m_children.at(index);
        MkSectionParentData &data = m_entries[std::size_t(index)].data;
        // The height the metrics hold before this pass. It is read ahead of the measurement
        // callback and serves as the forced, the frozen or the estimated height below.
        std::optional<double> geometryHeight;
        if (data.blockIndex && m_metrics)
            geometryHeight = m_metrics->sectionBlockHeightAt(m_sectionIndex, *data.blockIndex);
        // A range is forced to the summed height of its blocks and an unrealized block to its
        // known height. A realized block is left free, since measuring it is the point of the
        // pass.
        std::optional<double> forced;
        if (data.isRange() && m_metrics)
            forced = m_metrics->sectionBlockRangeHeightAt(m_sectionIndex, *data.rangeStart,
                                                          *data.rangeEnd);
        else if (!data.isRealized && geometryHeight)
            forced = geometryHeight;
        const QSizeF size = child.layout(forced ? childLimits.tighten(std::nullopt, *forced)
                                                : childLimits.widthConstraints());
        // In a frozen layout a realized block with a known height of 100 that measures 130 still
        // advances the column by 100. The record below keeps the 130, so the measurement is not
        // lost.
        data.layoutExtent =
            m_frozenAtLayout && data.isRealized && geometryHeight ? *geometryHeight : size.height();
        child.setOffset({0, y});
        widest = std::max(widest, size.width());
        if (data.isRealized && data.topBlock) {
            MkTopBlockHeightMeasurement record;
            // With metrics, the top is the section's top plus the block's top inside it, which
            // gives a position in the whole document and not in this section. Without them the
            // estimate passed in with the child is used.
            record.estimatedTop = data.blockIndex && m_metrics
                                      ? m_metrics->sectionTopAt(m_sectionIndex)
                                            + m_metrics->sectionBlockTopAt(m_sectionIndex,
                                                                           *data.blockIndex)
                                      : data.estimatedTop;
            record.estimatedHeight = geometryHeight.value_or(data.estimatedHeight);
            record.height = size.height();
            record.topBlock = data.topBlock;
            records.append(record);
        }
        y += data.layoutExtent;
    }
    // The callback runs once, after all children are laid out, and answers height changes by block
    // id. It is skipped when nothing realized was measured.
    QHash<QString, double> changes;
    if (!records.isEmpty() && m_onLayoutMeasured)
        changes = m_onLayoutMeasured(records);
    if (m_correctionController && m_correctionController->isActive() && !changes.isEmpty()) {
        for (const MkTopBlockHeightMeasurement &record : records) {
            // The edges passed are those from before the change. A block estimated at top 400 and
            // height 100 whose change is 30 is reported as (30, 500, 400). A block missing from
            // the answer is reported with a change of 0.
            m_correctionController->recordGeometryDelta(changes.value(record.topBlock->id(), 0),
                                                        record.estimatedTop
                                                            + record.estimatedHeight,
                                                        record.estimatedTop);
        }
    }
    // The height is the sum of the extents, so in a frozen layout it follows the known heights
    // instead of the measured ones.
    setSize(limits.constrain({limits.hasBoundedWidth() ? limits.maxWidth : widest, y}));
}

void MkRenderAnchoredSectionLayout::paint(QPainter &painter, QPointF offset)
{
    // Blocks laid out in the cache extent above and below the viewport are not painted.
    const std::optional<QRectF> area = paintedArea(painter);
    for (qsizetype index = 0; index < m_children.size(); ++index) {
        MkRenderBox &child = m_children.at(index);
        if (!child.hasSize() || isOutsidePaintedArea(child, offset, area))
            continue;
        // Outside a frozen layout the extent equals the measured height, so no clip is needed.
        if (!m_frozenAtLayout) {
            child.paint(painter, offset + child.offset());
            continue;
        }
        const double extent = m_entries[std::size_t(index)].data.layoutExtent;
        if (extent <= 0)
            continue;
        painter.save();
        // Without the clip, a block measuring 130 in a slot of 100 would paint 30 over the block
        // below. Intersecting keeps the clip already set on the painter.
        painter.setClipRect(QRectF(offset + child.offset(), QSizeF(size().width(), extent)),
                            Qt::IntersectClip);
        child.paint(painter, offset + child.offset());
        painter.restore();
    }
}

// Children are asked from last to first, the reverse of the paint order.
bool MkRenderAnchoredSectionLayout::hitTestChildren(MkHitTestResult &result, QPointF position)
{
    for (qsizetype index = m_children.size(); index > 0; --index) {
        MkRenderBox &child = m_children.at(index - 1);
        const QPointF local = position - child.offset();
        // A frozen block takes hits only inside its slot. If it measures 130 in a slot of 100, a
        // point at 110 is passed over here, because that part is clipped away when painting.
        if (m_frozenAtLayout) {
            const double extent = m_entries[std::size_t(index - 1)].data.layoutExtent;
            if (!child.hasSize() || local.x() < 0 || local.x() >= child.size().width()
                || local.y() < 0 || local.y() >= extent)
                continue;
        }
        if (child.hitTest(result, local))
            return true;
    }
    return false;
}
