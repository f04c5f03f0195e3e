// section_layout_bench: the anchored section layout over real metrics. It prints the metrics'
// commit of 30 changed block heights in two sections, the layout of a spacer-only section of 160
// blocks against one of 30 blocks (a spacer costs the same whatever its run's length), and the
// layout of one section of 100 blocks with 20 of them realised. Each figure is the median of
// many runs in this process. The blocks' ids are the program's own (numbers), not names.

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_metrics.h"
#include "editor/mk_editor/view/node_view/document_root/mk_anchored_section_layout.h"
#include "editor/mk_editor/view/node_view/mk_node_box.h"
#include "editor/mk_editor/view/render/mk_render_owner.h"
#include "editor/mk_editor/view_model/mk_document_scope.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr double kCommitGoalMicroseconds = 20;
constexpr double kSpacerRatioGoal = 1.2;
constexpr int kRuns = 401;

const char *verdict(double value, double goal)
{
    return value <= goal ? "met" : "MISSED";
}

double medianMicroseconds(const std::function<void()> &run)
{
    std::vector<double> samples;
    samples.reserve(kRuns);
    QElapsedTimer timer;
    for (int index = 0; index < kRuns; ++index) {
        timer.start();
        run();
        samples.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    std::nth_element(samples.begin(), samples.begin() + kRuns / 2, samples.end());
    return samples[kRuns / 2];
}

class NullOwner : public MkRenderOwner
{
public:
    void renderObjectNeedsLayout(MkRenderObject &) override {}
    void renderObjectNeedsPaint() override {}
};

// Sections of the given sizes of one-line paragraphs, with their metrics. The nodes carry ids
// as the program's parser gives them (createNodeId), which its tables key by number.
struct Note
{
    explicit Note(const QList<int> &sizes)
    {
        QList<MkNode::Ptr> sections;
        for (qsizetype section = 0; section < sizes.size(); ++section) {
            QList<MkNode::Ptr> blocks;
            for (int index = 0; index < sizes.at(section); ++index) {
                blocks.append(std::make_shared<MkParagraphNode>(
                    createNodeId(), QStringLiteral("word"),
                    MkParagraphNode::Options{.lazyMarkdown = QStringLiteral("word")}));
            }
            blocksBySection.append(blocks);
            sections.append(std::make_shared<MkSectionNode>(createNodeId(), blocks));
        }
        root = MkDocumentRootNode::create(sections, createNodeId());
        topology = MkScopedDocumentTopology::build(*root, MkDocumentScope());
        metrics.sectionCount();
    }

    MkNode::Ptr block(qsizetype section, int index) const { return blocksBySection.at(section).at(index); }

    QList<QList<MkNode::Ptr>> blocksBySection;
    std::shared_ptr<MkDocumentRootNode> root;
    MkScopedDocumentTopology::Ptr topology;
    MkLazyViewportMetrics metrics{[] { return false; }, [] {}, [this] { return topology; }};
};

double timeLayout(MkRenderAnchoredSectionLayout &section)
{
    return medianMicroseconds([&section] {
        section.markNeedsLayout();
        section.layout(MkBoxConstraints{0, 800, 0, MkBoxConstraints::kInfinity});
    });
}

std::shared_ptr<MkRenderAnchoredSectionLayout> spacerSection(Note &note, int blocks)
{
    auto section = std::make_shared<MkRenderAnchoredSectionLayout>(
        nullptr, nullptr, [] { return false; }, &note.metrics, 0);
    section->setChildren({MkAnchoredSectionGeometryRange(QStringLiteral("spacer"), 0, blocks)});
    return section;
}

} // namespace

int main()
{
    NullOwner owner;

    // 30 changed heights in two sections, alternating between two values so every commit
    // changes the geometry.
    Note commitNote({100, 100, 100, 100});
    QList<MkTopBlockHeightMeasurement> grown;
    QList<MkTopBlockHeightMeasurement> shrunk;
    for (int index = 0; index < 30; ++index) {
        const qsizetype section = 1 + index % 2;
        MkTopBlockHeightMeasurement record;
        record.topBlock = commitNote.block(section, index);
        record.estimatedHeight = 39;
        record.height = 57;
        grown.append(record);
        record.height = 39;
        shrunk.append(record);
    }
    bool toggle = false;
    const double commit = medianMicroseconds([&] {
        commitNote.metrics.recordTopBlockHeightsDuringLayout(toggle ? shrunk : grown);
        toggle = !toggle;
    });

    Note spacerNote({160, 30});
    auto wide = spacerSection(spacerNote, 160);
    wide->attachAsRoot(owner);
    auto narrowNote = std::make_unique<Note>(QList<int>{30});
    auto narrow = spacerSection(*narrowNote, 30);
    narrow->attachAsRoot(owner);
    const double spacer160 = timeLayout(*wide);
    const double spacer30 = timeLayout(*narrow);
    const double spacerRatio = spacer30 > 0 ? spacer160 / spacer30 : 0;

    // 100 blocks, every fifth realised (a box 3 px higher than its estimate), the runs between
    // them spacers.
    Note mixedNote({100});
    auto mixed = std::make_shared<MkRenderAnchoredSectionLayout>(
        nullptr,
        [&mixedNote](const QList<MkTopBlockHeightMeasurement> &records) {
            return mixedNote.metrics.recordTopBlockHeightsDuringLayout(records);
        },
        [] { return false; }, &mixedNote.metrics, 0);
    QList<MkAnchoredSectionChild> children;
    for (int index = 0; index < 100; index += 5) {
        auto box = std::make_shared<MkNodeBox>();
        box->setArrangement(MkNodeBox::Arrangement::leaf);
        box->setLeafSize(std::nullopt, 42);
        children.append(MkAnchoredSectionTopBlock(QString::number(index), mixedNote.block(0, index),
                                                  index * 39.0, 39, index, true, box));
        children.append(MkAnchoredSectionGeometryRange(QStringLiteral("r%1").arg(index), index + 1,
                                                       index + 5));
    }
    mixed->setChildren(children);
    mixed->attachAsRoot(owner);
    const double mixedLayout = timeLayout(*mixed);

    std::printf("commit of 30 changed blocks in two sections: %.2f us (goal <= %.0f us: %s)\n",
                commit, kCommitGoalMicroseconds, verdict(commit, kCommitGoalMicroseconds));
    std::printf("spacer-only section layout: 160 blocks %.2f us, 30 blocks %.2f us, ratio %.2f "
                "(goal <= %.1f: %s)\n",
                spacer160, spacer30, spacerRatio, kSpacerRatioGoal,
                verdict(spacerRatio, kSpacerRatioGoal));
    std::printf("section of 100 blocks with 20 realised: %.2f us\n", mixedLayout);
    return 0;
}
