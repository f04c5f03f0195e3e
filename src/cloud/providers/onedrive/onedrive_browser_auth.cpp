/*
 * Runs the interactive part of the OneDrive sign-in. It walks the facility's loopback ports and,
 * for each one, asks the Graph service for a request bound to that port's redirect address, then
 * waits for the browser to come back to it. The first port that yields a callback ends the walk,
 * and its request is returned together with the callback, because the two belong together in the
 * later exchange.
 */
#include "cloud/providers/onedrive/onedrive_browser_auth.h"

#include "platform/mk_platform_exception.h"

#include <chrono>

OneDriveBrowserAuth::OneDriveBrowserAuth(MkBrowserSignInFacility &browserSignIn,
                                         MkEnsurePluginRegistered ensurePluginRegistered)
    : m_browserSignIn(browserSignIn), m_ensurePluginRegistered(std::move(ensurePluginRegistered))
{
}

const QString &OneDriveBrowserAuth::landingPage()
{
    static const QString page = QStringLiteral(
        "<!doctype html><html><body><p>OneDrive is connected. You can return to "
        "Mnemark.</p></body></html>");
    return page;
}

QCoro::Task<OneDriveBrowserAuthorization>
OneDriveBrowserAuth::authorize(const OneDriveGraphService &service)
{
    // The facility reference and the registration function are taken into locals before the first
    // suspension; after it the coroutine reads no member of this object.
    MkBrowserSignInFacility &browserSignIn = m_browserSignIn;
    const MkEnsurePluginRegistered ensure = m_ensurePluginRegistered;
    co_await ensure(MkNativePlugin::urlOpener);
    co_await ensure(MkNativePlugin::windowActivation);
    for (const quint16 port : browserSignIn.loopbackPorts()) {
        const QUrl redirectUri(QStringLiteral("http://localhost:") + QString::number(port));
        // Every port gets its own verifier and state; only the one that answers is exchanged.
        OneDriveAuthorizationRequest request = service.createAuthorizationRequest(redirectUri);
        // Options are built anew for each port because they are moved into the call and carry that
        // port's own state.
        MkBrowserSignInOptions options;
        options.timeout = std::chrono::seconds(300);
        options.landingPage = landingPage();
        options.expectedState = request.state;
        bool portFailed = false;
        QString callback;
        try {
            callback = co_await browserSignIn.authenticate(
                request.authorizationUri, redirectUri, std::move(options));
        } catch (const MkPlatformException &error) {
            // Handlers are tried in order, so the platform exception has to come first for its
            // code to be seen. A cancellation must not open the next port's browser page.
            if (error.code() == QLatin1String("CANCELED")) {
                throw;
            }
            portFailed = true;
        } catch (const std::exception &) {
            portFailed = true;
        }
        if (!portFailed) {
            co_return OneDriveBrowserAuthorization {std::move(request),
                                                    QUrl(callback, QUrl::StrictMode)};
        }
    }
    // Also reached when the facility offers no ports at all, since the loop body then never runs.
    throw OneDriveGraphException(QStringLiteral("Could not open a local sign-in callback."));
}
