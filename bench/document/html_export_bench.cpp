// html_export_bench [--megabytes M] [--seed S]: the time of rendering a huge note into an HTML
// page without visuals, against libcmark-gfm's plain cmark_markdown_to_html of the same text in
// the same run, and their ratio (goal: at most 3). For reference it also times libcmark-gfm's own
// renderer with the export's options and extensions.
//
// The three are run in turns (a cold run each, then rounds of one run each), so that a machine
// busy with other work slows them alike, and each is timed by the clock and by the thread's CPU
// time; the ratios of both are printed.

#include "bench/support/mk_huge_note.h"
#include "bench/support/mk_no_export_visuals.h"
#include "editor/note_export/html/mk_html_note_renderer.h"
#include "editor/note_export/html/mk_markdown_html_converter.h"
#include "foundation/mk_async.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <utility>

namespace {

constexpr double kGoal = 3.0;
constexpr int kRounds = 9;

double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The cold run, then the medians of the rounds, by the clock and by CPU time.
struct TimedWork
{
    explicit TimedWork(std::function<void()> work) : run(std::move(work)) {}

    std::function<void()> run;
    double coldMilliseconds = 0;
    QList<double> wall;
    QList<double> cpu;

    void time(bool cold)
    {
        QElapsedTimer timer;
        const double cpuStart = threadCpuMilliseconds();
        timer.start();
        run();
        const double milliseconds = double(timer.nsecsElapsed()) / 1e6;
        const double cpuMilliseconds = threadCpuMilliseconds() - cpuStart;
        if (cold) {
            coldMilliseconds = milliseconds;
            return;
        }
        wall.append(milliseconds);
        cpu.append(cpuMilliseconds);
    }

    static double median(QList<double> values)
    {
        std::sort(values.begin(), values.end());
        return values.at(values.size() / 2);
    }
    double wallMedian() const { return median(wall); }
    double cpuMedian() const { return median(cpu); }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    double megabytes = 1;
    quint64 seed = 1;
    for (qsizetype index = 1; index + 1 < arguments.size(); index += 2) {
        if (arguments[index] == QLatin1String("--megabytes")) {
            megabytes = arguments[index + 1].toDouble();
        } else if (arguments[index] == QLatin1String("--seed")) {
            seed = arguments[index + 1].toULongLong();
        }
    }
    MkHugeNoteOptions options;
    options.bytes = static_cast<qsizetype>(megabytes * 1024 * 1024);
    options.seed = seed;
    const QByteArray bytes = mkGenerateHugeNote(options);
    const QString note = QString::fromUtf8(bytes);

    MkNoExportVisuals visuals;
    qsizetype pageLength = 0;
    TimedWork render{[&] {
        const QString page = mkWaitFor(HtmlNoteRenderer::render(
            note, NoteExportResourceResolver(), QStringLiteral("Benchmark"), visuals));
        pageLength = page.size();
    }};
    size_t baselineLength = 0;
    TimedWork baseline{[&] {
        char *html = cmark_markdown_to_html(bytes.constData(), static_cast<size_t>(bytes.size()),
                                            CMARK_OPT_DEFAULT);
        baselineLength = std::strlen(html);
        std::free(html);
    }};
    cmark_gfm_core_extensions_ensure_registered();
    TimedWork gfm{[&] {
        cmark_parser *parser = cmark_parser_new(MkMarkdownHtmlConverter::cmarkOptions());
        for (const char *name : MkMarkdownHtmlConverter::gfmExtensionNames()) {
            cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
        }
        cmark_parser_feed(parser, bytes.constData(), static_cast<size_t>(bytes.size()));
        cmark_node *document = cmark_parser_finish(parser);
        char *html = cmark_render_html(document, MkMarkdownHtmlConverter::cmarkOptions(),
                                       cmark_parser_get_syntax_extensions(parser));
        std::free(html);
        cmark_node_free(document);
        cmark_parser_free(parser);
    }};
    for (int round = 0; round <= kRounds; ++round) {
        for (TimedWork *work : {&render, &baseline, &gfm}) {
            work->time(round == 0);
        }
    }
    const double ratio = render.wallMedian() / baseline.wallMedian();
    std::printf("note: %.2f MB (%lld bytes), page %lld characters, baseline %zu bytes\n",
                bytes.size() / (1024.0 * 1024.0), static_cast<long long>(bytes.size()),
                static_cast<long long>(pageLength), baselineLength);
    std::printf("HtmlNoteRenderer::render: cold %.1f ms, median %.1f ms (CPU %.1f ms)\n",
                render.coldMilliseconds, render.wallMedian(), render.cpuMedian());
    std::printf("cmark_markdown_to_html:   cold %.1f ms, median %.1f ms (CPU %.1f ms)\n",
                baseline.coldMilliseconds, baseline.wallMedian(), baseline.cpuMedian());
    std::printf("libcmark-gfm with the export's extensions: cold %.1f ms, median %.1f ms "
                "(CPU %.1f ms; ratio to the plain baseline %.2f, CPU %.2f)\n",
                gfm.coldMilliseconds, gfm.wallMedian(), gfm.cpuMedian(),
                gfm.wallMedian() / baseline.wallMedian(), gfm.cpuMedian() / baseline.cpuMedian());
    std::printf("ratio %.2f, CPU %.2f (goal at most %.1f): %s\n", ratio,
                render.cpuMedian() / baseline.cpuMedian(), kGoal,
                ratio <= kGoal ? "met" : "missed");
    return 0;
}
