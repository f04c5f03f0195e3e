#pragma once

#include "editor/mk_editor/document/model/mk_node.h"
#include "foundation/mk_insertion_ordered_map.h"
#include "editor/mk_editor/view/lazy/mk_lazy_preview_backpressure_controller.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_metrics.h"
#include "foundation/mk_time.h"
#include "theme/mk_app_markdown_typography.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MkDocument;
class MkDocumentChanges;
class MkDocumentViewModel;
class MkOrderedIdSet;
class MkProgrammaticScrollTargetController;
class MkScrollPosition;
class MkSectionNode;

// What the lazy viewport asks of the document view that owns it. The view wires its own
// operations in; any left empty does nothing (or answers false / none).
struct MkLazyViewportCollaborators
{
    // The scroll view's attached position, or nullptr.
    std::function<MkScrollPosition *()> attachedScrollPosition;
    // Whether the root node view's registry holds a node view for the node.
    std::function<bool(const MkNode &node)> hasNodeView;
    // True once the view has built its node-view tree.
    std::function<bool()> hasNodeViews;
    std::function<bool()> isDisposed;
    // Notify the view's listeners now, or at the end of the frame.
    std::function<void()> notifyViewChanged;
    std::function<void()> scheduleViewNotify;
    // The presentation notice of one section or top block.
    std::function<void(const MkNode::Ptr &node)> notifyRealizedNodeChanged;
    // Invalidates the caret geometry, marks the section slivers for layout, requests a frame.
    std::function<void()> requestGeometryLayout;
    // Re-aligns the programmatic target over the next frames, unless a layout-aligned target
    // is already active.
    std::function<void()> alignProgrammaticTarget;
    // The viewport anchor's operations.
    std::function<void(const QString &blockId, double coordinate,
                       std::optional<double> targetViewportInset)>
        setProgrammaticBlockAnchor;
    std::function<void()> setProgrammaticDocumentEndAnchor;
    std::function<void()> clearProgrammaticAnchor;
    std::function<void(double delta)> queueViewpointCorrection;
    // The anchor is a programmatic block or the document end.
    std::function<bool()> hasProgrammaticAnchor;
    // The anchor is the user's viewport and a reachability lease is held.
    std::function<bool()> hasLeasedUserViewportAnchor;
    // Build or drop the node views of a top block's subtree.
    std::function<void(const MkNode::Ptr &topBlock)> createNodeViewSubtree;
    std::function<void(const MkNode::Ptr &topBlock)> evictNodeViewSubtree;
    // Frees what a realised top block's views hold only to be shown (laid-out text), once the
    // block left the viewport's neighbourhood.
    std::function<void(const MkNode::Ptr &topBlock)> releaseTopBlockLayouts;
    // Frees the laid-out text of a block the viewport represents but does not show (one laid
    // out just beyond an edge, a tall table's neighbour); true when any was held.
    std::function<bool(const MkNode::Ptr &topBlock)> releaseHiddenTopBlockLayouts;
    // Frees every box, inline span and text layout of a realised top block's views once no
    // section shows the block (its next build makes them again); false while one still does.
    std::function<bool(const MkNode::Ptr &topBlock)> releaseTopBlockBoxes;
    // Lets a shown block at rest let go of the boxes of its parts far from the window (a tall
    // table's rows); true when its next build shows them as spaces.
    std::function<bool(const MkNode::Ptr &topBlock)> stowTopBlockParts;
    // Takes back a block's stowed parts near the window (in the block's coordinates), or all of
    // them without one; true when its next build must make any again.
    std::function<bool(const MkNode::Ptr &topBlock, std::optional<std::pair<double, double>> window)>
        unstowTopBlockParts;
    std::function<bool(const MkNode::Ptr &topBlock)> hasStowedTopBlockParts;
    // The view's own reasons to keep a block, such as an input-method composition inside it.
    std::function<bool(const MkNode &topBlock)> isTopBlockPresentationPinned;
    // Reads a realised block that was read only in part on to about `characters` of its source
    // and refreshes its views.
    std::function<void(const MkNode::Ptr &topBlock, qsizetype characters)> readMoreOfTopBlock;
};

// Decides which sections and top blocks of a note are realised, that is have node view models
// and node views, and keeps that set near the viewport: it maps the scroll position into
// document coordinates, collects what the viewport lacks and realises it after the frame under
// a budget per pass; it evicts the coldest blocks once too many are retained; it switches
// one-line previews on while scrolling outruns realisation; and it follows layout width,
// padding, geometry and document changes. Everything runs on the interface thread through the
// frame scheduler; callbacks die with the controller.
class MkLazyViewportController
{
public:
    // A realisation pass stops after this many newly realised blocks or this much time.
    static constexpr int kRealizationBlocksPerPass = 8;
    static constexpr qint64 kRealizationPassMicroseconds = 4000;
    // The pass after a frame that evaluated the demand spends no more than what that frame's
    // evaluation, layout and paint left of this much, but realises at least one block: a frame
    // that is already long shows estimated space where the rest will come.
    static constexpr qint64 kRealizationFrameMicroseconds = 8000;
    // Retention ceilings: more blocks or more nodes than these start eviction, whatever the
    // viewport.
    static constexpr qsizetype kRetainedTopBlockLimit = 512;
    static constexpr qsizetype kRetainedNodeLimit = 8192;
    // Once the viewport has been placed, a block that it no longer represents (a cold block) is
    // kept only while it lies within the demand's scan range (two viewport heights above and
    // below the viewport), so that scrolling back a short way finds it built, and only while
    // the cold blocks' views together stay within a heap budget, the coldest going first.
    static constexpr qsizetype kColdRetentionBytes = 512 * 1024;
    // What one retained node's view model and node view hold once its laid-out text is
    // released: measured as the views' heap after a scroll-through over the nodes retained,
    // 550 to 830 bytes in plain notes.
    static constexpr qsizetype kRetainedViewBytesPerNode = 640;
    // What a table cell holds beyond that: its own text view, text layout, content and node
    // boxes and handlers, where a paragraph's runs share its one. Measured the same way on
    // table notes: a 572-node table of 204 cells holds about 1.15 MB.
    static constexpr qsizetype kRetainedViewBytesPerTableCell = 4096;
    static constexpr int kEvictionBlocksPerPass = 64;
    // While the viewport moves, a block it represents but does not show keeps its laid-out text
    // this many frames, so that one a scroll is heading into is shown first; then, or at once
    // when the viewport rests, it lets it go. A block that holds none by then is waited for a few
    // frames more (it may be laid out late). The wait asks for no frame of its own.
    static constexpr int kHiddenFramesBeforeLayoutRelease = 8;
    static constexpr int kHiddenFramesWaitedForLayout = 4;
    static constexpr qint64 kEvictionPassMicroseconds = 2000;
    // At most this many blocks of a non-atomic initial window, realised or queued.
    static constexpr int kInitialWindowBlockLimit = 48;
    static constexpr double kInitialWindowReach = 1800;
    static constexpr double kInitialScreenHeight = 900;
    static constexpr double kInitialScrollTargetInset = 16;

    enum class MotionPhase { idle, scrolling };
    enum class RealizationPhase { ordinary, landing };

    // The clock is the stopwatch of every budget and the metrics' re-estimation slices.
    MkLazyViewportController(MkDocument &document, MkDocumentViewModel &viewModel,
                             MkProgrammaticScrollTargetController &programmaticScrollTarget,
                             MkLazyViewportCollaborators collaborators,
                             const MkClock &clock = MkClock::system());
    ~MkLazyViewportController();

    MkLazyViewportController(const MkLazyViewportController &) = delete;
    MkLazyViewportController &operator=(const MkLazyViewportController &) = delete;

    // ---- demand and realisation ----
    void requestViewportDemandEvaluation(bool allowLazyPreview = true);
    void realizeViewportDemandNow();
    void setViewportScrolling(bool scrolling, bool allowLazyPreview = true);
    void cancelViewportActivity();
    // Whether the node's top block was newly realised.
    bool realizeTopBlockNow(const MkNode::Ptr &node, bool notify = true);
    bool realizeSectionNow(const std::shared_ptr<MkSectionNode> &section, bool notify = true);
    bool isTopBlockRealized(const MkNode &topBlock) const;
    bool isSectionRealized(const MkNode &section) const;
    void requestTopBlockRealization(const MkNode::Ptr &node);
    void requestSectionRealization(const std::shared_ptr<MkSectionNode> &section);
    // Whether a section view should build the block's real view; top and height in document
    // coordinates.
    bool shouldBuildTopBlock(const MkNode &topBlock, double top, double height);
    bool usesLazyPreview() const { return m_backpressure.usesLazyPreview(); }

    void realizeInitialCaretSection();
    void realizeInitialScrollTarget(const std::optional<QString> &nodeId);
    void realizeInitialViewportWindow();
    void realizeInitialCaretTopBlock();
    void realizeScopedContentNow();
    void prepareProgrammaticLandingNow();

    // ---- scroll-target pins ----
    void materializeScrollTarget(const MkNode::Ptr &node,
                                 std::optional<double> targetViewportInset);
    void releaseScrollTarget(const MkNode &node);
    void clearScrollTargetPins();
    void clearProgrammaticScrollTarget();

    // ---- presentation ----
    bool shouldPresentTopBlockPreview(const MkNode &node) const;
    // Whether a section view shows the block as an empty space of its measured height: a block
    // the viewport represents but has not shown since it came to rest. Its views hold no boxes,
    // and once those went it holds no views either. It is built again in the frame that brings
    // it into the viewport, or realised again as soon as the viewport moves if its views went.
    bool shouldStowTopBlock(const MkNode &topBlock) const;
    const QSet<QString> &stowedTopBlockIds() const { return m_stowedTopBlockIds; }
    // Builds again the stowed blocks that the viewport shows or that may no longer be stowed
    // (the caret came into one or next to it), and those without views once it moves.
    void unstowTopBlocks();

    // ---- layout and change tracking ----
    // Null typography stands for the default one.
    void handleTopBlockLayoutWidth(std::shared_ptr<const AppMarkdownTypography> typography,
                                   double width);
    void handleViewportBottomScrollSpace(double bottom);
    std::optional<double>
    prepareStructuralViewpointCorrection(const std::optional<QString> &anchorBlockId,
                                         const MkOrderedIdSet &structurallyChangedParentIds,
                                         std::optional<double> scrollOffset);
    void applyNodeViewChanges(const MkDocumentChanges &changes);
    void clearMeasurementCaches();
    void recreateRealizedTopBlockViews();

    // Forwarded to the metrics.
    QHash<QString, double>
    recordTopBlockHeightsDuringLayout(const QList<MkTopBlockHeightMeasurement> &entries);
    std::optional<double> estimatedScrollOffsetForNode(const MkNode &node);
    std::optional<double> estimatedRemainingScrollExtentForNode(const MkNode &node);
    double estimatedTopBlockHeight(const MkNode &block);
    std::optional<double> cachedTopBlockHeight(const QString &id) const;

    // ---- state, read-only to others ----
    const MkInsertionOrderedIdSet &realizedTopBlockIds() const { return m_realizedTopBlockIds; }
    const MkInsertionOrderedIdSet &realizedSectionIds() const { return m_realizedSectionIds; }
    const MkInsertionOrderedIdSet &representedTopBlockIds() const
    {
        return m_representedTopBlockIds;
    }
    const MkInsertionOrderedIdSet &previewTopBlockIds() const { return m_previewTopBlockIds; }
    const MkInsertionOrderedIdSet &initialWindowIds() const { return m_initialWindowIds; }
    const MkInsertionOrderedIdSet &scrollTargetPins() const { return m_scrollTargetPins; }
    struct RetainedTopBlock {
        qsizetype nodes = 0;
        // What its views are reckoned to hold, by the kinds of its nodes.
        qsizetype viewBytes = 0;
    };
    // Retention order, coldest first, with each block's node count and views' bytes.
    const MkInsertionOrderedMap<RetainedTopBlock> &retainedTopBlocks() const
    {
        return m_retainedTopBlocks;
    }
    qsizetype retainedNodeCount() const { return m_retainedNodeCount; }
    // What blocks that the viewport does not represent retain: their nodes and their views' bytes.
    RetainedTopBlock coldRetainedCost() const;
    qsizetype coldRetainedNodeCount() const { return coldRetainedCost().nodes; }
    qsizetype coldRetainedViewBytes() const { return coldRetainedCost().viewBytes; }
    static RetainedTopBlock retainedCostOf(const MkNode &topBlock);
    // How many nodes the retained costs have been counted over; for tests and benchmarks.
    static qint64 retainedCostNodeVisitCount();
    // The top blocks within the retention reach when the viewport was last placed; empty until
    // then.
    const QSet<QString> &retentionReachIds() const { return m_retentionReachIds; }
    // Top blocks waiting for the normal realisation pass, in order.
    QStringList normalWorkIds() const { return m_normalWork.keys(); }
    MotionPhase motionPhase() const { return m_motionPhase; }
    RealizationPhase realizationPhase() const { return m_realizationPhase; }
    bool followsDocumentEnd() const { return m_followDocumentEnd; }
    bool eagerPresentation() const { return m_eagerPresentation; }
    int realizationRevision() const { return m_realizationRevision; }
    double bottomScrollSpace() const { return m_bottomScrollSpace; }
    const std::optional<double> &pendingLayoutWidth() const { return m_pendingLayoutWidth; }
    const std::optional<double> &committedLayoutWidth() const { return m_committedLayoutWidth; }
    MkLazyViewportMetrics &metrics() { return m_metrics; }
    const MkLazyViewportMetrics &metrics() const { return m_metrics; }

private:
    // Tests feed the representation report orders that demand never produces.
    friend class MkLazyViewportControllerTestAccess;

    // The scroll position mapped into document coordinates.
    struct Projection
    {
        bool hasDimensions = false;
        double offset = 0;
        double viewportExtent = 0;
        double minExtent = 0;
        double maxExtent = 0;
        int geometryRevision = 0;
        double bottomScrollSpace = 0;
        double viewportTop = 0;
        double viewportBottom = 0;
        double viewportHeight = 0;
    };
    // What the viewport demands, each list in document order.
    struct DemandSnapshot
    {
        Projection projection;
        int realizationRevision = 0;
        QList<MkNode::Ptr> nearBlocks;
        // The near blocks that meet the viewport itself.
        QSet<QString> visibleIds;
        // The viewport's top and bottom in each near block's coordinates.
        QHash<QString, std::pair<double, double>> nearWindows;
        QList<MkNode::Ptr> scanBlocks;
        QList<MkNode::Ptr> visibleMissing;
        QList<MkNode::Ptr> nearMissing;
        QList<MkNode::Ptr> scanMissing;
        // Realised near blocks read only in part: the block, how far down (in its coordinates)
        // the viewport reaches with a screen to spare, and its height.
        struct PartlyRead
        {
            MkNode::Ptr block;
            double reach = 0;
            double height = 0;
        };
        QList<PartlyRead> partlyRead;
    };
    struct LandingPass
    {
        int generation = 0;
        std::optional<QList<MkNode::Ptr>> work;
        qsizetype index = 0;
        bool switchedPreviewsOn = false;
    };

    // A collaborator left empty does nothing, or answers false.
    template <typename Function, typename... Arguments>
    static void call(const Function &function, Arguments &&...arguments)
    {
        if (function) {
            function(std::forward<Arguments>(arguments)...);
        }
    }
    template <typename Function, typename... Arguments>
    static bool ask(const Function &function, Arguments &&...arguments)
    {
        return function && function(std::forward<Arguments>(arguments)...);
    }

    // Helpers shared by the part files.
    bool disposed() const;
    bool programmaticMotion() const;
    MkScrollPosition *attachedScrollPosition() const;
    // The attached position once its extents are known and its viewport is higher than 0.
    MkScrollPosition *readyScrollPosition() const;
    bool hasKnownExtents(const MkScrollPosition *position) const;
    bool isViewportLiveAtDocumentEnd();
    MkNode::Ptr nodeById(const QString &id) const;
    bool isInScope(const MkNode &node) const;
    static MkNode::Ptr topBlockOf(const MkNode::Ptr &node);
    static std::shared_ptr<MkSectionNode> rootLevelSectionOf(const MkNode &topBlock);
    // Calls the presentation notice once per root-level section of the changed ids, in order,
    // and the view's once when any of them lies directly under the root.
    void notifyChangedTopBlocks(const QStringList &changedIds);
    void dropCaches();

    // Demand (mk_lazy_viewport_demand.cpp).
    Projection computeProjection();
    const Projection &currentProjection();
    bool isProjectionCurrent(const Projection &cached, const MkScrollPosition *position);
    DemandSnapshot collectDemandSnapshot();
    const DemandSnapshot &currentDemandSnapshot();
    void runDemandEvaluation();
    // Reads on the near blocks read only in part whose read part ends before the viewport's
    // reach.
    void readMoreOfPartlyReadBlocks(const DemandSnapshot &snapshot);
    void realizeBatch(const QList<MkNode::Ptr> &nodes);
    void realizeWindowAround(const MkNode::Ptr &node, double inset, bool atomic);
    QList<MkNode::Ptr> mandatoryTopBlocks() const;
    bool mustKeepTopBlockMaterialized(const MkNode &topBlock) const;
    bool projectionMeetsBlock(const Projection &projection, double top, double height) const;

    // Scheduling (mk_lazy_viewport_scheduling.cpp).
    void addFrameCallback(std::function<void()> callback);
    void addPostFrameCallback(std::function<void()> callback);
    void replaceNormalRealizationWork(const QList<MkNode::Ptr> &work,
                                      const QList<MkNode::Ptr> &visibleWork);
    void cancelNormalRealizationWork() { m_normalWork.clear(); }
    void scheduleNormalRealizationPass();
    void runNormalRealizationPass();
    void runSectionRealizationPass();
    void scheduleLandingPass(LandingPass pass);
    void runLandingPass(LandingPass pass);
    void finishLanding(bool switchedPreviewsOn);
    void scheduleStableLayoutContextCommit(int generation, int frames);
    void runStableLayoutContextCommit(int generation, int frames);
    void scheduleGeometryViewNotify();
    void runGeometryViewNotify();

    // Presentation (mk_lazy_viewport_presentation.cpp).
    void trackRetainedTopBlock(const MkNode &node);
    void touchRetainedTopBlock(const MkNode &node);
    void refreshRetainedTopBlockNodeCount(const MkNode &node);
    // Adds to a retained block the cost of the nodes `changes` appended to it alone.
    void growRetainedTopBlock(const MkNode &block, const MkDocumentChanges &changes);
    bool isOverRetentionCeilings() const;
    bool isOverColdRetentionBytes(qsizetype coldBytes) const;
    // Whether a retained block outside the reach could be evicted.
    bool hasEvictableTopBlockOutOfReach() const;
    bool isOverRetentionBudget() const;
    // Brings the reach up to the viewport as it is now, once one was placed.
    void refreshRetentionReach();
    void schedulePresentationEvictionIfNeeded();
    void evictColdTopBlockPresentations();
    bool isTopBlockEvictionProtected(const MkNode &topBlock) const;
    // Whether the root view model keeps the id of a node below the block (open media controls,
    // a drag's pinned nodes), which returning the block to its text would leave dangling.
    bool viewStateNamesNodeBelow(const MkNode &topBlock) const;
    void releaseUnshownTopBlockBoxes();
    // Lets a stowed block whose boxes went let go of its node views and view models too.
    void releaseStowedTopBlockViews(const MkNode::Ptr &block);
    void scheduleBoxRelease();
    // Whether a represented block out of the viewport may be shown as a space: its height is
    // measured and nothing (a caret, a selection, a search match, a target, a composition, a
    // caret in the block next to it) needs its boxes.
    bool canStowTopBlock(const MkNode &topBlock) const;
    void stowHiddenTopBlocks();
    // Lets the shown blocks that could be stowed let go of their parts out of the window.
    void stowPartsOfShownTopBlocks();
    // Builds again the stowed parts of shown blocks that a moving viewport nears, and all those
    // of a block that may no longer be stowed.
    void unstowTopBlockParts();
    void scheduleHiddenLayoutRelease();
    void releaseHiddenTopBlockLayouts();
    void notifyViewportRepresentationChanges(const QList<MkNode::Ptr> &blocks);
    void updateTopBlockPreviewPresentations(const DemandSnapshot &snapshot);
    void setTopBlockPreviewPresentations(MkInsertionOrderedIdSet ids);
    void clearTopBlockPreviewPresentations();
    void commitCurrentViewportGeometry();
    void forgetTopBlock(const QString &id);

    MkDocument &m_document;
    MkDocumentViewModel &m_viewModel;
    MkProgrammaticScrollTargetController &m_programmaticScrollTarget;
    MkLazyViewportCollaborators m_collaborators;
    const MkClock &m_clock;
    // Callbacks are bound to this object, so none runs once the controller is gone.
    QObject m_liveness;

    MkLazyViewportMetrics m_metrics;
    MkLazyPreviewBackpressureController m_backpressure;
    MotionPhase m_motionPhase = MotionPhase::idle;
    RealizationPhase m_realizationPhase = RealizationPhase::ordinary;
    bool m_demandEvaluationRequested = false;
    // When this frame's demand evaluation began, until the end of the frame.
    std::optional<qint64> m_evaluatedFrameStart;
    bool m_pendingAllowLazyPreview = true;
    bool m_normalRealizationScheduled = false;
    bool m_sectionRealizationScheduled = false;
    bool m_evictionScheduled = false;
    bool m_boxReleaseScheduled = false;
    bool m_hiddenLayoutReleaseScheduled = false;
    bool m_geometryNotifyScheduled = false;
    bool m_layoutCommitScheduled = false;
    bool m_eagerPresentation = false;
    bool m_followDocumentEnd = false;
    std::optional<double> m_lastScrollPixels;
    int m_landingGeneration = 0;
    int m_realizationRevision = 0;
    double m_bottomScrollSpace = 0;
    bool m_hasViewportProjection = false;
    std::optional<Projection> m_cachedProjection;
    std::optional<Projection> m_lastValidProjection;
    std::optional<DemandSnapshot> m_cachedDemandSnapshot;
    MkInsertionOrderedIdSet m_initialWindowIds;
    MkInsertionOrderedIdSet m_realizedSectionIds;
    MkInsertionOrderedIdSet m_realizedTopBlockIds;
    MkInsertionOrderedMap<RetainedTopBlock> m_retainedTopBlocks;
    qsizetype m_retainedNodeCount = 0;
    qsizetype m_retainedViewBytes = 0;
    // The block being read on: its change set only appends nodes to it.
    QString m_readingOnBlockId;
    // Which blocks lie within the retention reach, from the last valid projection; cold blocks
    // are bounded by it only once one was seen.
    QSet<QString> m_retentionReachIds;
    bool m_hasRetentionReach = false;
    MkInsertionOrderedIdSet m_scrollTargetPins;
    MkInsertionOrderedIdSet m_representedTopBlockIds;
    // Realised blocks that left the viewport's neighbourhood and may still hold boxes: a
    // section that shows them may keep their boxes a few frames longer.
    MkInsertionOrderedIdSet m_boxReleaseCandidates;
    // The represented blocks that meet the viewport, and those outside it whose layouts were
    // released since the viewport last showed them.
    QSet<QString> m_visibleTopBlockIds;
    QSet<QString> m_hiddenLayoutsReleasedIds;
    // Frames each represented block has stayed out of the viewport without being released.
    QHash<QString, int> m_hiddenFrameCounts;
    // Represented blocks out of the viewport shown as spaces since the viewport rested.
    QSet<QString> m_stowedTopBlockIds;
    // Shown blocks whose parts out of the window are stowed (a tall table's rows).
    QSet<QString> m_partlyStowedTopBlockIds;
    QHash<QString, std::pair<double, double>> m_nearTopBlockWindows;
    // Where the viewport's top lay when parts were last stowed.
    std::optional<double> m_partsStowedAtTop;
    MkInsertionOrderedIdSet m_previewTopBlockIds;
    MkInsertionOrderedIdSet m_recreateTopBlockIds;
    MkInsertionOrderedMap<std::shared_ptr<MkSectionNode>> m_pendingSections;
    MkInsertionOrderedMap<MkNode::Ptr> m_normalWork;
    std::optional<double> m_pendingLayoutWidth;
    std::shared_ptr<const AppMarkdownTypography> m_pendingTypography;
    std::optional<double> m_committedLayoutWidth;
    std::shared_ptr<const AppMarkdownTypography> m_committedTypography;
    int m_layoutContextGeneration = 0;
};
