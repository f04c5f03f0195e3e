#pragma once

#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/view/render/mk_render_proxy_box.h"

#include <QObject>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

// Wraps a preview and tells the root view where it lies on screen (its viewport rectangle), so
// that clicks and vertical caret moves into an unrealised block map to a position in it. It
// reports after the frame in which it was built or configured, and after every frame in which
// its rectangle moved by half a pixel or more (scrolling moves previews without rebuilding
// them); at most one report is pending. A reporter handed another node, or destroyed, removes
// the old node's registration first.
class LazyPreviewBoundsReporter : public MkRenderProxyBox
{
public:
    using OnBounds = std::function<void(const MkNode::Ptr &node, const QRectF &bounds)>;
    using OnRemoved = std::function<void(const MkNode &node)>;

    LazyPreviewBoundsReporter();
    ~LazyPreviewBoundsReporter() override;

    void configure(MkNode::Ptr node, std::shared_ptr<MkRenderBox> child, OnBounds onBounds,
                   OnRemoved onRemoved);

    const MkNode::Ptr &node() const { return m_node; }
    bool isReportScheduled() const { return m_reportScheduled; }
    // The rectangle of the last report.
    const std::optional<QRectF> &reportedBounds() const { return m_reportedBounds; }

    void paint(QPainter &painter, QPointF offset) override;

private:
    void scheduleReport();
    void report();
    bool movedSinceReport() const;

    MkNode::Ptr m_node;
    OnBounds m_onBounds;
    OnRemoved m_onRemoved;
    bool m_reportScheduled = false;
    // Set by a build or configuration: the next report goes out even where nothing moved.
    bool m_reportForced = false;
    std::optional<QRectF> m_reportedBounds;
    // The post-frame callbacks are bound to this object, so none runs once the box is gone.
    QObject m_callbackContext;
};
