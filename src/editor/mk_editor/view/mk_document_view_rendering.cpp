// The document view's scroll segments, the callbacks through which section views ask about
// blocks, and the layout-time work that keeps a programmatic target aligned and the user's
// viewport stable across a full rebuild.

#include "editor/mk_editor/view/mk_document_view.h"

#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_scope.h"
#include "editor/mk_editor/view/mk_inline_math_measurement_host.h"

#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/view/lazy/mk_lazy_height_estimate.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller.h"
#include "editor/mk_editor/view/mk_content_change_notifier.h"
#include "editor/mk_editor/view/mk_document_scroll_controller.h"
#include "editor/mk_editor/view/mk_document_viewport_controller.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_section_node_views.h"
#include "editor/mk_editor/view/render/mk_render_inset_sliver.h"
#include "editor/mk_editor/view/render/mk_render_layout_builder_sliver.h"
#include "platform/window/mk_frame_scheduler.h"

#include <algorithm>
#include <cmath>

namespace {

// Differences under this count as layout noise. A width going from 640 to 640.4 is the same width,
// while 640.5 is a new one, since the comparisons use "less than" for same and "at least" for
// changed.
constexpr double kHalfPixel = 0.5;

// Marks every hierarchy segment under `object`, not looking below one that it finds.
void markSectionGeometryBelow(MkRenderObject &object)
{
    if (auto *hierarchy = dynamic_cast<MkRenderHierarchySectionSliver *>(&object)) {
        hierarchy->markSectionGeometryNeedsLayout();
        return;
    }
    // The recursion goes through whatever wraps the hierarchy segment, such as the anchor, inset
    // and layout builder segments that buildDocumentSlivers nests around it.
    object.visitChildren([](MkRenderObject &child) { markSectionGeometryBelow(child); });
}

// Whether two build contexts draw the same: a theme change alters the colours or type, and then
// every realised block must be built again.
bool sameAppearance(const MkNodeBuildContext &a, const MkNodeBuildContext &b)
{
    // These fields alone decide whether m_viewRevision moves on. A further context field that
    // changes how blocks are drawn has to be compared here too, or the cached section segment
    // stays in use with the old value.
    return a.typography == b.typography && a.colors == b.colors && a.colorScheme == b.colorScheme
        && a.baseTextStyle == b.baseTextStyle;
}

} // namespace

// Nests the segments from the outside in: anchor, inset, layout builder, and within that the
// hierarchy of sections. The inset and layout builder segments are made on the first call and
// kept, so later calls change them in place. The sections themselves are not built here but in the
// layout builder's callback, once the width is known.
MkViewportAnchorSliver MkDocumentView::buildDocumentSlivers(const MkNodeBuildContext &context,
                                                            const MkEdgeInsets &insets)
{
    m_lazyViewport->handleViewportBottomScrollSpace(insets.bottom);
    // Has to come before m_buildContext is overwritten below, because it still holds the previous
    // appearance to compare with.
    if (!sameAppearance(context, m_buildContext)) {
        ++m_viewRevision; // the cached section segment was built in the old appearance
    }
    m_buildContext = context;
    // A value set on the view wins over the one in the surface's context. Without one, the
    // context's own value stands.
    if (m_tableCellContentVisibility)
        m_buildContext.tableCellContentVisibility = m_tableCellContentVisibility;
    if (m_tableBorderStyle)
        m_buildContext.tableBorderStyle = m_tableBorderStyle;
    m_buildContext.mermaidRenderScope = mermaidRenderScope();
    // Made on the first build and then handed out again, so successive contexts carry the same
    // scope pointer. The view keeps ownership of the controller.
    if (!m_inlineMathMeasurementScope) {
        auto scope = std::make_shared<MkInlineMathMeasurementScope>();
        scope->controller = m_inlineMathMeasurement.get();
        m_inlineMathMeasurementScope = std::move(scope);
    }
    m_buildContext.inlineMathMeasurementScope = m_inlineMathMeasurementScope;
    // The segments can outlive the view. The QPointer turns null when the view is destroyed, and
    // m_disposed covers the time between disposal and destruction, so the callbacks below test
    // both.
    const QPointer<MkDocumentView> guard(this);
    if (!m_layoutBuilderSliver) {
        m_layoutBuilderSliver = std::make_shared<MkRenderLayoutBuilderSliver>(
            [guard](const MkSliverConstraints &constraints) -> std::shared_ptr<MkRenderSliver> {
                if (!guard || guard->m_disposed) {
                    return nullptr;
                }
                MkDocumentView &view = *guard;
                const double width = constraints.crossAxisExtent;
                // The lazy viewport learns the new width first, because the section segment
                // fetched next asks it for heights through its callbacks.
                view.handleTopBlockLayoutWidth(view.m_markdownTypography, width);
                const std::shared_ptr<const MkHierarchySectionSliver> description =
                    view.documentSectionSliverFor(width);
                // The first layout creates the render object and later ones update it in place. An
                // unchanged description is recognised by its pointer, which works because
                // documentSectionSliverFor returns the same object until the width or the revision
                // changes.
                if (!view.m_hierarchySliver) {
                    view.m_hierarchySliver = description->createRenderObject();
                } else if (description != view.m_hierarchySliverDescription) {
                    description->updateRenderObject(*view.m_hierarchySliver);
                }
                view.m_hierarchySliverDescription = description;
                return view.m_hierarchySliver;
            });
    } else {
        // The kept segment still has its old result, so it is told to run the callback again,
        // which then reads the new m_buildContext and m_viewRevision.
        m_layoutBuilderSliver->markNeedsBuild();
    }
    if (!m_insetSliver) {
        m_insetSliver =
            std::make_shared<MkRenderInsetSliver>(insets.top, insets.bottom, m_layoutBuilderSliver);
    } else {
        m_insetSliver->setInsets(insets.top, insets.bottom);
    }
    const double topInset = insets.top;
    MkViewportAnchorSliver anchor;
    anchor.correctionController = &m_viewportAnchorCorrection;
    // Turns a node id into a coordinate in the scrolled content: the estimated offset inside the
    // document plus the top inset. An offset of 1200 under an inset of 24 gives 1224. The inset is
    // captured by value, so each call to buildDocumentSlivers supplies a callback with the current
    // one.
    anchor.programmaticTargetCoordinate = [guard,
                                           topInset](const QString &id) -> std::optional<double> {
        if (!guard || guard->m_disposed) {
            return std::nullopt;
        }
        const MkNode::Ptr node = guard->liveNode(id);
        if (!node) {
            return std::nullopt;
        }
        const std::optional<double> offset = guard->m_lazyViewport->estimatedScrollOffsetForNode(*node);
        return offset ? std::optional<double>(*offset + topInset) : std::nullopt;
    };
    anchor.child = m_insetSliver;
    return anchor;
}

// Caches one section segment by width and view revision. The width stored with it is not updated
// on a hit, so small steps add up: built at 640, it serves 640.3, but 640.6 is 0.6 away from 640
// and builds a new one.
std::shared_ptr<const MkHierarchySectionSliver> MkDocumentView::documentSectionSliverFor(double width)
{
    if (m_sectionSliver && m_sectionSliverWidth && m_sectionSliverRevision == m_viewRevision
        && std::abs(*m_sectionSliverWidth - width) < kHalfPixel) {
        return m_sectionSliver;
    }
    m_sectionSliver = buildDocumentSectionSlivers();
    m_sectionSliverWidth = width;
    m_sectionSliverRevision = m_viewRevision;
    return m_sectionSliver;
}

// Gathers what the section views may ask of this view and do to it. The callbacks capture the
// guard instead of a bare pointer, and once the view is gone they give neutral answers: no height,
// zero, false, an empty map, a null topology or an empty connection.
std::shared_ptr<const MkHierarchySectionSliver> MkDocumentView::buildDocumentSectionSlivers()
{
    const QPointer<MkDocumentView> guard(this);
    const auto live = [guard] { return guard && !guard->m_disposed; };
    MkSectionSliverCallbacks callbacks;
    callbacks.cachedTopBlockHeight = [guard, live](const QString &id) -> std::optional<double> {
        return live() ? guard->cachedTopBlockHeight(id) : std::nullopt;
    };
    callbacks.estimatedTopBlockHeight = [guard, live](const MkNode &block) {
        return live() ? guard->estimatedTopBlockHeight(block) : 0.0;
    };
    callbacks.isGeometryFrozen = [guard, live] { return live() && guard->isGeometryFrozen(); };
    callbacks.isSectionRealized = [guard, live](const MkNode &section) {
        return live() && guard->isSectionRealized(section);
    };
    callbacks.isTopBlockRealized = [guard, live](const MkNode &block) {
        return live() && guard->isTopBlockRealized(block);
    };
    // The returned map holds the height changes by block id, which the section segment needs in
    // the same layout pass.
    callbacks.recordTopBlockHeightsDuringLayout =
        [guard, live](const QList<MkTopBlockHeightMeasurement> &measurements) {
            return live() ? guard->recordTopBlockHeightsDuringLayout(measurements)
                          : QHash<QString, double>();
        };
    callbacks.requestSectionRealization = [guard, live](const MkNode::Ptr &section) {
        if (live()) {
            guard->requestSectionRealization(section);
        }
    };
    callbacks.requestTopBlockRealization = [guard, live](const MkNode::Ptr &block) {
        if (live()) {
            guard->requestTopBlockRealization(block);
        }
    };
    callbacks.topology = [guard, live]() -> MkScopedDocumentTopology::Ptr {
        return live() ? guard->m_documentViewModel.scopedTopology() : nullptr;
    };
    // The connection has no context object, so it lasts until the subscriber disconnects it or the
    // notifier is deleted. The returned handle is what the subscriber needs for the former.
    callbacks.subscribeSectionContent = [guard, live](const MkNode &section,
                                                      std::function<void()> onChange) {
        if (!live()) {
            return QMetaObject::Connection();
        }
        return QObject::connect(&guard->sectionContentChangesFor(section),
                                &MkContentChangeNotifier::changed, std::move(onChange));
    };
    callbacks.metrics = &m_lazyViewport->metrics();
    callbacks.shouldBuildTopBlock = [guard, live](const MkNode &block, double top, double height) {
        return live() && guard->shouldBuildTopBlock(block, top, height);
    };
    callbacks.shouldPresentTopBlockPreview = [guard, live](const MkNode &block) {
        return live() && guard->shouldPresentTopBlockPreview(block);
    };
    callbacks.shouldStowTopBlock = [guard, live](const MkNode &block) {
        return live() && guard->m_lazyViewport->shouldStowTopBlock(block);
    };
    // True while m_notifyingRealization is set, so a rebuild caused by realisation may keep the
    // blocks that did not change.
    callbacks.keepsUnchangedTopBlocks = [guard, live] {
        return live() && guard->m_notifyingRealization;
    };
    callbacks.subscribeTopBlockContent = [guard, live](const MkNode &block,
                                                       std::function<void()> onChange) {
        if (!live()) {
            return QMetaObject::Connection();
        }
        return QObject::connect(&guard->topBlockContentChangesFor(block),
                                &MkContentChangeNotifier::changed, std::move(onChange));
    };
    callbacks.correctionController = &m_viewportAnchorCorrection;
    MkHierarchySectionSliver sliver = MkDocumentRootSectionNodeViews::buildSectionSliverList(
        *m_rootNodeView, m_buildContext, std::move(callbacks));
    // The sections are built from the root view they were made with; it stays alive until the
    // segment's next builder replaces this one, even when a full rebuild made a new root view.
    sliver.builder.buildSection = [keepRoot = m_rootNodeView,
                                   build = std::move(sliver.builder.buildSection),
                                   live](qsizetype index) -> std::shared_ptr<MkRenderBox> {
        return live() ? build(index) : nullptr;
    };
    // A new object on each call is what lets the layout callback see, by pointer, that the render
    // object needs updating.
    return std::make_shared<const MkHierarchySectionSliver>(std::move(sliver));
}

// Runs in the layout pass. The comparison is with the layout just before, and the first layout has
// no previous width and so never counts as a change. Typography is compared by pointer: another
// object with equal contents still counts as changed.
void MkDocumentView::handleTopBlockLayoutWidth(std::shared_ptr<const AppMarkdownTypography> typography,
                                               double width)
{
    const std::optional<double> previousWidth = m_lastLayoutWidth;
    const std::shared_ptr<const AppMarkdownTypography> previousTypography = m_lastTypography;
    m_lastLayoutWidth = width;
    m_lastTypography = typography;
    m_lazyViewport->handleTopBlockLayoutWidth(typography, width);
    const bool layoutChanged = previousWidth
        && (std::abs(width - *previousWidth) >= kHalfPixel || typography != previousTypography);
    if (!layoutChanged) {
        return;
    }
    // Put off to the end of the frame, since caret listeners would otherwise read geometry while
    // this layout is still under way.
    scheduleCaretGeometryInvalidation();
    const std::optional<MkViewportAnchorKind> &kind = m_viewportAnchorCorrection.kind();
    // Just these two kinds hold a position that was asked for by the program. With another kind of
    // anchor there is no target to bring back into line.
    if (kind == MkViewportAnchorKind::programmaticBlock || kind == MkViewportAnchorKind::documentEnd) {
        requestProgrammaticAlignment();
    }
}

void MkDocumentView::requestProgrammaticAlignment()
{
    // The scroll controller is already following a block target through layout, and a second
    // alignment would compete with it.
    if (documentScrollController().hasActiveLayoutAlignedBlockTarget()) {
        return;
    }
    // Raising the generation retires any chain of callbacks still waiting from an earlier request.
    if (const std::optional<QString> &id = m_programmaticScrollTarget.targetBlockId()) {
        scheduleProgrammaticTargetAlignment(*id, ++m_programmaticAlignmentGeneration,
                                            kProgrammaticAlignmentAttempts);
    }
}

QHash<QString, double>
MkDocumentView::recordTopBlockHeightsDuringLayout(const QList<MkTopBlockHeightMeasurement> &measurements)
{
    QHash<QString, double> changes = m_lazyViewport->recordTopBlockHeightsDuringLayout(measurements);
    const std::optional<MkDocumentScrollController::PendingTarget> &target =
        documentScrollController().pendingTarget();
    const std::optional<QString> &targetId = m_programmaticScrollTarget.targetBlockId();
    // Realigns only while a scroll to a whole block is pending, the anchor is that same block, and
    // its height really moved. A block missing from the map counts as a change of 0, and a shrink
    // of 0.6 counts just like a growth of 0.6.
    if (target && !target->isNodeTarget() && targetId
        && m_viewportAnchorCorrection.anchorNodeId() == targetId
        && std::abs(changes.value(*targetId, 0.0)) >= kHalfPixel) {
        scheduleProgrammaticTargetAlignment(*targetId, ++m_programmaticAlignmentGeneration,
                                            kProgrammaticAlignmentAttempts);
    }
    return changes;
}

// Waits through a number of post-frame callbacks and realigns once, in the last. With attempts at
// 3, the first two callbacks only pass on 2 and 1, and the third does the work. This gives the
// layout time to settle before the scroll position is corrected.
void MkDocumentView::scheduleProgrammaticTargetAlignment(const QString &blockId, qint64 generation,
                                                         int attempts)
{
    addPostFrameCallback([this, blockId, generation, attempts] {
        // A newer request, a different target or disposal ends the chain here without scheduling
        // another step.
        if (m_disposed || generation != m_programmaticAlignmentGeneration
            || m_programmaticScrollTarget.targetBlockId() != blockId) {
            return;
        }
        if (attempts <= 1) {
            documentScrollController().realignProgrammaticScrollTarget();
        } else {
            scheduleProgrammaticTargetAlignment(blockId, generation, attempts - 1);
        }
    });
}

void MkDocumentView::preserveViewportAcrossFullRebuild()
{
    // Several rebuilds before the callback runs share one transition, so the begin call below is
    // made once for the one end call in the callback.
    if (m_fullRebuildViewportPending) {
        return;
    }
    beginUserViewportExtentTransition();
    m_fullRebuildViewportPending = true;
    addPostFrameCallback([this] {
        // Cleared first, so that a rebuild started from the calls below can open a transition of
        // its own.
        m_fullRebuildViewportPending = false;
        if (m_disposed) {
            return;
        }
        // No surface may be attached at this point, in which case the viewport height is passed on
        // as unknown.
        const MkScrollPosition *position = documentScrollController().attachedScrollPosition();
        preserveCurrentUserViewportReachability(
            position ? std::optional<double>(position->viewportDimension()) : std::nullopt);
        endUserViewportExtentTransition();
    });
}

// Marks just the anchor segments, leaving the sections' geometry as it is; requestGeometryLayout
// is the wider counterpart. The frame is requested even if there was no root to mark.
void MkDocumentView::requestViewportAnchorLayout()
{
    for (const std::shared_ptr<MkRenderSliver> &root : scrollViewportKey().layoutRoots()) {
        if (root) {
            MkRenderViewportAnchorSliver::markAnchorSliversNeedingLayout(*root);
        }
    }
    MkFrameScheduler::instance().requestFrame();
}

// For changes in block geometry that need the sections laid out again. Caret listeners are told
// first, since positions they hold are already out of date.
void MkDocumentView::requestGeometryLayout()
{
    notifyCaretGeometryInvalidated();
    const std::vector<std::shared_ptr<MkRenderSliver>> roots = scrollViewportKey().layoutRoots();
    if (roots.empty() && m_hierarchySliver) {
        // No surface told the key its segments: the one this view made is the one shown.
        m_hierarchySliver->markSectionGeometryNeedsLayout();
    }
    for (const std::shared_ptr<MkRenderSliver> &root : roots) {
        if (root) {
            markSectionGeometryBelow(*root);
        }
    }
    MkFrameScheduler::instance().requestFrame();
}

bool MkDocumentView::isGeometryFrozen() const
{
    return m_lazyViewport->usesLazyPreview();
}

bool MkDocumentView::shouldBuildTopBlock(const MkNode &block, double top, double height)
{
    return m_lazyViewport->shouldBuildTopBlock(block, top, height);
}

bool MkDocumentView::shouldPresentTopBlockPreview(const MkNode &block) const
{
    return m_lazyViewport->shouldPresentTopBlockPreview(block);
}

double MkDocumentView::estimatedTopBlockHeight(const MkNode &block)
{
    return m_lazyViewport->estimatedTopBlockHeight(block);
}

std::optional<double> MkDocumentView::cachedTopBlockHeight(const QString &blockId) const
{
    return m_lazyViewport->cachedTopBlockHeight(blockId);
}

// The lazy viewport takes section nodes only. A null pointer or a node of another type fails the
// cast and the request is dropped.
void MkDocumentView::requestSectionRealization(const MkNode::Ptr &section)
{
    if (auto node = std::dynamic_pointer_cast<MkSectionNode>(section)) {
        m_lazyViewport->requestSectionRealization(node);
    }
}

bool MkDocumentView::isSectionRealized(const MkNode &section) const
{
    return m_lazyViewport->isSectionRealized(section);
}

void MkDocumentView::requestTopBlockRealization(const MkNode::Ptr &block)
{
    m_lazyViewport->requestTopBlockRealization(block);
}

bool MkDocumentView::isTopBlockRealized(const MkNode &block) const
{
    return m_lazyViewport->isTopBlockRealized(block);
}

// Starts a little above the target, by the inset, without going below the top of the document.
// With an inset of 20, an estimate of 300 gives 280 and one of 12 gives 0. A missing id, a node no
// longer live or a target without an estimate also gives 0.
double MkDocumentView::initialScrollOffsetForNode(const std::optional<QString> &nodeId) const
{
    if (!nodeId) {
        return 0;
    }
    const MkNode::Ptr node = liveNode(*nodeId);
    if (!node) {
        return 0;
    }
    const std::optional<double> estimate = initialEstimatedScrollOffsetForNode(*node);
    return estimate ? std::max(0.0, *estimate - kInitialScrollTargetInset) : 0.0;
}

// Adds up the estimated heights of the blocks in scope that come before the target's top block.
// With blocks of 100 and 60 before it, and one out of scope between them, the result is 160. It
// works from the model alone, so it can answer before anything is laid out.
std::optional<double> MkDocumentView::initialEstimatedScrollOffsetForNode(const MkNode &node) const
{
    const MkNode *target = node.containingTopBlock();
    const MkDocumentScope &scope = m_documentViewModel.scope();
    double sum = 0;
    const auto visit = [&](const MkNode &block) -> bool {
        // Tested before the match with the target, so a target outside the scope is not found and
        // the result is empty instead of a sum.
        if (!scope.includes(block)) {
            return false;
        }
        if (&block == target) {
            return true;
        }
        sum += estimateLazyTopBlockHeight(block);
        return false;
    };
    for (const MkNode::Ptr &child : m_document.root()->children()) {
        // A section adds no height of its own; its direct children are counted as blocks. Other
        // children of the root are blocks themselves.
        if (child->isSectionNode()) {
            for (const MkNode::Ptr &block : child->children()) {
                if (visit(*block)) {
                    return sum;
                }
            }
        } else if (visit(*child)) {
            return sum;
        }
    }
    return std::nullopt;
}

void MkDocumentView::detachRenderObjects()
{
    // The surface may keep the segments a little longer than the view: they stop asking it.
    for (const std::shared_ptr<MkRenderSliver> &root : scrollViewportKey().layoutRoots()) {
        // The correction controller is a member of this view, so an anchor segment that outlives
        // the view must let go of its pointer.
        if (auto *anchor = dynamic_cast<MkRenderViewportAnchorSliver *>(root.get())) {
            anchor->setCorrectionController(nullptr);
        }
    }
    // Both routes back into the view are cut: the section geometry and builder here, and the
    // layout-time callback below.
    if (m_hierarchySliver) {
        m_hierarchySliver->setSectionGeometry(nullptr);
        m_hierarchySliver->setBuilder({});
    }
    if (m_layoutBuilderSliver) {
        m_layoutBuilderSliver->setBuilder(nullptr);
    }
}
