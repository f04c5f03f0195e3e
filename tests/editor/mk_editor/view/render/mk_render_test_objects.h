/*
 * Provides small render objects whose layouts can be worked out by hand and whose calls are
 * counted or logged. A parent lays out its children with constraints derived from its own and then
 * places them, and a box answers with its fixed height fitted to those limits. A changed height
 * marks the box, and the mark climbs until a boundary is reported to the owner, which only records
 * it. The list builds boxes as the cache area moves and hands them its log, so one string list can
 * show the order in which events arrive.
 */
#pragma once

#include "editor/mk_editor/view/render/mk_hit_test_result.h"
#include "editor/mk_editor/view/render/mk_render_box.h"
#include "editor/mk_editor/view/render/mk_render_owner.h"
#include "editor/mk_editor/view/render/mk_render_sliver.h"

#include <QColor>
#include <QPainter>
#include <QStringList>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Render objects for the render and scroll-view tests. Header-only, so the editor's and the
// interface's test executables share them.

// An owner that records what the tree reports.
class MkTestRenderOwner : public MkRenderOwner
{
public:
    // Keeps each report, repeats included, so tests clear the list before the step they measure.
    void renderObjectNeedsLayout(MkRenderObject &object) override { dirty.push_back(&object); }
    void renderObjectNeedsPaint() override { ++paintRequests; }

    // Plain pointers that own nothing, valid only while the reported objects live.
    std::vector<MkRenderObject *> dirty;
    int paintRequests = 0;
};

// A box of a fixed height (as wide as allowed, else 100) filled with one colour. It counts its
// layouts and takes every hit inside it; the events of its presses go to `log` when one is set.
class MkTestBox : public MkRenderBox
{
public:
    explicit MkTestBox(qreal height, QColor color = Qt::gray, QString name = {})
        : color(color)
        , name(std::move(name))
        , m_height(height)
    {
    }

    void setHeight(qreal height)
    {
        m_height = height;
        // Marks the box even when the height is unchanged.
        markNeedsLayout();
    }

    QColor color;
    QString name;
    // Counts real layout runs, so a layout call that was skipped leaves it as it was.
    int layouts = 0;
    std::vector<MkPointerEvent> events;
    QStringList *log = nullptr;

    void paint(QPainter &painter, QPointF offset) override
    {
        painter.fillRect(QRectF(offset, size()), color);
    }
    void handlePointerEvent(const MkPointerEvent &event) override
    {
        events.push_back(event);
        if (log)
            log->append(name);
    }

protected:
    void performLayout() override
    {
        ++layouts;
        const MkBoxConstraints &limits = constraints();
        // The limits win over the wanted height: a box of 60 gets 400 x 60 from a width of 400 and
        // a free height, but 50 from a height fixed at 50.
        setSize(limits.constrain({limits.hasBoundedWidth() ? limits.maxWidth : 100, m_height}));
    }
    // Ignores the position because points outside the box have been turned away before this is
    // asked.
    bool hitTestSelf(QPointF) override { return true; }

private:
    qreal m_height;
};

// A box with box children stacked from the top, each given the width and any height.
class MkTestColumnBox : public MkRenderBox
{
public:
    // A child that already has another parent is refused with MkStateException.
    void add(std::shared_ptr<MkRenderBox> child) { m_children.append(std::move(child)); }
    MkRenderBox &childAt(qsizetype index) const { return m_children.at(index); }

    int layouts = 0;

    void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const override
    {
        for (const auto &child : m_children)
            visitor(*child);
    }
    void paint(QPainter &painter, QPointF offset) override
    {
        for (const auto &child : m_children)
            paintChild(*child, painter, offset);
    }

protected:
    void performLayout() override
    {
        ++layouts;
        qreal y = 0;
        for (const auto &child : m_children) {
            // The returned size feeds the next offset, so this parent depends on its children's
            // heights. Two boxes of 60 land at 0 and 60 and leave y at 120.
            const QSizeF childSize = child->layout(constraints().widthConstraints());
            child->setOffset({0, y});
            y += childSize.height();
        }
        // The stacked height is only a wish: 120 becomes 500 under a height fixed at 500.
        setSize(constraints().constrain({constraints().hasBoundedWidth() ? constraints().maxWidth
                                                                         : 100,
                                         y}));
    }
    bool hitTestChildren(MkHitTestResult &result, QPointF position) override
    {
        // Goes from last to first, so the child painted on top is asked first. The iterator steps
        // back before use because end() is no element.
        for (auto child = m_children.end(); child != m_children.begin();) {
            --child;
            if (hitTestChild(**child, result, position))
                return true;
        }
        return false;
    }

private:
    // Takes the column itself, which becomes the parent of each child added.
    MkRenderChildList<MkRenderBox> m_children{*this};
};

// A list of `count` boxes of `extent` px. Only the boxes that meet the cache area are built;
// those that leave it are dropped. A `correction` callback, asked at every layout, can make
// the list report a scroll-offset correction instead of its geometry.
class MkTestListSliver : public MkRenderSliver
{
public:
    MkTestListSliver(int count, qreal extent)
        : m_count(count)
        , m_extent(extent)
    {
    }

    int layouts = 0;
    int paints = 0;
    std::optional<MkSliverConstraints> paintedConstraints;
    // An empty answer lets the layout go on as usual.
    std::function<std::optional<qreal>()> correction;
    std::function<void()> onLayout;
    std::function<void()> onPaint;
    QStringList *log = nullptr;

    static QColor colorOf(int index) { return index % 2 == 0 ? QColor(Qt::red) : QColor(Qt::blue); }

    // The built box of an index, or null.
    std::shared_ptr<MkTestBox> boxAt(int index) const
    {
        // Indexes count from the start of the whole list: with 23 boxes built from 12 on, 12 to 34
        // are valid and box 20 is the child at 8.
        if (index < m_first || index >= m_first + m_children.size())
            return nullptr;
        // The cast holds because makeBox() is the one source of children.
        return std::static_pointer_cast<MkTestBox>(m_children.sharedAt(index - m_first));
    }
    int firstBuilt() const { return m_first; }
    int builtCount() const { return int(m_children.size()); }

    void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const override
    {
        for (const auto &child : m_children)
            visitor(*child);
    }
    void paint(QPainter &painter, QPointF offset) override
    {
        ++paints;
        paintedConstraints = constraints();
        if (onPaint)
            onPaint();
        const qreal paintExtent = geometry().paintExtent;
        for (const auto &child : m_children) {
            const qreal top = child->offset().y();
            // Boxes built for the cache alone are skipped. A 60 px box at -60 ends at 0 and isn't
            // painted, while one at -59 is.
            if (top + child->size().height() > 0 && top < paintExtent)
                child->paint(painter, offset + child->offset());
        }
    }
    void handlePointerEvent(const MkPointerEvent &) override
    {
        if (log)
            log->append(QStringLiteral("list"));
    }

protected:
    void performLayout() override
    {
        ++layouts;
        if (onLayout)
            onLayout();
        if (correction) {
            if (const std::optional<qreal> amount = correction()) {
                // Returns before boxes are built or dropped, so the run from the previous layout
                // stays.
                setGeometry(MkSliverGeometry::correction(*amount));
                return;
            }
        }
        const MkSliverConstraints &limits = constraints();
        const qreal total = m_count * m_extent;
        // Must come before the clamps below, whose upper bound would be -1 and so below the lower
        // bound, which std::clamp doesn't allow.
        if (m_count == 0) {
            m_children.clear();
            setGeometry(MkSliverGeometry::zero());
            return;
        }
        const qreal start = limits.scrollOffset + limits.cacheOrigin;
        const qreal end = start + limits.remainingCacheExtent;
        const int first = std::clamp(int(std::floor(start / m_extent)), 0, m_count - 1);
        // The end is exclusive: 2040 / 60 = 34 gives box 33 as the last, while 2050 rounds up to
        // 35 and gives box 34. Clamping to first keeps at least one box.
        const int last = std::clamp(int(std::ceil(end / m_extent)) - 1, first, m_count - 1);
        // Drops boxes above the new range. A run that starts below the range is dropped whole,
        // since m_first only grows here.
        while (!m_children.isEmpty() && (m_first < first || m_first > last)) {
            m_children.removeAt(0);
            ++m_first;
        }
        while (!m_children.isEmpty() && m_first + m_children.size() - 1 > last)
            m_children.removeAt(m_children.size() - 1);
        // An emptied run starts afresh at the new range. This has to happen before the two loops
        // that fill up from m_first.
        if (m_children.isEmpty())
            m_first = first;
        while (m_first > first) {
            --m_first;
            m_children.insert(0, makeBox(m_first));
        }
        // Also fills an empty run, since the signed size makes the left side m_first - 1.
        while (m_first + m_children.size() - 1 < last)
            m_children.append(makeBox(m_first + int(m_children.size())));
        for (qsizetype i = 0; i < m_children.size(); ++i) {
            MkRenderBox &child = m_children.at(i);
            child.layout(limits.asBoxConstraints());
            // Takes the position in the content, from which the scroll offset is subtracted: 1200
            // becomes 200 at offset 1000.
            placeBoxChild(child, (m_first + i) * m_extent);
        }
        setGeometry(MkSliverGeometry::forExtents(total, limits.paintExtentBetween(0, total),
                                                 limits.cacheExtentBetween(0, total), total,
                                                 limits.scrollOffset > 0));
    }
    bool hitTestChildren(MkHitTestResult &result, QPointF position) override
    {
        for (qsizetype i = m_children.size(); i > 0; --i) {
            MkRenderBox &child = m_children.at(i - 1);
            if (child.hitTest(result, position - child.offset()))
                return true;
        }
        return false;
    }

private:
    std::shared_ptr<MkTestBox> makeBox(int index) const
    {
        auto box = std::make_shared<MkTestBox>(m_extent, colorOf(index),
                                               QStringLiteral("box %1").arg(index));
        // Passed on when the box is built, so a log set on the list later doesn't reach boxes that
        // already exist.
        box->log = log;
        return box;
    }

    int m_count;
    qreal m_extent;
    // List index of the first child in m_children, kept in step with each insertion or removal at
    // the front.
    int m_first = 0;
    MkRenderChildList<MkRenderBox> m_children{*this};
};
