#pragma once

#include "platform/browser_sign_in/mk_browser_sign_in_facility.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// What a browser sign-in brings back: the provider's request made for the port that answered
// (its state and verifier are the ones the exchange checks) and the full URI the browser was
// redirected to.
template <typename Request>
struct MkCloudBrowserAuthorization
{
    Request request;
    QUrl callbackUri;
};

// The authorization-code round trip in the system browser for Dropbox, Google Drive and Baidu
// Pan: one fresh request per loopback port, tried in order until one listens, and the browser's
// redirect to it. Checking the code and redeeming it stay with the provider's service.
class MkCloudBrowserAuth
{
public:
    explicit MkCloudBrowserAuth(
        MkBrowserSignInFacility &browserSignIn,
        MkEnsurePluginRegistered ensurePluginRegistered = mkSharedPluginRegistration());

    // The page the browser shows once it has come back.
    static QString landingPage(const QString &providerName);

    // Registers the URL-opening and window-to-front plug-ins, then signs in. A cancellation
    // (MkPlatformException "CANCELED") ends it at once; a port that cannot be used moves on to
    // the next, and when none can, MkStateException "Could not open a local sign-in callback.".
    // A failure of `createRequest` ends it. `Request` carries the `state` the redirect must bring.
    template <typename Request>
    QCoro::Task<MkCloudBrowserAuthorization<Request>>
    authorize(std::function<Request(QUrl redirectUri)> createRequest,
              std::function<QUrl(const Request &request)> authorizationUri, QString providerName)
    {
        // The request of the latest attempt; the attempts end at the first that succeeds.
        auto current = std::make_shared<std::optional<Request>>();
        AttemptFactory makeAttempt = [current, createRequest = std::move(createRequest),
                                      authorizationUri = std::move(authorizationUri)](
                                         const QUrl &redirectUri) {
            current->emplace(createRequest(redirectUri));
            return Attempt {authorizationUri(**current), (*current)->state};
        };
        QUrl callbackUri = co_await runAttempts(std::move(makeAttempt), std::move(providerName));
        co_return MkCloudBrowserAuthorization<Request> {std::move(**current), std::move(callbackUri)};
    }

private:
    struct Attempt
    {
        QUrl authorizationUri;
        QString state;
    };
    using AttemptFactory = std::function<Attempt(const QUrl &redirectUri)>;

    QCoro::Task<QUrl> runAttempts(AttemptFactory makeAttempt, QString providerName);

    MkBrowserSignInFacility &m_browserSignIn;
    MkEnsurePluginRegistered m_ensurePluginRegistered;
};
