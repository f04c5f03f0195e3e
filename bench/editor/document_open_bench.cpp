// document_open_bench [--megabytes M] [--seed S] [--shape plain|tables|long-line]: a generated
// huge note of that shape from its bytes in memory
// to the end of the editor view's first paint, in a 1000 x 800 host, against md4c's parse of the
// same bytes in the same run (medians of nine warm runs after a cold one, a parse timed right
// before each open, so that a machine whose speed changes during the run moves both alike),
// and on until the
// editor has nothing left to run (no posted event, no frame asked for). Memory is measured in
// fresh child processes (the median of five): the peak growth from before the file is read to the
// first paint, the heap the open retains once it has painted, and, after a scroll through the
// whole note, the heap that the views hold. It also
// prints what the search index's text extraction of the same note costs (time, and peak growth
// in children of their own, also above the decoded text), which a workspace runs on every note
// it indexes; its time is the fastest of nine runs taken in turns with md4c's parse).

#include "bench/support/mk_bench_first_visible.h"
#include "bench/support/mk_document_host.h"
#include "bench/support/mk_bench_text.h"
#include "bench/support/mk_huge_note.h"
#include "bench/support/mk_huge_note_arguments.h"
#include "bench/support/mk_md4c_baseline.h"
#include "platform/memory/mk_memory_probe.h"
#include "search/content/mk_plain_text_extractor.h"
#include "bench/support/mk_timed_runs.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// The budgets of a huge note's open, as ratios to md4c.
constexpr double kDocumentGoal = 0.8;
constexpr double kEditorGoal = 0.2;
constexpr double kTotalGoal = 1.5;
constexpr double kExtractionGoal = 2;
// From the start of the open until nothing is left to run, as a multiple of the open's goal.
constexpr double kIdleGoalOfTotal = 2;
// Frames run after the first paint before the open is taken as never settling.
constexpr int kMaxSettlingFrames = 10000;
// As multiples of the file's size.
constexpr double kPeakGoal = 4;
constexpr double kRetainedGoal = 4;
constexpr double kViewsHeapGoal = 1;
// Opens timed after the cold one, each right after a parse by md4c.
constexpr int kWarmOpens = 9;
constexpr int kMemoryRuns = 5;
// Set in the environment of the memory children that measure the search text extraction.
constexpr char kMeasureExtractionVariable[] = "MK_BENCH_MEASURE_EXTRACTION";

struct Phases
{
    double document = 0;
    double editor = 0;
    double paint = 0;
    // After the first paint, until no posted event and no frame is left.
    double settling = 0;
    int settlingFrames = 0;
    double total() const { return document + editor + paint; }
};

double medianOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Scrolls from the top to the end a viewport at a time, each step framed until every block it
// demands is realised; the frames it took.
int scrollThrough(MkBenchDocumentHost &host)
{
    MkDocumentView &view = host.view();
    MkScrollPosition &position = view.scrollController();
    int frames = 0;
    while (position.pixels() < position.maxScrollExtent() - 0.5 && frames < 1000000) {
        view.beginUserViewportAnchor();
        position.jumpTo(position.pixels() + MkBenchDocumentHost::kHeight);
        // Frames until the realisation queue is empty, so every block is parsed and built
        // whatever each time-budgeted pass managed.
        int stepFrames = 0;
        do {
            host.frame();
            ++frames;
        } while (!view.lazyViewport().normalWorkIds().isEmpty() && ++stepFrames < 64);
        // What an event loop would deliver between frames (the scroll bar's queued range
        // notices pile up otherwise).
        QCoreApplication::sendPostedEvents();
    }
    // Then the clock moves on until the scroll's idle time has passed (its timer fires between
    // the frames, as in an event loop) and the viewport rests where the scroll left it.
    for (int settle = 0; settle < 30; ++settle) {
        QThread::msleep(16);
        host.frame();
        QCoreApplication::processEvents();
    }
    return frames;
}

// The child process: memory from the file's read to the first paint, then the views' heap.
int measureMemory(const QString &path, bool measuresExtraction)
{
    MkBenchDocumentHost host;
    MkEditorServices services;
    {
        // Process-wide singletons (fonts, styles) are not part of any note's cost.
        std::unique_ptr<MkDocument> warmUp =
            MkDocument::fromMarkdown(QStringLiteral("# a\n\nb `c` **d**\n\n- e"), std::nullopt);
        host.open(*warmUp, services);
        host.paint();
        host.close();
    }

    // The extraction is measured in a child of its own: memory it frees stays resident, and a
    // later open that reused it would seem to grow less than it does.
    if (measuresExtraction) {
        const qint64 before = MkMemoryProbe::residentBytes();
        if (!MkMemoryProbe::resetPeak()) {
            std::fprintf(stderr, "cannot reset the resident peak\n");
            return 1;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return 1;
        }
        const std::optional<QString> text = mkBenchDecodeUtf8(file.readAll());
        // The bytes and their decoded text alone are three times the file; what the extraction
        // adds on top of the decoded text is measured apart.
        const qint64 decodedPeak = MkMemoryProbe::peakResidentBytes();
        const qint64 decoded = MkMemoryProbe::residentBytes();
        if (!MkMemoryProbe::resetPeak()) {
            std::fprintf(stderr, "cannot reset the resident peak\n");
            return 1;
        }
        const MkPlainTextExtraction extraction =
            MkPlainTextExtractor::extractMarkdown(text.value_or(QString()), path);
        const qint64 extractionPeak = MkMemoryProbe::peakResidentBytes();
        std::printf("%lld %lld\n",
                    static_cast<long long>(std::max(decodedPeak, extractionPeak) - before),
                    static_cast<long long>(extractionPeak - decoded));
        return 0;
    }

    const qint64 residentBefore = MkMemoryProbe::residentBytes();
    const qint64 heapBefore = MkMemoryProbe::heapInUseBytes();
    if (!MkMemoryProbe::resetPeak()) {
        std::fprintf(stderr, "cannot reset the resident peak\n");
        return 1;
    }
    std::unique_ptr<MkDocument> document;
    qsizetype fileBytes = 0;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return 1;
        }
        QByteArray bytes = file.readAll();
        fileBytes = bytes.size();
        std::optional<QString> text = mkBenchDecodeUtf8(bytes);
        bytes = QByteArray();
        if (!text) {
            return 1;
        }
        document = MkDocument::fromMarkdown(*text, std::nullopt);
    }
    host.open(*document, services);
    if (host.paint() != 1) {
        std::fprintf(stderr, "the first paint did not happen\n");
        return 1;
    }
    const qint64 peak = MkMemoryProbe::peakResidentBytes() - residentBefore;
    // What the open keeps once what it posted has run: the document and the shown blocks' views.
    QCoreApplication::sendPostedEvents();
    const qint64 retained = MkMemoryProbe::heapInUseBytes() - heapBefore;

    const int frames = scrollThrough(host);
    const qint64 heapWithViews = MkMemoryProbe::heapInUseBytes();
    const qsizetype realized = host.view().lazyViewport().realizedTopBlockIds().size();
    host.close();
    const qint64 heapWithoutViews = MkMemoryProbe::heapInUseBytes();
    std::printf("%lld %lld %lld %d %lld %lld\n", static_cast<long long>(fileBytes),
                static_cast<long long>(peak),
                static_cast<long long>(heapWithViews - heapWithoutViews), frames,
                static_cast<long long>(realized), static_cast<long long>(retained));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const std::optional<MkHugeNoteArguments> arguments =
        mkParseHugeNoteArguments(argc, argv, "document_open_bench", true);
    if (!arguments) {
        return 2;
    }
    if (arguments->memoryChild) {
        return measureMemory(*arguments->memoryChild,
                             qEnvironmentVariableIsSet(kMeasureExtractionVariable));
    }
    const double megabytes = arguments->megabytes;
    const quint64 seed = arguments->seed;

    const QByteArray bytes = mkGenerateHugeNote(
        {.bytes = static_cast<qsizetype>(megabytes * 1024 * 1024), .seed = seed, .shape = arguments->shape});
    QTemporaryFile file;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        std::fprintf(stderr, "cannot write the generated note\n");
        return 1;
    }

    // The extraction in turns with md4c's parse, both from the same note in memory: a machine
    // whose load changes during the run slows both alike, and the fastest run of each is the
    // work itself.
    const QString decoded = mkBenchDecodeUtf8(bytes).value_or(QString());
    const auto [extraction, extractionMd4c] = mkTimeCpuRunsInTurns(
        [&decoded, &file] { MkPlainTextExtractor::extractMarkdown(decoded, file.fileName()); },
        [&bytes] { mkParseWithMd4c(bytes); }, kWarmOpens);

    MkEditorServices services;
    QList<Phases> warm;
    MkTimedRuns md4c;
    QList<double> warmParses;
    int failedPaints = 0;
    {
        MkBenchDocumentHost host;
        for (int run = 0; run <= kWarmOpens; ++run) {
            QElapsedTimer timer;
            timer.start();
            mkParseWithMd4c(bytes);
            const double parse = timer.nsecsElapsed() / 1e6;
            if (run == 0) {
                md4c.coldMilliseconds = parse;
            } else {
                warmParses.append(parse);
            }
            Phases phases;
            timer.restart();
            std::unique_ptr<MkDocument> document =
                MkDocument::fromMarkdown(mkBenchDecodeUtf8(bytes).value_or(QString()), std::nullopt);
            phases.document = timer.nsecsElapsed() / 1e6;
            timer.restart();
            host.open(*document, services);
            phases.editor = timer.nsecsElapsed() / 1e6;
            timer.restart();
            failedPaints += host.paint() == 1 ? 0 : 1;
            phases.paint = timer.nsecsElapsed() / 1e6;
            timer.restart();
            // What the open left to do: posted events and the frames it asked for, until
            // neither is left.
            QCoreApplication::sendPostedEvents();
            while (host.isFrameRequested() && phases.settlingFrames < kMaxSettlingFrames) {
                host.frame();
                ++phases.settlingFrames;
                QCoreApplication::sendPostedEvents();
            }
            phases.settling = timer.nsecsElapsed() / 1e6;
            host.close();
            document.reset();
            if (run > 0) {
                warm.append(phases);
            }
        }
    }
    md4c.medianMilliseconds = medianOf(warmParses);
    if (failedPaints > 0) {
        std::fprintf(stderr, "%d runs did not paint\n", failedPaints);
        return 1;
    }
    const auto median = [&warm](double Phases::*field) {
        QList<double> values;
        for (const Phases &phases : warm) {
            values.append(phases.*field);
        }
        return medianOf(values);
    };
    QList<double> totals;
    for (const Phases &phases : warm) {
        totals.append(phases.total());
    }
    const double documentMs = median(&Phases::document);
    const double editorMs = median(&Phases::editor);
    const double paintMs = median(&Phases::paint);
    const double totalMs = medianOf(totals);
    const double baseline = md4c.medianMilliseconds;

    std::printf("note: %.1f MB\n", double(bytes.size()) / (1024 * 1024));
    std::printf("md4c parse: median %.2f ms (cold %.2f ms)\n", baseline, md4c.coldMilliseconds);
    std::printf("decode and document:           %8.2f ms  %.3f x md4c (goal <= %.1f: %s)\n",
                documentMs, documentMs / baseline, kDocumentGoal,
                mkBenchVerdict(documentMs / baseline, kDocumentGoal));
    std::printf("editor, view and first layout: %8.2f ms  %.3f x md4c (goal <= %.1f: %s)\n",
                editorMs, editorMs / baseline, kEditorGoal,
                mkBenchVerdict(editorMs / baseline, kEditorGoal));
    std::printf("first paint:                   %8.2f ms  %.3f x md4c\n", paintMs,
                paintMs / baseline);
    std::printf("total to the first paint:      %8.2f ms  %.3f x md4c (goal <= %.1f: %s)\n",
                totalMs, totalMs / baseline, kTotalGoal, mkBenchVerdict(totalMs / baseline, kTotalGoal));
    QList<double> idles;
    int mostSettlingFrames = 0;
    for (const Phases &phases : warm) {
        idles.append(phases.total() + phases.settling);
        mostSettlingFrames = std::max(mostSettlingFrames, phases.settlingFrames);
    }
    const double idleMs = medianOf(idles);
    const double idleGoal = kIdleGoalOfTotal * kTotalGoal;
    std::printf("open to idle:                  %8.2f ms  %.3f x md4c (goal <= %.1f: %s; up to %d "
                "frames after the first paint%s)\n",
                idleMs, idleMs / baseline, idleGoal, mkBenchVerdict(idleMs / baseline, idleGoal),
                mostSettlingFrames,
                mostSettlingFrames >= kMaxSettlingFrames ? ", never idle" : "");

    // Which blocks a scroll through leaves realised, and so the heap, depends on how much each
    // frame got done: the median of a few fresh processes.
    QList<QList<double>> runs;
    for (int run = 0; run < kMemoryRuns; ++run) {
        QList<double> values;
        for (const bool extraction : {false, true}) {
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            if (extraction) {
                environment.insert(QString::fromLatin1(kMeasureExtractionVariable),
                                   QStringLiteral("1"));
            }
            child.setProcessEnvironment(environment);
            child.start(QStringLiteral("/proc/self/exe"),
                        {QStringLiteral("--memory-child"), file.fileName()});
            child.waitForFinished(-1);
            const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
            if (child.exitCode() != 0 || figures.size() != (extraction ? 2 : 6)) {
                std::fprintf(stderr, "the memory probe failed: %s\n",
                             child.readAllStandardError().constData());
                return 1;
            }
            for (const QByteArray &figure : figures) {
                values.append(figure.toDouble());
            }
        }
        runs.append(values);
    }
    const auto medianFigure = [&runs](int at) {
        QList<double> values;
        for (const QList<double> &run : runs) {
            values.append(run.at(at));
        }
        return medianOf(values);
    };
    const double fileBytes = medianFigure(0);
    const double peakBytes = medianFigure(1);
    const double viewsBytes = medianFigure(2);
    const double retainedBytes = medianFigure(5);
    QStringList viewsRuns;
    for (const QList<double> &run : runs) {
        viewsRuns.append(QString::number(run.at(2) / (1024 * 1024), 'f', 1));
    }
    const double peak = peakBytes / fileBytes;
    const double viewsHeap = viewsBytes / fileBytes;
    std::printf("peak growth to the first paint: %.1f MB, %.2f x the file (goal < %.0f: %s)\n",
                peakBytes / (1024 * 1024), peak, kPeakGoal, peak < kPeakGoal ? "met" : "MISSED");
    std::printf("heap retained after the open: %.1f MB, %.2f x the file (goal <= %.0f: %s)\n",
                retainedBytes / (1024 * 1024), retainedBytes / fileBytes, kRetainedGoal,
                mkBenchVerdict(retainedBytes / fileBytes, kRetainedGoal));
    std::printf("views' heap after a scroll through (%.0f frames, %.0f blocks realised): %.1f MB "
                "(median of %s), %.2f x the file (goal <= %.0f: %s)\n",
                medianFigure(3), medianFigure(4), viewsBytes / (1024 * 1024),
                qPrintable(viewsRuns.join(QStringLiteral(", "))), viewsHeap, kViewsHeapGoal,
                mkBenchVerdict(viewsHeap, kViewsHeapGoal));
    const double extractionRatio =
        extraction.bestMilliseconds / extractionMd4c.bestMilliseconds;
    std::printf("search text extraction, best of %d in turns with md4c (CPU time): %.2f ms "
                "(median %.2f) against md4c %.2f ms (median %.2f), %.2f x md4c (goal <= %.0f: "
                "%s); peak growth %.1f MB, %.2f x the file; above the decoded text %.1f MB, "
                "%.2f x the file\n",
                kWarmOpens, extraction.bestMilliseconds, extraction.medianMilliseconds,
                extractionMd4c.bestMilliseconds, extractionMd4c.medianMilliseconds,
                extractionRatio, kExtractionGoal, mkBenchVerdict(extractionRatio, kExtractionGoal),
                medianFigure(6) / (1024 * 1024), medianFigure(6) / fileBytes,
                medianFigure(7) / (1024 * 1024), medianFigure(7) / fileBytes);
    return 0;
}
