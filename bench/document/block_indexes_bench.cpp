// The two block indexes of a document view on notes of growing size: the first fence scan and a
// later fence event of the block syntax cache, and the first and a repeated reference query of
// the link reference definition cache. Prints microseconds per call and the goals' ratios, all
// measured in this run.
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_index_cache.h"
#include "editor/mk_editor/view_model/syntax/link_reference/mk_link_reference_definition_index_cache.h"

#include <QElapsedTimer>

#include <cstdio>
#include <functional>

namespace {

constexpr int kFences = 10;
constexpr int kDefinitions = 100;

// Ten code blocks and a hundred definitions spread over filler paragraphs up to `bytes`.
QString noteOfSize(qsizetype bytes)
{
    const QString filler = QStringLiteral("Some ordinary text with a [link][d7] and *emphasis*.\n\n");
    const qsizetype fixed = kFences * 20 + kDefinitions * 16;
    const qsizetype fillers = std::max<qsizetype>(0, (bytes - fixed) / filler.size());
    const qsizetype slots = kFences + kDefinitions;
    QString note;
    note.reserve(bytes + 1024);
    for (qsizetype slot = 0; slot < slots; ++slot) {
        for (qsizetype index = 0; index < fillers / slots; ++index) {
            note += filler;
        }
        if (slot % 11 == 5) {
            note += QStringLiteral("```js\nlet a = %1;\n```\n\n").arg(slot);
        } else {
            note += QStringLiteral("[d%1]: /target/%1\n\n").arg(slot);
        }
    }
    return note;
}

// Mean microseconds of `calls` runs of `work`, `prepare` untimed before each.
double microsecondsPerCall(int calls, const std::function<void()> &prepare,
                           const std::function<void()> &work)
{
    qint64 total = 0;
    for (int call = 0; call < calls; ++call) {
        if (prepare) {
            prepare();
        }
        QElapsedTimer timer;
        timer.start();
        work();
        total += timer.nsecsElapsed();
    }
    return static_cast<double>(total) / calls / 1000.0;
}

struct Figures
{
    double firstScan = 0;
    double laterEvent = 0;
    double firstQuery = 0;
    double repeatedQuery = 0;
    double lazyRead = 0;
};

Figures measure(qsizetype bytes)
{
    const QString markdown = noteOfSize(bytes);
    const int rounds = bytes > 1'000'000 ? 3 : 50;
    Figures figures;
    figures.lazyRead = microsecondsPerCall(rounds, {}, [&] {
        (void)MkDocument::fromMarkdown(markdown, std::nullopt);
    });
    const auto document = MkDocument::fromMarkdown(markdown, std::nullopt);
    MkDocumentRootNode &root = *document->root();
    const MkNode::Ptr event = firstTopBlockNodeIn(root);

    MkBlockSyntaxIndexCache fenceCache;
    figures.firstScan = microsecondsPerCall(
        rounds, [&] { fenceCache.clear(); },
        [&] { (void)fenceCache.scanForFenceEvent(root, event); });
    figures.laterEvent = microsecondsPerCall(
        1000, {}, [&] { (void)fenceCache.scanForFenceEvent(root, event); });

    MkLinkReferenceDefinitionIndexCache referenceCache;
    figures.firstQuery = microsecondsPerCall(
        rounds, [&] { referenceCache.clear(); },
        [&] { (void)referenceCache.resolveReference(root, QStringLiteral("D7")); });
    figures.repeatedQuery = microsecondsPerCall(
        10000, {}, [&] { (void)referenceCache.resolveReference(root, QStringLiteral("D7")); });
    if (!referenceCache.resolveReference(root, QStringLiteral("D7"))) {
        std::fprintf(stderr, "the reference did not resolve\n");
    }
    return figures;
}

} // namespace

int main()
{
    const QList<std::pair<const char *, qsizetype>> sizes{
        {"1 KB", 1024}, {"100 KB", 100 * 1024}, {"10 MB", 10 * 1024 * 1024}};
    QList<Figures> results;
    std::printf("%-8s %14s %14s %14s %14s %14s   (microseconds per call)\n", "note",
                "first scan", "fence event", "first query", "repeat query", "lazy read");
    for (const auto &[name, bytes] : sizes) {
        const Figures figures = measure(bytes);
        results.append(figures);
        std::printf("%-8s %14.2f %14.2f %14.2f %14.2f %14.2f\n", name, figures.firstScan,
                    figures.laterEvent, figures.firstQuery, figures.repeatedQuery,
                    figures.lazyRead);
    }
    const Figures &small = results.constFirst();
    const Figures &large = results.constLast();
    const double repeatRatio = large.repeatedQuery / small.repeatedQuery;
    const double eventRatio = large.laterEvent / large.firstScan;
    const double scanRatio = large.firstScan / large.lazyRead;
    std::printf("repeated query 10 MB / 1 KB:          %.2f (goal <= 2)\n", repeatRatio);
    std::printf("fence event / first scan at 10 MB:    %.4f (goal <= 0.01)\n", eventRatio);
    std::printf("first scan / lazy read at 10 MB:      %.3f (goal <= 0.5)\n", scanRatio);
    const bool met = repeatRatio <= 2 && eventRatio <= 0.01 && scanRatio <= 0.5;
    std::printf("%s\n", met ? "all goals met" : "some goals missed");
    return met ? 0 : 1;
}
