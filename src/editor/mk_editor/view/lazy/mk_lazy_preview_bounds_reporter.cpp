#include "editor/mk_editor/view/lazy/mk_lazy_preview_bounds_reporter.h"

#include "editor/mk_editor/view/render/mk_hit_test_result.h"
#include "platform/window/mk_frame_scheduler.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Every reporter alive on the interface thread. A report sweeps them all, so a preview that a
// jump carried off screen in a frame in which it was not painted still reports where it went.
std::vector<LazyPreviewBoundsReporter *> &liveBoundsReporters()
{
    static std::vector<LazyPreviewBoundsReporter *> reporters;
    return reporters;
}

bool boundsDiffer(const QRectF &a, const QRectF &b)
{
    return std::abs(a.left() - b.left()) >= 0.5 || std::abs(a.top() - b.top()) >= 0.5
        || std::abs(a.width() - b.width()) >= 0.5 || std::abs(a.height() - b.height()) >= 0.5;
}

} // namespace

LazyPreviewBoundsReporter::LazyPreviewBoundsReporter()
{
    liveBoundsReporters().push_back(this);
}

LazyPreviewBoundsReporter::~LazyPreviewBoundsReporter()
{
    std::vector<LazyPreviewBoundsReporter *> &reporters = liveBoundsReporters();
    reporters.erase(std::remove(reporters.begin(), reporters.end(), this), reporters.end());
    if (m_node && m_onRemoved)
        m_onRemoved(*m_node);
}

void LazyPreviewBoundsReporter::configure(MkNode::Ptr node, std::shared_ptr<MkRenderBox> child,
                                          OnBounds onBounds, OnRemoved onRemoved)
{
    if (m_node && m_node != node) {
        if (m_onRemoved)
            m_onRemoved(*m_node);
        m_reportedBounds.reset();
    }
    m_node = std::move(node);
    m_onBounds = std::move(onBounds);
    m_onRemoved = std::move(onRemoved);
    setChild(std::move(child));
    markNeedsLayout();
    m_reportForced = true;
    scheduleReport();
}

void LazyPreviewBoundsReporter::scheduleReport()
{
    if (m_reportScheduled)
        return;
    m_reportScheduled = true;
    MkFrameScheduler::instance().addPostFrameCallback(&m_callbackContext, [this] {
        m_reportScheduled = false;
        // A copy: reporting may create or destroy reporters.
        const std::vector<LazyPreviewBoundsReporter *> reporters = liveBoundsReporters();
        report();
        for (LazyPreviewBoundsReporter *other : reporters) {
            const std::vector<LazyPreviewBoundsReporter *> &live = liveBoundsReporters();
            if (other != this && std::find(live.begin(), live.end(), other) != live.end()
                && other->movedSinceReport())
                other->report();
        }
    });
}

bool LazyPreviewBoundsReporter::movedSinceReport() const
{
    const std::optional<QRectF> bounds = viewportRect();
    if (!bounds)
        return m_reportedBounds.has_value();
    return !m_reportedBounds || boundsDiffer(*bounds, *m_reportedBounds);
}

void LazyPreviewBoundsReporter::report()
{
    if (!m_node)
        return;
    const std::optional<QRectF> bounds = viewportRect();
    if (!bounds) {
        // Off the tree: where it was is no longer where it is.
        if (m_reportedBounds && m_onRemoved)
            m_onRemoved(*m_node);
        m_reportedBounds.reset();
        return;
    }
    const bool moved = m_reportedBounds && boundsDiffer(*bounds, *m_reportedBounds);
    // A look after a frame that moved nothing reports nothing; a build always reports.
    if (!moved && m_reportedBounds && !m_reportForced)
        return;
    m_reportForced = false;
    m_reportedBounds = bounds;
    if (m_onBounds)
        m_onBounds(m_node, *bounds);
    // Still moving: look again after the next frame, painted or not.
    if (moved)
        scheduleReport();
}

void LazyPreviewBoundsReporter::paint(QPainter &painter, QPointF offset)
{
    MkRenderProxyBox::paint(painter, offset);
    if (movedSinceReport())
        scheduleReport();
}
