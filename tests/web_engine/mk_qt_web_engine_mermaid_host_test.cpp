/*
 * Renders diagrams with the Mermaid engine in a real Qt WebEngine page and checks the SVG or the
 * error that comes back. Each test builds a fixture, which gives the engine a temporary data
 * folder, a timer factory and a host factory that also notes the host it made. A render goes
 * through the engine to that host's page and returns a result holding either SVG or an error;
 * svgText turns an unexpected error into a test failure. Tests that look at the page itself render
 * once first, so that the host pointer is set.
 */
#include "web_engine/mk_qt_web_engine_mermaid_host.h"

#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_engine.h"
#include "foundation/mk_async.h"
#include "foundation/mk_single_shot_timer.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

// The event loop's timers running four times slower: the real page's renderer process and the
// Mermaid bundle take longer than the engine's bounds to start on a loaded machine. The bounds
// themselves are tested over a fake page.
class MermaidHostTestSlowTimers final : public MkTimerFactory
{
public:
    std::unique_ptr<MkSingleShotTimer> createSingleShotTimer(std::function<void()> callback) const override
    {
        // The system factory makes the real timer and the wrapper owns it, so the callback still
        // runs from the event loop, only later.
        return std::make_unique<Timer>(MkTimerFactory::system().createSingleShotTimer(std::move(callback)));
    }

private:
    class Timer final : public MkSingleShotTimer
    {
    public:
        explicit Timer(std::unique_ptr<MkSingleShotTimer> inner) : m_inner(std::move(inner)) {}
        // Only the delay changes: a bound of 5 seconds becomes 20. Cancelling and asking for the
        // state go straight to the inner timer.
        void start(std::chrono::milliseconds delay) override { m_inner->start(delay * 4); }
        void cancel() override { m_inner->cancel(); }
        bool isActive() const override { return m_inner->isActive(); }

    private:
        std::unique_ptr<MkSingleShotTimer> m_inner;
    };
};

// Timers that never fire: only the page's own answers and events end a request.
class MermaidHostTestStoppedTimers final : public MkTimerFactory
{
public:
    // The callback is dropped here, so nothing is left that could fire.
    std::unique_ptr<MkSingleShotTimer> createSingleShotTimer(std::function<void()>) const override
    {
        return std::make_unique<Timer>();
    }

private:
    class Timer final : public MkSingleShotTimer
    {
    public:
        void start(std::chrono::milliseconds) override { m_active = true; }
        void cancel() override { m_active = false; }
        bool isActive() const override { return m_active; }

    private:
        // Remembers start and cancel, so the engine sees a timer that is running although it never
        // ends.
        bool m_active = false;
    };
};

// The real engine over the real host page, in a data folder of its own.
struct WebEngineMermaidFixture
{
    // The timers and the folder are declared before the engine and so are destroyed after it; the
    // engine is given a bare pointer to the timers and a path into the folder.
    MermaidHostTestSlowTimers slowTimers;
    QTemporaryDir dataRoot;
    // Not owned. The factory overwrites it for each new host, so it means the latest one and is
    // valid only while the engine keeps that host.
    MkQtWebEngineMermaidHost *host = nullptr;
    std::unique_ptr<MkMermaidRenderEngine> engine;

    // Null selects the slowed timers. A factory passed in must outlive the fixture.
    explicit WebEngineMermaidFixture(const MkTimerFactory *timers = nullptr)
    {
        MkMermaidRenderEngine::Dependencies dependencies;
        // Captures this to fill in host, so the fixture must stay at one address while the engine
        // lives.
        dependencies.hostFactory = [this](const QString &folder, MkMermaidRenderHost::Handlers handlers) {
            auto made = std::make_unique<MkQtWebEngineMermaidHost>(folder, std::move(handlers));
            // Taken before the move below, which leaves made empty.
            host = made.get();
            return std::unique_ptr<MkMermaidRenderHost>(std::move(made));
        };
        const QString root = dataRoot.path();
        dependencies.localDataRoot = [root]() -> QCoro::Task<QString> { co_return root; };
        dependencies.timers = timers ? timers : &slowTimers;
        engine = std::make_unique<MkMermaidRenderEngine>(MkPluginRegistrationController::instance(),
                                                        std::move(dependencies));
    }

    // Returns only when the render has ended. A test that needs a diagram in flight calls the
    // engine directly and waits later.
    MkMermaidRenderResult render(const QString &source, MkBrightness brightness = MkBrightness::light)
    {
        return mkWaitFor(engine->render(brightness, source));
    }
};

// An error is recorded as a failure but does not stop the test. The empty text then fails the
// checks for something present, while checks for something absent would pass, so the tests pair
// the two.
QString svgText(const MkMermaidRenderResult &result)
{
    if (const auto *error = std::get_if<MkMermaidRenderError>(&result)) {
        ADD_FAILURE() << "render error: " << error->message.toStdString();
        return {};
    }
    return std::get<MkMermaidSvgResult>(result).svg;
}

} // namespace

TEST(QtWebEngineMermaidHostTest, FlowchartAndSequenceDiagramRenderWithSvgTextLabels)
{
    WebEngineMermaidFixture fixture;
    const MkMermaidRenderResult flowchart =
        fixture.render(QStringLiteral("graph TD\n  Start[Open the note] --> Done{Saved?}\n"));
    const QString svg = svgText(flowchart);
    EXPECT_TRUE(svg.startsWith(QLatin1String("<svg"))) << svg.left(200).toStdString();
    EXPECT_TRUE(svg.contains(QLatin1String("viewBox=")));
    EXPECT_TRUE(svg.contains(QLatin1String("<text")));
    // SVG labels put each word in a tspan of its own.
    EXPECT_TRUE(svg.contains(QLatin1String(">Open<")) || svg.contains(QLatin1String("Open the note")))
        << svg.toStdString();
    // Mermaid puts HTML labels inside foreignObject elements; their absence, together with the
    // text element above, shows that the labels are plain SVG.
    EXPECT_FALSE(svg.contains(QLatin1String("foreignObject")));
    // The height is optional, so it must be known to exist before the next line reads it.
    ASSERT_TRUE(std::get<MkMermaidSvgResult>(flowchart).height.has_value());
    EXPECT_GT(*std::get<MkMermaidSvgResult>(flowchart).height, 20);

    const QString sequence = svgText(fixture.render(
        QStringLiteral("sequenceDiagram\n  Alice->>Bob: Hello Bob\n  Bob-->>Alice: Hi\n"),
        MkBrightness::dark));
    EXPECT_TRUE(sequence.contains(QLatin1String("viewBox=")));
    EXPECT_TRUE(sequence.contains(QLatin1String("<text")));
    EXPECT_TRUE(sequence.contains(QLatin1String("Hello Bob")));
    EXPECT_FALSE(sequence.contains(QLatin1String("foreignObject")));
}

TEST(QtWebEngineMermaidHostTest, SyntaxErrorGivesMermaidsMessage)
{
    WebEngineMermaidFixture fixture;
    const MkMermaidRenderResult result = fixture.render(QStringLiteral("graph TD\n  A -->\n  ((("));
    const auto *error = std::get_if<MkMermaidRenderError>(&result);
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->message.isEmpty());
    // This is the general text used when the renderer dies. A syntax error must carry Mermaid's
    // own explanation instead.
    EXPECT_NE(error->message, QStringLiteral("Mermaid could not render this diagram."));
    EXPECT_TRUE(error->message.contains(QLatin1String("error"), Qt::CaseInsensitive))
        << error->message.toStdString();
    // The page still renders the next diagram.
    EXPECT_TRUE(svgText(fixture.render(QStringLiteral("graph LR\n  A --> B"))).contains(QLatin1String("<svg")));
}

TEST(QtWebEngineMermaidHostTest, ScriptInLabelsAndLinksNeverReachesTheSvgOrNavigates)
{
    WebEngineMermaidFixture fixture;
    // Tries four ways in: an image with an event handler and a script tag in labels, then a script
    // link and a web link on the nodes.
    const QString svg = svgText(fixture.render(QStringLiteral(
        "graph TD\n"
        "  A[\"<img src=x onerror=alert(1)>label\"] --> B[\"<script>alert(3)</script>\"]\n"
        "  click A href \"javascript:alert(2)\"\n"
        "  click B href \"https://example.invalid/\"\n")));
    EXPECT_TRUE(svg.contains(QLatin1String("<svg")));
    // The case is ignored, so a spelling such as OnError would be found too.
    EXPECT_FALSE(svg.contains(QLatin1String("onerror"), Qt::CaseInsensitive));
    EXPECT_FALSE(svg.contains(QLatin1String("javascript:"), Qt::CaseInsensitive));
    EXPECT_FALSE(svg.contains(QLatin1String("<img"), Qt::CaseInsensitive));
    EXPECT_FALSE(svg.contains(QLatin1String("<script"), Qt::CaseInsensitive));
    ASSERT_TRUE(fixture.host);
    EXPECT_TRUE(fixture.host->page().url().path().endsWith(QLatin1String("/mermaid/mermaid_host.html")));
    // Still zero: the links in the source did not even cause an attempt to leave the page.
    EXPECT_EQ(fixture.host->refusedNavigationCount(), 0);
    // A script of the page that tries to leave is refused, and nothing else loads.
    fixture.host->page().runJavaScript(QStringLiteral("window.location.href = 'https://example.invalid/';"
                                                      "window.open('https://example.invalid/');"));
    // The script runs in another process, so its refusal arrives later. It makes two attempts, and
    // one counted refusal is enough.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.host->refusedNavigationCount() >= 1; }, 5000));
    EXPECT_TRUE(fixture.host->page().url().path().endsWith(QLatin1String("/mermaid/mermaid_host.html")));
    EXPECT_TRUE(svgText(fixture.render(QStringLiteral("graph LR\n  X --> Y"))).contains(QLatin1String("<svg")));
}

TEST(QtWebEngineMermaidHostTest, DirectivesCannotTurnHtmlLabelsBackOn)
{
    WebEngineMermaidFixture fixture;
    // Three places where a diagram can carry settings: the top level of a directive, its flowchart
    // section, and front matter that sets both.
    const QString sources[] = {
        QStringLiteral("%%{init: {\"htmlLabels\": true}}%%\ngraph TD\n  A[Top level] --> B"),
        QStringLiteral("%%{init: {\"flowchart\": {\"htmlLabels\": true}}}%%\ngraph TD\n  A[Flowchart] --> B"),
        QStringLiteral("---\nconfig:\n  htmlLabels: true\n  flowchart:\n    htmlLabels: true\n---\n"
                       "graph TD\n  A[Front matter] --> B"),
    };
    for (const QString &source : sources) {
        const QString svg = svgText(fixture.render(source));
        // Needed beside the next check, which an empty result would also pass.
        EXPECT_TRUE(svg.contains(QLatin1String("<text"))) << source.toStdString();
        EXPECT_FALSE(svg.contains(QLatin1String("foreignObject"))) << source.toStdString();
    }
}

TEST(QtWebEngineMermaidHostTest, DeadRendererGivesTheDiagramsErrorAndTheNextDiagramRenders)
{
    // No time-out can end the render: only the engine's answer to the renderer's death does.
    const MermaidHostTestStoppedTimers timers;
    WebEngineMermaidFixture fixture(&timers);
    // Brings up the host and its renderer process, so that there is a page to change and a process
    // to end.
    EXPECT_TRUE(svgText(fixture.render(QStringLiteral("graph LR\n  A --> B"))).contains(QLatin1String("<svg")));
    ASSERT_TRUE(fixture.host);
    // The page takes the next diagram and never answers, so it is in flight when the renderer dies.
    bool replaced = false;
    fixture.host->page().runJavaScript(QStringLiteral("window.mkRenderMermaid = function () {}; true;"),
                                       [&](const QVariant &) { replaced = true; });
    // The replacement must be in place before the next diagram is sent, or the page could answer
    // it normally.
    ASSERT_TRUE(QTest::qWaitFor([&] { return replaced; }, 10000));
    // A QCoro task starts running when it is called, so the request is under way before anything
    // waits for it.
    QCoro::Task<MkMermaidRenderResult> pending =
        fixture.engine->render(MkBrightness::light, QStringLiteral("graph LR\n  C --> D"));
    const qint64 renderer = fixture.host->page().renderProcessPid();
    // A process id of 0 would make kill() signal the test's own process group, so it is ruled out
    // first.
    ASSERT_GT(renderer, 0);
    // SIGKILL cannot be caught, so the renderer has no chance to send a last answer.
    ASSERT_EQ(::kill(pid_t(renderer), SIGKILL), 0);

    const MkMermaidRenderResult result = mkWaitFor(std::move(pending));
    const auto *error = std::get_if<MkMermaidRenderError>(&result);
    ASSERT_TRUE(error);
    // Mermaid gave no message of its own here, so the engine's general one is expected.
    EXPECT_EQ(error->message, QStringLiteral("Mermaid could not render this diagram."));
    // The program goes on, and a fresh page renders the next diagram.
    EXPECT_TRUE(svgText(fixture.render(QStringLiteral("graph LR\n  E --> F"))).contains(QLatin1String("<svg")));
}
