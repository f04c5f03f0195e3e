/*
 * Runs external scripts through the bridge against a real HTTP server on the local machine.
 * Fetched scripts leave their mark as attributes on the element r, and captured log messages show
 * which path a fetch took. The loading tests follow one order: set up the routes, ask for the
 * script, report that the inline scripts are done, then wait for the load future while events are
 * processed. The last test checks the policy's URL rules alone, without a network.
 */
#include "pictavia/src/animation/script/mk_svg_js_bridge.h"

#include "pictavia/animation/script/mk_svg_js_test_support.h"
#include "support/mk_local_http_server.h"

#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The port is written out even where it is the scheme's default, which is the form the policy's
// list uses. The URL must name its port, because QUrl reports -1 when there is none.
QString externalOriginOf(const QUrl &url)
{
    return url.scheme() + QStringLiteral("://") + url.host() + u':' + QString::number(url.port());
}

// A bridge over the probe document whose policy allows the server's origin.
struct ExternalFixture
{
    // Declared first, so the server has its address before the constructor body asks for it, and
    // is destroyed after the bridge that talks to it.
    MkLocalHttpServer server;
    std::shared_ptr<SvgDocument> document = svgJsProbeDocument();
    std::unique_ptr<SvgJsBridge> bridge;

    // The policy is taken by value: a test sets just its limits, and the server's origin, known
    // once the server exists, is added here. The bridge is a pointer so that it can be built after
    // that.
    explicit ExternalFixture(ExternalScriptPolicy policy = {}, bool allowServer = true)
    {
        policy.enabled = true;
        if (allowServer) {
            policy.allowedOrigins.append(externalOriginOf(server.url(QStringLiteral("/"))));
        }
        bridge = std::make_unique<SvgJsBridge>(SvgJsBridge::ListenerRegistration{}, document,
                                               std::function<void()>{}, policy);
        // Runs before anything is loaded, because the fetched scripts call set() without defining
        // it themselves.
        bridge->eval(svgJsWithSetter(QString()), QStringLiteral("script"));
    }

    // The address is placed between single quotes in the script, so it must not contain one.
    void load(const QString &src)
    {
        bridge->eval(QStringLiteral("sendMessage('loadExternalScript', JSON.stringify({ src: %1 }));")
                         .arg(QStringLiteral("'") + src + QStringLiteral("'")),
                     QStringLiteral("script"));
    }
    bool waitForLoad() const
    {
        // Waiting this way keeps the event loop turning, which network replies need in order to
        // arrive. It gives up after 5 seconds and returns false.
        return QTest::qWaitFor([&] { return bridge->loadFuture().isFinished(); }, 5000);
    }
    std::optional<QString> attribute(const QString &name) const
    {
        return svgJsAttribute(*document, QStringLiteral("r"), name);
    }
};

} // namespace

// The first script asks for the second while it runs, so the load may finish only after both have
// been fetched and run.
TEST(SvgJsExternalScripts, AnAllowedOriginRunsAndTheLoadWaitsForTheWholeChain)
{
    SvgJsMessageCapture capture;
    ExternalFixture fixture;
    // The full address is needed first, since it is written into the body of the first script.
    const QString second = fixture.server.url(QStringLiteral("/second.js")).toString();
    fixture.server.route(
        QStringLiteral("/first.js"),
        MkLocalHttpServer::response(
            200, QStringLiteral("set('first', 'ran');"
                                "sendMessage('loadExternalScript', JSON.stringify({ src: '%1' }));")
                     .arg(second)
                     .toUtf8(),
            "Content-Type: text/javascript; charset=utf-8\r\n"));
    // The two bytes are the UTF-8 form of ä, sent without the charset header that the first route
    // has; the text must still be decoded correctly.
    fixture.server.route(QStringLiteral("/second.js"),
                         MkLocalHttpServer::response(200, "set('second', 'r\xc3\xa4n');"));
    const QString first = fixture.server.url(QStringLiteral("/first.js")).toString();
    fixture.load(first);
    fixture.bridge->onInlinesDone();
    // No events have been processed since the request, so the fetch cannot have been answered and
    // the future must still be open.
    EXPECT_FALSE(fixture.bridge->loadFuture().isFinished());
    ASSERT_TRUE(fixture.waitForLoad());
    EXPECT_EQ(fixture.attribute(QStringLiteral("first")), u"ran");
    EXPECT_EQ(fixture.attribute(QStringLiteral("second")), QString::fromUtf8("r\xc3\xa4n"));
    EXPECT_EQ(capture.logCount(QStringLiteral("loadExternalScript: ") + first), 1);
    EXPECT_EQ(capture.logCount(QStringLiteral("Fetching external script: ") + first), 1);
    EXPECT_EQ(capture.logContaining(QStringLiteral("bytes): ") + second), 1);
    for (const MkLocalHttpRequest &request : fixture.server.requests()) {
        EXPECT_FALSE(request.hasHeader("Cookie"));
    }
}

// The two servers differ in port and therefore in origin, and just the fixture's own server is on
// the list. The redirect within that server uses a relative address, which has to be resolved
// against the address that sent it.
TEST(SvgJsExternalScripts, ARedirectIsFollowedOnlyWithinAllowedOrigins)
{
    SvgJsMessageCapture capture;
    MkLocalHttpServer elsewhere;
    elsewhere.route(QStringLiteral("/evil.js"), MkLocalHttpServer::response(200, "set('evil', 'ran');"));
    ExternalFixture fixture;
    const QString evil = elsewhere.url(QStringLiteral("/evil.js")).toString();
    fixture.server.route(QStringLiteral("/away.js"),
                         MkLocalHttpServer::response(302, {}, "Location: " + evil.toUtf8() + "\r\n"));
    fixture.server.route(QStringLiteral("/home.js"),
                         MkLocalHttpServer::response(301, {}, "Location: /real.js\r\n"));
    fixture.server.route(QStringLiteral("/real.js"), MkLocalHttpServer::response(200, "set('real', 'ran');"));
    const QString away = fixture.server.url(QStringLiteral("/away.js")).toString();
    fixture.load(away);
    fixture.load(fixture.server.url(QStringLiteral("/home.js")).toString());
    fixture.bridge->onInlinesDone();
    ASSERT_TRUE(fixture.waitForLoad());
    EXPECT_FALSE(fixture.attribute(QStringLiteral("evil")));
    EXPECT_EQ(fixture.attribute(QStringLiteral("real")), u"ran");
    // Zero requests show that the target was refused before it was contacted, not merely that its
    // script was not run.
    EXPECT_EQ(elsewhere.requestCount(), 0);
    EXPECT_EQ(capture.logCount(QStringLiteral("Redirect refused: %1 → %2").arg(away, evil)), 1);
}

TEST(SvgJsExternalScripts, ABodyOverTheLimitDoesNotRun)
{
    struct Case
    {
        const char *name;
        qsizetype extra;
        // Tells whether the response announces its length. Without one, the excess can be noticed
        // only while the body is being read.
        bool sized;
        bool runs;
    };
    const Case cases[] = {
        {"at the limit", 0, true, true},
        {"one byte over", 1, true, false},
        {"one byte over without a length", 1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SvgJsMessageCapture capture;
        ExternalScriptPolicy policy;
        policy.maxScriptBytes = 200;
        ExternalFixture fixture(policy);
        QByteArray body = "set('ran', 'yes');//";
        // The script part is 20 bytes long and ends by opening a comment, so the padding of 180 or
        // 181 letters keeps it valid while bringing it to exactly 200 or 201 bytes.
        body.append(QByteArray(200 + c.extra - body.size(), 'x'));
        fixture.server.route(QStringLiteral("/big.js"),
                             c.sized ? MkLocalHttpServer::response(200, body)
                                     : MkLocalHttpServer::unsizedResponse(200, body));
        const QString src = fixture.server.url(QStringLiteral("/big.js")).toString();
        fixture.load(src);
        fixture.bridge->onInlinesDone();
        ASSERT_TRUE(fixture.waitForLoad());
        EXPECT_EQ(fixture.attribute(QStringLiteral("ran")).has_value(), c.runs);
        EXPECT_EQ(capture.logCount(QStringLiteral("External script larger than 200 bytes dropped: ") + src),
                  c.runs ? 0 : 1);
    }
}

// The delay of 10 seconds given to the route is longer than the 5 seconds the test waits, so the
// load can finish in time only if the 300 ms limit ends the fetch.
TEST(SvgJsExternalScripts, AStalledBodyEndsAtTheTimeout)
{
    SvgJsMessageCapture capture;
    ExternalScriptPolicy policy;
    policy.fetchTimeout = 300ms;
    ExternalFixture fixture(policy);
    fixture.server.routeTrickle(QStringLiteral("/slow.js"),
                                MkLocalHttpServer::response(200, "set('slow', 'ran');"), 10s);
    const QString src = fixture.server.url(QStringLiteral("/slow.js")).toString();
    fixture.load(src);
    fixture.bridge->onInlinesDone();
    ASSERT_TRUE(fixture.waitForLoad());
    EXPECT_FALSE(fixture.attribute(QStringLiteral("slow")));
    EXPECT_EQ(capture.logCount(QStringLiteral("Fetch error: %1 → timed out after 300 ms").arg(src)), 1);
}

TEST(SvgJsExternalScripts, AFailedFetchIsLoggedAndStillEndsTheLoad)
{
    SvgJsMessageCapture capture;
    ExternalFixture fixture;
    // The error reply carries a script that would run, so the missing attribute proves that the
    // status was respected.
    fixture.server.route(QStringLiteral("/gone.js"), MkLocalHttpServer::response(404, "set('gone', 'ran');"));
    const QString src = fixture.server.url(QStringLiteral("/gone.js")).toString();
    fixture.load(src);
    fixture.bridge->onInlinesDone();
    ASSERT_TRUE(fixture.waitForLoad());
    EXPECT_FALSE(fixture.attribute(QStringLiteral("gone")));
    EXPECT_EQ(capture.logCount(QStringLiteral("Fetch failed 404: ") + src), 1);
}

// Disposal must finish the future at once, without another turn of the event loop, so that nobody
// is left waiting.
TEST(SvgJsExternalScripts, DisposeEndsAPendingLoadAndTheFetchSilently)
{
    SvgJsMessageCapture capture;
    ExternalFixture fixture;
    fixture.server.routeTrickle(QStringLiteral("/slow.js"),
                                MkLocalHttpServer::response(200, "set('slow', 'ran');"), 50ms);
    fixture.load(fixture.server.url(QStringLiteral("/slow.js")).toString());
    fixture.bridge->onInlinesDone();
    EXPECT_FALSE(fixture.bridge->loadFuture().isFinished());
    fixture.bridge->dispose();
    EXPECT_TRUE(fixture.bridge->loadFuture().isFinished());
    // Gives a fetch that was not stopped enough time to deliver its script or log an error, either
    // of which would fail the checks below.
    QTest::qWait(1500);
    EXPECT_FALSE(fixture.attribute(QStringLiteral("slow")));
    EXPECT_EQ(capture.logContaining(QStringLiteral("Fetch")), 1); // only "Fetching external script"
}

TEST(SvgJsExternalScripts, ThePolicyAllowsOnlyAbsoluteHttpUrlsOfListedOrigins)
{
    ExternalScriptPolicy policy;
    policy.allowedOrigins = {QStringLiteral("https://pictures.example:443"),
                             QStringLiteral("http://127.0.0.1:8080")};
    struct Case
    {
        QString url;
        bool allowed;
    };
    const Case cases[] = {
        {QStringLiteral("https://pictures.example/a.js"), true},
        {QStringLiteral("HTTPS://Pictures.Example:443/a.js"), true},
        {QStringLiteral("http://127.0.0.1:8080/a.js"), true},
        {QStringLiteral("http://pictures.example/a.js"), false},
        {QStringLiteral("https://pictures.example:8443/a.js"), false},
        {QStringLiteral("http://127.0.0.1/a.js"), false},
        {QStringLiteral("https://other.example/a.js"), false},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("ftp://pictures.example/a.js"), false},
        {QStringLiteral("/a.js"), false},
        {QStringLiteral("a.js"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // Set again in each round because the end of the previous one switched it off; a disabled
        // policy must refuse even the listed origins.
        policy.enabled = true;
        EXPECT_EQ(policy.allows(QUrl(c.url)), c.allowed);
        policy.enabled = false;
        EXPECT_FALSE(policy.allows(QUrl(c.url)));
    }
}
