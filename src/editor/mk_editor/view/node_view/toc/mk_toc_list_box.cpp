/*
 * Stacks the entries top to bottom and finds the ones that matter by binary search. Layout gives
 * each entry an offset equal to the summed heights before it, and that ascending order is what
 * firstEntryEndingBelow() depends on. Painting starts at the entry it returns and stops past the
 * painted area, while hit testing tries that one entry alone.
 */
#include "editor/mk_editor/view/node_view/toc/mk_toc_list_box.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>

void MkTocListBox::setEntries(const QList<std::shared_ptr<MkTocEntryBox>> &entries)
{
    // Entries are compared by pointer, so newly made boxes replace the old ones even when their
    // titles are equal.
    bool same = entries.size() == m_entries.size();
    for (qsizetype index = 0; same && index < entries.size(); ++index)
        same = entries.at(index) == m_entries.sharedAt(index);
    if (same)
        return;
    m_entries.clear();
    for (const std::shared_ptr<MkTocEntryBox> &entry : entries) {
        if (entry)
            m_entries.append(entry);
    }
}

void MkTocListBox::visitChildren(const std::function<void(MkRenderObject &)> &visitor) const
{
    for (const auto &entry : m_entries)
        visitor(*entry);
}

void MkTocListBox::performLayout()
{
    const MkBoxConstraints &limits = constraints();
    // Under a bounded width each entry fills the whole row; otherwise the widest entry sets the
    // width of the list.
    const MkBoxConstraints entryLimits = limits.hasBoundedWidth()
        ? MkBoxConstraints{0, limits.maxWidth, 0, MkBoxConstraints::kInfinity}
        : MkBoxConstraints{};
    double height = 0;
    double widest = 0;
    for (const auto &entry : m_entries) {
        const QSizeF size = entry->layout(entryLimits);
        entry->setOffset({0, height});
        height += size.height();
        widest = std::max(widest, size.width());
    }
    setSize(limits.constrain({limits.hasBoundedWidth() ? limits.maxWidth : widest, height}));
}

qsizetype MkTocListBox::firstEntryEndingBelow(double y) const
{
    // Entries without a size count as lying above, so a list not laid out yet yields the entry
    // count. With entries 24 high, y = 24 gives index 1, since the first one ends exactly there.
    const auto found = std::partition_point(m_entries.begin(), m_entries.end(), [y](const auto &entry) {
        return !entry->hasSize() || entry->offset().y() + entry->size().height() <= y;
    });
    return qsizetype(found - m_entries.begin());
}

void MkTocListBox::paint(QPainter &painter, QPointF offset)
{
    // The painted area in the painter's coordinates: its clip, or else its whole device.
    QRectF area(offset, size());
    if (painter.hasClipping()) {
        area &= painter.clipBoundingRect();
    } else if (const QPaintDevice *device = painter.device();
               device && device->width() > 0 && device->height() > 0) {
        // The device rectangle is mapped back through the inverse transform because offset and
        // size are in the painter's coordinates.
        area &= painter.transform().inverted().mapRect(
            QRectF(0, 0, device->width(), device->height()));
    }
    if (area.isEmpty())
        return;
    const double bottom = area.bottom() - offset.y();
    for (qsizetype index = firstEntryEndingBelow(area.top() - offset.y());
         index < m_entries.size(); ++index) {
        MkTocEntryBox &entry = m_entries.at(index);
        // Offsets only grow, so nothing further down can meet the area. With entries 24 high and
        // an area from 100 to 150, indexes 4 to 6 are painted and index 7, at 168, ends the loop.
        if (!entry.hasSize() || entry.offset().y() >= bottom)
            break;
        paintChild(entry, painter, offset);
    }
}

bool MkTocListBox::hitTestChildren(MkHitTestResult &result, QPointF position)
{
    // Entries don't overlap, so at most one can hold the position; below the last entry the index
    // equals the count and nothing is hit.
    const qsizetype index = firstEntryEndingBelow(position.y());
    return index < m_entries.size() && hitTestChild(m_entries.at(index), result, position);
}
