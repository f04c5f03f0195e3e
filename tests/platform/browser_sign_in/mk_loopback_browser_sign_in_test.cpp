/*
 * Runs browser sign-ins over real sockets on a free loopback port, with a fake URL opener and a
 * manual clock. Opening the sign-in page calls the opener's handler, which plays the browser and
 * sends HTTP requests to the port. The authenticate call then gives the full redirect address or
 * throws. Time-outs move only when a test advances the clock, whereas socket traffic and resumed
 * coroutines need the Qt event loop, hence the waits with qWaitFor. Several tests also check that
 * no timer is left running at the end.
 */
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_manual_timer_factory.h"
#include "platform/browser_sign_in/mk_loopback_browser_sign_in.h"
#include "platform/mk_platform_exception.h"
#include "platform/url_opener/mk_url_opener.h"
#include "support/mk_loopback_browser_stand_in.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

// The loopback browser sign-in: only the redirect that brings the request's state back ends it,
// one sign-in at a time, and a failure to open the browser is no cancellation.

namespace {

using namespace std::chrono_literals;

class MkLoopbackBrowserSignInTest : public testing::Test
{
protected:
    // Members are initialised in the order of their declaration, not of this list. The sign-in is
    // declared last because it takes the port, opener and timers, and so it is also destroyed
    // before them.
    MkLoopbackBrowserSignInTest()
        : timers(clock), port(mkFreeLoopbackPort()),
          signIn({port}, opener, timers, [this] { ++raised; })
    {
    }

    QUrl callback() const { return QUrl(QStringLiteral("http://localhost:%1").arg(port)); }
    MkBrowserSignInOptions options() const
    {
        MkBrowserSignInOptions options;
        options.landingPage = QStringLiteral("<p>done</p>");
        options.expectedState = QStringLiteral("s-1");
        return options;
    }
    // Gives the platform error that the call throws, so that a test can look at its code. Other
    // exception types pass through and fail the test by themselves; a call that does not throw is
    // recorded as a failure and gives none.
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

    MkManualClock clock;
    MkManualTimerFactory timers;
    quint16 port;
    MkFakeUrlOpener opener;
    int raised = 0;
    MkLoopbackBrowserSignIn signIn;
};

TEST_F(MkLoopbackBrowserSignInTest, OnlyAGetOfTheRedirectPathWithTheStateEndsTheWait)
{
    MkLoopbackBrowserStandIn browser;
    opener.setOpenHandler([&](const QUrl &) {
        // The first four requests each miss one condition: the method, the path, the exact state
        // and the presence of a state. The value s-10 begins with s-1, so a comparison by prefix
        // would wrongly accept it. Only the fifth request fits.
        browser.send(port, {"POST /?state=s-1 HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n",
                            mkSignInGet("/other?state=s-1"), mkSignInGet("/?state=s-10"),
                            mkSignInGet("/?code=1"), mkSignInGet("/?code=1&state=s-1")});
    });
    const QString uri =
        mkWaitFor(signIn.authenticate(QUrl(QStringLiteral("https://login.test/authorize")), callback(), options()));
    // The sign-in can finish before the browser side has read its last answer, so the answers are
    // looked at only once it is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.done(); }, 5000));
    EXPECT_EQ(uri, QStringLiteral("http://localhost:%1/?code=1&state=s-1").arg(port));
    ASSERT_EQ(browser.answers().size(), 5);
    for (int index = 0; index < 4; ++index) {
        EXPECT_TRUE(browser.answers()[index].startsWith("HTTP/1.1 404")) << index;
    }
    EXPECT_TRUE(browser.answers()[4].startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(browser.answers()[4].endsWith("<p>done</p>"));
    EXPECT_EQ(opener.openedUrls(), QList<QUrl>({QUrl(QStringLiteral("https://login.test/authorize"))}));
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(timers.activeTimerCount(), 0);
}

TEST_F(MkLoopbackBrowserSignInTest, ANewerSignInEndsTheOneBeforeAsCancelled)
{
    std::optional<MkPlatformException> first;
    // Kept alive while its coroutine runs: the coroutine reads its captures from it.
    const auto waitForFirst = [&]() -> QCoro::Task<void> {
        try {
            const QUrl page(QStringLiteral("https://login.test/a"));
            co_await signIn.authenticate(page, callback(), options());
        } catch (const MkPlatformException &error) {
            first = error;
        }
    };
    // A QCoro task starts running when it is called, so the first sign-in is already waiting for
    // its redirect when the next one begins.
    QCoro::Task<void> running = waitForFirst();
    MkLoopbackBrowserStandIn browser;
    // The handler is set only now, after the first page was opened, so the redirect is sent for
    // the second sign-in alone.
    opener.setOpenHandler([&](const QUrl &) { browser.send(port, {mkSignInGet("/?state=s-1")}); });
    // The same port serves the newer sign-in: the one before let go of it.
    const QString uri =
        mkWaitFor(signIn.authenticate(QUrl(QStringLiteral("https://login.test/b")), callback(), options()));
    EXPECT_EQ(uri, QStringLiteral("http://localhost:%1/?state=s-1").arg(port));
    // The first coroutine resumes through the event loop, possibly later than the second sign-in
    // returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, 5000));
    EXPECT_EQ(first->code(), QStringLiteral("CANCELED"));
    EXPECT_EQ(first->message(), QStringLiteral("PlatformException(CANCELED, User canceled login)"));
}

// A window closed while its browser sign-in waits takes the facility with it: the wait ends as
// cancelled now, not when the time-out comes.
TEST_F(MkLoopbackBrowserSignInTest, GoingAwayEndsAPendingSignInAsCancelledAtOnce)
{
    // Held by pointer so that the test can destroy it in the middle of a wait, which the fixture's
    // own member does not allow.
    auto owned = std::make_unique<MkLoopbackBrowserSignIn>(QList<quint16>{port}, opener, timers);
    std::optional<MkPlatformException> ended;
    const auto wait = [&]() -> QCoro::Task<void> {
        try {
            const QUrl page(QStringLiteral("https://login.test/a"));
            co_await owned->authenticate(page, callback(), options());
        } catch (const MkPlatformException &error) {
            ended = error;
        }
    };
    QCoro::Task<void> running = wait();
    // These two checks make sure the sign-in has got as far as the browser and is still pending;
    // otherwise the reset would test nothing.
    ASSERT_EQ(opener.openedUrls().size(), 1);
    ASSERT_FALSE(ended.has_value());
    owned.reset();
    // The manual clock stands still, so an end that comes here cannot be the time-out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 2000));
    EXPECT_EQ(ended->code(), QStringLiteral("CANCELED"));
    EXPECT_EQ(timers.activeTimerCount(), 0);
    // The coroutine refers to locals of this test and must have finished before they go.
    mkWaitFor(std::move(running));
}

TEST_F(MkLoopbackBrowserSignInTest, ABrowserThatDoesNotOpenIsNoCancellation)
{
    opener.failWithError();
    const std::optional<MkPlatformException> error = platformFailure(
        [&] { mkWaitFor(signIn.authenticate(QUrl(QStringLiteral("https://login.test/a")), callback(), options())); });
    ASSERT_TRUE(error.has_value());
    // CANCELED is the code for a sign-in that was given up, so a browser that fails to open needs
    // another one for callers to tell them apart.
    EXPECT_NE(error->code(), QStringLiteral("CANCELED"));
    EXPECT_EQ(timers.activeTimerCount(), 0);
    // Listening on the same port succeeds only if the failed sign-in has let go of it. The proxy
    // is turned off so that an application-wide setting cannot get in the way of the listening.
    QTcpServer again;
    again.setProxy(QNetworkProxy::NoProxy);
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, port));
}

TEST_F(MkLoopbackBrowserSignInTest, ASignInWithoutStateOrOffLoopbackIsRefusedBeforeTheBrowser)
{
    MkBrowserSignInOptions stateless = options();
    stateless.expectedState.clear();
    EXPECT_THROW(mkWaitFor(signIn.authenticate(QUrl(QStringLiteral("https://login.test/a")), callback(), stateless)),
                 MkArgumentException);
    // The port is the right one and the state is present, so the host alone is the reason for the
    // refusal.
    EXPECT_THROW(mkWaitFor(signIn.authenticate(QUrl(QStringLiteral("https://login.test/a")),
                                               QUrl(QStringLiteral("http://example.test:%1").arg(port)), options())),
                 MkArgumentException);
    EXPECT_TRUE(opener.openedUrls().isEmpty());
}

TEST_F(MkLoopbackBrowserSignInTest, AnOversizedHeadIsRefusedAndTheWaitGoesOn)
{
    MkLoopbackBrowserStandIn browser;
    const QByteArray padding(9000, 'a');
    opener.setOpenHandler([&](const QUrl &) {
        // Both padded requests carry the right path and state, yet must not end the wait. The
        // first has a complete head; the second never sends the closing blank line, so the size
        // limit has to act while the head is still coming in. The code=2 in the third shows which
        // request gave the result.
        browser.send(port, {"GET /?state=s-1 HTTP/1.1\r\nHost: localhost\r\nX-Padding: " + padding + "\r\n\r\n",
                            "GET /?state=s-1 HTTP/1.1\r\nX-Padding: " + padding,
                            mkSignInGet("/?code=2&state=s-1")});
    });
    const QString uri =
        mkWaitFor(signIn.authenticate(QUrl(QStringLiteral("https://login.test/authorize")), callback(), options()));
    EXPECT_EQ(uri, QStringLiteral("http://localhost:%1/?code=2&state=s-1").arg(port));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.done(); }, 5000));
    ASSERT_EQ(browser.answers().size(), 3);
    EXPECT_TRUE(browser.answers()[0].startsWith("HTTP/1.1 431")) << browser.answers()[0].left(40).toStdString();
    EXPECT_TRUE(browser.answers()[1].startsWith("HTTP/1.1 431"));
    EXPECT_TRUE(browser.answers()[2].startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(browser.answers()[2].contains("Cache-Control: no-store\r\nConnection: close\r\n"));
}

TEST_F(MkLoopbackBrowserSignInTest, ASilentConnectionIsClosedAfterTenSeconds)
{
    // This socket connects but never sends a byte.
    QTcpSocket silent;
    silent.setProxy(QNetworkProxy::NoProxy);
    opener.setOpenHandler([&](const QUrl &) { silent.connectToHost(QHostAddress::LocalHost, port); });
    std::optional<QString> uri;
    const auto run = [&]() -> QCoro::Task<void> {
        uri = co_await signIn.authenticate(QUrl(QStringLiteral("https://login.test/a")), callback(), options());
    };
    QCoro::Task<void> running = run();
    // The sign-in's own time-out and the connection's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return timers.activeTimerCount() == 2; }, 5000));
    // Waiting for two timers first matters: the connection's timer starts when the server accepts
    // it, and advancing earlier would not count towards its limit. After 9 seconds the socket is
    // still open, and the tenth closes it.
    timers.advance(9s);
    QCoreApplication::processEvents();
    EXPECT_EQ(silent.state(), QAbstractSocket::ConnectedState);
    timers.advance(1s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.state() == QAbstractSocket::UnconnectedState; }, 5000));
    // Closing an idle connection ends neither the sign-in nor its listening, so a later connection
    // can still bring the redirect.
    EXPECT_FALSE(uri.has_value());
    // The sign-in still waits for the browser.
    MkLoopbackBrowserStandIn browser;
    browser.send(port, {mkSignInGet("/?state=s-1")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return uri.has_value(); }, 5000));
    EXPECT_EQ(*uri, QStringLiteral("http://localhost:%1/?state=s-1").arg(port));
    EXPECT_EQ(timers.activeTimerCount(), 0);
}

} // namespace
