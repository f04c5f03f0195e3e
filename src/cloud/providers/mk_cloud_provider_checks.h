#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Checks that the adapters make before they act on a listing or write over an item; each fails
// with MkCloudProviderException. The session check is mkRequireCloudProviderSession.

// `providerName` as shown ("WebDAV"). Fails with nameConflict on the first name that equals an
// earlier one ignoring case: "<provider> contains duplicate sibling names (<name>)." with that
// name as stored. No partial listing goes on.
void mkRejectAmbiguousCloudNames(const QString &providerName, const QStringList &names);

// The item's revision must equal the expected one exactly, else staleRevision with the
// provider's text. `providerId` is "google_drive", "baidu_pan", "s3" or "webdav".
void mkRequireExpectedCloudRevision(const QString &providerId,
                                    const std::optional<QString> &revision,
                                    const QString &expected);

// "text/markdown" for ".md" and ".markdown", "text/plain" for ".txt" (any letter case), else
// "application/octet-stream".
QString mkCloudMimeTypeForName(const QString &name);
