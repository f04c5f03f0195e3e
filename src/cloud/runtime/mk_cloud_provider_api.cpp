/*
 * Holds the non-template parts of the provider contract: the pass-through request runner, and the
 * session check with the message it raises.
 */
#include "cloud/runtime/mk_cloud_provider_api.h"

#include <array>
#include <utility>

// The request is taken by value, so the coroutine owns the callable until the awaited task ends.
MkCloudProviderRequestRunner::MkCloudProviderRequestRunner()
    : m_runner([](Request request) -> QCoro::Task<void> { co_await request(); })
{
}

QString mkCloudProviderSessionExpiredMessage(const QString &providerId)
{
    static const std::array<std::pair<const char *, const char *>, 6> kProviderNames = {{
        {"onedrive", "OneDrive"},
        {"dropbox", "Dropbox"},
        {"google_drive", "Google Drive"},
        {"baidu_pan", "Baidu Pan"},
        {"s3", "S3"},
        {"webdav", "WebDAV"},
    }};
    // Stays in place when no id in the table matches; the comparison is case-sensitive.
    QString name = QStringLiteral("OneDrive");
    for (const auto &[id, displayName] : kProviderNames) {
        if (providerId == QLatin1String(id)) {
            name = QString::fromLatin1(displayName);
        }
    }
    return QStringLiteral("The ") + name + QStringLiteral(" session has expired.");
}

void mkRequireCloudProviderSession(const std::optional<MkCloudProviderSession> &session,
                                   const QString &providerId, const MkDateTime &now)
{
    // A session is still accepted at the exact moment of its expiry. The missing session is tested
    // first, because expiresAt cannot be read without one.
    if (!session || now > session->expiresAt) {
        throw MkCloudProviderException(mkCloudProviderSessionExpiredMessage(providerId),
                                       MkCloudProviderErrorKind::authenticationRequired);
    }
}
