/*
 * Drives the Mermaid render engine against a scripted page and a hand-moved clock, so queueing,
 * caching, timeouts and crashes are checked without a browser. A test calls render, waits until
 * the engine has built its page, then plays the page's part through the handlers kept in the
 * shared record. Scripts the engine sends land in that same record, and answers are matched to
 * them by the id inside the script. The order matters: render first, then the page, then
 * readiness, and an answer after its request has been recorded.
 */
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_engine.h"
#include "editor/mk_editor/view/layout/mk_fake_mermaid_render_host.h"

#include "foundation/mk_async.h"
#include "foundation/mk_manual_timer_factory.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Record = MkFakeMermaidRenderHost::Record;

// A coroutine because the engine takes its data root as an awaitable task. The folder is compared
// as text: the first test expects the engine to append "/WebView2" to it.
QCoro::Task<QString> fixedDataRoot()
{
    co_return QStringLiteral("/data/root");
}

// One engine with its own clock, timers and page record. Members are destroyed in reverse order,
// so the engine, declared last, goes before the timers it points to, and the timers before the
// clock they were built from.
struct EngineFixture
{
    MkManualClock clock;
    MkManualTimerFactory timers{clock};
    // Shared with the host factory and the fake host, so a test can still read it whatever the
    // engine does with its host.
    std::shared_ptr<Record> record = std::make_shared<Record>();
    std::unique_ptr<MkMermaidRenderEngine> engine;

    // Building the engine makes no page yet; the tests call render before they wait for one.
    EngineFixture()
    {
        MkMermaidRenderEngine::Dependencies dependencies;
        dependencies.hostFactory = MkFakeMermaidRenderHost::factory(record);
        dependencies.timers = &timers;
        dependencies.localDataRoot = fixedDataRoot;
        engine = std::make_unique<MkMermaidRenderEngine>(MkPluginRegistrationController::instance(),
                                                        std::move(dependencies));
    }

    // Waits until the engine has made its page.
    bool waitForHost()
    {
        // The handlers are empty until the factory stores them, so a set loadFinished means the
        // page exists. This wait runs the event loop for up to 5 s of real time; the manual clock
        // stands still meanwhile, so no engine timeout comes closer.
        return QTest::qWaitFor([this] { return bool(record->handlers.loadFinished); }, 5000);
    }

    // Announces readiness as the page itself would, skipping loadFinished and its probe. It
    // returns void because ASSERT macros need that; a failed one leaves this helper, not the
    // calling test.
    void makeReady()
    {
        ASSERT_TRUE(waitForHost());
        record->handlers.engineReady();
        ASSERT_TRUE(engine->isHostReady());
    }

    // Reads the id back out of the sent script, so tests don't depend on how the engine numbers
    // its requests. The index counts sent requests from 0 and must already be recorded.
    int requestId(int index) const
    {
        return MkFakeMermaidRenderHost::requestObject(record->requests.at(index))
            .value(QStringLiteral("id"))
            .toInt();
    }

    // Plays a successful answer to the request at `index`. Without a height the key is left out of
    // the answer altogether rather than sent as zero.
    void answerSvg(int index, const QString &svg, std::optional<double> height = std::nullopt)
    {
        QVariantMap answer{{QStringLiteral("id"), requestId(index)}, {QStringLiteral("svg"), svg}};
        if (height) {
            answer.insert(QStringLiteral("height"), *height);
        }
        // Handlers take the list of arguments of the page's call, hence the answer wrapped as its
        // single element.
        record->handlers.renderResult({answer});
    }
};

// Gives an empty string for an SVG result, so comparing with an expected message also fails when
// the render unexpectedly succeeded.
QString messageOf(const MkMermaidRenderResult &result)
{
    const auto *error = std::get_if<MkMermaidRenderError>(&result);
    return error ? error->message : QString();
}

// The counterpart for successes: an error gives an empty string, which differs from the SVG texts
// the tests expect.
QString svgOf(const MkMermaidRenderResult &result)
{
    const auto *svg = std::get_if<MkMermaidSvgResult>(&result);
    return svg ? svg->svg : QString();
}

} // namespace

// Follows one render from no page at all to its result, checking what has happened at each stage.
TEST(MermaidRenderEngineTest, PreparesThePageInItsOwnDataFolder)
{
    EngineFixture fixture;
    EXPECT_FALSE(fixture.engine->isEnvironmentReady());
    QCoro::Task<MkMermaidRenderResult> task = fixture.engine->render(MkBrightness::light, QStringLiteral("graph TD"));
    ASSERT_TRUE(fixture.waitForHost());
    EXPECT_EQ(fixture.record->userDataFolder, QStringLiteral("/data/root/WebView2"));
    EXPECT_EQ(fixture.record->loads, 1);
    EXPECT_TRUE(fixture.engine->isEnvironmentReady());
    EXPECT_TRUE(fixture.record->requests.isEmpty()) << "nothing is sent before the page is ready";
    fixture.record->handlers.engineReady();
    // No event loop runs between the ready call and this check, so the held request must be sent
    // from within engineReady itself.
    ASSERT_EQ(fixture.record->requests.size(), 1);
    fixture.answerSvg(0, QStringLiteral("<svg/>"), 120.5);
    const MkMermaidRenderResult result = mkWaitFor(std::move(task));
    ASSERT_TRUE(std::holds_alternative<MkMermaidSvgResult>(result));
    // 120.5 has an exact binary form, so the height can be compared without a tolerance.
    EXPECT_EQ(std::get<MkMermaidSvgResult>(result).height, 120.5);
}

TEST(MermaidRenderEngineTest, EqualTrimmedSourcesShareOneRequestAndBrightnessesDoNot)
{
    EngineFixture fixture;
    // Dropping the returned task does not cancel the coroutine: this render still sends the
    // request that `first` then joins.
    fixture.engine->render(MkBrightness::light, QStringLiteral("graph TD\n A-->B"));
    fixture.makeReady();
    QCoro::Task<MkMermaidRenderResult> first =
        fixture.engine->render(MkBrightness::light, QStringLiteral("  graph TD\n A-->B\n\n"));
    QCoro::Task<MkMermaidRenderResult> dark =
        fixture.engine->render(MkBrightness::dark, QStringLiteral("graph TD\n A-->B"));
    // Three renders so far: two share the light request, and the dark one waits in the queue until
    // that is answered.
    ASSERT_EQ(fixture.record->requests.size(), 1) << "one in flight";
    fixture.answerSvg(0, QStringLiteral("<svg>light</svg>"));
    ASSERT_EQ(fixture.record->requests.size(), 2);
    fixture.answerSvg(1, QStringLiteral("<svg>dark</svg>"));
    EXPECT_EQ(svgOf(mkWaitFor(std::move(first))), QStringLiteral("<svg>light</svg>"));
    EXPECT_EQ(svgOf(mkWaitFor(std::move(dark))), QStringLiteral("<svg>dark</svg>"));

    const QJsonObject light = MkFakeMermaidRenderHost::requestObject(fixture.record->requests.at(0));
    const QJsonObject darkRequest =
        MkFakeMermaidRenderHost::requestObject(fixture.record->requests.at(1));
    EXPECT_EQ(light.value(QStringLiteral("source")).toString(), QStringLiteral("graph TD\n A-->B"));
    EXPECT_EQ(light.value(QStringLiteral("outputPreference")).toString(),
              QStringLiteral("svgPreferred"));
    const QJsonObject lightTheme = light.value(QStringLiteral("themeVariables")).toObject();
    const QJsonObject darkTheme = darkRequest.value(QStringLiteral("themeVariables")).toObject();
    EXPECT_EQ(lightTheme.value(QStringLiteral("primaryColor")).toString(), QStringLiteral("#F7F7F7"));
    EXPECT_EQ(darkTheme.value(QStringLiteral("primaryColor")).toString(), QStringLiteral("#24272D"));
    EXPECT_EQ(darkTheme.value(QStringLiteral("lineColor")).toString(), QStringLiteral("#CED3DC"));
    EXPECT_EQ(darkTheme.value(QStringLiteral("background")).toString(), QStringLiteral("transparent"));
    EXPECT_EQ(lightTheme.value(QStringLiteral("fontFamily")).toString(),
              QStringLiteral("Arial, sans-serif"));
    // Four of the eight variables are checked by value above; the count catches one being added or
    // lost.
    EXPECT_EQ(lightTheme.size(), 8);
    // The cache key is the trimmed source together with the brightness, so three renders leave two
    // entries.
    EXPECT_EQ(fixture.engine->cachedResultCount(), 2);
}

// The source holds a quote, a closing bracket and a script end tag, which would break the call if
// pasted in raw. Parsing the argument as JSON must give back the same text.
TEST(MermaidRenderEngineTest, SourceThatLooksLikeScriptTravelsAsData)
{
    const QString source = QStringLiteral("graph TD\n A[\"\");alert(1);//\"] --> B</script>");
    const QString script = MkMermaidRenderEngine::requestScript(7, source, MkBrightness::light);
    EXPECT_TRUE(script.startsWith(QLatin1String("window.mkRenderMermaid({")));
    // Pins the closing characters too, since requestObject cuts the last two, ")" and ";", to
    // leave the bare JSON object.
    EXPECT_TRUE(script.endsWith(QLatin1String("});")));
    const QJsonObject request = MkFakeMermaidRenderHost::requestObject(script);
    EXPECT_EQ(request.value(QStringLiteral("source")).toString(), source);
    EXPECT_EQ(request.value(QStringLiteral("id")).toInt(), 7);
}

// All three renders are queued before the page is ready, and answering one releases the next: one
// request is recorded at first, two after the first answer, three after the second.
TEST(MermaidRenderEngineTest, RequestsGoOneAtATimeInArrivalOrder)
{
    EngineFixture fixture;
    std::vector<QCoro::Task<MkMermaidRenderResult>> tasks;
    for (int index = 0; index < 3; ++index) {
        tasks.push_back(fixture.engine->render(MkBrightness::light,
                                            QStringLiteral("graph LR\n N%1").arg(index)));
    }
    fixture.makeReady();
    for (int index = 0; index < 3; ++index) {
        ASSERT_EQ(fixture.record->requests.size(), index + 1);
        EXPECT_EQ(fixture.engine->inFlightRequestCount(), 1);
        EXPECT_EQ(MkFakeMermaidRenderHost::requestObject(fixture.record->requests.at(index))
                      .value(QStringLiteral("source"))
                      .toString(),
                  QStringLiteral("graph LR\n N%1").arg(index));
        fixture.answerSvg(index, QStringLiteral("<svg>%1</svg>").arg(index));
    }
    // Awaited after all the answers are in, to show that each task kept its own result.
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(svgOf(mkWaitFor(std::move(tasks[index]))), QStringLiteral("<svg>%1</svg>").arg(index));
    }
}

// Each render is answered before the next is asked, so the request index equals the number in
// "graph N" and can be used for both.
TEST(MermaidRenderEngineTest, CacheEvictsTheLeastRecentlyUsedOfEightyOne)
{
    EngineFixture fixture;
    fixture.engine->render(MkBrightness::light, QStringLiteral("graph 0"));
    fixture.makeReady();
    fixture.answerSvg(0, QStringLiteral("<svg>0</svg>"));
    // "graph 0" is already cached, so indexes 1 to 79 fill the cache to exactly 80.
    for (int index = 1; index < MkMermaidRenderEngine::kCacheCapacity; ++index) {
        fixture.engine->render(MkBrightness::light, QStringLiteral("graph %1").arg(index));
        fixture.answerSvg(index, QStringLiteral("<svg>%1</svg>").arg(index));
    }
    EXPECT_EQ(fixture.engine->cachedResultCount(), 80);
    // Reading "graph 0" makes it the most recent, so the 81st result evicts "graph 1".
    EXPECT_EQ(svgOf(mkWaitFor(fixture.engine->render(MkBrightness::light, QStringLiteral("graph 0")))),
              QStringLiteral("<svg>0</svg>"));
    fixture.engine->render(MkBrightness::light, QStringLiteral("graph 80"));
    // The cached read of "graph 0" sent nothing, so this request still has index 80.
    fixture.answerSvg(80, QStringLiteral("<svg>80</svg>"));
    EXPECT_EQ(fixture.engine->cachedResultCount(), 80);
    const qsizetype sent = fixture.record->requests.size();
    fixture.engine->render(MkBrightness::light, QStringLiteral("graph 0"));
    EXPECT_EQ(fixture.record->requests.size(), sent) << "still cached";
    fixture.engine->render(MkBrightness::light, QStringLiteral("graph 1"));
    EXPECT_EQ(fixture.record->requests.size(), sent + 1) << "evicted, so asked again";
}

// The same source is used throughout: had a failure been cached, the next render would send no
// request and the later answers would have nothing to refer to.
TEST(MermaidRenderEngineTest, EmptySvgAndPageErrorsAreNotCached)
{
    EngineFixture fixture;
    QCoro::Task<MkMermaidRenderResult> empty = fixture.engine->render(MkBrightness::light, QStringLiteral("graph E"));
    fixture.makeReady();
    fixture.answerSvg(0, QString());
    EXPECT_EQ(messageOf(mkWaitFor(std::move(empty))), QStringLiteral("Mermaid rendered an empty diagram."));
    EXPECT_EQ(fixture.engine->cachedResultCount(), 0);

    QCoro::Task<MkMermaidRenderResult> failing = fixture.engine->render(MkBrightness::light, QStringLiteral("graph E"));
    ASSERT_EQ(fixture.record->requests.size(), 2) << "asked again";
    // Answers for unknown ids or without an object are ignored.
    fixture.record->handlers.renderError({QVariantMap{{QStringLiteral("id"), 99}}});
    fixture.record->handlers.renderError({QStringLiteral("not an object")});
    fixture.record->handlers.renderError({});
    EXPECT_EQ(fixture.engine->inFlightRequestCount(), 1);
    // The id goes in as a double here and as an int further down; both must find the request, as
    // script numbers may arrive in either form.
    fixture.record->handlers.renderError({QVariantMap{{QStringLiteral("id"), double(fixture.requestId(1))},
                                                      {QStringLiteral("message"), QStringLiteral("Parse error on line 1")}}});
    EXPECT_EQ(messageOf(mkWaitFor(std::move(failing))), QStringLiteral("Parse error on line 1"));

    // An error without a message falls back to the engine's general text.
    QCoro::Task<MkMermaidRenderResult> silent = fixture.engine->render(MkBrightness::light, QStringLiteral("graph E"));
    fixture.record->handlers.renderError({QVariantMap{{QStringLiteral("id"), fixture.requestId(2)}}});
    EXPECT_EQ(messageOf(mkWaitFor(std::move(silent))), QStringLiteral("Mermaid could not render this diagram."));
    EXPECT_EQ(fixture.engine->cachedResultCount(), 0);
}

// Readiness can also come from the probe sent once loading finishes. The fake answers it on the
// spot, so the state can be checked right after loadFinished, but the answer must be set
// beforehand.
TEST(MermaidRenderEngineTest, ProbeAnsweringOneMakesThePageReady)
{
    const QVariant answers[] = {QVariant(1), QVariant(true), QVariant(QStringLiteral("true"))};
    for (const QVariant &answer : answers) {
        EngineFixture fixture;
        fixture.record->probeAnswer = answer;
        fixture.engine->render(MkBrightness::light, QStringLiteral("graph P"));
        ASSERT_TRUE(fixture.waitForHost());
        fixture.record->handlers.loadFinished(true);
        EXPECT_TRUE(fixture.engine->isHostReady()) << answer.toString().toStdString();
        EXPECT_EQ(fixture.record->requests.size(), 1);
    }
    // A page that loaded but answers 0 must not count as ready.
    EngineFixture notReady;
    notReady.record->probeAnswer = QVariant(0);
    notReady.engine->render(MkBrightness::light, QStringLiteral("graph P"));
    ASSERT_TRUE(notReady.waitForHost());
    notReady.record->handlers.loadFinished(true);
    EXPECT_FALSE(notReady.engine->isHostReady());
}

// Uses two fixtures with separate clocks, so letting one page time out leaves the other untouched.
TEST(MermaidRenderEngineTest, SilentPageFailsUncachedRendersButCachedOnesStillRender)
{
    EngineFixture fixture;
    QCoro::Task<MkMermaidRenderResult> cachedFirst =
        fixture.engine->render(MkBrightness::light, QStringLiteral("graph C"));
    fixture.makeReady();
    fixture.answerSvg(0, QStringLiteral("<svg>c</svg>"));
    mkWaitFor(std::move(cachedFirst));

    // A second engine whose page never answers.
    EngineFixture silent;
    QCoro::Task<MkMermaidRenderResult> waiting = silent.engine->render(MkBrightness::light, QStringLiteral("graph S"));
    ASSERT_TRUE(silent.waitForHost());
    // Stops one millisecond short of the limit, then crosses it: 14999 + 1 = 15000 ms.
    silent.timers.advance(std::chrono::milliseconds(14999));
    EXPECT_FALSE(silent.engine->hostFailure());
    silent.timers.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(messageOf(mkWaitFor(std::move(waiting))), QStringLiteral("Mermaid WebView did not become ready."));
    // The failure is lasting: a new source fails at once, with no further time passing.
    EXPECT_EQ(messageOf(mkWaitFor(silent.engine->render(MkBrightness::light, QStringLiteral("graph T")))),
              QStringLiteral("Mermaid WebView did not become ready."));
    // A late ready call changes nothing.
    silent.record->handlers.engineReady();
    EXPECT_FALSE(silent.engine->isHostReady());

    // The ready engine: its page goes silent after a crash, yet the cached diagram renders.
    fixture.record->handlers.renderProcessEnded();
    // The crash takes readiness away and starts a new wait, which this lets run out.
    fixture.timers.advance(MkMermaidRenderEngine::kReadinessTimeout);
    ASSERT_TRUE(fixture.engine->hostFailure());
    EXPECT_EQ(svgOf(mkWaitFor(fixture.engine->render(MkBrightness::light, QStringLiteral(" graph C ")))),
              QStringLiteral("<svg>c</svg>"));
}

// Covers both places a request can wait: "graph A" has been sent, "graph B" is still queued behind
// it.
TEST(MermaidRenderEngineTest, DisposeFailsEveryWaitingRequest)
{
    EngineFixture fixture;
    QCoro::Task<MkMermaidRenderResult> inFlight = fixture.engine->render(MkBrightness::light, QStringLiteral("graph A"));
    QCoro::Task<MkMermaidRenderResult> queued = fixture.engine->render(MkBrightness::light, QStringLiteral("graph B"));
    fixture.makeReady();
    EXPECT_EQ(fixture.engine->inFlightRequestCount(), 1);
    EXPECT_EQ(fixture.engine->queuedRequestCount(), 1);
    fixture.engine->dispose();
    EXPECT_EQ(messageOf(mkWaitFor(std::move(inFlight))), QStringLiteral("Mermaid renderer was disposed."));
    EXPECT_EQ(messageOf(mkWaitFor(std::move(queued))), QStringLiteral("Mermaid renderer was disposed."));
    EXPECT_EQ(messageOf(mkWaitFor(fixture.engine->render(MkBrightness::light, QStringLiteral("graph A")))),
              QStringLiteral("Mermaid renderer was disposed."));
    // A repeated dispose has to be harmless.
    fixture.engine->dispose();
}

TEST(MermaidRenderEngineTest, UnansweredRequestTimesOutAndThePageIsLoadedAgain)
{
    EngineFixture fixture;
    QCoro::Task<MkMermaidRenderResult> hanging = fixture.engine->render(MkBrightness::light, QStringLiteral("graph H"));
    QCoro::Task<MkMermaidRenderResult> next = fixture.engine->render(MkBrightness::light, QStringLiteral("graph N"));
    fixture.makeReady();
    ASSERT_EQ(fixture.record->requests.size(), 1);
    // Only "graph H" has been sent, so the timeout hits it alone; "graph N" stays queued and
    // survives the reload.
    fixture.timers.advance(MkMermaidRenderEngine::kRequestTimeout);
    EXPECT_EQ(messageOf(mkWaitFor(std::move(hanging))), QStringLiteral("Mermaid could not render this diagram."));
    // One load for the first page and one for the reload.
    EXPECT_EQ(fixture.record->loads, 2);
    EXPECT_FALSE(fixture.engine->isHostReady());
    EXPECT_EQ(fixture.record->requests.size(), 1) << "the next waits for the fresh page";
    fixture.record->handlers.engineReady();
    ASSERT_EQ(fixture.record->requests.size(), 2);
    fixture.answerSvg(1, QStringLiteral("<svg>n</svg>"));
    EXPECT_EQ(svgOf(mkWaitFor(std::move(next))), QStringLiteral("<svg>n</svg>"));
    // Not cached: the timed-out source is asked again.
    fixture.engine->render(MkBrightness::light, QStringLiteral("graph H"));
    EXPECT_EQ(fixture.record->requests.size(), 3);
}

// Unlike a timeout, a crash fails the request without the clock moving. A render asked during the
// reload is held until the new page reports ready.
TEST(MermaidRenderEngineTest, EndedRenderProcessFailsTheRequestInFlightAndTheNextRenders)
{
    EngineFixture fixture;
    QCoro::Task<MkMermaidRenderResult> crashed = fixture.engine->render(MkBrightness::light, QStringLiteral("graph X"));
    fixture.makeReady();
    fixture.record->handlers.renderProcessEnded();
    EXPECT_EQ(messageOf(mkWaitFor(std::move(crashed))), QStringLiteral("Mermaid could not render this diagram."));
    EXPECT_EQ(fixture.record->loads, 2);
    QCoro::Task<MkMermaidRenderResult> next = fixture.engine->render(MkBrightness::light, QStringLiteral("graph Y"));
    EXPECT_EQ(fixture.record->requests.size(), 1);
    fixture.record->handlers.engineReady();
    ASSERT_EQ(fixture.record->requests.size(), 2);
    fixture.answerSvg(1, QStringLiteral("<svg>y</svg>"));
    EXPECT_EQ(svgOf(mkWaitFor(std::move(next))), QStringLiteral("<svg>y</svg>"));
}

// No host factory is given, so the engine cannot make a page. The render must end with an error
// instead of waiting forever, and just the fixed start of its message is compared.
TEST(MermaidRenderEngineTest, MissingWebEngineFailsInitialization)
{
    MkMermaidRenderEngine::Dependencies dependencies;
    dependencies.localDataRoot = fixedDataRoot;
    MkMermaidRenderEngine engine(MkPluginRegistrationController::instance(), std::move(dependencies));
    const QString message = messageOf(mkWaitFor(engine.render(MkBrightness::light, QStringLiteral("graph Z"))));
    EXPECT_TRUE(message.startsWith(QLatin1String("Mermaid WebView initialization failed: "))) << message.toStdString();
}
