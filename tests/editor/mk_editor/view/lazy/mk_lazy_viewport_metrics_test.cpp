/*
 * Checks how MkLazyViewportMetrics turns estimated and measured block heights into section and
 * block positions, and which scroll correction it returns when heights, layout context or
 * structure change. A test builds a tree of sections and paragraphs plus a scoped topology over
 * it; the metrics fetch that topology through a callback and build their geometry at the first
 * query that needs it. Measured heights then go in directly or wait for a flush, and structural
 * edits go through a topology reconcile followed by a viewpoint correction. The order matters: the
 * topology has to describe the edited tree before the metrics are asked to follow it. Time comes
 * from a stepping clock, so the number of slices a re-estimation takes is fixed.
 */
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_metrics.h"

#include "editor/mk_editor/document/history/mk_document_changes.h"
#include "editor/mk_editor/document/history/mk_ordered_id_set.h"
#include "editor/mk_editor/document/model/blocks/mk_horizontal_rule_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/view/lazy/mk_stepping_clock.h"
#include "editor/mk_editor/view_model/mk_document_scope.h"

#include <gtest/gtest.h>

namespace {

// Paragraphs of one short line: 39 px each under the default typography without a width.
constexpr double kMetricsParagraph = 39;

// The same text serves as content and as lazyMarkdown. A default one-line paragraph is 12 px plus
// a line of 18 * 1.5 = 27 px, which gives the 39 px that the expectations are written in.
MkNode::Ptr metricsParagraph(const QString &id, const QString &text = QStringLiteral("word"))
{
    return std::make_shared<MkParagraphNode>(id, text,
                                             MkParagraphNode::Options{.lazyMarkdown = text});
}

// Holds one document, its topology and the metrics under test. The metrics' callbacks capture the
// fixture and read `defer` and `topology` when called, so a test changes behaviour by assigning
// those members. Declaration order matters: `topology` is initialised from `root` and `scope`, and
// `metrics` from `clock`, so these must stay above their users.
class LazyViewportMetricsTest : public testing::Test
{
protected:
    // Sections "s0", "s1", … with the given numbers of paragraphs "b<section>.<index>".
    void buildDocument(const QList<int> &blockCounts)
    {
        // Replaces root and topology without telling the metrics. The tests therefore call this
        // before their first query, and later edits go through `reconcile` instead.
        QList<MkNode::Ptr> sections;
        for (qsizetype section = 0; section < blockCounts.size(); ++section) {
            QList<MkNode::Ptr> blocks;
            for (int index = 0; index < blockCounts.at(section); ++index) {
                blocks.append(metricsParagraph(QStringLiteral("b%1.%2").arg(section).arg(index)));
            }
            sections.append(std::make_shared<MkSectionNode>(QStringLiteral("s%1").arg(section),
                                                            blocks));
        }
        root = MkDocumentRootNode::create(sections, QStringLiteral("root"));
        topology = MkScopedDocumentTopology::build(*root, scope);
    }

    // Looks the id up in the current tree. The tests dereference the result, so the id has to
    // belong to a node still attached to `root`; take the pointer before removing a node that is
    // needed afterwards.
    MkNode::Ptr block(const QString &id) const { return root->nodeById(id); }

    // Reports the heights in one batch, with the default paragraph height as the estimate whatever
    // height the geometry holds by then. With `defer` set, the heights only become pending.
    void measure(const QList<std::pair<QString, double>> &heights)
    {
        QList<MkTopBlockHeightMeasurement> entries;
        for (const auto &[id, height] : heights) {
            entries.append({.estimatedHeight = kMetricsParagraph, .height = height, .topBlock = block(id)});
        }
        metrics.recordTopBlockHeightsDuringLayout(entries);
    }

    // Rebuilds the topology after an edit, as the view model does for a structural change.
    std::optional<double> reconcile(const std::optional<QString> &anchor,
                                    const MkOrderedIdSet &changedParents,
                                    std::optional<double> scrollOffset)
    {
        // The metrics read the topology through their callback, so the new one must be in place
        // before the correction is computed; otherwise they would follow the structure from before
        // the edit.
        topology = topology->reconcile(*root, scope, changedParents);
        return metrics.prepareStructuralViewpointCorrection(anchor, changedParents, scrollOffset);
    }

    QStringList visited(double start, double end)
    {
        QStringList ids;
        metrics.visitTopBlocksInRange(
            [&ids](const MkNode::Ptr &node, double, double) { ids.append(node->id()); }, start,
            end);
        return ids;
    }

    MkDocumentScope scope;
    std::shared_ptr<MkDocumentRootNode> root = MkDocumentRootNode::create({}, QStringLiteral("root"));
    MkScopedDocumentTopology::Ptr topology = MkScopedDocumentTopology::build(*root, scope);
    // While true, recorded heights wait in the pending table and leave the geometry alone until a
    // flush applies them.
    bool defer = false;
    int geometryNotices = 0;
    // Moves 100 µs per reading, little enough for the small documents here to be re-estimated in a
    // single slice.
    MkSteppingClock clock{100};
    MkLazyViewportMetrics metrics{[this] { return defer; }, [this] { ++geometryNotices; },
                                  [this] { return topology; }, clock};
};

TEST_F(LazyViewportMetricsTest, AnEmptyDocumentHasNoGeometry)
{
    EXPECT_EQ(metrics.sectionCount(), 0);
    EXPECT_EQ(metrics.estimatedDocumentHeight(), 0);
    // Without sections the searches still return 0, which is then no valid index. A caller has to
    // check the section count before using the result.
    EXPECT_EQ(metrics.firstSectionAtOffset(10), 0);
    EXPECT_EQ(metrics.lastSectionBeforeOffset(10), 0);
    EXPECT_TRUE(visited(0, 1000).isEmpty());
    EXPECT_EQ(metrics.flushPendingHeightMeasurements(false, 0.0).geometryChanged, false);
}

TEST_F(LazyViewportMetricsTest, AFullyHiddenDocumentHasNoGeometry)
{
    buildDocument({2});
    // The topology was built with the old scope, so changing `scope` alone has no effect until it
    // is built again. With both paragraphs hidden, section s0 has nothing to show and is not
    // counted either.
    scope = MkDocumentScope({QStringLiteral("b0.0"), QStringLiteral("b0.1")});
    topology = MkScopedDocumentTopology::build(*root, scope);
    EXPECT_EQ(metrics.sectionCount(), 0);
    EXPECT_EQ(metrics.estimatedDocumentHeight(), 0);
    EXPECT_TRUE(visited(0, 1000).isEmpty());
    // The block is still in the tree, but being hidden it has no place in the geometry, so the
    // answer is no offset rather than 0.
    EXPECT_EQ(metrics.estimatedScrollOffsetForNode(*block(QStringLiteral("b0.0"))), std::nullopt);
}

TEST_F(LazyViewportMetricsTest, TheGeometryIsBuiltOnceFromEstimates)
{
    buildDocument({2, 3});
    // Reading the revision builds nothing. The section count below triggers the build and raises
    // the revision by one, and the queries after it reuse that geometry, which the last check
    // confirms.
    const int before = metrics.geometryRevision();
    EXPECT_EQ(metrics.sectionCount(), 2);
    EXPECT_EQ(metrics.geometryRevision(), before + 1);
    EXPECT_DOUBLE_EQ(metrics.estimatedDocumentHeight(), 5 * kMetricsParagraph);
    EXPECT_DOUBLE_EQ(metrics.sectionTopAt(1), 2 * kMetricsParagraph);
    EXPECT_DOUBLE_EQ(metrics.sectionHeightAt(1), 3 * kMetricsParagraph);
    // Two blocks in s0 and two in s1 lie above b1.2, so its top is 4 * 39 = 156. The document is
    // 195 px high, which leaves 39 px from that top to the end.
    EXPECT_DOUBLE_EQ(*metrics.estimatedScrollOffsetForNode(*block(QStringLiteral("b1.2"))),
                     4 * kMetricsParagraph);
    EXPECT_DOUBLE_EQ(
        *metrics.estimatedRemainingScrollExtentForNode(*block(QStringLiteral("b1.2"))), kMetricsParagraph);
    EXPECT_EQ(metrics.geometryRevision(), before + 1);
}

TEST_F(LazyViewportMetricsTest, SectionSearchPassesOverEmptySectionsOnBoundaries)
{
    buildDocument({1, 1, 1});
    // The sections span 0–100, 100–100 and 100–150. At 100 the first search skips the section of
    // no height and gives 2, while the last section starting strictly before 100 is 0. At 100.1
    // that becomes 2.
    measure({{QStringLiteral("b0.0"), 100}, {QStringLiteral("b1.0"), 0}, {QStringLiteral("b2.0"), 50}});
    EXPECT_EQ(metrics.firstSectionAtOffset(100), 2);
    EXPECT_EQ(metrics.lastSectionBeforeOffset(100), 0);
    // Offsets outside the document are clamped to the first or last section.
    EXPECT_EQ(metrics.firstSectionAtOffset(-5), 0);
    EXPECT_EQ(metrics.firstSectionAtOffset(1000), 2);
    EXPECT_EQ(metrics.firstSectionAtOffset(99.9), 0);
    EXPECT_EQ(metrics.lastSectionBeforeOffset(100.1), 2);
}

TEST_F(LazyViewportMetricsTest, BlocksInASectionAreFoundByLocalOffset)
{
    buildDocument({3});
    measure({{QStringLiteral("b0.0"), 40}, {QStringLiteral("b0.1"), 50}, {QStringLiteral("b0.2"), 30}});
    // The blocks start at 0, 40 and 90 within the section. A range is half open, so 1 to 3 adds 50
    // + 30 = 80; indexes out of bounds are clamped, and a reversed range has no height.
    EXPECT_DOUBLE_EQ(metrics.sectionBlockTopAt(0, 2), 90);
    EXPECT_DOUBLE_EQ(metrics.sectionBlockHeightAt(0, 1), 50);
    EXPECT_DOUBLE_EQ(metrics.sectionBlockRangeHeightAt(0, 1, 3), 80);
    EXPECT_DOUBLE_EQ(metrics.sectionBlockRangeHeightAt(0, -4, 99), 120);
    EXPECT_DOUBLE_EQ(metrics.sectionBlockRangeHeightAt(0, 2, 1), 0);
    EXPECT_EQ(visited(40, 40.5), QStringList{QStringLiteral("b0.1")});
    EXPECT_EQ(visited(119.9, 120), QStringList{QStringLiteral("b0.2")});
    // Past the end the last block holds the coordinate: a flush anchored there keeps it.
    defer = true;
    // The last block starts at 90 and the first grows from 40 to 60, so the correction is 20. It
    // is taken from the height the geometry held, not from the estimate of 39 that `measure`
    // passes along.
    measure({{QStringLiteral("b0.0"), 60}});
    const MkHeightFlushResult flush = metrics.flushPendingHeightMeasurements(false, 500.0);
    EXPECT_TRUE(flush.geometryChanged);
    EXPECT_DOUBLE_EQ(flush.correction, 20);
}

TEST_F(LazyViewportMetricsTest, VisitsCoverTheHalfOpenRange)
{
    buildDocument({2, 2});
    // An empty range, a start at the document's end, a reversed range and a NaN bound visit
    // nothing.
    EXPECT_TRUE(visited(0, 0).isEmpty());
    EXPECT_TRUE(visited(4 * kMetricsParagraph, 9999).isEmpty());
    EXPECT_TRUE(visited(10, 5).isEmpty());
    EXPECT_TRUE(visited(std::nan(""), 50).isEmpty());
    // The first block's bottom equals the start; the last visited block's top is below the end.
    EXPECT_EQ(visited(kMetricsParagraph, 3 * kMetricsParagraph),
              (QStringList{QStringLiteral("b0.1"), QStringLiteral("b1.0")}));
    EXPECT_EQ(visited(-100, 1), QStringList{QStringLiteral("b0.0")});
    QList<std::pair<double, double>> spans;
    metrics.visitTopBlocksInRange(
        [&spans](const MkNode::Ptr &, double top, double bottom) { spans.append({top, bottom}); },
        0, 1e9);
    ASSERT_EQ(spans.size(), 4);
    // The visitor gets document coordinates, not offsets within the section: the second block of
    // the second section spans 117 to 156.
    EXPECT_DOUBLE_EQ(spans.at(3).first, 3 * kMetricsParagraph);
    EXPECT_DOUBLE_EQ(spans.at(3).second, 4 * kMetricsParagraph);
}

TEST_F(LazyViewportMetricsTest, HalfAPixelIsTheThresholdOfAMeasurement)
{
    buildDocument({2});
    // Builds the geometry first, so that its own revision step is not mistaken for one caused by a
    // measurement.
    metrics.sectionCount();
    const int revision = metrics.geometryRevision();
    QHash<QString, double> deltas = metrics.recordTopBlockHeightsDuringLayout(
        {{.estimatedHeight = kMetricsParagraph, .height = kMetricsParagraph + 0.4,
          .topBlock = block(QStringLiteral("b0.0"))}});
    EXPECT_TRUE(deltas.isEmpty());
    EXPECT_EQ(metrics.geometryRevision(), revision);
    EXPECT_EQ(geometryNotices, 0);
    deltas = metrics.recordTopBlockHeightsDuringLayout(
        {{.estimatedHeight = kMetricsParagraph, .height = kMetricsParagraph + 0.5,
          .topBlock = block(QStringLiteral("b0.0"))}});
    // A difference of exactly half a pixel counts. The delta is 39.5 - 39, taken against the
    // height in the geometry, which the ignored 39.4 did not change.
    EXPECT_EQ(deltas.value(QStringLiteral("b0.0")), 0.5);
    EXPECT_EQ(metrics.geometryRevision(), revision + 1);
    EXPECT_EQ(geometryNotices, 1);
    EXPECT_DOUBLE_EQ(metrics.estimatedDocumentHeight(), 2 * kMetricsParagraph + 0.5);
}

TEST_F(LazyViewportMetricsTest, BadMeasurementsAreIgnoredAndInnerNodesCountForTheirBlock)
{
    buildDocument({2});
    auto inner = std::make_shared<MkParagraphNode>(QStringLiteral("inner"), QStringLiteral("x"));
    auto quote = std::make_shared<MkSectionNode>(QStringLiteral("unused"));
    // NaN, negative and infinite heights are dropped before they reach the tables, because one of
    // them in a running sum would spoil the positions of the blocks below it.
    const QHash<QString, double> deltas = metrics.recordTopBlockHeightsDuringLayout(
        {{.height = std::nan(""), .topBlock = block(QStringLiteral("b0.0"))},
         {.height = -3, .topBlock = block(QStringLiteral("b0.0"))},
         {.height = std::numeric_limits<double>::infinity(),
          .topBlock = block(QStringLiteral("b0.1"))}});
    EXPECT_TRUE(deltas.isEmpty());
    EXPECT_TRUE(metrics.measuredHeights().isEmpty());
    // A measurement of an unknown block is kept and changes nothing now.
    metrics.recordTopBlockHeightsDuringLayout({{.height = 80, .topBlock = inner}});
    EXPECT_EQ(metrics.cachedTopBlockHeight(QStringLiteral("inner")), 80);
    EXPECT_DOUBLE_EQ(metrics.estimatedDocumentHeight(), 2 * kMetricsParagraph);
}

TEST_F(LazyViewportMetricsTest, DeferredHeightsWaitAndAFlushKeepsTheAnchorInPlace)
{
    buildDocument({3});
    defer = true;
    const QHash<QString, double> deltas = metrics.recordTopBlockHeightsDuringLayout(
        {{.estimatedHeight = kMetricsParagraph, .height = 100, .topBlock = block(QStringLiteral("b0.0"))}});
    EXPECT_TRUE(deltas.isEmpty());
    EXPECT_EQ(metrics.pendingHeights().value(QStringLiteral("b0.0")), 100);
    EXPECT_DOUBLE_EQ(metrics.estimatedDocumentHeight(), 3 * kMetricsParagraph);
    // The viewport's top is inside the second block, which must stay where it is on screen.
    const MkHeightFlushResult flush = metrics.flushPendingHeightMeasurements(false, 50.0);
    EXPECT_TRUE(flush.geometryChanged);
    EXPECT_DOUBLE_EQ(flush.correction, 100 - kMetricsParagraph);
    EXPECT_TRUE(metrics.pendingHeights().isEmpty());
    EXPECT_EQ(metrics.measuredHeights().value(QStringLiteral("b0.0")), 100);
    EXPECT_EQ(geometryNotices, 1);
}

TEST_F(LazyViewportMetricsTest, AFlushAtTheDocumentEndReturnsTheTotalChange)
{
    buildDocument({3});
    defer = true;
    measure({{QStringLiteral("b0.2"), 10}, {QStringLiteral("b0.1"), 50}});
    // With the end preserved the offset of 50 is not used as an anchor: the result is the change
    // in total height, -29 + 11 = -18. Anchoring at 50 would give 0, since b0.1 keeps its top at
    // 39.
    const MkHeightFlushResult flush = metrics.flushPendingHeightMeasurements(true, 50.0);
    EXPECT_TRUE(flush.geometryChanged);
    EXPECT_DOUBLE_EQ(flush.correction, (10 - kMetricsParagraph) + (50 - kMetricsParagraph));
    // The first flush emptied the pending table, so a repeated one reports no change.
    EXPECT_EQ(metrics.flushPendingHeightMeasurements(true, 50.0).geometryChanged, false);
}

TEST_F(LazyViewportMetricsTest, AWidthChangeBelowHalfAPixelDoesNotReestimate)
{
    buildDocument({2});
    metrics.sectionCount();
    EXPECT_FALSE(metrics.handleLayoutContext({}, false, 0.0, 800).geometryChanged);
    const double height = metrics.estimatedDocumentHeight();
    metrics.handleLayoutContext({}, false, 0.0, 800);
    // The width is compared with the stored one, and an ignored change does not replace it. That
    // is why 800.5 below counts as half a pixel from 800 and not as 0.2 from 800.3.
    const MkLayoutContextResult same = metrics.handleLayoutContext({}, false, 0.0, 800.3);
    EXPECT_TRUE(same.complete);
    EXPECT_FALSE(same.geometryChanged);
    EXPECT_EQ(metrics.layoutWidth(), 800);
    measure({{QStringLiteral("b0.0"), 70}});
    const MkLayoutContextResult wider = metrics.handleLayoutContext({}, false, 0.0, 800.5);
    EXPECT_TRUE(wider.complete);
    EXPECT_EQ(metrics.layoutWidth(), 800.5);
    // A measured height is only true for the width it was taken at. After the change it becomes
    // stale but is still preferred to an estimate, so the total holds 70 px for b0.0 instead of
    // 39.
    EXPECT_EQ(metrics.staleHeights().value(QStringLiteral("b0.0")), 70);
    EXPECT_TRUE(metrics.measuredHeights().isEmpty());
    EXPECT_DOUBLE_EQ(metrics.estimatedDocumentHeight(), height - kMetricsParagraph + 70);
    // Invalid widths change nothing.
    EXPECT_TRUE(metrics.handleLayoutContext({}, false, 0.0, -1).complete);
    EXPECT_TRUE(metrics.handleLayoutContext({}, false, 0.0, std::nan("")).complete);
    EXPECT_EQ(metrics.layoutWidth(), 800.5);
}

TEST_F(LazyViewportMetricsTest, AContextBeforeAnyGeometryIsOnlyStored)
{
    buildDocument({1});
    AppMarkdownTypography larger;
    larger.bodyFontSize = 36;
    // No query has built a geometry yet, so there is nothing to re-estimate or correct. The stored
    // typography shows up in the first build: 12 + 36 * 1.5 = 66.
    const MkLayoutContextResult result = metrics.handleLayoutContext(larger, false, 0.0, 300);
    EXPECT_FALSE(result.geometryChanged);
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(metrics.typography(), larger);
    EXPECT_DOUBLE_EQ(metrics.estimatedDocumentHeight(), 12 + 36 * 1.5);
}

TEST_F(LazyViewportMetricsTest, ReestimationRunsInSlicesAndKeepsMeasuredBlocksStale)
{
    // Long paragraphs wrap at 300 px but not without a width.
    QList<MkNode::Ptr> sections;
    for (int section = 0; section < 5; ++section) {
        QList<MkNode::Ptr> blocks;
        for (int index = 0; index < 2; ++index) {
            blocks.append(metricsParagraph(QStringLiteral("b%1.%2").arg(section).arg(index),
                                    QString(60, QLatin1Char('a'))));
        }
        sections.append(std::make_shared<MkSectionNode>(QStringLiteral("s%1").arg(section), blocks));
    }
    root = MkDocumentRootNode::create(sections, QStringLiteral("root"));
    topology = MkScopedDocumentTopology::build(*root, scope);
    EXPECT_DOUBLE_EQ(metrics.estimatedDocumentHeight(), 10 * kMetricsParagraph);
    measure({{QStringLiteral("b0.0"), 50}});
    ASSERT_DOUBLE_EQ(metrics.estimatedDocumentHeight(), 9 * kMetricsParagraph + 50);

    // The clock moves 900 µs per reading: the start and each section read it, so a slice of
    // 2000 µs ends after its third section (2700 µs). The anchor is the first block of section 3.
    MkSteppingClock slow(900);
    // A second instance has its own height tables, so the 50 px for b0.0 has to be recorded in it
    // again.
    MkLazyViewportMetrics sliced([] { return false; }, [this] { ++geometryNotices; },
                                 [this] { return topology; }, slow);
    sliced.recordTopBlockHeightsDuringLayout(
        {{.estimatedHeight = kMetricsParagraph, .height = 50, .topBlock = block(QStringLiteral("b0.0"))}});
    geometryNotices = 0;
    // Six blocks lie above b3.0, so it starts at 50 + 5 * 39 = 245. After wrapping it starts at 50
    // + 5 * 93 = 515, and the corrections of the slices must add up to the 270 px between.
    const double anchorTop = *sliced.estimatedScrollOffsetForNode(*block(QStringLiteral("b3.0")));
    double corrections = 0;
    int slices = 0;
    MkLayoutContextResult result;
    // Calling again with the same context continues the running re-estimation. The limit of ten
    // keeps a run that never completes from hanging the test.
    do {
        result = sliced.handleLayoutContext({}, false, anchorTop + 1, 300);
        corrections += result.correction;
        ++slices;
        EXPECT_TRUE(result.geometryChanged);
    } while (!result.complete && slices < 10);
    EXPECT_EQ(slices, 2);
    EXPECT_FALSE(sliced.isReestimating());
    // 60 "a" are three lines at 300 px: 93 px, except the stale block that keeps its 50 px.
    EXPECT_DOUBLE_EQ(sliced.estimatedDocumentHeight(), 9 * 93 + 50);
    EXPECT_DOUBLE_EQ(*sliced.cachedTopBlockHeight(QStringLiteral("b0.0")), 50);
    const double newTop = *sliced.estimatedScrollOffsetForNode(*block(QStringLiteral("b3.0")));
    EXPECT_DOUBLE_EQ(anchorTop + corrections, newTop);
    // One notice for each slice; the counter was reset after the measurement was recorded, so that
    // notice is not included.
    EXPECT_EQ(geometryNotices, 2);
}

TEST_F(LazyViewportMetricsTest, ReestimationAtTheEndPreservesTheEnd)
{
    buildDocument({1, 1});
    QList<MkNode::Ptr> unused;
    metrics.handleLayoutContext({}, false, std::nullopt, 300);
    const double before = metrics.estimatedDocumentHeight();
    AppMarkdownTypography larger;
    larger.bodyFontSize = 36;
    // The document's end is preserved, so the correction is the whole growth, 2 * (54 - 27) = 54.
    // Anchored at 10, inside the first block, it would be 0.
    const MkLayoutContextResult result = metrics.handleLayoutContext(larger, true, 10.0, 300);
    EXPECT_TRUE(result.complete);
    EXPECT_DOUBLE_EQ(result.correction, metrics.estimatedDocumentHeight() - before);
    EXPECT_DOUBLE_EQ(result.correction, 2 * (36 * 1.5 - 27));
}

TEST_F(LazyViewportMetricsTest, RemovingTheAnchorCorrectsToTheNextSurvivingBlock)
{
    buildDocument({3, 2});
    measure({{QStringLiteral("b0.0"), 100}});
    // The anchor b0.1 at 100 goes; b0.2 takes its place, now at 100 instead of 139.
    const auto section = root->childAt(0);
    section->removeChild(*block(QStringLiteral("b0.1")));
    // The anchor is already gone from the tree, so its place and its successor are found from the
    // geometry as it was before the edit. The shift is the successor's new top minus its old one,
    // 100 - 139.
    const std::optional<double> shift = reconcile(QStringLiteral("b0.1"), {QStringLiteral("s0")}, 100.0);
    ASSERT_TRUE(shift);
    EXPECT_DOUBLE_EQ(*shift, -kMetricsParagraph);
    EXPECT_DOUBLE_EQ(metrics.estimatedDocumentHeight(), 100 + 3 * kMetricsParagraph);
    EXPECT_EQ(metrics.cachedTopBlockHeight(QStringLiteral("b0.0")), 100);
}

TEST_F(LazyViewportMetricsTest, RemovingTheLastBlockCorrectsToThePreviousOne)
{
    buildDocument({2, 1});
    metrics.sectionCount();
    root->childAt(1)->removeChild(*block(QStringLiteral("b1.0")));
    root->removeChildAt(1);
    // Both parents lost a child, so both are named. No block follows the anchor, which makes b0.1
    // the reference; its top stays at 39 and the shift is 0.
    const std::optional<double> shift =
        reconcile(QStringLiteral("b1.0"), {QStringLiteral("root"), QStringLiteral("s1")}, 100.0);
    ASSERT_TRUE(shift);
    EXPECT_DOUBLE_EQ(*shift, 0);
    EXPECT_EQ(metrics.sectionCount(), 1);
    EXPECT_EQ(metrics.estimatedScrollOffsetForNode(*block(QStringLiteral("b0.1"))), kMetricsParagraph);
}

TEST_F(LazyViewportMetricsTest, AnEarlierSectionComingMovesKeptSectionsAndTheirBlocks)
{
    buildDocument({2, 2});
    measure({{QStringLiteral("b1.1"), 60}});
    const int revision = metrics.geometryRevision();
    auto fresh = std::make_shared<MkSectionNode>(QStringLiteral("new"),
                                                 QList<MkNode::Ptr>{metricsParagraph(QStringLiteral("n"))});
    root->insertChildAt(0, fresh);
    // Only the root's list of children changed, so s0 and s1 are kept and moved. The named anchor
    // decides the result, not the offset of 0: b1.1 goes from 117 to 156.
    const std::optional<double> shift = reconcile(QStringLiteral("b1.1"), {QStringLiteral("root")}, 0.0);
    ASSERT_TRUE(shift);
    EXPECT_DOUBLE_EQ(*shift, kMetricsParagraph);
    EXPECT_EQ(metrics.geometryRevision(), revision + 1);
    EXPECT_EQ(metrics.sectionCount(), 3);
    EXPECT_DOUBLE_EQ(*metrics.estimatedScrollOffsetForNode(*block(QStringLiteral("b1.1"))),
                     4 * kMetricsParagraph);
    // s1 is now the section at index 2. A height for one of its blocks has to land there, giving
    // 10 + 60 = 70; an outdated index would change the wrong section.
    measure({{QStringLiteral("b1.0"), 10}});
    EXPECT_DOUBLE_EQ(metrics.sectionHeightAt(2), 70);
}

TEST_F(LazyViewportMetricsTest, ABlockMovedBetweenSectionsKeepsItsHeightAndEveryBlockItsPlace)
{
    buildDocument({3, 2, 2});
    measure({{QStringLiteral("b0.1"), 100}, {QStringLiteral("b1.1"), 60}});
    // Taken before the removal, because the lookup by id only searches the tree and this pointer
    // keeps the block alive in between.
    const MkNode::Ptr moved = block(QStringLiteral("b0.1"));
    root->childAt(0)->removeChild(*moved);
    root->childAt(2)->insertChildAt(1, moved);
    // The root is not named, since the list of sections is the same. s1 is not named either, yet
    // it moves up by the 100 px that left s0, taking b1.1 from 217 to 117.
    const std::optional<double> shift =
        reconcile(QStringLiteral("b1.1"), {QStringLiteral("s0"), QStringLiteral("s2")}, 0.0);
    ASSERT_TRUE(shift);
    EXPECT_DOUBLE_EQ(*shift, -100);
    EXPECT_EQ(metrics.sectionCount(), 3);
    // s0 keeps two paragraphs, s1 its 60 px block, s2 takes the 100 px block after b2.0.
    const QList<std::pair<QString, double>> tops{
        {QStringLiteral("b0.2"), kMetricsParagraph},
        {QStringLiteral("b1.1"), 3 * kMetricsParagraph},
        {QStringLiteral("b2.0"), 3 * kMetricsParagraph + 60},
        {QStringLiteral("b0.1"), 4 * kMetricsParagraph + 60},
        {QStringLiteral("b2.1"), 4 * kMetricsParagraph + 160},
    };
    for (const auto &[id, top] : tops) {
        SCOPED_TRACE(id.toStdString());
        ASSERT_TRUE(metrics.estimatedScrollOffsetForNode(*block(id)));
        EXPECT_DOUBLE_EQ(*metrics.estimatedScrollOffsetForNode(*block(id)), top);
    }
    EXPECT_DOUBLE_EQ(metrics.estimatedDocumentHeight(), 5 * kMetricsParagraph + 160);
    // A later height lands in the block's new section.
    measure({{QStringLiteral("b0.1"), 50}});
    EXPECT_DOUBLE_EQ(metrics.sectionHeightAt(2), 2 * kMetricsParagraph + 50);
}

TEST_F(LazyViewportMetricsTest, EditsInASectionAfterAFullRebuildStillFollowTheTopology)
{
    buildDocument({2, 2});
    measure({{QStringLiteral("b1.0"), 70}});
    // A topology built afresh has no entries in common with the geometry's.
    topology = MkScopedDocumentTopology::build(*root, scope, topology->revision() + 1);
    // Each edit is reconciled on its own and names just the section it touched, so the geometry
    // has to follow two partial updates in a row.
    root->childAt(1)->addChild(metricsParagraph(QStringLiteral("b1.2")));
    reconcile(std::nullopt, {QStringLiteral("s1")}, 0.0);
    root->childAt(0)->removeChildAt(0);
    reconcile(std::nullopt, {QStringLiteral("s0")}, 0.0);
    EXPECT_DOUBLE_EQ(metrics.estimatedDocumentHeight(), 70 + 3 * kMetricsParagraph);
    EXPECT_DOUBLE_EQ(*metrics.estimatedScrollOffsetForNode(*block(QStringLiteral("b1.2"))),
                     70 + 2 * kMetricsParagraph);
    // The removed block cannot be looked up any more, so a new paragraph with its id asks instead
    // and gets no offset.
    EXPECT_FALSE(metrics.estimatedScrollOffsetForNode(*metricsParagraph(QStringLiteral("b0.0"))));
}

TEST_F(LazyViewportMetricsTest, NoChangedParentsRebuildsEverySectionFromCachedHeights)
{
    buildDocument({2, 2});
    measure({{QStringLiteral("b0.0"), 80}});
    // An empty set of changed parents means that everything is rebuilt, not that nothing changed.
    // Without an anchor id the offset picks the block: 90 lies in b0.1, which starts at 80 before
    // and after, so the shift is 0.
    const std::optional<double> shift = reconcile(std::nullopt, {}, 90.0);
    ASSERT_TRUE(shift);
    EXPECT_DOUBLE_EQ(*shift, 0);
    EXPECT_DOUBLE_EQ(metrics.estimatedDocumentHeight(), 80 + 3 * kMetricsParagraph);
    EXPECT_DOUBLE_EQ(*metrics.estimatedScrollOffsetForNode(*block(QStringLiteral("b1.0"))),
                     80 + kMetricsParagraph);
}

TEST_F(LazyViewportMetricsTest, DetachedBlocksAreForgottenAndClearDropsEverything)
{
    buildDocument({2});
    measure({{QStringLiteral("b0.0"), 80}, {QStringLiteral("b0.1"), 90}});
    // The second argument lists the detached ids. Their cached heights go at once, while the
    // geometry still counts b0.0 until a reconcile.
    metrics.invalidateMeasurements(MkDocumentChanges({}, {QStringLiteral("b0.0")}, {}, {}, {}, {},
                                                     true));
    EXPECT_EQ(metrics.cachedTopBlockHeight(QStringLiteral("b0.0")), std::nullopt);
    EXPECT_EQ(metrics.cachedTopBlockHeight(QStringLiteral("b0.1")), 90);
    // The geometry keeps its heights until the structure is reconciled.
    EXPECT_DOUBLE_EQ(metrics.estimatedDocumentHeight(), 170);
    const int revision = metrics.geometryRevision();
    // Clearing raises the revision once, and the height query below raises it again by building a
    // new geometry. That one uses estimates alone, 78 px, as the 90 px of b0.1 is gone too.
    metrics.clear();
    EXPECT_EQ(metrics.geometryRevision(), revision + 1);
    EXPECT_TRUE(metrics.measuredHeights().isEmpty());
    EXPECT_DOUBLE_EQ(metrics.estimatedDocumentHeight(), 2 * kMetricsParagraph);
    EXPECT_EQ(metrics.geometryRevision(), revision + 2);
}

// The height tables key ids that createNodeId wrote by their number and any other id by its
// text: both kinds keep their heights through structural changes, a full rebuild and a new
// layout context, and are forgotten when detached.
TEST_F(LazyViewportMetricsTest, NumberedAndTextIdsKeepTheirHeightsThroughChanges)
{
    const QString first = createNodeId();
    const QString second = createNodeId();
    const QString text = QStringLiteral("t1");
    root = MkDocumentRootNode::create(
        {std::make_shared<MkSectionNode>(
            QStringLiteral("s0"),
            QList<MkNode::Ptr>{metricsParagraph(first), metricsParagraph(text), metricsParagraph(second)})},
        QStringLiteral("root"));
    topology = MkScopedDocumentTopology::build(*root, scope);
    const QHash<QString, double> deltas = metrics.recordTopBlockHeightsDuringLayout(
        {{.estimatedHeight = kMetricsParagraph, .height = 80, .topBlock = block(first)},
         {.estimatedHeight = kMetricsParagraph, .height = 60, .topBlock = block(text)}});
    EXPECT_EQ(deltas, (QHash<QString, double>{{first, 80 - kMetricsParagraph}, {text, 60 - kMetricsParagraph}}));
    EXPECT_EQ(metrics.cachedTopBlockHeight(first), 80);
    EXPECT_EQ(metrics.cachedTopBlockHeight(text), 60);
    EXPECT_EQ(metrics.cachedTopBlockHeight(second), std::nullopt);

    // A block inserted before them: they keep their heights in the replaced section.
    root->childAt(0)->insertChildAt(0, metricsParagraph(createNodeId()));
    reconcile(std::nullopt, {QStringLiteral("s0")}, 0.0);
    // The new block's 39 px and the cached 80 and 60 px lie above `second`, so it starts at 179.
    EXPECT_DOUBLE_EQ(*metrics.estimatedScrollOffsetForNode(*block(second)), kMetricsParagraph + 140);
    // Every section made again from the cached heights.
    reconcile(std::nullopt, {}, 0.0);
    EXPECT_DOUBLE_EQ(*metrics.estimatedScrollOffsetForNode(*block(second)), kMetricsParagraph + 140);
    EXPECT_DOUBLE_EQ(metrics.estimatedDocumentHeight(), 2 * kMetricsParagraph + 140);

    // A new width makes both stale; a later measurement makes one measured again.
    metrics.handleLayoutContext({}, false, 0.0, 800);
    metrics.handleLayoutContext({}, false, 0.0, 600);
    EXPECT_EQ(metrics.staleHeights().value(first), 80);
    EXPECT_EQ(metrics.staleHeights().value(text), 60);
    EXPECT_TRUE(metrics.measuredHeights().isEmpty());
    measure({{first, 90}});
    // A new measurement takes the id out of the stale table, so the height of 70 or 80 from
    // another width cannot compete with the fresh one.
    EXPECT_FALSE(metrics.staleHeights().contains(first));
    EXPECT_EQ(metrics.measuredHeights().value(first), 90);
    EXPECT_EQ(metrics.cachedTopBlockHeight(first), 90);

    // At this point `first` is measured and `text` is stale, so detaching them shows that both
    // tables are cleared for both kinds of id.
    metrics.invalidateMeasurements(MkDocumentChanges({}, {first, text}, {}, {}, {}, {}, true));
    EXPECT_EQ(metrics.cachedTopBlockHeight(first), std::nullopt);
    EXPECT_EQ(metrics.cachedTopBlockHeight(text), std::nullopt);
    EXPECT_TRUE(metrics.staleHeights().isEmpty());
    EXPECT_TRUE(metrics.measuredHeights().isEmpty());
}

TEST_F(LazyViewportMetricsTest, AStructuralChangeRestartsARunningReestimation)
{
    buildDocument({1, 1, 1, 1});
    metrics.sectionCount();
    // A single reading moves the clock by 5000 µs, beyond the 2000 µs of a slice, so a slice ends
    // after one section.
    MkSteppingClock slow(5000);
    MkLazyViewportMetrics sliced([] { return false; }, [] {}, [this] { return topology; }, slow);
    // Without a geometry the context would only be stored and no re-estimation would start.
    sliced.sectionCount();
    EXPECT_FALSE(sliced.handleLayoutContext({}, false, 0.0, 300).complete);
    EXPECT_TRUE(sliced.isReestimating());
    topology = topology->reconcile(*root, scope, {});
    sliced.prepareStructuralViewpointCorrection(std::nullopt, {}, 0.0);
    int slices = 0;
    while (!sliced.handleLayoutContext({}, false, 0.0, 300).complete && slices < 10) {
        ++slices;
    }
    // Three incomplete slices and then a complete one cover all four sections again. Had the run
    // continued after its first section, only two would have been incomplete.
    EXPECT_EQ(slices, 3);
}

} // namespace
