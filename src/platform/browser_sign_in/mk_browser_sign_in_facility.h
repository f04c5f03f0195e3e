#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>

// How one browser sign-in runs.
struct MkBrowserSignInOptions
{
    std::chrono::milliseconds timeout = std::chrono::seconds(300);
    // The page the browser shows once it has come back.
    QString landingPage {};
    // The "state" of the authorization request. Only a redirect that brings it back ends the
    // sign-in: anything else reaching the port (a favicon fetch, a local process probing it) is
    // refused and the wait goes on.
    QString expectedState {};
    bool ephemeralSession = false;
    bool embeddedWebView = false;
};

// The system-browser sign-in of the OAuth providers: opens the authorization page in the
// browser and waits on a loopback address for the browser's redirect. One sign-in at a time: a
// new one ends the one before as cancelled.
class MkBrowserSignInFacility
{
public:
    virtual ~MkBrowserSignInFacility() = default;

    // The loopback ports a sign-in may use, in the order to try them.
    virtual QList<quint16> loopbackPorts() const = 0;

    // Opens `url` and yields the full URI of the redirect that reached `callbackUrl` ("http" on
    // "localhost" or "127.0.0.1" with a port). Raises MkPlatformException "CANCELED" ("User
    // canceled login") when the time-out passes or a newer sign-in takes over, and another
    // MkPlatformException when the port cannot be opened or no browser starts.
    virtual QCoro::Task<QString> authenticate(QUrl url, QUrl callbackUrl,
                                              MkBrowserSignInOptions options) = 0;
};
