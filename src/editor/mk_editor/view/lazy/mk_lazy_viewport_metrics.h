#pragma once

#include "editor/mk_editor/document/model/mk_node_id_hash.h"
#include "editor/mk_editor/view/lazy/mk_lazy_height_estimate.h"
#include "editor/mk_editor/view_model/mk_scoped_document_topology.h"
#include "foundation/mk_time.h"
#include "theme/mk_app_markdown_typography.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MkDocumentChanges;
class MkDocumentGeometry;
class MkOrderedIdSet;

// A height that a section layout measured for a node inside (or being) a top block.
struct MkTopBlockHeightMeasurement
{
    // The height the block occupied in that layout, and its top in document coordinates.
    double estimatedHeight = 0;
    double estimatedTop = 0;
    double height = 0;
    MkNode::Ptr topBlock;
};

struct MkHeightFlushResult
{
    bool geometryChanged = false;
    double correction = 0;
};

struct MkLayoutContextResult
{
    bool geometryChanged = false;
    bool complete = true;
    double correction = 0;
};

// The single source of vertical geometry of one document under the lazy viewport: every top block
// in scope has a height, measured once it was laid out and estimated before, and from these come
// the offsets of sections and blocks and the document's height, answered in logarithmic time.
// Scroll offsets passed in are document coordinates of the viewport's top; corrections returned
// are what the scroll offset must grow by for the anchored content to stay where it is on screen.
class MkLazyViewportMetrics
{
public:
    using BlockVisitor = std::function<void(const MkNode::Ptr &block, double top, double bottom)>;
    // The document's current scoped topology, read whenever the geometry is built or reconciled.
    using TopologySource = std::function<MkScopedDocumentTopology::Ptr()>;

    MkLazyViewportMetrics(std::function<bool()> shouldDeferMeasurements,
                          std::function<void()> onGeometryChanged, TopologySource topology,
                          const MkClock &clock = MkClock::system());
    ~MkLazyViewportMetrics();

    MkLazyViewportMetrics(const MkLazyViewportMetrics &) = delete;
    MkLazyViewportMetrics &operator=(const MkLazyViewportMetrics &) = delete;

    qsizetype sectionCount();
    double sectionTopAt(qsizetype sectionIndex);
    double sectionHeightAt(qsizetype sectionIndex);
    qsizetype firstSectionAtOffset(double offset);
    qsizetype lastSectionBeforeOffset(double offset);
    double estimatedDocumentHeight();
    void visitTopBlocksInRange(const BlockVisitor &visitor, double start, double end);

    // By section and block index, for the section layouts.
    double sectionBlockTopAt(qsizetype sectionIndex, qsizetype blockIndex);
    double sectionBlockHeightAt(qsizetype sectionIndex, qsizetype blockIndex);
    // Blocks first … end - 1, both clamped into the section.
    double sectionBlockRangeHeightAt(qsizetype sectionIndex, qsizetype first, qsizetype end);

    // The cached height, else the estimate under the current layout context.
    double estimatedTopBlockHeight(const MkNode &block);
    // Stale height, else measured height, else none.
    std::optional<double> cachedTopBlockHeight(const QString &id) const;
    // The top of the node's top block, or none when that block is not in the geometry.
    std::optional<double> estimatedScrollOffsetForNode(const MkNode &node);
    std::optional<double> estimatedRemainingScrollExtentForNode(const MkNode &node);

    // Heights measured during layout; the height changes applied, by top-block id.
    QHash<QString, double>
    recordTopBlockHeightsDuringLayout(const QList<MkTopBlockHeightMeasurement> &entries);
    MkHeightFlushResult flushPendingHeightMeasurements(bool atDocumentEnd,
                                                       std::optional<double> scrollOffset);
    // A stable layout width and typography; re-estimates one time slice per call until complete.
    MkLayoutContextResult handleLayoutContext(const AppMarkdownTypography &typography,
                                              bool atDocumentEnd,
                                              std::optional<double> scrollOffset, double width);
    std::optional<double>
    prepareStructuralViewpointCorrection(const std::optional<QString> &anchorBlockId,
                                         const MkOrderedIdSet &structurallyChangedParentIds,
                                         std::optional<double> scrollOffset);
    void invalidateMeasurements(const MkDocumentChanges &changes);
    void clear();

    int geometryRevision() const { return m_geometryRevision; }
    std::optional<double> layoutWidth() const { return m_layoutWidth; }
    const AppMarkdownTypography &typography() const { return m_typography; }
    // By top-block id, numbered ids kept as their numbers (no string per block of a huge note).
    const MkNodeIdHash<double> &measuredHeights() const { return m_measuredHeights; }
    const MkNodeIdHash<double> &pendingHeights() const { return m_pendingHeights; }
    const MkNodeIdHash<double> &staleHeights() const { return m_staleHeights; }
    bool isReestimating() const { return m_reestimateCursor.has_value(); }

    // Budget of one re-estimation slice; at least one section is handled per slice.
    static constexpr qint64 kReestimateSliceMicroseconds = 2000;

private:
    MkDocumentGeometry &ensureGeometry();
    double heightFor(const MkNode &block, MkLazyHeadingCounts &headingCounts) const;
    bool hasCachedHeights() const
    {
        return !m_staleHeights.isEmpty() || !m_measuredHeights.isEmpty();
    }
    std::optional<double> cachedHeightOf(const MkNode &block) const;
    // A stale height, else a measured one, under a node or its id.
    template <typename Key>
    std::optional<double> cachedHeight(const Key &key) const;
    bool commitHeightMeasurements(const MkNodeIdHash<double> &heights);
    // Forgets a cached height; a table left empty gives its memory back.
    static void forgetHeight(MkNodeIdHash<double> &heights, const MkNodeIdKey &key);
    std::optional<double> currentTopOf(const std::optional<QString> &id) const;
    void endReestimation();

    std::function<bool()> m_shouldDeferMeasurements;
    std::function<void()> m_onGeometryChanged;
    TopologySource m_topology;
    const MkClock &m_clock;

    MkNodeIdHash<double> m_measuredHeights;
    MkNodeIdHash<double> m_pendingHeights;
    MkNodeIdHash<double> m_staleHeights;
    std::optional<double> m_layoutWidth;
    AppMarkdownTypography m_typography;
    std::unique_ptr<MkDocumentGeometry> m_geometry;
    int m_geometryRevision = 0;

    std::optional<qsizetype> m_reestimateCursor;
    std::optional<QString> m_reestimateAnchorBlockId;
    std::optional<double> m_reestimateAnchorTop;
    std::optional<double> m_reestimateTotalHeight;
    bool m_reestimatePreservesEnd = false;
};
