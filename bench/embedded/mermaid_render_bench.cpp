// Mermaid rendering through the engine and its hidden web page: the cold start (engine made to
// the first diagram's SVG), then 50 distinct flowcharts through the engine's queue against one
// script loop of mermaid.render over the same 50 sources on the same page (goal: at most 1.5
// times the loop). Prints milliseconds and the ratio.
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_engine.h"
#include "foundation/mk_async.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "web_engine/mk_qt_web_engine_mermaid_host.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include <cstdio>

namespace {

// The round number only changes the label inside B, which is enough to make the source text new.
// Round 0 is the cold start, 1 to 3 go through the engine and 101 to 103 through the script loop,
// so no text is used twice.
QString flowchart(int index, int round)
{
    // Index 3 in round 2 gives "A3[Start 3] --> B3{Check 2}": the first arg fills every %1, the
    // second the %2.
    return QStringLiteral("graph TD\n  A%1[Start %1] --> B%1{Check %2}\n  B%1 -->|yes| C%1[Done]\n"
                          "  B%1 -->|no| D%1[Retry]\n  D%1 --> A%1\n")
        .arg(index)
        .arg(round);
}

} // namespace

int main(int argc, char **argv)
{
    // A value already set in the environment wins. This has to happen before the web engine
    // starts, since it reads the variable then.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // Qt requires this attribute before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QTemporaryDir dataRoot;
    // Borrowed pointer, filled in by the factory below. The engine receives the owning pointer, so
    // this one is usable only while the engine keeps that host.
    MkQtWebEngineMermaidHost *host = nullptr;
    MkMermaidRenderEngine::Dependencies dependencies;
    dependencies.hostFactory = [&host](const QString &folder, MkMermaidRenderHost::Handlers handlers) {
        auto made = std::make_unique<MkQtWebEngineMermaidHost>(folder, std::move(handlers));
        host = made.get();
        return std::unique_ptr<MkMermaidRenderHost>(std::move(made));
    };
    const QString root = dataRoot.path();
    dependencies.localDataRoot = [root]() -> QCoro::Task<QString> { co_return root; };

    // Started before the engine is constructed, so the cold figure includes construction as well
    // as the first render.
    QElapsedTimer timer;
    timer.start();
    MkMermaidRenderEngine engine(MkPluginRegistrationController::instance(), std::move(dependencies));
    const MkMermaidRenderResult first = mkWaitFor(engine.render(MkBrightness::light, flowchart(0, 0)));
    const double cold = timer.nsecsElapsed() / 1e6;
    if (!std::holds_alternative<MkMermaidSvgResult>(first)) {
        std::fprintf(stderr, "the first diagram did not render: %s\n",
                     qPrintable(std::get<MkMermaidRenderError>(first).message));
        return 2;
    }
    std::printf("cold start to the first SVG: %.1f ms\n", cold);

    constexpr int kDiagrams = 50;
    constexpr int kRounds = 3;
    // Larger than any real time, so the first round always replaces it.
    double bestQueue = 1e300;
    double bestLoop = 1e300;
    for (int round = 1; round <= kRounds; ++round) {
        // All 50 renders are requested before the first wait, which lets them pile up in the
        // engine's queue. Waiting inside the first loop would measure them one at a time.
        std::vector<QCoro::Task<MkMermaidRenderResult>> tasks;
        timer.restart();
        for (int index = 0; index < kDiagrams; ++index) {
            tasks.push_back(engine.render(MkBrightness::light, flowchart(index, round)));
        }
        int failed = 0;
        for (QCoro::Task<MkMermaidRenderResult> &task : tasks) {
            failed += std::holds_alternative<MkMermaidSvgResult>(mkWaitFor(std::move(task))) ? 0 : 1;
        }
        bestQueue = std::min(bestQueue, timer.nsecsElapsed() / 1e6);
        if (failed) {
            std::fprintf(stderr, "%d diagrams failed\n", failed);
        }

        // The same work as one loop inside the page, with sources the cache has not seen.
        QJsonArray sources;
        for (int index = 0; index < kDiagrams; ++index) {
            sources.append(flowchart(index, round + 100));
        }
        // Setting mkBenchDone to -1 first keeps a poll in round 2 from reading the time of round
        // 1. The compact JSON array doubles as a script literal, with the quotes and line breaks
        // of the sources already escaped.
        const QString script =
            QStringLiteral("window.mkBenchDone = -1; (async function (sources) {"
                           "  const start = performance.now();"
                           "  for (let i = 0; i < sources.length; ++i) {"
                           "    mermaid.initialize({startOnLoad: false, securityLevel: 'strict', theme: 'base',"
                           "      htmlLabels: false, flowchart: {htmlLabels: false}});"
                           "    await mermaid.render('mk-bench-' + i, sources[i]);"
                           "  }"
                           "  window.mkBenchDone = performance.now() - start;"
                           "})(")
            + QString::fromUtf8(QJsonDocument(sources).toJson(QJsonDocument::Compact)) + QStringLiteral(");");
        host->page().runJavaScript(script);
        double loop = -1;
        // runJavaScript answers through a callback, so each poll asks again and then runs the
        // event loop for 5 ms. The polling interval does not enter the result, because the page
        // takes the time itself.
        const bool finished = QTest::qWaitFor([&] {
            host->page().runJavaScript(QStringLiteral("window.mkBenchDone"),
                                       [&loop](const QVariant &value) { loop = value.toDouble(); });
            QTest::qWait(5);
            return loop >= 0;
        }, 120000);
        if (!finished) {
            std::fprintf(stderr, "the script loop did not finish\n");
            return 2;
        }
        bestLoop = std::min(bestLoop, loop);
    }
    // The two minimums may come from different rounds. For example, 300 ms against 200 ms prints
    // 1.50, which just meets the goal.
    std::printf("%d diagrams (best of %d): engine queue %.1f ms | script loop %.1f ms | ratio %.2f "
                "(goal <= 1.5)\n",
                kDiagrams, kRounds, bestQueue, bestLoop, bestQueue / bestLoop);
    // A ratio above the goal still exits with 0; 2 means that the first diagram or the script loop
    // gave no result.
    return 0;
}
