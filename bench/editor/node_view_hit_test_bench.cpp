// The document position nearest a point, as a click asks it, with 512 and with 16 realised
// paragraphs laid out in a column 600 px wide: the registry walk, the realised top-block bounds,
// the nearest block and its text layout. Each figure is the median over five warm runs of 200
// points spread over the column (on text, between blocks and beside it), in microseconds per
// point; the 16-block figure, measured in the same run, is the baseline of the ratio.
#include "bench/support/mk_timed_runs.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/mk_node_view_factory.h"
#include "editor/mk_editor/view/node_view/mk_node_box.h"
#include "editor/mk_editor/view/render/mk_render_owner.h"
#include "editor/mk_editor/view_model/helpers/mk_node_view_model_factory.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"

#include <QGuiApplication>

#include <cstdio>
#include <memory>

namespace {

constexpr int kPoints = 200;

class BenchOwner : public MkRenderOwner
{
public:
    void renderObjectNeedsLayout(MkRenderObject &) override {}
    void renderObjectNeedsPaint() override {}
};

struct LaidOutNote
{
    std::unique_ptr<MkDocument> document;
    std::shared_ptr<MkDocumentRootNodeViewModel> rootViewModel;
    std::shared_ptr<MkDocumentRootNodeView> rootView;
    BenchOwner owner;
    std::shared_ptr<MkNodeBox> column;
    double height = 0;
};

std::unique_ptr<LaidOutNote> layOutNote(int blocks)
{
    QString markdown;
    for (int index = 0; index < blocks; ++index) {
        markdown += QStringLiteral("Paragraph %1 has **bold** words, a [link](https://example.org) "
                                   "and enough plain text to wrap onto a second row.\n\n")
                        .arg(index);
    }
    auto note = std::make_unique<LaidOutNote>();
    note->document = MkDocument::fromMarkdown(markdown, std::nullopt);
    MkNodeViewCallbacks callbacks;
    callbacks.ensureNodeMaterialized = note->document->nodeMaterializer();
    note->rootViewModel = createNodeViewModels(note->document->root(),
                                               note->document->nodeMaterializer(), {}, {});
    note->rootView = createNodeViews(note->document->root(), note->rootViewModel, callbacks);
    for (MkNode::Ptr block = firstTopBlockNodeIn(*note->document->root()); block;
         block = nextTopBlockNode(*block)) {
        createAndRegisterNodeViewModelSubtree(*note->rootViewModel, block,
                                              note->document->nodeMaterializer());
        createAndRegisterNodeViewSubtree(*note->rootView, block, callbacks);
    }
    MkNodeBuildContext context;
    QList<std::shared_ptr<MkRenderBox>> children;
    for (const MkNode::Ptr &child : note->document->root()->children()) {
        if (const MkNodeView::Ptr view = note->rootView->maybeGetNodeView(child->id()))
            children.append(note->rootView->buildKeyedChild(context, *view));
    }
    note->column = std::make_shared<MkNodeBox>();
    note->column->setChildren(children);
    note->column->attachAsRoot(note->owner);
    note->height = note->column->layout(MkBoxConstraints{0, 600, 0, MkBoxConstraints::kInfinity})
                       .height();
    return note;
}

// Microseconds per point.
double timeNearestPositions(LaidOutNote &note)
{
    qsizetype found = 0;
    const MkTimedRuns runs = mkTimeRuns([&] {
        for (int index = 0; index < kPoints; ++index) {
            const double y = note.height * (index + 0.5) / kPoints;
            const double x = (index % 7) * 110.0 - 20;
            if (note.rootView->getDocumentPositionNearestToGlobalOffset({x, y}))
                ++found;
        }
    });
    if (found == 0)
        std::fprintf(stderr, "no position found\n");
    return runs.medianMilliseconds * 1000.0 / kPoints;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    const auto small = layOutNote(16);
    const auto large = layOutNote(512);
    const double smallMicros = timeNearestPositions(*small);
    const double largeMicros = timeNearestPositions(*large);
    std::printf("nearest position,  16 realised blocks: %9.1f us per point\n", smallMicros);
    std::printf("nearest position, 512 realised blocks: %9.1f us per point (%.1f x the 16-block "
                "figure; goal <= 1000 us)\n",
                largeMicros, largeMicros / smallMicros);
    return 0;
}
