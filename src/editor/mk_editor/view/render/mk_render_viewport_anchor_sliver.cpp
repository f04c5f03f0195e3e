/*
 * Lays out one child segment while a correction controller collects what changes around the
 * anchor. With no active anchor the child's geometry passes through. Otherwise the result is the
 * child's own correction, a correction from the controller, or the child's geometry with a
 * possibly larger scroll extent, in that order of precedence. The child's last extent is
 * remembered between layouts so that growth can be measured.
 */
#include "editor/mk_editor/view/render/mk_render_viewport_anchor_sliver.h"

#include "editor/mk_editor/view/mk_viewport_anchor_correction_controller.h"

#include <cmath>

MkRenderViewportAnchorSliver::MkRenderViewportAnchorSliver(
    MkViewportAnchorCorrectionController *correctionController,
    TargetCoordinate programmaticTargetCoordinate, std::shared_ptr<MkRenderSliver> child)
    : MkRenderProxySliver(std::move(child))
    , m_correctionController(correctionController)
    , m_programmaticTargetCoordinate(std::move(programmaticTargetCoordinate))
{
}

void MkRenderViewportAnchorSliver::setProgrammaticTargetCoordinate(TargetCoordinate callback)
{
    m_programmaticTargetCoordinate = std::move(callback);
    markNeedsLayout();
}

void MkRenderViewportAnchorSliver::markAnchorSliversNeedingLayout(MkRenderObject &root)
{
    if (dynamic_cast<MkRenderViewportAnchorSliver *>(&root)) {
        root.markNeedsLayout();
        return;
    }
    root.visitChildren([](MkRenderObject &child) { markAnchorSliversNeedingLayout(child); });
}

void MkRenderViewportAnchorSliver::performLayout()
{
    MkRenderSliver *content = child();
    if (!content) {
        setGeometry(MkSliverGeometry::zero());
        return;
    }
    const MkSliverConstraints &incoming = constraints();
    MkViewportAnchorCorrectionController *anchor = m_correctionController;
    if (!anchor || !anchor->isActive()) {
        const MkSliverGeometry geometry = content->layout(incoming);
        content->setOffset({});
        // Remembered without an anchor too, so the first anchored layout has an extent to compare
        // with. A layout that ends in a correction is left out, as its extent isn't final.
        if (!geometry.scrollOffsetCorrection)
            m_lastScrollExtent = geometry.scrollExtent;
        setGeometry(geometry);
        return;
    }

    // Copied before the member is overwritten below; the growth is measured against this value.
    const std::optional<double> previousExtent = m_lastScrollExtent;
    // Opened before the child's layout, so that changes reported during it are collected; both
    // paths below close it again.
    anchor->beginLayoutCorrectionCollection(incoming.scrollOffset);
    const MkSliverGeometry geometry = content->layout(incoming);
    content->setOffset({});
    if (geometry.scrollOffsetCorrection) {
        // The child corrects first; what was collected waits for the next layout.
        anchor->deferLayoutCorrection(anchor->endLayoutCorrectionCollection());
        setGeometry(geometry);
        return;
    }
    m_lastScrollExtent = geometry.scrollExtent;
    std::optional<double> targetCoordinate;
    if (anchor->anchorNodeId() && m_programmaticTargetCoordinate)
        targetCoordinate = m_programmaticTargetCoordinate(*anchor->anchorNodeId());

    // Only the reported extent grows: content of 1000 with a reachable extent of 1200 reports
    // 1200, while `m_lastScrollExtent` stays 1000, so the widening never counts as content growth.
    MkSliverGeometry widened = geometry;
    const double reachable = anchor->resolveReachableScrollExtent(
        targetCoordinate, geometry.scrollExtent, incoming.viewportMainAxisExtent);
    if (std::isfinite(reachable)
        && reachable > geometry.scrollExtent + MkViewportAnchorCorrectionController::kThreshold)
        widened.scrollExtent = reachable;

    // Content going from 1000 to 1040 gives 40, and a first layout gives 0. If a correction
    // follows, the repeated layout compares 1040 with 1040, so the same growth isn't counted
    // twice.
    const double extentDelta = previousExtent ? geometry.scrollExtent - *previousExtent : 0.0;
    const double correction = anchor->endLayoutCorrectionCollection(extentDelta, targetCoordinate);
    if (std::isfinite(correction)
        && std::abs(correction) >= MkViewportAnchorCorrectionController::kThreshold) {
        // The correction replaces the widened geometry, which the next layout works out afresh.
        anchor->markLayoutCorrectionIssued(correction);
        setGeometry(MkSliverGeometry::correction(correction));
        return;
    }
    setGeometry(widened);
}

std::shared_ptr<MkRenderViewportAnchorSliver> MkViewportAnchorSliver::createRenderObject() const
{
    return std::make_shared<MkRenderViewportAnchorSliver>(correctionController,
                                                          programmaticTargetCoordinate, child);
}

void MkViewportAnchorSliver::updateRenderObject(MkRenderViewportAnchorSliver &renderObject) const
{
    renderObject.setCorrectionController(correctionController);
    renderObject.setProgrammaticTargetCoordinate(programmaticTargetCoordinate);
    renderObject.setChild(child);
}
