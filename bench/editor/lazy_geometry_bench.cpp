// lazy_geometry_bench [--megabytes M | --blocks N] [--seed S]: the lazy viewport's geometry of a
// generated huge note (built untimed): the first build without a width, the re-estimation at
// width 800 and its longest slice, a viewport query on 100,000 blocks against the same on 1,000,
// and the geometry's memory. Times are against md4c's parse of the same bytes in the same run.

#include "bench/support/mk_huge_note.h"
#include "bench/support/mk_md4c_baseline.h"
#include "platform/memory/mk_memory_probe.h"
#include "bench/support/mk_timed_runs.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_metrics.h"
#include "editor/mk_editor/view_model/mk_document_scope.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>

namespace {

// Builds one generated note and derives every main figure from it, then makes two more notes of
// fixed size for the query comparison. Each measurement gets a new geometry object over a topology
// that already exists, so building the topology is never part of a figure. The md4c parse runs
// first because its median divides the build and re-estimation times. Goals only decide the
// printed word: a missed goal leaves the exit code at 0.
constexpr double kFirstBuildGoal = 0.1;
constexpr double kReestimateGoal = 0.8;
// An absolute time, unlike the other goals, which are ratios, so this verdict depends on the speed
// of the machine.
constexpr double kSliceGoalMilliseconds = 2.5;
constexpr double kQueryGoal = 2;
constexpr double kMemoryGoal = 0.25;

// The goal is an upper bound and counts as met when hit exactly.
const char *verdict(double value, double goal)
{
    return value <= goal ? "met" : "MISSED";
}

// Keeps the UTF-8 bytes beside the document made from them, so md4c parses the same input and the
// memory ratio has its divisor. Members are destroyed in reverse order, so this topology pointer
// goes before the document it was built from.
struct Note
{
    QByteArray bytes;
    std::unique_ptr<MkDocument> document;
    MkScopedDocumentTopology::Ptr topology;
};

Note makeNote(const MkHugeNoteOptions &options)
{
    Note note;
    note.bytes = mkGenerateHugeNote(options);
    note.document = MkDocument::fromMarkdown(QString::fromUtf8(note.bytes), std::nullopt);
    note.topology = MkScopedDocumentTopology::build(*note.document->root(),
                                                    MkDocumentScope::empty());
    return note;
}

// Returns a new geometry on every call, sharing the note's topology. The last callback captures
// its own copy of the topology pointer, so it holds no reference to the note argument.
std::unique_ptr<MkLazyViewportMetrics> metricsOf(const Note &note)
{
    const MkScopedDocumentTopology::Ptr topology = note.topology;
    return std::make_unique<MkLazyViewportMetrics>([] { return false; }, [] {},
                                                   [topology] { return topology; });
}

qsizetype blockCountOf(const Note &note)
{
    qsizetype count = 0;
    for (const auto &section : note.topology->sections()) {
        count += section->entries().size();
    }
    return count;
}

// Microseconds per viewport query: the section at an offset and a 900 px visit from it.
double queryMicroseconds(MkLazyViewportMetrics &metrics)
{
    constexpr int kQueries = 200000;
    const double total = metrics.estimatedDocumentHeight();
    // A fixed seed gives both notes the same random sequence, scaled to their own heights.
    std::mt19937 random(7);
    // The floor of 1 keeps the range valid for a short note: a height of 600 would otherwise give
    // an upper bound of -300.
    std::uniform_real_distribution<double> offsets(0, std::max(total - 900, 1.0));
    // The offsets are drawn before the timer starts, so the random generator's cost stays out of
    // the figure.
    QList<double> starts;
    for (int index = 0; index < kQueries; ++index) {
        starts.append(offsets(random));
    }
    // Collects something from every query so the optimiser cannot drop the work; the comparison
    // after the loop makes the sum count as used.
    double sink = 0;
    const MkLazyViewportMetrics::BlockVisitor visitor =
        [&sink](const MkNode::Ptr &, double top, double) { sink += top; };
    QElapsedTimer timer;
    timer.start();
    for (const double start : std::as_const(starts)) {
        sink += static_cast<double>(metrics.firstSectionAtOffset(start));
        metrics.visitTopBlocksInRange(visitor, start, start + 900);
    }
    // Nanoseconds to microseconds, then per query: 400 ms in total is 400,000 us, or 2 us for each
    // of 200,000 queries.
    const double microseconds = timer.nsecsElapsed() / 1e3 / kQueries;
    if (sink == -1) {
        std::printf("unreachable\n");
    }
    return microseconds;
}

} // namespace

int main(int argc, char **argv)
{
    double megabytes = 10;
    qsizetype blocks = 0;
    quint64 seed = 1;
    bool ok = true;
    // Stops at the first bad argument. A flag given last, without its value, falls through to the
    // final branch and is rejected as well.
    for (int index = 1; index < argc && ok; ++index) {
        const QString argument = QString::fromLocal8Bit(argv[index]);
        if (argument == QLatin1String("--megabytes") && index + 1 < argc) {
            megabytes = QString::fromLocal8Bit(argv[++index]).toDouble(&ok);
        } else if (argument == QLatin1String("--blocks") && index + 1 < argc) {
            blocks = QString::fromLocal8Bit(argv[++index]).toLongLong(&ok);
        } else if (argument == QLatin1String("--seed") && index + 1 < argc) {
            seed = QString::fromLocal8Bit(argv[++index]).toULongLong(&ok);
        } else {
            ok = false;
        }
    }
    // Zero blocks is valid and means that the size in megabytes decides.
    if (!ok || megabytes <= 0 || blocks < 0) {
        std::fprintf(stderr, "usage: lazy_geometry_bench [--megabytes M | --blocks N] [--seed S]\n");
        return 2;
    }

    // A positive block count wins over the megabytes, even when both are given. The default of 10
    // megabytes asks for 10,485,760 bytes.
    const Note note = blocks > 0
        ? makeNote({.blocks = blocks, .seed = seed})
        : makeNote({.bytes = static_cast<qsizetype>(megabytes * 1024 * 1024), .seed = seed});
    const MkTimedRuns md4c = mkTimeRuns([&note] { mkParseWithMd4c(note.bytes); });

    std::unique_ptr<MkLazyViewportMetrics> metrics;
    // Dropping the geometry is a separate callback, apart from the build being measured.
    const MkTimedRuns firstBuild = mkTimeRuns(
        [&note, &metrics] {
            metrics = metricsOf(note);
            metrics->sectionCount();
        },
        [&metrics] { metrics.reset(); });

    // The whole re-estimation at width 800, slice by slice, from a geometry built without one.
    QList<double> totals;
    double longestSlice = 0;
    qsizetype slices = 0;
    // Run 0 is a warm-up: it adds neither to the totals nor to the longest slice, which leaves
    // five counted runs.
    for (int run = 0; run < 6; ++run) {
        metrics = metricsOf(note);
        metrics->sectionCount();
        double total = 0;
        slices = 0;
        MkLayoutContextResult result;
        // The timer is new for each slice, so the bookkeeping between slices is not counted. At
        // least one slice always runs.
        do {
            QElapsedTimer timer;
            timer.start();
            result = metrics->handleLayoutContext({}, false, 0.0, 800);
            const double milliseconds = timer.nsecsElapsed() / 1e6;
            total += milliseconds;
            if (run > 0) {
                // The worst slice of all counted runs, not a median, so one stall is enough to set
                // it.
                longestSlice = std::max(longestSlice, milliseconds);
            }
            ++slices;
        } while (!result.complete);
        if (run > 0) {
            totals.append(total);
        }
    }
    std::sort(totals.begin(), totals.end());
    // Index 5 / 2 = 2 is the median of the five sorted totals.
    const double reestimate = totals.at(totals.size() / 2);
    // The old geometry must be gone before the heap is read. Otherwise the later assignment would
    // free it inside the measured span and hide most of the new one's size.
    metrics.reset();

    const qint64 heapBefore = MkMemoryProbe::heapInUseBytes();
    metrics = metricsOf(note);
    metrics->sectionCount();
    // Read while the geometry is still alive. The topology was allocated earlier, so it is not in
    // the difference.
    const qint64 geometryBytes = MkMemoryProbe::heapInUseBytes() - heapBefore;
    metrics.reset();

    // These sizes ignore the command line; only the seed carries over.
    const Note large = makeNote({.blocks = 100000, .seed = seed});
    const Note small = makeNote({.blocks = 1000, .seed = seed});
    const auto largeMetrics = metricsOf(large);
    const auto smallMetrics = metricsOf(small);
    // Both geometries get the width before any query, since the query offsets are drawn from the
    // estimated height.
    largeMetrics->handleLayoutContext({}, false, std::nullopt, 800);
    smallMetrics->handleLayoutContext({}, false, std::nullopt, 800);
    const double largeQuery = queryMicroseconds(*largeMetrics);
    const double smallQuery = queryMicroseconds(*smallMetrics);

    const double firstRatio = firstBuild.medianMilliseconds / md4c.medianMilliseconds;
    const double reestimateRatio = reestimate / md4c.medianMilliseconds;
    const double queryRatio = largeQuery / smallQuery;
    // For a note of 10,485,760 bytes, a geometry of 2,621,440 bytes gives 0.25, which just meets
    // the goal.
    const double memoryRatio = static_cast<double>(geometryBytes) / note.bytes.size();
    std::printf("note: %lld bytes, %lld top blocks, %lld sections, seed %llu\n",
                static_cast<long long>(note.bytes.size()),
                static_cast<long long>(blockCountOf(note)),
                static_cast<long long>(note.topology->sections().size()),
                static_cast<unsigned long long>(seed));
    std::printf("md4c parse: %.2f ms (cold %.2f ms)\n", md4c.medianMilliseconds,
                md4c.coldMilliseconds);
    std::printf("first geometry build, no width: %.3f ms = %.3f x md4c, goal <= %.2f: %s "
                "(cold %.3f ms)\n",
                firstBuild.medianMilliseconds, firstRatio, kFirstBuildGoal,
                verdict(firstRatio, kFirstBuildGoal), firstBuild.coldMilliseconds);
    // The slice count is that of the last run, while the time is the median over the counted runs.
    std::printf("total re-estimation at width 800: %.2f ms in %lld slices = %.3f x md4c, "
                "goal <= %.1f: %s\n",
                reestimate, static_cast<long long>(slices), reestimateRatio, kReestimateGoal,
                verdict(reestimateRatio, kReestimateGoal));
    std::printf("longest re-estimation slice: %.3f ms, goal <= %.1f ms: %s\n", longestSlice,
                kSliceGoalMilliseconds, verdict(longestSlice, kSliceGoalMilliseconds));
    std::printf("viewport query (section search + 900 px visit): %.3f us on %lld blocks, "
                "%.3f us on %lld = %.2f x, goal <= %.0f: %s\n",
                largeQuery, static_cast<long long>(blockCountOf(large)), smallQuery,
                static_cast<long long>(blockCountOf(small)), queryRatio, kQueryGoal,
                verdict(queryRatio, kQueryGoal));
    // Megabytes here are decimal, while the command-line option counts 1024 * 1024 bytes each.
    std::printf("geometry memory: %.2f MB = %.3f x the file size, goal <= %.2f: %s "
                "(%.0f bytes per top block)\n",
                geometryBytes / 1e6, memoryRatio, kMemoryGoal, verdict(memoryRatio, kMemoryGoal),
                static_cast<double>(geometryBytes) / blockCountOf(note));
    return 0;
}
