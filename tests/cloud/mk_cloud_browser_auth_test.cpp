#include "cloud/mk_cloud_browser_auth.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_manual_timer_factory.h"
#include "platform/browser_sign_in/mk_loopback_browser_sign_in.h"
#include "platform/mk_platform_exception.h"
#include "platform/url_opener/mk_url_opener.h"
#include "support/mk_loopback_browser_stand_in.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

// The browser round trip of the OAuth providers over the real loopback listener, with a test
// URL opener in the browser's place.

namespace {

using namespace std::chrono_literals;

// Passed as the template argument of auth.authorize and handed back inside the result, so a test
// can read which redirect address and state were in use.
struct BrowserAuthTestRequest
{
    QUrl authorizationUri;
    QUrl redirectUri;
    QString state;
};

// Five loopback ports that were free together a moment ago.
QList<quint16> browserAuthTestPorts()
{
    // The probes stay open until the function returns. Closing one early would let the system hand
    // out the same port again and put a duplicate in the list.
    std::vector<std::unique_ptr<QTcpServer>> probes;
    QList<quint16> ports;
    while (ports.size() < 5) {
        auto probe = std::make_unique<QTcpServer>();
        probe->setProxy(QNetworkProxy::NoProxy);
        // Port 0 lets the system pick a free port. A failed bind ends the loop with a short list,
        // which SetUp reports, instead of looping forever.
        if (!probe->listen(QHostAddress::LocalHost, 0)) {
            break;
        }
        ports.append(probe->serverPort());
        probes.push_back(std::move(probe));
    }
    return ports;
}

// Occupies the port for as long as the returned pointer lives. A failed bind is recorded as a test
// failure, but the caller still gets a server, one that is not listening.
std::unique_ptr<QTcpServer> browserAuthTestHold(quint16 port)
{
    auto holder = std::make_unique<QTcpServer>();
    holder->setProxy(QNetworkProxy::NoProxy);
    EXPECT_TRUE(holder->listen(QHostAddress::LocalHost, port)) << port;
    return holder;
}

class MkCloudBrowserAuthTest : public testing::Test
{
protected:
    // The registration callback records the plug-in and succeeds at once, so a test can check what
    // was registered and in which order.
    MkCloudBrowserAuthTest()
        : timers(clock), ports(browserAuthTestPorts()), signIn(ports, opener, timers, [] {}),
          auth(signIn, [this](MkNativePlugin plugin) -> QCoro::Task<void> {
              registered.append(plugin);
              co_return;
          })
    {
    }

    // With fewer than five ports, indexing the list in a test body could run past its end, so the
    // test stops here.
    void SetUp() override { ASSERT_EQ(ports.size(), 5); }

    // Each request gets a state of its own port, so a result shows which attempt it came from.
    QCoro::Task<MkCloudBrowserAuthorization<BrowserAuthTestRequest>>
    authorize(QString providerName = QStringLiteral("Dropbox"))
    {
        return auth.authorize<BrowserAuthTestRequest>(
            [this](QUrl redirectUri) {
                // The address is noted before it is known whether the port can be opened, so this
                // list also holds ports that turned out to be taken.
                requested.append(redirectUri);
                // For port 5001 the page's query is port=5001 and the state is state-5001, so the
                // opener's handler can work out a matching redirect from the page alone.
                return BrowserAuthTestRequest {
                    QUrl(QStringLiteral("https://login.test/authorize?port=%1").arg(redirectUri.port())),
                    redirectUri, QStringLiteral("state-%1").arg(redirectUri.port())};
            },
            [](const BrowserAuthTestRequest &request) { return request.authorizationUri; },
            std::move(providerName));
    }

    // The browser's redirect to the port that the opened page names, with its state.
    void answerOpenedPagesWith(const QList<QByteArray> &extraRequestsFirst = {})
    {
        // The extra requests are captured by value because the handler runs later, when a
        // temporary argument would be gone. Set the handler before the sign-in that should be
        // answered.
        opener.setOpenHandler([this, extraRequestsFirst](const QUrl &page) {
            const QByteArray port = QUrlQuery(page).queryItemValue(QStringLiteral("port")).toLatin1();
            QList<QByteArray> requests = extraRequestsFirst;
            // The valid redirect goes last, because it ends the wait and the extra requests must
            // arrive while the listener is still there.
            requests.append(mkSignInGet("/?code=the-code&state=state-" + port));
            browser.send(quint16(port.toUInt()), requests);
        });
    }

    static std::optional<MkPlatformException> platformFailure(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const MkPlatformException &error) {
            return error;
        }
        ADD_FAILURE() << "the call did not fail with a platform error";
        return std::nullopt;
    }

    // Binds each port again in turn, which fails if the sign-in left a listener open on it.
    void expectPortsFree() const
    {
        for (const quint16 port : ports) {
            QTcpServer again;
            again.setProxy(QNetworkProxy::NoProxy);
            EXPECT_TRUE(again.listen(QHostAddress::LocalHost, port)) << port;
        }
    }

    // Members are built in this order, and it matters: timers takes the clock, signIn takes the
    // ports, opener and timers, and auth takes signIn.
    MkManualClock clock;
    MkManualTimerFactory timers;
    QList<quint16> ports;
    MkFakeUrlOpener opener;
    MkLoopbackBrowserSignIn signIn;
    QList<MkNativePlugin> registered;
    MkCloudBrowserAuth auth;
    QList<QUrl> requested;
    MkLoopbackBrowserStandIn browser;
};

TEST_F(MkCloudBrowserAuthTest, ReturnsTheAnsweringPortsRequestAndTheFullRedirect)
{
    answerOpenedPagesWith();
    const MkCloudBrowserAuthorization<BrowserAuthTestRequest> result =
        mkWaitFor(authorize(QStringLiteral("Google Drive")));
    const QString redirect = QStringLiteral("http://localhost:%1").arg(ports[0]);
    EXPECT_EQ(result.request.redirectUri, QUrl(redirect));
    EXPECT_EQ(result.request.state, QStringLiteral("state-%1").arg(ports[0]));
    // The callback address keeps the whole query that the browser sent, so the code can still be
    // read from it.
    EXPECT_EQ(result.callbackUri,
              QUrl(redirect + QStringLiteral("/?code=the-code&state=state-%1").arg(ports[0])));
    EXPECT_EQ(registered, QList<MkNativePlugin>({MkNativePlugin::urlOpener, MkNativePlugin::windowActivation}));
    // The sign-in can finish before the browser has read its answer, so the event loop turns until
    // the exchange is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.done(); }, 5000));
    ASSERT_EQ(browser.answers().size(), 1);
    EXPECT_TRUE(browser.answers()[0].startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(browser.answers()[0].endsWith(
        "<!doctype html><html><body><p>Google Drive is connected. You can return to Mnemark.</p></body></html>"));
    // A finished sign-in must also stop its timeout, not just ignore it.
    EXPECT_EQ(timers.activeTimerCount(), 0);
    expectPortsFree();
}

TEST_F(MkCloudBrowserAuthTest, ATakenPortMovesTheRequestToTheNextPort)
{
    // The holder lives to the end of the test, so ports[0] cannot be opened and the factory is
    // asked again for ports[1].
    const std::unique_ptr<QTcpServer> holder = browserAuthTestHold(ports[0]);
    answerOpenedPagesWith();
    const MkCloudBrowserAuthorization<BrowserAuthTestRequest> result = mkWaitFor(authorize());
    EXPECT_EQ(requested, QList<QUrl>({QUrl(QStringLiteral("http://localhost:%1").arg(ports[0])),
                                      QUrl(QStringLiteral("http://localhost:%1").arg(ports[1]))}));
    EXPECT_EQ(result.request.redirectUri, QUrl(QStringLiteral("http://localhost:%1").arg(ports[1])));
    EXPECT_EQ(result.request.state, QStringLiteral("state-%1").arg(ports[1]));
    EXPECT_EQ(result.callbackUri.port(), ports[1]);
    // Only the request of the port that listened was opened.
    EXPECT_EQ(opener.openedUrls(),
              QList<QUrl>({QUrl(QStringLiteral("https://login.test/authorize?port=%1").arg(ports[1]))}));
}

TEST_F(MkCloudBrowserAuthTest, OtherRequestsGetNotFoundAndTheWaitGoesOn)
{
    // The first extra request has no code at all, the second has the right code but a wrong state.
    // Neither may end the wait, so the answers run 404, 404, 200.
    answerOpenedPagesWith({mkSignInGet("/favicon.ico"), mkSignInGet("/?code=the-code&state=wrong")});
    const MkCloudBrowserAuthorization<BrowserAuthTestRequest> result = mkWaitFor(authorize());
    EXPECT_EQ(QUrlQuery(result.callbackUri).queryItemValue(QStringLiteral("state")),
              QStringLiteral("state-%1").arg(ports[0]));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.done(); }, 5000));
    ASSERT_EQ(browser.answers().size(), 3);
    EXPECT_TRUE(browser.answers()[0].startsWith("HTTP/1.1 404"));
    EXPECT_TRUE(browser.answers()[1].startsWith("HTTP/1.1 404"));
    EXPECT_TRUE(browser.answers()[2].startsWith("HTTP/1.1 200"));
    // The refusals show nothing of the request.
    EXPECT_FALSE(browser.answers()[1].contains("the-code"));
}

TEST_F(MkCloudBrowserAuthTest, TheTimeOutCancelsWithoutTryingAnotherPort)
{
    std::optional<MkPlatformException> failure;
    bool finished = false;
    // The lambda is kept in a variable because the coroutine reaches its captures through the
    // lambda object. Calling a temporary would leave them dangling after the first suspension.
    const auto run = [&]() -> QCoro::Task<void> {
        try {
            co_await authorize();
        } catch (const MkPlatformException &error) {
            failure = error;
        }
        finished = true;
    };
    QCoro::Task<void> running = run();
    // No open handler is set, so the page gets no answer. Waiting for it makes sure the sign-in
    // has reached the browser before the clock moves.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opener.openedUrls().size() == 1; }, 5000));
    // The limit is pinned from both sides: still waiting at 299 seconds, ended at 299 + 1 = 300.
    timers.advance(299s);
    // Gives a timeout that came too early the chance to show before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished);
    timers.advance(1s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 5000));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code(), QStringLiteral("CANCELED"));
    // Unlike a taken port, a timeout does not move on to the next one, so there is one request and
    // one opened page.
    EXPECT_EQ(requested.size(), 1);
    EXPECT_EQ(opener.openedUrls().size(), 1);
    expectPortsFree();
}

TEST_F(MkCloudBrowserAuthTest, ASecondSignInEndsTheFirstAsCancelled)
{
    std::optional<MkPlatformException> firstFailure;
    bool firstFinished = false;
    const auto first = [&]() -> QCoro::Task<void> {
        try {
            co_await authorize(QStringLiteral("Baidu Pan"));
        } catch (const MkPlatformException &error) {
            firstFailure = error;
        }
        firstFinished = true;
    };
    QCoro::Task<void> running = first();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opener.openedUrls().size() == 1; }, 5000));
    // Set only after the first page was opened, so the first sign-in stays unanswered and the
    // second gets the redirect.
    answerOpenedPagesWith();
    const MkCloudBrowserAuthorization<BrowserAuthTestRequest> second = mkWaitFor(authorize());
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstFinished; }, 5000));
    ASSERT_TRUE(firstFailure.has_value());
    EXPECT_EQ(firstFailure->code(), QStringLiteral("CANCELED"));
    // The first let go of its port, so the second had it.
    EXPECT_EQ(second.request.redirectUri.port(), ports[0]);
    expectPortsFree();
}

TEST_F(MkCloudBrowserAuthTest, FiveTakenPortsFailWithoutOpeningTheBrowser)
{
    std::vector<std::unique_ptr<QTcpServer>> holders;
    for (const quint16 port : ports) {
        holders.push_back(browserAuthTestHold(port));
    }
    try {
        static_cast<void>(mkWaitFor(authorize()));
        ADD_FAILURE() << "the sign-in did not fail";
    } catch (const MkStateException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Could not open a local sign-in callback."));
    }
    // All five ports were tried before giving up, and as none could listen, no page was opened.
    EXPECT_EQ(requested.size(), 5);
    EXPECT_TRUE(opener.openedUrls().isEmpty());
    EXPECT_EQ(timers.activeTimerCount(), 0);
}

TEST_F(MkCloudBrowserAuthTest, AFailingRequestFactoryEndsTheSignIn)
{
    // The factory throws before there is a page address, so the error must come out of the awaited
    // call and the browser must stay closed.
    EXPECT_THROW(static_cast<void>(mkWaitFor(auth.authorize<BrowserAuthTestRequest>(
                     [](QUrl) -> BrowserAuthTestRequest {
                         throw MkStateException(QStringLiteral("Dropbox is not configured."));
                     },
                     [](const BrowserAuthTestRequest &request) { return request.authorizationUri; },
                     QStringLiteral("Dropbox")))),
                 MkStateException);
    EXPECT_TRUE(opener.openedUrls().isEmpty());
}

TEST(MkCloudBrowserAuthLandingPageTest, NamesTheProviderInThePage)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Google Drive", "<!doctype html><html><body><p>Google Drive is connected. You can return to Mnemark.</p></body></html>"},
        {"Baidu Pan", "<!doctype html><html><body><p>Baidu Pan is connected. You can return to Mnemark.</p></body></html>"},
        {"Dropbox", "<!doctype html><html><body><p>Dropbox is connected. You can return to Mnemark.</p></body></html>"},
    };
    for (const auto &[name, page] : cases) {
        EXPECT_EQ(MkCloudBrowserAuth::landingPage(QString::fromLatin1(name)), QString::fromLatin1(page));
    }
}

} // namespace
