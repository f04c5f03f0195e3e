// document_scroll_bench [--blocks N] [--seed S] [--start PX] [--distance PX] [--passes P]: flings
// through a generated note of N blocks in a 1000 x 800 editor view, from the top (or a start
// offset) to the bottom (or over a distance), at 5,000 and at 20,000 px/s in 16 ms steps, P times
// over (a later pass shows whether the cost of a frame grows with the blocks visited before); each step is a user scroll and one whole frame (evaluation,
// layout, paint, post-frame passes). Then it stops and lands. It prints the frames' p50, p99 and
// longest time, the frames of 16 ms or more, the most blocks and nodes retained after a frame,
// and how far the first visible block drifted from the first frame after the stop to the end of
// the landing.

#include "bench/support/mk_bench_first_visible.h"
#include "bench/support/mk_document_host.h"
#include "bench/support/mk_huge_note.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_metrics.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"

#include <QApplication>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <optional>

namespace {

constexpr double kStepSeconds = 0.016;
constexpr double kFrameBudgetMs = 16;
constexpr qsizetype kBlockLimit = 512;
constexpr qsizetype kNodeLimit = 8192;
constexpr double kNearTopDistance = 400000;

struct Fling
{
    double speed = 0;
    MkBenchPercentiles frames;
    // The frames over the first 400,000 px, which a later pass repeats after a deep one.
    MkBenchPercentiles nearTop;
    int slowFrames = 0;
    int previewFrames = 0;
    int steps = 0;
    qsizetype mostBlocks = 0;
    qsizetype mostNodes = 0;
    std::optional<double> drift;
};

// Frames with the real clock moving on, until the scroll's idle time has passed.
void settle(MkBenchDocumentHost &host, int frames)
{
    for (int frame = 0; frame < frames; ++frame) {
        QThread::msleep(16);
        host.frame();
    }
}

Fling fling(MkBenchDocumentHost &host, double speed, double start, double distance)
{
    MkDocumentView &view = host.view();
    MkScrollPosition &position = view.scrollController();
    view.jumpUserViewportTo(start);
    settle(host, 12);

    Fling result;
    result.speed = speed;
    const double step = speed * kStepSeconds;
    const double end = std::min(position.pixels() + distance, position.maxScrollExtent());
    QList<double> frames;
    QList<double> nearTop;
    while (position.pixels() < std::min(end, position.maxScrollExtent()) - 0.5) {
        view.beginUserViewportAnchor();
        position.jumpTo(position.pixels() + step);
        const double milliseconds = host.frame();
        frames.append(milliseconds);
        if (position.pixels() <= start + kNearTopDistance) {
            nearTop.append(milliseconds);
        }
        result.slowFrames += milliseconds >= kFrameBudgetMs ? 1 : 0;
        const MkLazyViewportController &lazy = view.lazyViewport();
        result.mostBlocks = std::max(result.mostBlocks, lazy.realizedTopBlockIds().size());
        result.mostNodes = std::max(result.mostNodes, lazy.retainedNodeCount());
        result.previewFrames += lazy.usesLazyPreview() ? 1 : 0;
    }
    result.steps = int(frames.size());
    result.frames = mkBenchPercentilesOf(frames);
    result.nearTop = mkBenchPercentilesOf(nearTop);

    // The stop: the first frame after it fixes the block to watch, the landing moves nothing.
    host.frame();
    const std::optional<MkBenchVisibleBlock> watched =
        mkBenchFirstVisibleBlock(view, MkBenchDocumentHost::kHeight);
    settle(host, 30);
    if (watched) {
        if (const std::optional<double> top = mkBenchViewportTopOf(view, watched->id)) {
            result.drift = std::abs(*top - watched->top);
        }
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    qsizetype blocks = 100000;
    quint64 seed = 1;
    double start = 0;
    double distance = std::numeric_limits<double>::infinity();
    int passes = 1;
    bool ok = true;
    for (int index = 1; index < argc && ok; ++index) {
        const QString argument = QString::fromLocal8Bit(argv[index]);
        if (argument == QLatin1String("--blocks") && index + 1 < argc) {
            blocks = QString::fromLocal8Bit(argv[++index]).toLongLong(&ok);
        } else if (argument == QLatin1String("--seed") && index + 1 < argc) {
            seed = QString::fromLocal8Bit(argv[++index]).toULongLong(&ok);
        } else if (argument == QLatin1String("--start") && index + 1 < argc) {
            start = QString::fromLocal8Bit(argv[++index]).toDouble(&ok);
        } else if (argument == QLatin1String("--distance") && index + 1 < argc) {
            distance = QString::fromLocal8Bit(argv[++index]).toDouble(&ok);
        } else if (argument == QLatin1String("--passes") && index + 1 < argc) {
            passes = QString::fromLocal8Bit(argv[++index]).toInt(&ok);
        } else {
            ok = false;
        }
    }
    if (!ok || blocks <= 0 || start < 0 || distance <= 0 || passes <= 0) {
        std::fprintf(stderr, "usage: document_scroll_bench [--blocks N] [--seed S] [--start PX] "
                             "[--distance PX] [--passes P]\n");
        return 2;
    }

    const QByteArray bytes = mkGenerateHugeNote({.blocks = blocks, .seed = seed});
    std::unique_ptr<MkDocument> document =
        MkDocument::fromMarkdown(QString::fromUtf8(bytes), std::nullopt);
    MkEditorServices services;
    MkBenchDocumentHost host;
    host.open(*document, services);
    host.paint();
    // The width re-estimation runs in slices over frames; the flings start once it is done.
    int reestimationFrames = 0;
    host.frame();
    while (host.view().lazyViewport().metrics().isReestimating() && reestimationFrames < 100000) {
        host.frame();
        ++reestimationFrames;
    }
    settle(host, 8);

    std::printf("note: %lld blocks, %.1f MB; width re-estimation took %d frames; extent %.0f px\n",
                static_cast<long long>(blocks), double(bytes.size()) / (1024 * 1024),
                reestimationFrames, host.view().scrollController().maxScrollExtent());
    for (int pass = 1; pass <= passes; ++pass) {
        if (passes > 1) {
            std::printf("pass %d of %d\n", pass, passes);
        }
        for (const double speed : {5000.0, 20000.0}) {
            const Fling result = fling(host, speed, start, distance);
            std::printf("%6.0f px/s: %d frames, p50 %.2f ms, p99 %.2f ms, longest %.2f ms, "
                        "%d frames >= 16 ms (goal 0: %s)\n",
                        result.speed, result.steps, result.frames.p50, result.frames.p99,
                        result.frames.longest, result.slowFrames,
                        result.slowFrames == 0 ? "met" : "MISSED");
            std::printf("            most retained after a frame: %lld blocks (limit %lld), %lld "
                        "nodes (limit %lld)\n",
                        static_cast<long long>(result.mostBlocks),
                        static_cast<long long>(kBlockLimit),
                        static_cast<long long>(result.mostNodes),
                        static_cast<long long>(kNodeLimit));
            std::printf("            frames with one-line previews on: %d\n",
                        result.previewFrames);
            if (result.drift) {
                std::printf("            drift after landing: %.3f px (goal < 0.5: %s)\n",
                            *result.drift, *result.drift < 0.5 ? "met" : "MISSED");
            } else {
                std::printf("            drift after landing: no visible block to watch\n");
            }
            std::printf("            over its first %.0f px: p50 %.2f ms, p99 %.2f ms, longest "
                        "%.2f ms\n",
                        kNearTopDistance, result.nearTop.p50, result.nearTop.p99,
                        result.nearTop.longest);
        }
    }
    return 0;
}
