/*
 * Runs a browser sign-in over a list of loopback ports and returns the redirect that came back.
 * Each port gets a fresh attempt, and the first one that brings a callback ends the loop. Since
 * authorize keeps the request of the latest attempt, stopping at that point leaves it holding the
 * request that belongs to the callback.
 */
#include "cloud/mk_cloud_browser_auth.h"

#include "foundation/mk_exceptions.h"
#include "platform/mk_platform_exception.h"

#include <chrono>

MkCloudBrowserAuth::MkCloudBrowserAuth(MkBrowserSignInFacility &browserSignIn,
                                       MkEnsurePluginRegistered ensurePluginRegistered)
    : m_browserSignIn(browserSignIn), m_ensurePluginRegistered(std::move(ensurePluginRegistered))
{
}

QString MkCloudBrowserAuth::landingPage(const QString &providerName)
{
    // The name is escaped because it is placed inside HTML.
    return QStringLiteral("<!doctype html><html><body><p>") + providerName.toHtmlEscaped()
        + QStringLiteral(" is connected. You can return to Mnemark.</p></body></html>");
}

QCoro::Task<QUrl> MkCloudBrowserAuth::runAttempts(AttemptFactory makeAttempt, QString providerName)
{
    // Taken into locals so that nothing after the first co_await reads a member; the facility
    // itself must still outlive the sign-in.
    MkBrowserSignInFacility &browserSignIn = m_browserSignIn;
    const MkEnsurePluginRegistered ensure = m_ensurePluginRegistered;
    co_await ensure(MkNativePlugin::urlOpener);
    co_await ensure(MkNativePlugin::windowActivation);
    const QString page = landingPage(providerName);
    for (const quint16 port : browserSignIn.loopbackPorts()) {
        const QUrl redirectUri(QStringLiteral("http://localhost:") + QString::number(port));
        // Each port gets its own request, so the state and verifier are the answering port's.
        const Attempt attempt = makeAttempt(redirectUri);
        MkBrowserSignInOptions options;
        options.timeout = std::chrono::seconds(300);
        options.landingPage = page;
        options.expectedState = attempt.state;
        bool portFailed = false;
        QString callback;
        try {
            callback = co_await browserSignIn.authenticate(attempt.authorizationUri, redirectUri,
                                                           std::move(options));
        } catch (const MkPlatformException &error) {
            // Only a cancellation leaves the loop; other standard exceptions just mark this port
            // as failed.
            if (error.code() == QLatin1String("CANCELED")) {
                throw;
            }
            portFailed = true;
        } catch (const std::exception &) {
            portFailed = true;
        }
        if (!portFailed) {
            // Strict parsing yields an invalid URL for malformed text instead of repairing it.
            co_return QUrl(callback, QUrl::StrictMode);
        }
    }
    throw MkStateException(QStringLiteral("Could not open a local sign-in callback."));
}
