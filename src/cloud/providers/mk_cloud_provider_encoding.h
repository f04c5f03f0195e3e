#pragma once

#include "foundation/mk_time.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

// Encodings that several provider services share.

// base64url (RFC 4648) without "=" padding.
QString mkBase64UrlUnpadded(const QByteArray &bytes);
// The reverse, strictly: only the URL-safe alphabet, no padding needed, no other character.
// MkFormatException otherwise.
QByteArray mkDecodeBase64UrlUnpadded(QStringView text);

// `bytes` bytes of the system's cryptographically secure generator, base64url without padding:
// PKCE verifiers, OAuth states and upload ids.
QString mkCloudRandomUrlSafeValue(int bytes);
// The PKCE challenge of method "S256": the SHA-256 digest of the verifier's ASCII bytes, in
// base64url without padding.
QString mkCloudPkceChallenge(const QString &verifier);

// Percent-encoding of everything but RFC 3986's unreserved characters, UTF-8 first.
QString mkRfc3986Encode(const QString &text);
// "application/x-www-form-urlencoded" body: name=value pairs in order, both RFC 3986-encoded.
QByteArray mkFormEncode(const QList<std::pair<QString, QString>> &fields);

// An HTTP date in the RFC 1123, RFC 850 or asctime form, as UTC; none for anything else.
std::optional<MkDateTime> mkParseHttpDate(const QString &text);
