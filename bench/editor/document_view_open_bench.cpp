// document_view_open_bench [--megabytes M] [--seed S]: opening a generated huge note in an editor.
// The note is read untimed; what is timed is the editor's and document view's construction and
// the first layout of the view's scroll segments for a 1000 x 800 viewport, without painting,
// against md4c's parse of the same bytes in the same run.

#include "bench/support/mk_huge_note.h"
#include "bench/support/mk_huge_note_arguments.h"
#include "bench/support/mk_md4c_baseline.h"
#include "bench/support/mk_timed_runs.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/render/mk_render_owner.h"
#include "editor/mk_editor/view/render/mk_render_viewport_anchor_sliver.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "theme/mk_app_themes.h"
#include "theme/mk_theme_data.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocale>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The largest accepted ratio of the median opening time to md4c's median parse time: if md4c needs
// 50 ms, opening may take 10 ms.
constexpr double kGoal = 0.2;
constexpr double kViewportWidth = 1000;
constexpr double kViewportHeight = 800;
// How far layout reaches past the viewport, at the top and at the bottom alike.
constexpr double kCacheExtent = 250;

// Stands in for the widget that would normally host the render tree. It drops requests for layout
// and paint, because the benchmark calls layout itself, once per run, and does not paint.
class BenchOwner : public MkRenderOwner
{
public:
    void renderObjectNeedsLayout(MkRenderObject &) override {}
    void renderObjectNeedsPaint() override {}
};

// Hands the editor and its render tree out of the timed call, so that tearing them down falls in
// the untimed step between runs.
struct Opened
{
    std::unique_ptr<MkDocumentEditor> editor;
    std::shared_ptr<MkRenderViewportAnchorSliver> slivers;
    double scrollExtent = 0;
    // How the run split between constructing and laying out.
    double constructionMilliseconds = 0;
    double layoutMilliseconds = 0;
};

// The editor and its first layout, as the editor widget does it on its first frame.
Opened openAndLayOut(MkDocument &document, MkEditorServices &services,
                     const MkNodeBuildContext &context, BenchOwner &owner)
{
    Opened opened;
    QElapsedTimer timer;
    timer.start();
    opened.editor = std::make_unique<MkDocumentEditor>(document, services);
    opened.constructionMilliseconds = timer.nsecsElapsed() / 1e6;
    // Restarted so that the layout figure leaves out the construction just recorded. Building the
    // slivers counts as layout.
    timer.restart();
    MkDocumentView &view = opened.editor->documentView();
    MkScrollPosition &position = view.scrollController();
    // The position gets its viewport height before its offset is read for the constraints, and its
    // content extent only after layout has produced one.
    position.applyViewportDimension(kViewportHeight);
    opened.slivers = view.buildDocumentSlivers(context, {}).createRenderObject();
    opened.slivers->attachAsRoot(owner);
    MkSliverConstraints constraints;
    constraints.scrollOffset = position.pixels();
    constraints.remainingPaintExtent = kViewportHeight;
    constraints.crossAxisExtent = kViewportWidth;
    constraints.viewportMainAxisExtent = kViewportHeight;
    // The cached band starts 250 above the viewport and is 800 + 2 * 250 = 1300 long, so it ends
    // 250 below it.
    constraints.cacheOrigin = -kCacheExtent;
    constraints.remainingCacheExtent = kViewportHeight + 2 * kCacheExtent;
    opened.scrollExtent = opened.slivers->layout(constraints).scrollExtent;
    // Feeding the extent back completes the first frame's work, so it is timed too.
    position.applyContentDimensions(opened.scrollExtent);
    opened.layoutMilliseconds = timer.nsecsElapsed() / 1e6;
    return opened;
}

} // namespace

int main(int argc, char **argv)
{
    // The platform plugin is chosen when the application object is constructed, so the variable
    // has to be set before that. A value from the environment wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    const std::optional<MkHugeNoteArguments> arguments =
        mkParseHugeNoteArguments(argc, argv, "document_view_open_bench", false);
    if (!arguments) {
        return 2;
    }
    const double megabytes = arguments->megabytes;
    const quint64 seed = arguments->seed;

    MkHugeNoteOptions options;
    // Megabytes are binary here: 1.5 gives 1572864 bytes.
    options.bytes = qsizetype(megabytes * 1024 * 1024);
    options.seed = seed;
    const QByteArray bytes = mkGenerateHugeNote(options);
    // Converted once, ahead of the timing. md4c parses the UTF-8 bytes, while the document is read
    // from this UTF-16 text.
    const QString text = QString::fromUtf8(bytes);
    const MkNodeBuildContext context = MkNodeBuildContext::fromTheme(buildLightTheme(QLocale::c()));
    MkEditorServices services;
    // Declared before the opened state, so it outlives the render tree that is attached to it.
    BenchOwner owner;

    // The baseline is taken in the same process. A failed parse ends the program with code 1,
    // since no ratio could be formed from it.
    const MkTimedRuns md4c = mkTimeRuns([&] {
        if (mkParseWithMd4c(bytes) != 0) {
            std::fprintf(stderr, "md4c failed\n");
            std::exit(1);
        }
    });

    // Serves the first run; the step after each run reads a new one for the next.
    std::unique_ptr<MkDocument> document = MkDocument::fromMarkdown(text, std::nullopt);
    Opened opened;
    qsizetype nodeViews = 0;
    double construction = 0;
    double layout = 0;
    // The first lambda is the timed one. The second runs between timings, where it collects
    // figures and restores the starting state.
    const MkTimedRuns open = mkTimeRuns(
        [&] { opened = openAndLayOut(*document, services, context, owner); },
        [&] {
            // The figures must be copied out before opened is cleared below, which destroys the
            // editor they come from.
            nodeViews = opened.editor->documentView().rootNodeView()->nodeViewCount();
            construction = opened.constructionMilliseconds;
            layout = opened.layoutMilliseconds;
            // The editor refers to the document, so it has to go before the document is replaced.
            // The new document keeps a run from profiting from anything the previous one left in
            // it.
            opened = Opened();
            document = MkDocument::fromMarkdown(text, std::nullopt);
        });

    const double ratio = open.medianMilliseconds / md4c.medianMilliseconds;
    std::printf("note: %.1f MB, %lld UTF-16 units\n", double(bytes.size()) / (1024 * 1024),
                static_cast<long long>(text.size()));
    std::printf("md4c parse: median %.2f ms (cold %.2f ms)\n", md4c.medianMilliseconds,
                md4c.coldMilliseconds);
    std::printf("editor + view + first layout: median %.2f ms (cold %.2f ms), %lld node views\n",
                open.medianMilliseconds, open.coldMilliseconds,
                static_cast<long long>(nodeViews));
    // These two come from the last run alone, so their sum need not match the median above.
    std::printf("last run: construction %.2f ms, first layout %.2f ms\n", construction, layout);
    // A missed goal is only printed; the exit code stays 0.
    std::printf("ratio to md4c: %.3f (goal <= %.1f: %s)\n", ratio, kGoal,
                ratio <= kGoal ? "met" : "MISSED");
    return 0;
}
