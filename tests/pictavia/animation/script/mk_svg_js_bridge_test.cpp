/*
 * Runs small scripts through the JS bridge and checks what they can do to the SVG document, when
 * their callbacks run and what gets reported. Scripts leave their results as attributes on the
 * element with id "r", and the tests read them back from the document. Most tests use a fixture
 * whose clock and frames move only when told to, so tick counts are exact; one test uses a bridge
 * without those services and waits in real time. Console output and script errors are checked
 * through a message capture created before the bridge.
 */
#include "pictavia/src/animation/script/mk_svg_js_bridge.h"

#include "foundation/mk_manual_timer_factory.h"
#include "foundation/mk_time.h"
#include "platform/window/mk_frame_scheduler.h"
#include "pictavia/animation/script/mk_svg_js_test_support.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// A bridge over the probe document on manual timers and frames.
struct SvgJsBridgeFixture
{
    // Member order matters here: the timer factory is built from the clock, so the clock must come
    // first. The bridge is declared last and so is destroyed first, while the timers, frames and
    // document it was given still exist.
    MkManualClock clock;
    MkManualTimerFactory timers{clock};
    MkManualFrameScheduler frames;
    std::shared_ptr<SvgDocument> document = svgJsProbeDocument();
    int repaints = 0;
    std::unique_ptr<SvgJsBridge> bridge;

    // The services hold pointers to this object's timers and frames, and the repaint callback
    // captures this, so a fixture must stay where it was built. An empty registration suits tests
    // that add no element listeners.
    explicit SvgJsBridgeFixture(SvgJsBridge::ListenerRegistration registration = {})
    {
        SvgJsBridge::Services services;
        services.timers = &timers;
        services.frames = &frames;
        bridge = std::make_unique<SvgJsBridge>(std::move(registration), document,
                                               [this] { ++repaints; }, ExternalScriptPolicy{},
                                               services);
    }

    // The wrapper supplies the set(name, value) function the test scripts call. Globals a script
    // declares stay visible to later run() calls on the same fixture.
    void run(const QString &code) { bridge->eval(svgJsWithSetter(code), QStringLiteral("script")); }
    std::optional<QString> attribute(const QString &name) const
    {
        return svgJsAttribute(*document, QStringLiteral("r"), name);
    }
    // A missing attribute counts as 0, so a callback that never ran and a count of zero look the
    // same.
    int count(const QString &name) const { return attribute(name).value_or(QStringLiteral("0")).toInt(); }
};

} // namespace

TEST(SvgJsBridge, ShortIntervalsTickEvery16MillisecondsAndLongOnesEvery60000)
{
    struct Case
    {
        int requested;
        std::chrono::milliseconds period;
    };
    // Requests below the lower bound are raised to 16 ms and 90000 is cut to 60000; each case gets
    // a fresh fixture so that its clock starts anew.
    for (const Case &c : {Case{0, 16ms}, Case{5, 16ms}, Case{10, 16ms}, Case{90000, 60000ms}}) {
        SCOPED_TRACE(c.requested);
        SvgJsBridgeFixture fixture;
        // The channel itself: the shim turns a script's 0 into 100 before it gets here.
        fixture.run(QStringLiteral("var n = 0;"
                                   "_fireListener = function (key) { set('n', ++n); set('key', key); };"
                                   "sendMessage('setInterval', JSON.stringify({ key: 'interval_7', ms: %1 }));")
                        .arg(c.requested));
        // Stopping 1 ms short pins the period from below, and the next millisecond pins it from
        // above. Two more periods must add exactly two ticks, 1 + 2 = 3, which shows the timer
        // repeats without drifting.
        fixture.timers.advance(c.period - 1ms);
        EXPECT_EQ(fixture.count(QStringLiteral("n")), 0);
        fixture.timers.advance(1ms);
        EXPECT_EQ(fixture.count(QStringLiteral("n")), 1);
        fixture.timers.advance(c.period * 2);
        EXPECT_EQ(fixture.count(QStringLiteral("n")), 3);
        EXPECT_EQ(fixture.attribute(QStringLiteral("key")), u"interval_7");
    }
}

TEST(SvgJsBridge, AScriptIntervalWithoutADelayTicksEvery100Milliseconds)
{
    SvgJsBridgeFixture fixture;
    // Covers both an omitted delay and an explicit 0, since the two reach the shim as different
    // arguments.
    fixture.run(QStringLiteral("var n = 0; setInterval(function () { set('n', ++n); });"
                               "var m = 0; setInterval(function () { set('m', ++m); }, 0);"));
    fixture.timers.advance(99ms);
    EXPECT_EQ(fixture.count(QStringLiteral("n")), 0);
    fixture.timers.advance(1ms);
    EXPECT_EQ(fixture.count(QStringLiteral("n")), 1);
    EXPECT_EQ(fixture.count(QStringLiteral("m")), 1);
}

TEST(SvgJsBridge, NegativeAndZeroTimeoutsFireOnALaterTurnOnly)
{
    for (const int delay : {-5, 0}) {
        SCOPED_TRACE(delay);
        const std::shared_ptr<SvgDocument> document = svgJsProbeDocument();
        // No services are passed, so there is no manual clock to advance and the timeout has to
        // fire from the running event loop.
        SvgJsBridge bridge({}, document, {});
        bridge.eval(svgJsWithSetter(QStringLiteral("setTimeout(function () { set('fired', 'yes'); }, %1);"
                                                   "set('after', 'yes');")
                                        .arg(delay)),
                    QStringLiteral("script"));
        // The statement after setTimeout has already run while the callback has not, so even a
        // negative delay does not call back within the same eval. Nothing between the eval and
        // these checks lets the event loop turn.
        EXPECT_EQ(svgJsAttribute(*document, QStringLiteral("r"), QStringLiteral("after")), u"yes");
        EXPECT_FALSE(svgJsAttribute(*document, QStringLiteral("r"), QStringLiteral("fired")));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return svgJsAttribute(*document, QStringLiteral("r"), QStringLiteral("fired")).has_value(); },
            2000));
    }
}

TEST(SvgJsBridge, OnlyKeysOfLettersDigitsAndUnderscoresAreEvaluated)
{
    struct Case
    {
        QString key;
        bool fires;
    };
    // The refused keys contain a quote, a space, a dot or nothing at all. The longest one would
    // close a quoted string argument and run its own set() call if the key were pasted into script
    // text.
    const Case cases[] = {
        {QStringLiteral("timer_12"), true},
        {QStringLiteral("el_3"), true},
        {QStringLiteral("timer_1'"), false},
        {QStringLiteral("timer 1"), false},
        {QStringLiteral("timer.1"), false},
        {QStringLiteral("x'); set('escaped', 'yes'); ('"), false},
        {QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        SvgJsBridgeFixture fixture;
        fixture.run(QStringLiteral("_fireListener = function (key) { set('fired', key); };"));
        fixture.bridge->fireListener(c.key);
        EXPECT_EQ(fixture.attribute(QStringLiteral("fired")).has_value(), c.fires);
        if (c.fires) {
            EXPECT_EQ(fixture.attribute(QStringLiteral("fired")), c.key);
        }
        // Checked for every case: a key must never run as code, whether or not the listener fires.
        EXPECT_FALSE(fixture.attribute(QStringLiteral("escaped")));
    }
}

TEST(SvgJsBridge, AFrameCallbackThatAsksAgainRunsOncePerFrame)
{
    SvgJsBridgeFixture fixture;
    // tick asks for another frame from inside its own callback, and that request must wait for the
    // next frame instead of joining the current one. The other two callbacks are requested once
    // each, to show ordering within a frame.
    fixture.run(QStringLiteral(
        "var n = 0, order = '';"
        "function tick() { set('n', ++n); requestAnimationFrame(tick); }"
        "requestAnimationFrame(tick);"
        "requestAnimationFrame(function () { order += 'a'; set('order', order); });"
        "requestAnimationFrame(function () { order += 'b'; set('order', order); });"));
    EXPECT_EQ(fixture.count(QStringLiteral("n")), 0);
    fixture.frames.pumpFrame();
    EXPECT_EQ(fixture.count(QStringLiteral("n")), 1);
    EXPECT_EQ(fixture.attribute(QStringLiteral("order")), u"ab");
    fixture.frames.pumpFrame();
    fixture.frames.pumpFrame();
    // Three frames in all give n = 3. The order is still "ab" because a frame request is used up
    // once it has run.
    EXPECT_EQ(fixture.count(QStringLiteral("n")), 3);
    EXPECT_EQ(fixture.attribute(QStringLiteral("order")), u"ab");
}

TEST(SvgJsBridge, ACancelledFrameDoesNotRun)
{
    SvgJsBridgeFixture fixture;
    // The cancelled callback is requested before the kept one, so this also shows that removing an
    // entry leaves later ones in place.
    fixture.run(QStringLiteral(
        "var id = requestAnimationFrame(function () { set('cancelled', 'ran'); });"
        "requestAnimationFrame(function () { set('kept', 'ran'); });"
        "cancelAnimationFrame(id);"));
    fixture.frames.pumpFrame();
    EXPECT_FALSE(fixture.attribute(QStringLiteral("cancelled")));
    EXPECT_EQ(fixture.attribute(QStringLiteral("kept")), u"ran");
}

TEST(SvgJsBridge, LoadFutureCompletesAtInlinesDoneAndAnExternalScriptWithThePolicyOffFetchesNothing)
{
    QTcpServer server;
    // Port 0 lets the system choose a free port, which the script address then takes from
    // serverPort().
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] { ++connections; });
    SvgJsMessageCapture capture;
    SvgJsBridgeFixture fixture;
    const QString src = QStringLiteral("http://127.0.0.1:%1/x.js").arg(server.serverPort());
    fixture.run(QStringLiteral("sendMessage('loadExternalScript', JSON.stringify({ src: '%1' }));"
                               "set('after', 'yes');")
                    .arg(src));
    EXPECT_EQ(fixture.attribute(QStringLiteral("after")), u"yes");
    // The inline script has finished but the load is still open: it completes only when
    // onInlinesDone() says no more inline scripts will come. The refused external script must not
    // hold it open after that.
    EXPECT_FALSE(fixture.bridge->loadFuture().isFinished());
    fixture.bridge->onInlinesDone();
    EXPECT_TRUE(fixture.bridge->loadFuture().isFinished());
    // Connections are reported through the event loop, so it has to run for a while before a count
    // of zero means anything.
    QTest::qWait(100);
    EXPECT_EQ(connections, 0);
    EXPECT_EQ(capture.logCount(QStringLiteral("loadExternalScript refused: ") + src), 1);
}

TEST(SvgJsBridge, DisposeCompletesThePendingLoadAndStopsTimersAndFrames)
{
    SvgJsBridgeFixture fixture;
    // Leaves one of each kind pending: an interval, a frame request and a load listener. Each
    // would set its own attribute if it outlived dispose().
    fixture.run(QStringLiteral("setInterval(function () { set('ticked', 'yes'); }, 16);"
                               "requestAnimationFrame(function () { set('framed', 'yes'); });"
                               "window.addEventListener('load', function () { set('loaded', 'yes'); });"));
    EXPECT_FALSE(fixture.bridge->loadFuture().isFinished());
    fixture.bridge->dispose();
    EXPECT_TRUE(fixture.bridge->loadFuture().isFinished());
    EXPECT_TRUE(fixture.bridge->isDisposed());
    // 100 ms would be enough for six ticks of a 16 ms interval. Firing the load events after
    // disposal must likewise do nothing, and the bridge object itself is still there to be called.
    fixture.timers.advance(100ms);
    fixture.frames.pumpFrame();
    fixture.bridge->fireLoadEvents();
    EXPECT_FALSE(fixture.attribute(QStringLiteral("ticked")));
    EXPECT_FALSE(fixture.attribute(QStringLiteral("framed")));
    EXPECT_FALSE(fixture.attribute(QStringLiteral("loaded")));
}

TEST(SvgJsBridge, LoadListenersFireInRegistrationOrderAndDocumentListenersAreLoadListeners)
{
    SvgJsBridgeFixture fixture;
    // The resize listener sits between the other two, so "wd" shows both that it is skipped and
    // that the remaining ones keep their order. The document listener runs on load although it was
    // registered for 'click'.
    fixture.run(QStringLiteral(
        "var order = '';"
        "window.addEventListener('load', function () { order += 'w'; set('order', order); });"
        "window.addEventListener('resize', function () { order += 'x'; set('order', order); });"
        "document.addEventListener('click', function () { order += 'd'; set('order', order); });"));
    fixture.bridge->onInlinesDone();
    fixture.bridge->fireLoadEvents();
    EXPECT_EQ(fixture.attribute(QStringLiteral("order")), u"wd");
}

TEST(SvgJsBridge, AnInlineHandlerWithQuotesAndLineBreaksRunsOnceWithThisTheElement)
{
    SvgJsBridgeFixture fixture;
    // The text mixes both quote kinds, LF and CRLF line ends and a closing line comment holding
    // unbalanced quotes, so it has to reach the engine unaltered. The last statement adds 1 to
    // what it reads back, so a second run would leave 2 instead of 1.
    const QString handler = QStringLiteral(
        "var quoted = \"it's \\\"quoted\\\"\";\n"
        "this.setAttribute('who', this.id);\r\n"
        "this.setAttribute('quoted', quoted + ' ' + event.type);\n"
        "this.setAttribute('count', String(Number(this.getAttribute('count') || 0) + 1)); // '\"\n");
    fixture.bridge->dispatchInlineHandler(QStringLiteral("r"), handler);
    EXPECT_EQ(fixture.attribute(QStringLiteral("who")), u"r");
    EXPECT_EQ(fixture.attribute(QStringLiteral("quoted")), u"it's \"quoted\" event");
    EXPECT_EQ(fixture.attribute(QStringLiteral("count")), u"1");
}

TEST(SvgJsBridge, AnInlineHandlerThatThrowsIsReportedOnTheConsole)
{
    SvgJsMessageCapture capture;
    SvgJsBridgeFixture fixture;
    fixture.bridge->dispatchInlineHandler(QStringLiteral("r"), QStringLiteral("throw new Error('nope')"));
    // The exception ends up as a console error instead of reaching the caller, and the bridge
    // stays usable.
    EXPECT_EQ(capture.logCount(QStringLiteral("[error] inline handler: Error: nope")), 1);
    EXPECT_FALSE(fixture.bridge->isDisposed());
}

TEST(SvgJsBridge, EvalErrorsAreLoggedAndPrintedUnderTheirLabel)
{
    struct Case
    {
        QString code;
        QString error;
    };
    // A thrown string has no error name, so its text is expected alone, while Error objects bring
    // their name and message.
    const Case cases[] = {
        {QStringLiteral("throw new Error('boom');"), QStringLiteral("Error: boom")},
        {QStringLiteral("throw 'plain text';"), QStringLiteral("plain text")},
        {QStringLiteral("undefinedFunction();"),
         QStringLiteral("ReferenceError: undefinedFunction is not defined")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        SvgJsMessageCapture capture;
        SvgJsBridgeFixture fixture;
        fixture.bridge->eval(c.code, QStringLiteral("script"));
        // One error yields two messages with different wording, one logged and one printed; each
        // must appear exactly once.
        EXPECT_EQ(capture.logCount(QStringLiteral("SVG/JS [script] JS error: ") + c.error), 1);
        EXPECT_EQ(capture.printed().count(QStringLiteral("[SVG/JS] JS error [script]: ") + c.error), 1);
    }
}

TEST(SvgJsBridge, ASyntaxErrorIsReportedAndTheNextScriptStillRuns)
{
    SvgJsMessageCapture capture;
    SvgJsBridgeFixture fixture;
    // The script fails at parsing, so none of it runs. The following run() shows that the engine
    // is still able to evaluate code.
    fixture.bridge->eval(QStringLiteral("var = ;"), QStringLiteral("script"));
    fixture.run(QStringLiteral("set('next', 'ran');"));
    EXPECT_EQ(capture.logContaining(QStringLiteral("SVG/JS [script] JS error: SyntaxError")), 1);
    EXPECT_EQ(fixture.attribute(QStringLiteral("next")), u"ran");
}

TEST(SvgJsBridge, ConsoleCallsJoinTheirArgumentsWithSpaces)
{
    SvgJsMessageCapture capture;
    SvgJsBridgeFixture fixture;
    // Only warn and error get a level prefix; log and info appear as bare text. Numbers and
    // booleans are turned into strings before joining, as in "n 1 true".
    fixture.run(QStringLiteral("console.warn('a', 'b'); console.log('n', 1, true);"
                               "console.error('x'); console.info('i');"));
    EXPECT_EQ(capture.logCount(QStringLiteral("[warn] a b")), 1);
    EXPECT_EQ(capture.logCount(QStringLiteral("n 1 true")), 1);
    EXPECT_EQ(capture.logCount(QStringLiteral("[error] x")), 1);
    EXPECT_EQ(capture.logCount(QStringLiteral("i")), 1);
    EXPECT_TRUE(capture.printed().filter(QStringLiteral("[warn]")).isEmpty());
}

TEST(SvgJsBridge, AListenerThatThrowsIsReportedAndOthersGoOn)
{
    SvgJsMessageCapture capture;
    SvgJsBridgeFixture fixture;
    // Both timeouts are due at the same 5 ms, so the second has to run right after the first one
    // throws. The reported key, timer_1, belongs to the first timer the script created.
    fixture.run(QStringLiteral("setTimeout(function () { throw new Error('bad'); }, 5);"
                               "setTimeout(function () { set('second', 'ran'); }, 5);"));
    fixture.timers.advance(5ms);
    EXPECT_EQ(capture.logCount(QStringLiteral("[error] listener error [timer_1]: Error: bad")), 1);
    EXPECT_EQ(fixture.attribute(QStringLiteral("second")), u"ran");
}

TEST(SvgJsBridge, ClearingATimerStopsItAndAnIntervalIdIsNoTimeoutId)
{
    SvgJsBridgeFixture fixture;
    // clearTimeout(i) is given an interval's id and must leave that interval running.
    fixture.run(QStringLiteral(
        "var t = setTimeout(function () { set('timeout', 'ran'); }, 10); clearTimeout(t);"
        "var n = 0; var i = setInterval(function () { set('n', ++n); }, 16); clearTimeout(i);"));
    fixture.timers.advance(40ms);
    EXPECT_FALSE(fixture.attribute(QStringLiteral("timeout")));
    // Ticks at 16 and 32 ms fall within the 40 ms, hence 2.
    EXPECT_EQ(fixture.count(QStringLiteral("n")), 2);
    // The id is still reachable because var i became a global in the earlier script. With the
    // right function the interval stops, and n keeps its value.
    fixture.run(QStringLiteral("clearInterval(i);"));
    fixture.timers.advance(100ms);
    EXPECT_EQ(fixture.count(QStringLiteral("n")), 2);
}

TEST(SvgJsBridge, AChannelMessageOfTheWrongKindIsAScriptException)
{
    SvgJsBridgeFixture fixture;
    // Three ways to fail: a number where the key must be a string, a channel name nobody handles,
    // and a payload that is not JSON. Each has its own try block, so one exception cannot hide the
    // next, and 'none' would show that the call returned normally.
    fixture.run(QStringLiteral(
        "try { sendMessage('setTimeout', JSON.stringify({ key: 5, ms: 1 })); set('a', 'none'); }"
        "catch (e) { set('a', 'thrown'); }"
        "try { sendMessage('noSuchChannel', '{}'); set('b', 'none'); }"
        "catch (e) { set('b', 'thrown'); }"
        "try { sendMessage('setTimeout', '{not json'); set('c', 'none'); }"
        "catch (e) { set('c', 'thrown'); }"));
    EXPECT_EQ(fixture.attribute(QStringLiteral("a")), u"thrown");
    EXPECT_EQ(fixture.attribute(QStringLiteral("b")), u"thrown");
    EXPECT_EQ(fixture.attribute(QStringLiteral("c")), u"thrown");
}

TEST(SvgJsBridge, AttributeChannelsReadAndWriteTheDocumentAndAskForARepaint)
{
    SvgJsBridgeFixture fixture;
    const int before = fixture.repaints;
    // Looking up the same id twice must give the identical object, and a missing element or
    // attribute comes back as null, not as undefined or an empty string.
    fixture.run(QStringLiteral(
        "var r = document.getElementById('r');"
        "set('same', String(r === document.getElementById('r')));"
        "set('missing', String(document.getElementById('nothing')));"
        "set('width', r.getAttribute('width'));"
        "set('absent', String(r.getAttribute('nothing')));"
        "set('names', r.getAttributeNames().join(','));"));
    EXPECT_EQ(fixture.attribute(QStringLiteral("same")), u"true");
    EXPECT_EQ(fixture.attribute(QStringLiteral("missing")), u"null");
    EXPECT_EQ(fixture.attribute(QStringLiteral("width")), u"5");
    EXPECT_EQ(fixture.attribute(QStringLiteral("absent")), u"null");
    EXPECT_TRUE(fixture.attribute(QStringLiteral("names"))->startsWith(u"width,height"));
    EXPECT_TRUE(fixture.attribute(QStringLiteral("names"))->contains(u"id"));
    // Only writes ask for a repaint: five set() calls give five, and the reads add none. Writing
    // width back with the value it already has counts too.
    EXPECT_EQ(fixture.repaints - before, 5);
}

TEST(SvgJsBridge, TheSandboxOffersNoWayOutAndNoPathToTheHostObject)
{
    SvgJsBridgeFixture fixture;
    // typeof yields 'undefined' for a name that does not exist instead of throwing, so all six can
    // be probed in one expression. The walk is breadth first; the seen list keeps cycles from
    // looping, and only data properties are followed, so no getter runs. A hit is an object with a
    // property name typical of the host side, such as objectName.
    fixture.run(QStringLiteral(
        "set('globals', [typeof XMLHttpRequest, typeof Qt, typeof require, typeof print,"
        "                typeof gc, typeof importScripts].join(','));"
        // Every object reachable from the global object through own properties and prototypes.
        "var seen = [], queue = [this], found = [];"
        "while (queue.length > 0 && seen.length < 20000) {"
        "  var object = queue.shift();"
        "  if (object === null || (typeof object !== 'object' && typeof object !== 'function')) continue;"
        "  if (seen.indexOf(object) >= 0) continue;"
        "  seen.push(object);"
        "  var names = Object.getOwnPropertyNames(object);"
        "  if (names.indexOf('objectName') >= 0 || names.indexOf('destroy') >= 0"
        "      || names.indexOf('jobsQueued') >= 0) found.push(names.join(' '));"
        "  queue.push(Object.getPrototypeOf(object));"
        "  for (var i = 0; i < names.length; i++) {"
        "    var d = Object.getOwnPropertyDescriptor(object, names[i]);"
        "    if (d && 'value' in d) queue.push(d.value);"
        "  }"
        "}"
        "set('found', found.length === 0 ? 'nothing' : found.join('|'));"
        "set('walked', String(seen.length));"));
    EXPECT_EQ(fixture.attribute(QStringLiteral("globals")),
              u"undefined,undefined,undefined,undefined,undefined,undefined");
    EXPECT_EQ(fixture.attribute(QStringLiteral("found")), u"nothing");
    // Guards against an empty result: "nothing" found would mean little if the walk had stopped
    // after a few objects.
    EXPECT_GT(fixture.count(QStringLiteral("walked")), 100);
}

TEST(SvgJsBridge, PromiseReactionsRunAfterTheEntryInOrder)
{
    SvgJsBridgeFixture fixture;
    // 'sync' is pushed last in the text but comes first, because reactions wait until the script
    // itself has ended. The throw in the second step skips to catch, and finally still runs after
    // it. Promise.all is given a plain value, a promise and a bare object with a then method.
    fixture.run(QStringLiteral(
        "var order = [];"
        "Promise.resolve(1).then(function (v) { order.push('then' + v); return v + 1; })"
        "  .then(function (v) { order.push('then' + v); throw new Error('x'); })"
        "  .catch(function (e) { order.push('caught'); })"
        "  .finally(function () { order.push('finally'); set('order', order.join(',')); });"
        "Promise.all([1, Promise.resolve(2), { then: function (r) { r(3); } }])"
        "  .then(function (values) { set('all', values.join(',')); });"
        "new Promise(function (resolve, reject) { reject('no'); })"
        "  .then(null, function (e) { set('rejected', e); });"
        "order.push('sync');"));
    // No timer or frame is advanced before this check, so the reactions must already have run by
    // the time eval returned.
    EXPECT_EQ(fixture.attribute(QStringLiteral("order")), u"sync,then1,then2,caught,finally");
    EXPECT_EQ(fixture.attribute(QStringLiteral("all")), u"1,2,3");
    EXPECT_EQ(fixture.attribute(QStringLiteral("rejected")), u"no");
}

TEST(SvgJsBridge, ListenersReachThePictureThroughTheRegistration)
{
    QList<std::pair<QString, QString>> registered;
    std::function<void()> handler;
    // Stands in for the picture: it records what was registered and keeps the handler, which can
    // then be called directly and can outlive the bridge.
    SvgJsBridgeFixture fixture([&](const QString &id, const QString &type, std::function<void()> h) {
        registered.append({id, type});
        handler = std::move(h);
    });
    fixture.run(QStringLiteral("var n = 0; document.getElementById('r').addEventListener('click',"
                               "  function (t) { set('n', ++n); set('arg', typeof t); });"));
    ASSERT_EQ(registered.size(), 1);
    EXPECT_EQ(registered.first(), std::make_pair(QStringLiteral("r"), QStringLiteral("click")));
    handler();
    handler();
    // The handler can be called repeatedly, and each call runs the script function once, with a
    // number as its argument.
    EXPECT_EQ(fixture.count(QStringLiteral("n")), 2);
    EXPECT_EQ(fixture.attribute(QStringLiteral("arg")), u"number");
    fixture.bridge.reset();
    handler(); // the bridge is gone; the handler does nothing
    EXPECT_EQ(fixture.count(QStringLiteral("n")), 2);
}
