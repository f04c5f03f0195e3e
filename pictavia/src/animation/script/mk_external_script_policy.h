#pragma once

#include <QStringList>
#include <QtGlobal>

#include <chrono>

class QUrl;

// Whether scripts that a picture's scripts insert may be fetched, from where and how much. The
// host decides; by default nothing is fetched.
struct ExternalScriptPolicy
{
    bool enabled = false;
    // Origins as "scheme://host:port" (the port may be left out for the scheme's default).
    QStringList allowedOrigins;
    qint64 maxScriptBytes = 256 * 1024;
    // The whole fetch, redirects included.
    std::chrono::milliseconds fetchTimeout{10000};
    // Redirects are followed by hand so that every hop passes the origin check.
    int maxRedirects = 5;

    // True for an absolute http or https URL whose origin is allowed, while loading is enabled.
    bool allows(const QUrl &url) const;
};
