/*
 * Keeps the block heights behind a document's vertical layout, builds the geometry on first use
 * and patches it as better heights arrive. A height waits in the pending table while measurements
 * are deferred, moves to the measured table when committed, and becomes stale when the width or
 * typography changes; a block in neither the stale nor the measured table is estimated. Position
 * queries go through ensureGeometry, while a context change works only on a geometry that is
 * already built. Commits and context changes raise the revision and then call the geometry
 * callback, whereas scroll corrections are returned for the caller to apply.
 */
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_metrics.h"

#include "editor/mk_editor/document/history/mk_document_changes.h"
#include "editor/mk_editor/document/history/mk_ordered_id_set.h"
#include "editor/mk_editor/view/lazy/mk_document_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Zero is accepted, so a block that takes no space can still be recorded. NaN, infinities and
// negative values are refused, because one of them would spoil the offsets of what follows it.
bool isUsableHeight(double height)
{
    return std::isfinite(height) && height >= 0;
}

// Typographies compare by value, field by field.
bool sameTypography(const AppMarkdownTypography &a, const AppMarkdownTypography &b)
{
    return a == b;
}

} // namespace

// The clock is held by reference and must outlive this object. Nothing is built here: the topology
// source is first read when a query or a commit needs the geometry.
MkLazyViewportMetrics::MkLazyViewportMetrics(std::function<bool()> shouldDeferMeasurements,
                                             std::function<void()> onGeometryChanged,
                                             TopologySource topology, const MkClock &clock)
    : m_shouldDeferMeasurements(std::move(shouldDeferMeasurements)),
      m_onGeometryChanged(std::move(onGeometryChanged)), m_topology(std::move(topology)),
      m_clock(clock)
{
}

// Defined here because the header only forward-declares MkDocumentGeometry, and the unique_ptr
// needs the complete type to delete it.
MkLazyViewportMetrics::~MkLazyViewportMetrics() = default;

// Builds the geometry once and returns the same one until clear() drops it. The height callback
// borrows the local headingCounts, which the estimates of one build share, so it is valid only
// while the constructor runs.
MkDocumentGeometry &MkLazyViewportMetrics::ensureGeometry()
{
    if (!m_geometry) {
        MkLazyHeadingCounts headingCounts;
        // With no source, or a source that returns null, the geometry is built over an empty
        // topology, so callers still get a reference they can query.
        const MkScopedDocumentTopology::Ptr topology = m_topology ? m_topology() : nullptr;
        const MkScopedDocumentTopology empty(0, {});
        m_geometry = std::make_unique<MkDocumentGeometry>(
            topology ? *topology : empty,
            [this, &headingCounts](const MkNode &block) { return heightFor(block, headingCounts); });
        ++m_geometryRevision;
    }
    return *m_geometry;
}

// Pending heights are not consulted: a block whose measurement is deferred keeps its former height
// here until the pending table is flushed or a context change takes it over.
double MkLazyViewportMetrics::heightFor(const MkNode &block,
                                        MkLazyHeadingCounts &headingCounts) const
{
    // Until something is measured no block has a cached height: a note that opens estimates
    // every block without writing out its id.
    if (hasCachedHeights()) {
        if (const std::optional<double> cached = cachedHeightOf(block)) {
            return *cached;
        }
    }
    return estimateLazyTopBlockHeight(block, m_layoutWidth, m_typography, &headingCounts);
}

qsizetype MkLazyViewportMetrics::sectionCount()
{
    return ensureGeometry().sectionCount();
}

double MkLazyViewportMetrics::sectionTopAt(qsizetype sectionIndex)
{
    return ensureGeometry().sectionTopAt(sectionIndex);
}

double MkLazyViewportMetrics::sectionHeightAt(qsizetype sectionIndex)
{
    return ensureGeometry().sectionAt(sectionIndex).height();
}

qsizetype MkLazyViewportMetrics::firstSectionAtOffset(double offset)
{
    return ensureGeometry().firstSectionAtOffset(offset);
}

qsizetype MkLazyViewportMetrics::lastSectionBeforeOffset(double offset)
{
    return ensureGeometry().lastSectionBeforeOffset(offset);
}

double MkLazyViewportMetrics::estimatedDocumentHeight()
{
    return ensureGeometry().totalHeight();
}

void MkLazyViewportMetrics::visitTopBlocksInRange(const BlockVisitor &visitor, double start,
                                                  double end)
{
    ensureGeometry().visitTopBlocksInRange(visitor, start, end);
}

double MkLazyViewportMetrics::sectionBlockTopAt(qsizetype sectionIndex, qsizetype blockIndex)
{
    return ensureGeometry().sectionAt(sectionIndex).topAt(blockIndex);
}

double MkLazyViewportMetrics::sectionBlockHeightAt(qsizetype sectionIndex, qsizetype blockIndex)
{
    return ensureGeometry().sectionAt(sectionIndex).heightAt(blockIndex);
}

// The range height is the difference between two tops within the section. The index one past the
// last block has no top, so the section's height stands in: with tops 0, 30 and 50 in a section 90
// high, blocks 1 up to 3 give 90 - 30 = 60.
double MkLazyViewportMetrics::sectionBlockRangeHeightAt(qsizetype sectionIndex, qsizetype first,
                                                        qsizetype end)
{
    const MkSectionGeometry &section = ensureGeometry().sectionAt(sectionIndex);
    const qsizetype count = section.blockCount();
    first = std::clamp<qsizetype>(first, 0, count);
    // The lower bound is the already clamped first, so first has to be clamped before this. An end
    // that lies before first gives an empty range of height 0 instead of a negative one.
    end = std::clamp<qsizetype>(end, first, count);
    const auto topOf = [&section, count](qsizetype index) {
        return index == count ? section.height() : section.topAt(index);
    };
    return topOf(end) - topOf(first);
}

double MkLazyViewportMetrics::estimatedTopBlockHeight(const MkNode &block)
{
    MkLazyHeadingCounts headingCounts;
    return heightFor(block, headingCounts);
}

// The two tables share no key: a commit takes a key out of the stale table before it enters the
// measured one, and a context change empties the measured table into the stale one. Keep it so,
// since a leftover stale entry would hide a fresh measurement.
template <typename Key>
std::optional<double> MkLazyViewportMetrics::cachedHeight(const Key &key) const
{
    if (const double *stale = m_staleHeights.find(key)) {
        return *stale;
    }
    if (const double *measured = m_measuredHeights.find(key)) {
        return *measured;
    }
    return std::nullopt;
}

std::optional<double> MkLazyViewportMetrics::cachedTopBlockHeight(const QString &id) const
{
    return cachedHeight(id);
}

std::optional<double> MkLazyViewportMetrics::cachedHeightOf(const MkNode &block) const
{
    return cachedHeight(block);
}

std::optional<double> MkLazyViewportMetrics::estimatedScrollOffsetForNode(const MkNode &node)
{
    const MkNode *topBlock = node.containingTopBlock();
    return topBlock ? ensureGeometry().blockTop(topBlock->id()) : std::nullopt;
}

// Counts from the top of the node's top block to the end of the document, the block itself
// included: a top of 700 in a document of 1000 leaves 300.
std::optional<double>
MkLazyViewportMetrics::estimatedRemainingScrollExtentForNode(const MkNode &node)
{
    const std::optional<double> top = estimatedScrollOffsetForNode(node);
    return top ? std::optional<double>(ensureGeometry().totalHeight() - *top) : std::nullopt;
}

// Each measurement is compared with the cached height or, without one, with the height the layout
// had used; a block cached at 40 and measured at 52 yields a delta of 12. An empty result means
// that nothing moved yet: no height differed, the heights were deferred, or the commit left the
// geometry as it was.
QHash<QString, double> MkLazyViewportMetrics::recordTopBlockHeightsDuringLayout(
    const QList<MkTopBlockHeightMeasurement> &entries)
{
    // Ids are written out only for the changes returned, a few per layout.
    MkNodeIdHash<double> changes;
    MkNodeIdHash<double> deltas;
    for (const MkTopBlockHeightMeasurement &entry : entries) {
        if (!isUsableHeight(entry.height) || !entry.topBlock) {
            continue;
        }
        const MkNode *topBlock = entry.topBlock->containingTopBlock();
        if (!topBlock) {
            continue;
        }
        const double previous = cachedHeightOf(*topBlock).value_or(entry.estimatedHeight);
        // A height that agrees with the previous one is not stored. A stale entry confirmed by a
        // new layout therefore stays in the stale table, and a block whose estimate proved right
        // stays uncached.
        if (mkIsGeometryChange(previous, entry.height)) {
            changes.insert(*topBlock, entry.height);
            deltas.insert(*topBlock, entry.height - previous);
        }
    }
    if (changes.isEmpty()) {
        return {};
    }
    // Deferred heights only wait in the pending table, so no deltas are reported for them;
    // flushPendingHeightMeasurements commits them later and returns a scroll correction instead.
    if (m_shouldDeferMeasurements && m_shouldDeferMeasurements()) {
        changes.forEach([this](const MkNodeIdKey &key, double height) {
            m_pendingHeights.insert(key, height);
        });
        return {};
    }
    if (!commitHeightMeasurements(changes)) {
        return {};
    }
    QHash<QString, double> applied;
    applied.reserve(deltas.size());
    deltas.forEach([&applied](const MkNodeIdKey &key, double delta) {
        applied.insert(key.toId(), delta);
    });
    return applied;
}

void MkLazyViewportMetrics::forgetHeight(MkNodeIdHash<double> &heights, const MkNodeIdKey &key)
{
    if (heights.remove(key) && heights.isEmpty()) {
        heights.clear();
    }
}

// Moves heights into the measured table and the geometry. False means that the geometry did not
// move, not that nothing was recorded: usable heights are in the measured table by then.
bool MkLazyViewportMetrics::commitHeightMeasurements(const MkNodeIdHash<double> &heights)
{
    if (heights.isEmpty()) {
        return false;
    }
    // Fetched before the tables change. A geometry built after the loop would already contain the
    // new heights, and applying them would show no change to report.
    MkDocumentGeometry &geometry = ensureGeometry();
    // The measured table grows as a scroll measures block after block; its growth moves no
    // entries inside one frame (see MkNodeNumberTable), so it is not sized for every block.
    MkNodeIdHash<double> collected;
    heights.forEach([this, &collected](const MkNodeIdKey &key, double height) {
        if (!isUsableHeight(height)) {
            return;
        }
        // A committed height replaces what the other two tables hold for the block. The stale
        // entry in particular must go, because lookups read that table first.
        forgetHeight(m_pendingHeights, key);
        forgetHeight(m_staleHeights, key);
        m_measuredHeights.insert(key, height);
        collected.insert(key, height);
    });
    if (collected.isEmpty() || !geometry.applyBlockHeights(collected)) {
        return false;
    }
    // Raised before the callback, so a listener that reads the revision sees the new number.
    ++m_geometryRevision;
    if (m_onGeometryChanged) {
        m_onGeometryChanged();
    }
    return true;
}

// Reads the geometry without building it; with no id, no geometry or a block that is not in it,
// there is no top.
std::optional<double> MkLazyViewportMetrics::currentTopOf(const std::optional<QString> &id) const
{
    return id && m_geometry ? m_geometry->blockTop(*id) : std::nullopt;
}

// Commits the deferred heights and returns how far the scroll offset must move. At the document's
// end that is the growth of the total height; elsewhere it is the shift of the block at the scroll
// offset. If a block above an anchor at 500 grows from 40 to 60, the anchor moves to 520 and the
// correction is 20.
MkHeightFlushResult
MkLazyViewportMetrics::flushPendingHeightMeasurements(bool atDocumentEnd,
                                                      std::optional<double> scrollOffset)
{
    if (m_pendingHeights.isEmpty()) {
        return {};
    }
    MkDocumentGeometry &geometry = ensureGeometry();
    const double totalBefore = geometry.totalHeight();
    std::optional<QString> anchor;
    std::optional<double> anchorTop;
    if (!atDocumentEnd && scrollOffset) {
        anchor = geometry.blockAtCoordinate(*scrollOffset);
        anchorTop = currentTopOf(anchor);
    }
    // The table is emptied into a local first, because the commit removes keys from
    // m_pendingHeights while it walks the heights it was given.
    const MkNodeIdHash<double> pending = std::exchange(m_pendingHeights, {});
    if (!commitHeightMeasurements(pending)) {
        return {};
    }
    double correction = 0;
    if (atDocumentEnd) {
        correction = m_geometry->totalHeight() - totalBefore;
    } else if (anchor && anchorTop) {
        correction = currentTopOf(anchor).value_or(*anchorTop) - *anchorTop;
    }
    return {true, correction};
}

void MkLazyViewportMetrics::endReestimation()
{
    m_reestimateCursor.reset();
    m_reestimateAnchorBlockId.reset();
    m_reestimateAnchorTop.reset();
    m_reestimateTotalHeight.reset();
    m_reestimatePreservesEnd = false;
}

// Does two jobs: a changed width or typography turns the known heights stale and starts a
// re-estimation run, and each call then advances the run by one slice. While the result says
// incomplete, the caller has to call again, even with an unchanged context. An unusable width
// leaves everything as it is.
MkLayoutContextResult
MkLazyViewportMetrics::handleLayoutContext(const AppMarkdownTypography &typography,
                                           bool atDocumentEnd,
                                           std::optional<double> scrollOffset, double width)
{
    if (!std::isfinite(width) || width <= 0) {
        return {false, true, 0};
    }
    const bool contextChanged = !m_layoutWidth || mkIsGeometryChange(*m_layoutWidth, width)
        || !sameTypography(m_typography, typography);
    if (!contextChanged && !isReestimating()) {
        return {false, true, 0};
    }
    // Nothing is laid out yet, so there is no position to preserve. The new context is stored, and
    // the geometry is estimated under it when it is first built.
    if (!m_geometry) {
        m_layoutWidth = width;
        m_typography = typography;
        endReestimation();
        return {false, true, 0};
    }

    bool geometryChanged = false;
    if (contextChanged) {
        // The total, the anchor and its top are read before any height is replaced, since the
        // correction is measured from the old layout.
        const double total = m_geometry->totalHeight();
        std::optional<QString> anchor;
        if (!atDocumentEnd && scrollOffset) {
            anchor = m_geometry->blockAtCoordinate(*scrollOffset);
        }
        const std::optional<double> anchorTop = currentTopOf(anchor);
        // Every known height becomes stale: it stays the block's best height until measured
        // again under the new context.
        MkNodeIdHash<double> stale = std::exchange(m_staleHeights, {});
        stale.unite(m_measuredHeights);
        stale.unite(m_pendingHeights);
        m_measuredHeights.clear();
        m_pendingHeights.clear();
        m_staleHeights = std::move(stale);
        m_layoutWidth = width;
        m_typography = typography;
        // Pending heights were united into this table as well, so a deferred measurement takes
        // effect here without a flush.
        geometryChanged = m_geometry->applyBlockHeights(m_staleHeights);
        // Starts again from the first section even when a run was under way, because the sections
        // it had finished were estimated under the previous context.
        m_reestimateCursor = 0;
        m_reestimateAnchorBlockId = anchor;
        m_reestimateAnchorTop = anchorTop;
        m_reestimateTotalHeight = total;
        m_reestimatePreservesEnd = atDocumentEnd;
    }

    const qint64 started = m_clock.monotonicMicroseconds();
    MkLazyHeadingCounts headingCounts;
    const auto estimate = [this, &headingCounts](const MkNode &block) {
        return estimateLazyTopBlockHeight(block, m_layoutWidth, m_typography, &headingCounts);
    };
    const auto isCached = [this](const MkNode &block) {
        if (!hasCachedHeights()) {
            return false;
        }
        return m_staleHeights.contains(block) || m_measuredHeights.contains(block);
    };
    qsizetype section = m_reestimateCursor.value_or(0);
    const qsizetype count = m_geometry->sectionCount();
    while (section < count) {
        geometryChanged |= m_geometry->reestimateUnmeasuredSection(section, estimate, isCached);
        ++section;
        // The time is checked after a section, so a slice can overrun its budget by part of one.
        // With sections of 900 microseconds the checks see 900, 1800 and 2700, and the slice ends
        // after the third.
        if (m_clock.monotonicMicroseconds() - started >= kReestimateSliceMicroseconds) {
            break;
        }
    }
    const bool complete = section >= count;
    m_reestimateCursor = complete ? std::nullopt : std::optional<qsizetype>(section);

    const double total = m_geometry->totalHeight();
    double correction = 0;
    if (m_reestimatePreservesEnd) {
        correction = total - m_reestimateTotalHeight.value_or(0);
    } else if (m_reestimateAnchorBlockId && m_reestimateAnchorTop) {
        correction = currentTopOf(m_reestimateAnchorBlockId).value_or(*m_reestimateAnchorTop)
            - *m_reestimateAnchorTop;
    }
    // The baselines move forward with each slice, so a correction covers only what that slice
    // changed. Totals of 1000, 1040 and 1025 at the document's end give 40 and then -15, which add
    // up to the whole shift of 25.
    m_reestimateTotalHeight = total;
    m_reestimateAnchorTop = currentTopOf(m_reestimateAnchorBlockId);

    if (geometryChanged) {
        ++m_geometryRevision;
        if (m_onGeometryChanged) {
            m_onGeometryChanged();
        }
    }
    // Comes after the correction is computed, because it clears the anchor and the end flag which
    // that uses.
    if (complete) {
        endReestimation();
    }
    return {geometryChanged, complete, correction};
}

// Fits the geometry to the current topology after a structural change and returns the shift for
// the caller to apply. The revision is raised, but the geometry callback is not called.
std::optional<double> MkLazyViewportMetrics::prepareStructuralViewpointCorrection(
    const std::optional<QString> &anchorBlockId,
    const MkOrderedIdSet &structurallyChangedParentIds, std::optional<double> scrollOffset)
{
    MkDocumentGeometry &geometry = ensureGeometry();
    const MkScopedDocumentTopology::Ptr topology = m_topology ? m_topology() : nullptr;
    const MkScopedDocumentTopology empty(0, {});
    MkLazyHeadingCounts headingCounts;
    const std::optional<double> shift = geometry.reconcileStructure(
        [this, &headingCounts](const MkNode &block) { return heightFor(block, headingCounts); },
        anchorBlockId, structurallyChangedParentIds, topology ? *topology : empty,
        scrollOffset);

    // A run in progress starts over, as section indices may no longer name the same sections. Its
    // baselines are taken again after the reconciliation, so the next slice does not report the
    // structural shift a second time.
    if (isReestimating()) {
        m_reestimateCursor = 0;
        std::optional<QString> anchor;
        if (!m_reestimatePreservesEnd) {
            if (anchorBlockId && geometry.blockTop(*anchorBlockId)) {
                anchor = anchorBlockId;
            } else if (scrollOffset) {
                // The offset belongs to the old layout and is first moved into the new one: an
                // offset of 500 with a shift of 30 looks up the block at 530.
                anchor = geometry.blockAtCoordinate(*scrollOffset + shift.value_or(0));
            }
        }
        m_reestimateAnchorBlockId = anchor;
        m_reestimateAnchorTop = currentTopOf(anchor);
        m_reestimateTotalHeight = geometry.totalHeight();
    }
    ++m_geometryRevision;
    return shift;
}

// Only the height tables forget the detached nodes. The geometry keeps its rows until
// prepareStructuralViewpointCorrection reconciles it.
void MkLazyViewportMetrics::invalidateMeasurements(const MkDocumentChanges &changes)
{
    for (const QString &id : changes.detachedNodeIds()) {
        const MkNodeIdKey key(id);
        forgetHeight(m_measuredHeights, key);
        forgetHeight(m_pendingHeights, key);
        forgetHeight(m_staleHeights, key);
    }
}

// The layout width and typography survive, so the next geometry is estimated under the same
// context. The revision still rises, which tells holders of an older number that their positions
// are void.
void MkLazyViewportMetrics::clear()
{
    m_measuredHeights.clear();
    m_pendingHeights.clear();
    m_staleHeights.clear();
    endReestimation();
    m_geometry.reset();
    ++m_geometryRevision;
}
