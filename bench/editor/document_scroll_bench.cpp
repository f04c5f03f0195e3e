// document_scroll_bench [--blocks N | --megabytes M] [--shape plain|tables|long-line] [--seed S]
// [--start PX] [--distance PX] [--windows W | --whole] [--passes P] [--report-slow [MS]]: flings
// through a generated note of N blocks (or M megabytes) of that shape in a 1000 x 800 editor view,
// at 5,000 and at 20,000 px/s in 16 ms steps, P times over (a later pass shows whether the cost of
// a frame grows with the blocks visited before); each step is a user scroll and one whole frame
// (evaluation, layout, paint, post-frame passes). By default each fling is 8 windows of 400,000 px
// spread evenly from the top to the bottom; with a start or a distance it is one fling from
// there (from the top, to the bottom), and --whole crosses the whole note at once. After each
// window it stops and lands. It prints the frames' p50, p99 and longest
// time, the frames of 16 ms or more, the most blocks and nodes retained after a frame, how far
// the first visible block drifted from the first frame after the stop to the end of the landing,
// and what a scroll back of one screen at the same speed cost (its frames, and the blocks it had
// to build again). At the end it prints how many text views still hold laid-out text and the
// views' heap: what closing the editor frees.
// --report-slow prints, for each frame of 16 ms (or MS) or more, where it was, its phases, what it
// realised and evicted and the blocks in view.

#include "bench/support/mk_bench_first_visible.h"
#include "bench/support/mk_document_host.h"
#include "bench/support/mk_huge_note.h"
#include "bench/support/mk_huge_note_arguments.h"
#include "bench/support/mk_md4c_baseline.h"
#include "bench/support/mk_timed_runs.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_metrics.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "platform/memory/mk_memory_probe.h"

#include "platform/window/mk_frame_scheduler.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSet>
#include <QThread>

#include <cxxabi.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <typeinfo>

namespace {

constexpr double kStepSeconds = 0.016;
constexpr double kFrameBudgetMs = 16;
constexpr double kNearTopDistance = 400000;
constexpr double kScrollBackDistance = MkBenchDocumentHost::kHeight;
constexpr double kViewsHeapGoal = 1;
constexpr int kDefaultWindows = 8;
constexpr double kDefaultWindowDistance = kNearTopDistance;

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
    qsizetype mostColdNodes = 0;
    qsizetype mostColdBytes = 0;
    std::optional<double> drift;
    // The scroll back after the landing.
    MkBenchPercentiles back;
    int backSlowFrames = 0;
    qsizetype backRebuilt = 0;
    // The frames' times the percentiles are taken from.
    QList<double> frameTimes;
    QList<double> nearTopTimes;
    QList<double> backTimes;
};

// One fling made of the windows' flings: the near-top frames are the first window's.
void mergeFlingWindow(Fling &into, const Fling &window, bool first)
{
    into.speed = window.speed;
    into.frameTimes += window.frameTimes;
    if (first) {
        into.nearTopTimes = window.nearTopTimes;
    }
    into.backTimes += window.backTimes;
    into.slowFrames += window.slowFrames;
    into.previewFrames += window.previewFrames;
    into.steps += window.steps;
    into.mostBlocks = std::max(into.mostBlocks, window.mostBlocks);
    into.mostNodes = std::max(into.mostNodes, window.mostNodes);
    into.mostColdNodes = std::max(into.mostColdNodes, window.mostColdNodes);
    into.mostColdBytes = std::max(into.mostColdBytes, window.mostColdBytes);
    if (window.drift) {
        into.drift = std::max(into.drift.value_or(0.0), *window.drift);
    }
    into.backSlowFrames += window.backSlowFrames;
    into.backRebuilt = std::max(into.backRebuilt, window.backRebuilt);
    into.frames = mkBenchPercentilesOf(into.frameTimes);
    into.nearTop = mkBenchPercentilesOf(into.nearTopTimes);
    into.back = mkBenchPercentilesOf(into.backTimes);
}

bool reportSlowFrames = false;
// Frames at least this long are reported; 16 ms unless --report-slow is given another.
double reportThresholdMs = kFrameBudgetMs;

// What the thread itself spent, so that a frame stretched by a loaded machine shows as such.
struct MkBenchThreadUsage
{
    double cpuMilliseconds = 0;
    long minorFaults = 0;
    // On the monotonic clock, to find the frame in a profile recorded with `perf record -k 1`.
    double monotonicSeconds = 0;

    static MkBenchThreadUsage now()
    {
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        timespec monotonic{};
        clock_gettime(CLOCK_MONOTONIC, &monotonic);
        return {double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6, usage.ru_minflt,
                double(monotonic.tv_sec) + double(monotonic.tv_nsec) / 1e9};
    }
};

QString mkBenchClassNameOf(const MkNode &node)
{
    const char *mangled = typeid(node).name();
    int status = 0;
    char *demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return name;
}

// One long frame: where, its phases, what changed and what the viewport showed.
void reportSlowFrame(MkBenchDocumentHost &host, double milliseconds,
                     const MkBenchThreadUsage &usage, const QSet<QString> &realizedBefore,
                     int geometryRevisionBefore)
{
    MkDocumentView &view = host.view();
    MkLazyViewportController &lazy = view.lazyViewport();
    const MkFramePhaseTimes &phases = host.lastFrameTimes();
    const QStringList realizedIds = lazy.realizedTopBlockIds().keys();
    const QSet<QString> realizedAfter(realizedIds.begin(), realizedIds.end());
    const qsizetype realized = (realizedAfter - realizedBefore).size();
    const qsizetype evicted = (realizedBefore - realizedAfter).size();
    const double offset = view.scrollController().pixels();
    std::printf("  slow frame %.2f ms (%.2f ms on the CPU, %ld page faults, from %.6f s) at %.0f "
                "px: callbacks %.2f, layout %.2f, paint %.2f, "
                "post-frame %.2f ms; realised %lld, evicted %lld, retained %lld blocks / %lld "
                "nodes; previews %s; geometry revision %d -> %d%s\n",
                milliseconds, usage.cpuMilliseconds, usage.minorFaults, usage.monotonicSeconds,
                offset,
                phases.frameCallbacks / 1e6, phases.layout / 1e6,
                phases.paint / 1e6, phases.postFrameCallbacks / 1e6,
                static_cast<long long>(realized), static_cast<long long>(evicted),
                static_cast<long long>(lazy.realizedTopBlockIds().size()),
                static_cast<long long>(lazy.retainedNodeCount()),
                lazy.usesLazyPreview() ? "on" : "off", geometryRevisionBefore,
                lazy.metrics().geometryRevision(),
                lazy.metrics().isReestimating() ? ", re-estimating" : "");
    QString inView;
    lazy.metrics().visitTopBlocksInRange(
        [&](const MkNode::Ptr &block, double top, double bottom) {
            inView += QStringLiteral(" %1(%2 chars, %3 px%4)")
                          .arg(mkBenchClassNameOf(*block))
                          .arg(block->markdownLength())
                          .arg(bottom - top, 0, 'f', 0)
                          .arg(realizedAfter.contains(block->id()) ? QString()
                                                                   : QStringLiteral(", missing"));
        },
        offset, offset + MkBenchDocumentHost::kHeight);
    std::printf("    in view:%s\n", qPrintable(inView));
}

// What an event loop delivers between frames: the scroll bar's queued range notices would pile
// up in the heap otherwise.
void deliverPostedEvents()
{
    QCoreApplication::sendPostedEvents();
}

// Frames with the real clock moving on, until the scroll's idle time has passed: its timer
// fires between them, as in an event loop, so the viewport comes to rest and lands.
void settle(MkBenchDocumentHost &host, int frames)
{
    for (int frame = 0; frame < frames; ++frame) {
        QThread::msleep(16);
        host.frame();
        QCoreApplication::processEvents();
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
        QSet<QString> realizedBefore;
        int geometryRevisionBefore = 0;
        if (reportSlowFrames) {
            const QStringList ids = view.lazyViewport().realizedTopBlockIds().keys();
            realizedBefore = QSet<QString>(ids.begin(), ids.end());
            geometryRevisionBefore = view.lazyViewport().metrics().geometryRevision();
        }
        const MkBenchThreadUsage usageBefore =
            reportSlowFrames ? MkBenchThreadUsage::now() : MkBenchThreadUsage{};
        view.beginUserViewportAnchor();
        position.jumpTo(position.pixels() + step);
        const double milliseconds = host.frame();
        deliverPostedEvents();
        if (reportSlowFrames && milliseconds >= reportThresholdMs) {
            const MkBenchThreadUsage usageAfter = MkBenchThreadUsage::now();
            reportSlowFrame(host, milliseconds,
                            {usageAfter.cpuMilliseconds - usageBefore.cpuMilliseconds,
                             usageAfter.minorFaults - usageBefore.minorFaults,
                             usageBefore.monotonicSeconds},
                            realizedBefore, geometryRevisionBefore);
        }
        frames.append(milliseconds);
        if (position.pixels() <= start + kNearTopDistance) {
            nearTop.append(milliseconds);
        }
        result.slowFrames += milliseconds >= kFrameBudgetMs ? 1 : 0;
        const MkLazyViewportController &lazy = view.lazyViewport();
        result.mostBlocks = std::max(result.mostBlocks, lazy.realizedTopBlockIds().size());
        result.mostNodes = std::max(result.mostNodes, lazy.retainedNodeCount());
        const auto cold = lazy.coldRetainedCost();
        result.mostColdNodes = std::max(result.mostColdNodes, cold.nodes);
        result.mostColdBytes = std::max(result.mostColdBytes, cold.viewBytes);
        result.previewFrames += lazy.usesLazyPreview() ? 1 : 0;
    }
    result.steps = int(frames.size());
    result.frames = mkBenchPercentilesOf(frames);
    result.nearTop = mkBenchPercentilesOf(nearTop);
    result.frameTimes = std::move(frames);
    result.nearTopTimes = std::move(nearTop);

    // The stop: the first frame after it fixes the block to watch, the landing moves nothing.
    host.frame();
    deliverPostedEvents();
    const std::optional<MkBenchVisibleBlock> watched =
        mkBenchFirstVisibleBlock(view, MkBenchDocumentHost::kHeight);
    settle(host, 30);
    if (watched) {
        if (const std::optional<double> top = mkBenchViewportTopOf(view, watched->id)) {
            result.drift = std::abs(*top - watched->top);
        }
    }

    // Back up one screen: what was shown a moment ago should still be built.
    const QStringList keptIds = view.lazyViewport().realizedTopBlockIds().keys();
    const QSet<QString> kept(keptIds.begin(), keptIds.end());
    QSet<QString> built;
    QList<double> back;
    const double backTo = std::max(position.pixels() - kScrollBackDistance, 0.0);
    while (position.pixels() > backTo + 0.5) {
        view.beginUserViewportAnchor();
        position.jumpTo(std::max(position.pixels() - step, backTo));
        const double milliseconds = host.frame();
        deliverPostedEvents();
        back.append(milliseconds);
        result.backSlowFrames += milliseconds >= kFrameBudgetMs ? 1 : 0;
        for (const auto &[id, unused] : view.lazyViewport().realizedTopBlockIds()) {
            if (!kept.contains(id)) {
                built.insert(id);
            }
        }
    }
    settle(host, 30);
    for (const auto &[id, unused] : view.lazyViewport().realizedTopBlockIds()) {
        if (!kept.contains(id)) {
            built.insert(id);
        }
    }
    result.back = mkBenchPercentilesOf(back);
    result.backRebuilt = built.size();
    result.backTimes = std::move(back);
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
    double megabytes = 0;
    MkHugeNoteShape shape = MkHugeNoteShape::Plain;
    quint64 seed = 1;
    double start = 0;
    double distance = std::numeric_limits<double>::infinity();
    int passes = 1;
    std::optional<int> windows;
    bool placed = false;
    bool ok = true;
    for (int index = 1; index < argc && ok; ++index) {
        const QString argument = QString::fromLocal8Bit(argv[index]);
        if (argument == QLatin1String("--blocks") && index + 1 < argc) {
            blocks = QString::fromLocal8Bit(argv[++index]).toLongLong(&ok);
        } else if (argument == QLatin1String("--megabytes") && index + 1 < argc) {
            megabytes = QString::fromLocal8Bit(argv[++index]).toDouble(&ok);
        } else if (argument == QLatin1String("--shape") && index + 1 < argc) {
            const std::optional<MkHugeNoteShape> named =
                mkHugeNoteShapeNamed(QString::fromLocal8Bit(argv[++index]));
            ok = named.has_value();
            shape = named.value_or(MkHugeNoteShape::Plain);
        } else if (argument == QLatin1String("--seed") && index + 1 < argc) {
            seed = QString::fromLocal8Bit(argv[++index]).toULongLong(&ok);
        } else if (argument == QLatin1String("--start") && index + 1 < argc) {
            start = QString::fromLocal8Bit(argv[++index]).toDouble(&ok);
            placed = true;
        } else if (argument == QLatin1String("--distance") && index + 1 < argc) {
            distance = QString::fromLocal8Bit(argv[++index]).toDouble(&ok);
            placed = true;
        } else if (argument == QLatin1String("--windows") && index + 1 < argc) {
            windows = QString::fromLocal8Bit(argv[++index]).toInt(&ok);
        } else if (argument == QLatin1String("--whole")) {
            windows = 1;
            distance = std::numeric_limits<double>::infinity();
            placed = true;
        } else if (argument == QLatin1String("--passes") && index + 1 < argc) {
            passes = QString::fromLocal8Bit(argv[++index]).toInt(&ok);
        } else if (argument == QLatin1String("--report-slow")) {
            reportSlowFrames = true;
            if (index + 1 < argc && argv[index + 1][0] != '-') {
                reportThresholdMs = QString::fromLocal8Bit(argv[++index]).toDouble(&ok);
            }
        } else {
            ok = false;
        }
    }
    if (!ok || blocks <= 0 || megabytes < 0 || start < 0 || distance <= 0 || passes <= 0
        || windows.value_or(1) <= 0) {
        std::fprintf(stderr, "usage: document_scroll_bench [--blocks N | --megabytes M] "
                             "[--shape plain|tables|long-line] [--seed S] [--start PX] "
                             "[--distance PX] [--windows W | --whole] [--passes P] "
                             "[--report-slow [MS]]\n");
        return 2;
    }
    // Unplaced, a fling samples the whole note in windows instead of crossing all of it: every
    // depth of the note is visited in a few minutes' run, where the whole crossing takes ten.
    if (!placed) {
        distance = kDefaultWindowDistance;
        windows = windows.value_or(kDefaultWindows);
    }
    const int windowCount = windows.value_or(1);

    // A size replaces the block count.
    const QByteArray bytes = megabytes > 0
        ? mkGenerateHugeNote({.bytes = static_cast<qsizetype>(megabytes * 1024 * 1024),
                              .seed = seed,
                              .shape = shape})
        : mkGenerateHugeNote({.blocks = blocks, .seed = seed, .shape = shape});
    const MkTimedRuns md4c = mkTimeRuns([&bytes] { mkParseWithMd4c(bytes); });
    MkEditorServices services;
    MkBenchDocumentHost host;
    {
        // Process-wide singletons (fonts, styles) are not part of the note's heap.
        std::unique_ptr<MkDocument> warmUp =
            MkDocument::fromMarkdown(QStringLiteral("# a\n\nb `c` **d**\n\n| e |\n| - |\n| f |"),
                                     std::nullopt);
        host.open(*warmUp, services);
        host.paint();
        host.close();
    }
    const qint64 heapBeforeDocument = MkMemoryProbe::heapInUseBytes();
    std::unique_ptr<MkDocument> document =
        MkDocument::fromMarkdown(QString::fromUtf8(bytes), std::nullopt);
    const qint64 documentHeapAfterRead = MkMemoryProbe::heapInUseBytes() - heapBeforeDocument;
    host.open(*document, services);
    host.paint();
    // The width re-estimation runs in slices over frames once the width has been stable for a
    // few frames; the flings start once it is done.
    int reestimationFrames = 0;
    const MkLazyViewportController &lazy = host.view().lazyViewport();
    settle(host, 8);
    while ((lazy.pendingLayoutWidth() || lazy.metrics().isReestimating())
           && reestimationFrames < 100000) {
        host.frame();
        deliverPostedEvents();
        ++reestimationFrames;
    }
    settle(host, 8);

    qsizetype topBlocks = 0;
    for (MkNode::Ptr block = firstTopBlockNodeIn(*document->root()); block;
         block = nextTopBlockNode(*block)) {
        ++topBlocks;
    }
    std::printf("note: %lld top blocks, %.1f MB; width re-estimation took %d frames; extent %.0f "
                "px; md4c parse of its bytes: %.2f ms\n",
                static_cast<long long>(topBlocks),
                double(bytes.size()) / (1024 * 1024), reestimationFrames,
                host.view().scrollController().maxScrollExtent(), md4c.medianMilliseconds);
    if (windowCount > 1) {
        std::printf("each fling: %d windows of %.0f px, one every %.0f px of the note "
                    "(--whole crosses all of it)\n",
                    windowCount, distance,
                    std::max(host.view().scrollController().maxScrollExtent() - start, 0.0)
                        / windowCount);
    }
    for (int pass = 1; pass <= passes; ++pass) {
        if (passes > 1) {
            std::printf("pass %d of %d\n", pass, passes);
        }
        for (const double speed : {5000.0, 20000.0}) {
            Fling result;
            const double extent = host.view().scrollController().maxScrollExtent();
            for (int window = 0; window < windowCount; ++window) {
                const double windowStart = start + std::max(extent - start, 0.0) * window / windowCount;
                mergeFlingWindow(result, fling(host, speed, windowStart, distance), window == 0);
            }
            std::printf("%6.0f px/s: %d frames, p50 %.2f ms, p99 %.2f ms, longest %.2f ms, "
                        "%d frames >= 16 ms (goal 0: %s)\n",
                        result.speed, result.steps, result.frames.p50, result.frames.p99,
                        result.frames.longest, result.slowFrames,
                        result.slowFrames == 0 ? "met" : "MISSED");
            std::printf("            most retained after a frame: %lld blocks (ceiling %lld), "
                        "%lld nodes (ceiling %lld), %lld of them cold (about %.0f KB, budget "
                        "%.0f KB)\n",
                        static_cast<long long>(result.mostBlocks),
                        static_cast<long long>(MkLazyViewportController::kRetainedTopBlockLimit),
                        static_cast<long long>(result.mostNodes),
                        static_cast<long long>(MkLazyViewportController::kRetainedNodeLimit),
                        static_cast<long long>(result.mostColdNodes),
                        double(result.mostColdBytes) / 1024,
                        double(MkLazyViewportController::kColdRetentionBytes) / 1024);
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
            std::printf("            back %.0f px: p50 %.2f ms, longest %.2f ms, %d frames >= 16 "
                        "ms (goal 0: %s), %lld blocks built again\n",
                        kScrollBackDistance, result.back.p50, result.back.longest,
                        result.backSlowFrames, result.backSlowFrames == 0 ? "met" : "MISSED",
                        static_cast<long long>(result.backRebuilt));
        }
    }
    // What the views hold after the scroll-throughs is what closing them frees. What the
    // document itself holds once the views are gone: blocks realised on the way and evicted
    // again should hold their text, not their parsed rows and cells.
    const qsizetype realizedAtEnd = lazy.realizedTopBlockIds().size();
    QString realizedBlocks;
    for (const auto &[id, unused] : lazy.realizedTopBlockIds()) {
        const MkLazyViewportController::RetainedTopBlock *cost = lazy.retainedTopBlocks().find(id);
        realizedBlocks += QStringLiteral(" %1 nodes, about %2 KB%3%4;")
                              .arg(cost ? cost->nodes : 0)
                              .arg(cost ? cost->viewBytes / 1024 : 0)
                              .arg(lazy.representedTopBlockIds().contains(id)
                                       ? QStringLiteral(", represented")
                                       : QString())
                              .arg(lazy.stowedTopBlockIds().contains(id)
                                       ? QStringLiteral(", stowed")
                                       : QString());
    }
    std::printf("realised at the end:%s\n", qPrintable(realizedBlocks));
    // Laid-out text is most of what a view holds: only what is shown should keep it.
    qsizetype textViews = 0;
    qsizetype laidOut = 0;
    for (const std::shared_ptr<MkTextNodeView> &text : host.view().rootNodeView()->textNodeViews()) {
        ++textViews;
        laidOut += text->textLayout() && text->textLayout()->holdsLaidOutText() ? 1 : 0;
    }
    std::printf("text views after the scroll-throughs: %lld, %lld of them holding laid-out text\n",
                static_cast<long long>(textViews), static_cast<long long>(laidOut));
    const qint64 heapWithViews = MkMemoryProbe::heapInUseBytes();
    host.close();
    const qint64 heapWithoutViews = MkMemoryProbe::heapInUseBytes();
    const qint64 documentHeap = heapWithoutViews - heapBeforeDocument;
    const auto megabytesOf = [](qint64 value) { return double(value) / (1024 * 1024); };
    const double viewsHeap = double(heapWithViews - heapWithoutViews) / double(bytes.size());
    std::printf("views' heap after the scroll-throughs (%lld blocks realised): %.1f MB, %.2f x the "
                "file (goal <= %.0f: %s)\n",
                static_cast<long long>(realizedAtEnd),
                megabytesOf(heapWithViews - heapWithoutViews), viewsHeap, kViewsHeapGoal,
                viewsHeap <= kViewsHeapGoal ? "met" : "MISSED");
    std::printf("document's heap: %.1f MB after reading (%.2f x the file), %.1f MB after the "
                "scroll-throughs with the views closed (%.2f x the file)\n",
                megabytesOf(documentHeapAfterRead), double(documentHeapAfterRead) / bytes.size(),
                megabytesOf(documentHeap), double(documentHeap) / bytes.size());
    return 0;
}
