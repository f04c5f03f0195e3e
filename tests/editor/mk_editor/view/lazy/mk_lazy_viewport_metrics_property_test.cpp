/*
 * Applies random edits, measurements and width changes to a small document and checks after each
 * step that the metrics still agree with plain sums over the block heights. The model owns the
 * document and its topology, and the metrics read the topology through a callback. An edit
 * therefore changes the tree first, then reconciles the topology, and only then tells the metrics
 * which parents changed. Where an anchor block is followed, the corrections returned must add up
 * to the distance it really moved.
 */
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_metrics.h"

#include "editor/mk_editor/document/history/mk_ordered_id_set.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/view_model/mk_document_scope.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Each monotonic reading is 700 µs after the last (700, 1,400, 2,100), so a time slice runs out
// after a fixed number of readings and not by the speed of the machine. The counter is `mutable`
// because the readings are const.
class SteppingSliceClock : public MkClock
{
public:
    MkDateTime now() const override { return MkDateTime::fromMicrosecondsSinceEpoch(0, true); }
    qint64 monotonicMicroseconds() const override { return m_reading += 700; }

private:
    mutable qint64 m_reading = 0;
};

// Holds the tree and the topology built from it. Changing `root` does not change `topology`; until
// the caller reconciles, `blocks()` and `randomBlock()` still answer from the old one.
class GeometryModel
{
public:
    explicit GeometryModel(quint32 seed) : m_random(seed)
    {
        QList<MkNode::Ptr> sections;
        for (int section = 0; section < 6; ++section) {
            sections.append(newSection(40 + static_cast<int>(m_random() % 30)));
        }
        root = MkDocumentRootNode::create(sections, QStringLiteral("root"));
        topology = MkScopedDocumentTopology::build(*root, MkDocumentScope::empty());
    }

    // Blocks and sections draw on one counter, so no two ids share a number: the first section,
    // with 40 blocks, takes b0 to b39 and then s40. The text may be empty.
    MkNode::Ptr newBlock()
    {
        const QString text(static_cast<qsizetype>(m_random() % 200), QLatin1Char('a'));
        return std::make_shared<MkParagraphNode>(QStringLiteral("b%1").arg(m_nextId++), text,
                                                 MkParagraphNode::Options{.lazyMarkdown = text});
    }

    MkNode::Ptr newSection(int blocks)
    {
        QList<MkNode::Ptr> children;
        for (int index = 0; index < blocks; ++index) {
            children.append(newBlock());
        }
        return std::make_shared<MkSectionNode>(QStringLiteral("s%1").arg(m_nextId++), children);
    }

    QList<MkNode::Ptr> blocks() const
    {
        QList<MkNode::Ptr> all;
        for (const auto &section : topology->sections()) {
            all.append(section->entries());
        }
        return all;
    }

    // Needs at least one block, since the modulo would otherwise divide by zero. The test keeps to
    // this: it starts with 240 blocks or more and removes at most one in each of 120 steps.
    MkNode::Ptr randomBlock()
    {
        const QList<MkNode::Ptr> all = blocks();
        return all.at(static_cast<qsizetype>(m_random() % all.size()));
    }

    double uniform(double low, double high)
    {
        return std::uniform_real_distribution<double>(low, high)(m_random);
    }
    quint32 next() { return m_random(); }

    std::shared_ptr<MkDocumentRootNode> root;
    MkScopedDocumentTopology::Ptr topology;

private:
    std::mt19937 m_random;
    int m_nextId = 0;
};

// Every block's top is the sum of the heights before it and every id finds its own block.
void expectConsistent(MkLazyViewportMetrics &metrics, const GeometryModel &model)
{
    // The heights come from the metrics, so this checks that they agree with themselves, not that
    // a measurement was stored. Heights of 30, 0 and 50 must give tops of 0, 30 and 30 and a total
    // of 80.
    ASSERT_EQ(metrics.sectionCount(), model.topology->sections().size());
    double sum = 0;
    for (qsizetype section = 0; section < model.topology->sections().size(); ++section) {
        ASSERT_NEAR(metrics.sectionTopAt(section), sum, 1e-6);
        const auto &entries = model.topology->sections().at(section)->entries();
        for (qsizetype index = 0; index < entries.size(); ++index) {
            const std::optional<double> top = metrics.estimatedScrollOffsetForNode(*entries.at(index));
            ASSERT_TRUE(top) << entries.at(index)->id().toStdString();
            ASSERT_NEAR(*top, sum, 1e-6) << entries.at(index)->id().toStdString();
            sum += metrics.sectionBlockHeightAt(section, index);
        }
    }
    ASSERT_NEAR(metrics.estimatedDocumentHeight(), sum, 1e-6);
    QStringList visited;
    metrics.visitTopBlocksInRange(
        [&visited](const MkNode::Ptr &block, double, double) { visited.append(block->id()); }, 0,
        sum + 1);
    QStringList expected;
    for (const MkNode::Ptr &block : model.blocks()) {
        expected.append(block->id());
    }
    // Blocks of height 0 at the very end are not inside [0, total).
    ASSERT_LE(visited.size(), expected.size());
    ASSERT_EQ(visited, expected.mid(0, visited.size()));
}

class LazyViewportMetricsProperty : public testing::TestWithParam<quint32>
{
};

TEST_P(LazyViewportMetricsProperty, RandomEditsKeepTheGeometryConsistentAndTheAnchorStill)
{
    GeometryModel model(GetParam());
    SteppingSliceClock clock;
    // The callback holds a reference to `model` and reads its topology anew at each call, so
    // replacing the topology is enough to show it to the metrics.
    MkLazyViewportMetrics metrics([] { return false; }, [] {}, [&model] { return model.topology; },
                                  clock);
    double width = 600;
    metrics.handleLayoutContext({}, false, std::nullopt, width);
    expectConsistent(metrics, model);

    for (int step = 0; step < 120; ++step) {
        // Of 13 values, 0 to 4 measure, 5 and 6 change the width, 7 and 8 remove, 10 and 11 move
        // and 12 adds a block. 9 falls through to the last branch, a new section.
        const quint32 action = model.next() % 13;
        if (action < 5) {
            QList<MkTopBlockHeightMeasurement> entries;
            for (int count = 0; count < 5; ++count) {
                entries.append({.height = model.uniform(0, 300), .topBlock = model.randomBlock()});
            }
            metrics.recordTopBlockHeightsDuringLayout(entries);
        } else if (action < 7) {
            // A new width: the sliced corrections must keep the anchor block where it was.
            width = model.uniform(200, 1200);
            const double offset = model.uniform(0, metrics.estimatedDocumentHeight());
            QString anchorId;
            metrics.visitTopBlocksInRange(
                [&anchorId](const MkNode::Ptr &block, double, double) {
                    if (anchorId.isEmpty()) {
                        anchorId = block->id();
                    }
                },
                offset, offset + 1);
            ASSERT_FALSE(anchorId.isEmpty());
            const MkNode::Ptr anchor = model.root->nodeById(anchorId);
            const double before = *metrics.estimatedScrollOffsetForNode(*anchor);
            double corrections = 0;
            MkLayoutContextResult result;
            int slices = 0;
            // One call may correct only part of the document, so it is repeated with the same
            // arguments until complete. An anchor that goes from 1,000 to 1,150 px may report 100
            // and then 50. The cap of 1,000 turns a pass that never completes into a failure
            // instead of a hang.
            do {
                result = metrics.handleLayoutContext({}, false, offset, width);
                corrections += result.correction;
            } while (!result.complete && ++slices < 1000);
            ASSERT_TRUE(result.complete);
            ASSERT_NEAR(before + corrections, *metrics.estimatedScrollOffsetForNode(*anchor), 1e-6);
        } else if (action < 9) {
            // Remove a block, and with it its section when that becomes empty.
            const MkNode::Ptr block = model.randomBlock();
            MkNode *section = block->parent();
            // The ids are gathered before the root lets the section go, since `section` is a plain
            // pointer and may dangle afterwards.
            MkOrderedIdSet changed{section->id()};
            section->removeChild(*block);
            if (section->childCount() == 0) {
                model.root->removeChild(*section);
                changed.insert(model.root->id());
            }
            model.topology =
                model.topology->reconcile(*model.root, MkDocumentScope::empty(), changed);
            metrics.prepareStructuralViewpointCorrection(block->id(), changed, 0.0);
        } else if (action >= 10) {
            // A block moves to any place of any section, or a new one comes; the anchor is a
            // random block, often in a changed section.
            MkNode::Ptr block = model.randomBlock();
            MkNode *from = block->parent();
            MkNode &to = *model.root->childAt(
                static_cast<qsizetype>(model.next() % model.root->childCount()));
            MkOrderedIdSet changed{to.id()};
            if (action == 12) {
                block = model.newBlock();
            } else {
                from->removeChild(*block);
                changed.insert(from->id());
            }
            to.insertChildAt(static_cast<qsizetype>(model.next() % (to.childCount() + 1)), block);
            // Checked after the insertion, because `from` and `to` can be the same section: one
            // that lost its only block and got it back must stay.
            if (from->childCount() == 0) {
                model.root->removeChild(*from);
                changed.insert(model.root->id());
            }
            // Every block of the old topology is still in the note, so the anchor survives and
            // the shift is how far it moved.
            const MkNode::Ptr anchor = model.randomBlock();
            // Read before the topology is replaced, while the metrics still describe the old
            // layout. If a block 120 px tall moves from below the anchor to above it, the shift
            // has to be 120.
            const double before = *metrics.estimatedScrollOffsetForNode(*anchor);
            model.topology =
                model.topology->reconcile(*model.root, MkDocumentScope::empty(), changed);
            const std::optional<double> shift =
                metrics.prepareStructuralViewpointCorrection(anchor->id(), changed, 0.0);
            ASSERT_TRUE(shift);
            ASSERT_NEAR(before + *shift, *metrics.estimatedScrollOffsetForNode(*anchor), 1e-6);
        } else {
            // A section comes before kept ones.
            const qsizetype at = static_cast<qsizetype>(model.next() % (model.root->childCount() + 1));
            model.root->insertChildAt(at, model.newSection(1 + static_cast<int>(model.next() % 20)));
            // Only the root's list of children changed, so its id is enough; no existing section
            // gained or lost a block.
            const MkOrderedIdSet changed{model.root->id()};
            model.topology =
                model.topology->reconcile(*model.root, MkDocumentScope::empty(), changed);
            metrics.prepareStructuralViewpointCorrection(std::nullopt, changed, 100.0);
        }
        expectConsistent(metrics, model);
        // A fatal assertion in `expectConsistent` only returns from that function, so the loop has
        // to look for it and stop at the step that broke the geometry.
        if (testing::Test::HasFatalFailure()) {
            FAIL() << "step " << step;
        }
    }
}

// Fixed seeds make a failing run repeatable with the same standard library.
INSTANTIATE_TEST_SUITE_P(Seeds, LazyViewportMetricsProperty, testing::Values(1u, 7u, 42u, 2026u));

} // namespace
