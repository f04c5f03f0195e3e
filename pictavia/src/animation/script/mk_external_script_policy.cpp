/*
 * Decides whether a script URL may be fetched by comparing its origin with the host's list. Both
 * sides pass through the same normalisation, so letter case, a path or a spelled-out default port
 * makes no difference.
 */
#include "pictavia/src/animation/script/mk_external_script_policy.h"

#include <QUrl>

namespace {

// scheme, host and port, lower case, the port filled in from the scheme.
QString externalScriptOriginOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // An https URL without a port thus equals one with port 443, but not one with 8443.
    const int defaultPort = scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1;
    return scheme + QStringLiteral("://") + url.host().toLower() + u':'
           + QString::number(url.port(defaultPort));
}

} // namespace

bool ExternalScriptPolicy::allows(const QUrl &url) const
{
    if (!enabled || !url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") {
        return false;
    }
    const QString origin = externalScriptOriginOf(url);
    for (const QString &allowed : allowedOrigins) {
        const QUrl allowedUrl(allowed);
        if (allowedUrl.isValid() && !allowedUrl.host().isEmpty()
            && externalScriptOriginOf(allowedUrl) == origin) {
            return true;
        }
    }
    return false;
}
