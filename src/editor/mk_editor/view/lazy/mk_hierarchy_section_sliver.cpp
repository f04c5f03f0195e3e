/*
 * Shows a document's sections as boxes in a scrolling view, building just those near the visible
 * area. Layout asks the metrics object which section indexes meet the cache area, drops the boxes
 * outside them, builds absent ones through the builder callbacks, and takes positions and extents
 * from the metrics. m_children and m_entries are parallel lists, so insertions and removals have
 * to change both at the same position. Changing the metrics or the builder marks the layout as
 * stale, and new boxes are made in the next layout.
 */
#include "editor/mk_editor/view/lazy/mk_hierarchy_section_sliver.h"

#include "editor/mk_editor/view/lazy/mk_lazy_viewport_metrics.h"
#include "editor/mk_editor/view/render/mk_hit_test_result.h"

#include <cmath>

MkRenderHierarchySectionSliver::MkRenderHierarchySectionSliver(
    MkLazyViewportMetrics *sectionGeometry, MkHierarchySectionBuilder builder)
    : m_sectionGeometry(sectionGeometry)
    , m_builder(std::move(builder))
{
}

void MkRenderHierarchySectionSliver::setSectionGeometry(MkLazyViewportMetrics *metrics)
{
    // Compares the pointer, not the contents: a change inside the same metrics object has to be
    // announced through markSectionGeometryNeedsLayout.
    if (metrics == m_sectionGeometry)
        return;
    m_sectionGeometry = metrics;
    markNeedsLayout();
}

void MkRenderHierarchySectionSliver::setBuilder(MkHierarchySectionBuilder builder)
{
    // Callbacks cannot be compared for equality, so each call counts as a change.
    m_builder = std::move(builder);
    // Sections already built may no longer be what the new builder would give.
    while (!m_children.isEmpty())
        removeChildAt(m_children.size() - 1);
    markNeedsLayout();
}

std::shared_ptr<MkRenderBox>
MkRenderHierarchySectionSliver::childForSection(const QString &sectionId) const
{
    // A linear search over the built sections; the position found in m_entries is also the box's
    // position in m_children.
    for (std::size_t at = 0; at < m_entries.size(); ++at) {
        if (m_entries[at].id == sectionId)
            return m_children.sharedAt(qsizetype(at));
    }
    return nullptr;
}

void MkRenderHierarchySectionSliver::markSectionGeometryNeedsLayout()
{
    for (const auto &child : m_children)
        child->markNeedsLayout();
    markNeedsLayout();
}

void MkRenderHierarchySectionSliver::visitChildren(
    const std::function<void(MkRenderObject &)> &visitor) const
{
    for (const auto &child : m_children)
        visitor(*child);
}

void MkRenderHierarchySectionSliver::paint(QPainter &painter, QPointF offset)
{
    const qreal paintExtent = geometry().paintExtent;
    for (const auto &child : m_children) {
        // The size is read just below, so a box that has not been laid out yet is passed over.
        if (!child->hasSize())
            continue;
        const qreal top = child->offset().y();
        // Box tops are relative to the painted area. With a paint extent of 600, a box 100 high is
        // skipped at top -100 or 600 and painted at -99 or 599.
        if (top + child->size().height() > 0 && top < paintExtent)
            child->paint(painter, offset + child->offset());
    }
}

bool MkRenderHierarchySectionSliver::hitTestChildren(MkHitTestResult &result, QPointF position)
{
    // Goes backwards, so that where boxes overlap the one painted last is hit first.
    for (qsizetype at = m_children.size(); at > 0; --at) {
        MkRenderBox &child = m_children.at(at - 1);
        if (child.hitTest(result, position - child.offset()))
            return true;
    }
    return false;
}

std::shared_ptr<MkRenderBox> MkRenderHierarchySectionSliver::buildChild(qsizetype index,
                                                                        QString &id) const
{
    const std::optional<QString> sectionId =
        m_builder.sectionIdAt ? m_builder.sectionIdAt(index) : std::nullopt;
    // Null stands for a missing callback or an index without an id, and the builder itself may
    // return null; callers treat these alike.
    if (!sectionId || !m_builder.buildSection)
        return nullptr;
    id = *sectionId;
    return m_builder.buildSection(index);
}

void MkRenderHierarchySectionSliver::insertChild(qsizetype at, qsizetype index, const QString &id,
                                                 std::shared_ptr<MkRenderBox> box)
{
    m_children.insert(at, std::move(box));
    m_entries.insert(m_entries.begin() + at, Entry{index, id});
}

void MkRenderHierarchySectionSliver::removeChildAt(qsizetype at)
{
    m_children.removeAt(at);
    m_entries.erase(m_entries.begin() + at);
}

void MkRenderHierarchySectionSliver::layOutChild(qsizetype at)
{
    MkRenderBox &child = m_children.at(at);
    const qreal width = constraints().crossAxisExtent;
    // The width is fixed and the height unbounded, so the section decides its own height.
    child.layout(MkBoxConstraints{width, width, 0, MkBoxConstraints::kInfinity});
    // The top is read after the child's layout, because that layout can feed a measured height
    // into the metrics.
    placeBoxChild(child, m_sectionGeometry->sectionTopAt(m_entries[std::size_t(at)].index));
}

void MkRenderHierarchySectionSliver::performLayout()
{
    const MkSliverConstraints &limits = constraints();
    // Cleared first, so that the early returns below leave it false.
    m_underflow = false;
    const qsizetype count = m_sectionGeometry ? m_sectionGeometry->sectionCount() : 0;
    if (count == 0) {
        while (!m_children.isEmpty())
            removeChildAt(m_children.size() - 1);
        setGeometry(MkSliverGeometry::zero());
        return;
    }
    MkLazyViewportMetrics &metrics = *m_sectionGeometry;
    // With scroll offset 1000, cache origin -250 and a remaining cache extent of 1100, sections
    // are wanted from 750 to 1850.
    const qreal start = limits.scrollOffset + limits.cacheOrigin;
    const qsizetype first = metrics.firstSectionAtOffset(start);
    const qreal end = start + limits.remainingCacheExtent;
    // An unbounded cache area has no last section, and then no box is dropped for lying too far
    // down.
    const std::optional<qsizetype> targetLast =
        std::isfinite(end) ? std::optional<qsizetype>(metrics.lastSectionBeforeOffset(end))
                           : std::nullopt;

    // Sections that left the cache area, or whose index now names another section, go.
    for (qsizetype at = m_children.size(); at > 0; --at) {
        // Walking from the back keeps the positions still to be checked unchanged when a box is
        // removed.
        const Entry &entry = m_entries[std::size_t(at - 1)];
        const bool outside = entry.index < first || (targetLast && entry.index > *targetLast);
        const std::optional<QString> idNow =
            m_builder.sectionIdAt ? m_builder.sectionIdAt(entry.index) : std::nullopt;
        // An index that no longer has an id compares unequal to the stored one, so its box goes
        // too.
        if (outside || idNow != entry.id)
            removeChildAt(at - 1);
    }
    // Children left must be contiguous; a gap from a replaced section drops those after it.
    for (qsizetype at = 1; at < m_children.size(); ++at) {
        // Indexes 4, 5, 7, 8 keep 4 and 5. The forward loop below only looks at the next child, so
        // it could not fill a hole further on.
        if (m_entries[std::size_t(at)].index != m_entries[std::size_t(at - 1)].index + 1) {
            while (m_children.size() > at)
                removeChildAt(m_children.size() - 1);
            break;
        }
    }

    if (m_children.isEmpty()) {
        QString id;
        std::shared_ptr<MkRenderBox> box = buildChild(first, id);
        // A box that already has a parent cannot be adopted here. The full estimated height is
        // still reported, so the scroll range remains although nothing is built.
        if (!box || box->parent()) {
            const qreal total = metrics.estimatedDocumentHeight();
            MkSliverGeometry geometry;
            geometry.scrollExtent = total;
            geometry.maxPaintExtent = total;
            setGeometry(geometry);
            return;
        }
        insertChild(0, first, id, std::move(box));
        layOutChild(0);
    } else {
        // Leading sections, nearest the old first child first.
        for (qsizetype index = m_entries.front().index - 1; index >= first; --index) {
            QString id;
            std::shared_ptr<MkRenderBox> box = buildChild(index, id);
            if (!box || box->parent()) {
                // Without this section the run could not reach back to the first wanted one, so
                // the pass ends with a scroll correction instead of extents.
                setGeometry(MkSliverGeometry::correction(metrics.sectionTopAt(index)));
                return;
            }
            insertChild(0, index, id, std::move(box));
            layOutChild(0);
        }
    }
    // The child nearest to the first one is laid out; the rest follow.
    qsizetype trailing = 0;
    for (qsizetype at = 0; at < m_children.size(); ++at) {
        if (m_entries[std::size_t(at)].index < first)
            continue;
        // Laid out here whether it was kept from the last pass or built just now, since its height
        // may move the sections after it.
        layOutChild(at);
        trailing = at;
        break;
    }
    for (qsizetype index = m_entries[std::size_t(trailing)].index + 1; index < count; ++index) {
        // Asked again on each round, because the layouts done so far may have changed the heights:
        // sections that turn out taller than estimated mean fewer are needed.
        const qsizetype last = std::isfinite(end) ? metrics.lastSectionBeforeOffset(end) : count - 1;
        if (last < index)
            break;
        if (trailing + 1 < m_children.size() && m_entries[std::size_t(trailing + 1)].index == index) {
            ++trailing;
            layOutChild(trailing);
            continue;
        }
        QString id;
        std::shared_ptr<MkRenderBox> box = buildChild(index, id);
        if (!box || box->parent()) {
            // A section that cannot be built ends the run and sets the same flag as reaching the
            // last section.
            m_underflow = true;
            break;
        }
        insertChild(trailing + 1, index, id, std::move(box));
        ++trailing;
        layOutChild(trailing);
    }
    // Boxes after the last one laid out were kept by the earlier range but not placed in this
    // pass, so they must not stay.
    while (m_children.size() > trailing + 1)
        removeChildAt(m_children.size() - 1);

    const qsizetype lastIndex = m_entries[std::size_t(trailing)].index;
    const qreal leading = metrics.sectionTopAt(m_entries.front().index);
    // Taken from the metrics after the layouts above, so that measured heights are included.
    const qreal trailingEdge = metrics.sectionTopAt(lastIndex) + metrics.sectionHeightAt(lastIndex);
    const qreal total = metrics.estimatedDocumentHeight();
    const qreal paintExtent = limits.paintExtentBetween(leading, trailingEdge);
    const qreal cacheExtent = limits.cacheExtentBetween(leading, trailingEdge);
    const qreal paintEnd = limits.scrollOffset + limits.remainingPaintExtent;
    const bool overflow = std::isfinite(paintEnd)
                              ? lastIndex >= metrics.lastSectionBeforeOffset(paintEnd)
                              : limits.scrollOffset > 0;
    MkSliverGeometry geometry = MkSliverGeometry::forExtents(total, paintExtent, cacheExtent, total,
                                                             overflow);
    setGeometry(geometry);
    if (lastIndex == count - 1)
        m_underflow = true;
}

std::shared_ptr<MkRenderHierarchySectionSliver> MkHierarchySectionSliver::createRenderObject() const
{
    return std::make_shared<MkRenderHierarchySectionSliver>(metrics, builder);
}

void MkHierarchySectionSliver::updateRenderObject(MkRenderHierarchySectionSliver &renderObject) const
{
    // An unchanged metrics pointer costs nothing, but setBuilder always discards the built boxes,
    // so each update leads to a new layout.
    renderObject.setSectionGeometry(metrics);
    renderObject.setBuilder(builder);
}
