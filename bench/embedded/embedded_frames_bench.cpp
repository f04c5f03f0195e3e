// Frames while formulas are typeset and code is highlighted: a note of 500 inline formulas and a
// note holding one 5,000-line C++ block, each opened in a 1000 x 800 editor view and flung
// through at 5,000 px/s in 16 ms steps. Each frame counts what the interface thread does for it:
// the frame itself and the answers delivered before it. Prints, for the opening (the first
// layout and paint, then frames 16 ms apart until every formula is typeset or the block is
// highlighted) and for the fling, the frames, the p50 and the longest, and the frames of 16 ms
// or more (goal: none). A small note of words is opened first, as the program's first note.
#include "bench/support/mk_bench_code.h"
#include "bench/support/mk_document_host.h"
#include "editor/mk_editor/view/layout/embedded/mk_code_highlighter.h"
#include "editor/mk_editor/view/layout/embedded/mk_tex_math_typesetter.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr double kEmbeddedFrameBudgetMs = 16;
constexpr double kEmbeddedFlingStep = 5000 * 0.016;

QString noteOfFormulas(int formulas)
{
    QStringList paragraphs;
    for (int index = 0; index < formulas; index += 5) {
        paragraphs << QStringLiteral("Step %1 gives $x_{%1}^2+\\frac{%1}{b}$ and $e^{i\\pi %1}$, "
                                     "then $\\sqrt{a_%1+b^{2}}$ with $\\sum_{k=1}^{%1} k^2$ "
                                     "and $\\alpha_{%1}\\beta$.")
                          .arg(index);
    }
    return paragraphs.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
}

QString noteOfCode(int lines)
{
    QStringList out{QStringLiteral("# Code"), QString(), QStringLiteral("```cpp")};
    out << mkBenchCppLines(lines) << QStringLiteral("```") << QStringLiteral("After the code.");
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

struct EmbeddedFrames
{
    QList<double> times;

    void add(double milliseconds) { times.append(milliseconds); }
    int slow() const
    {
        return int(std::count_if(times.cbegin(), times.cend(),
                                 [](double time) { return time >= kEmbeddedFrameBudgetMs; }));
    }
    void print(const char *what) const
    {
        const MkBenchPercentiles percentiles = mkBenchPercentilesOf(times);
        std::printf("  %-8s %6lld frames, p50 %6.2f ms, longest %7.2f ms, %d frames >= 16 ms "
                    "(goal 0: %s)\n",
                    what, static_cast<long long>(times.size()), percentiles.p50,
                    percentiles.longest, slow(), slow() == 0 ? "met" : "MISSED");
    }
};

// The answers that came and one frame, timed together.
double embeddedFrame(MkBenchDocumentHost &host)
{
    QElapsedTimer timer;
    timer.start();
    QCoreApplication::processEvents();
    host.frame();
    return timer.nsecsElapsed() / 1e6;
}

void openAndFling(const char *name, const QString &markdown, const std::function<bool()> &done)
{
    MkEditorServices services;
    MkBenchDocumentHost host;
    {
        // A note opened before, as in a running program: the process's fonts and styles are
        // made once, not for the note measured.
        const std::unique_ptr<MkDocument> warmUp = MkDocument::fromMarkdown(
            QStringLiteral("# a\n\nb `c` **d**\n\n| e |\n| - |\n| f |\n"), std::nullopt);
        host.open(*warmUp, services);
        host.paint();
        host.close();
    }
    const std::unique_ptr<MkDocument> document = MkDocument::fromMarkdown(markdown, std::nullopt);
    EmbeddedFrames opening;
    QElapsedTimer timer;
    timer.start();
    host.open(*document, services);
    host.paint();
    opening.add(timer.nsecsElapsed() / 1e6);
    QElapsedTimer settled;
    settled.start();
    // Frames 16 ms apart, as an idle event loop runs them, until the answers are all in.
    int quiet = 0;
    while (quiet < 5 && settled.elapsed() < 120000) {
        QThread::msleep(16);
        opening.add(embeddedFrame(host));
        quiet = done() && !host.isFrameRequested() ? quiet + 1 : 0;
    }
    const double settledMs = double(settled.elapsed());
    const bool allIn = done();
    MkScrollPosition &position = host.view().scrollController();
    EmbeddedFrames fling;
    while (position.pixels() < position.maxScrollExtent() - 0.5) {
        host.view().beginUserViewportAnchor();
        position.jumpTo(std::min(position.pixels() + kEmbeddedFlingStep, position.maxScrollExtent()));
        fling.add(embeddedFrame(host));
    }
    std::printf("%s: all answers in %.0f ms after the first paint%s; extent %.0f px\n", name,
                settledMs, allIn ? "" : " (still waiting)", position.maxScrollExtent());
    opening.print("opening");
    fling.print("fling");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    MkMathJaxTypesetter &typesetter = MkMathJaxTypesetter::shared();
    openAndFling("500 formulas", noteOfFormulas(500),
                 [&typesetter] { return typesetter.waitingCount() == 0; });
    openAndFling("a 5,000-line code block", noteOfCode(5000),
                 [] { return mkCodeHighlightsUnderWay() == 0; });
    return 0;
}
