/*
 * Computes AWS Signature Version 4 for an HTTP request and returns the headers to send.
 * S3RequestSigner gathers method, URL, headers and body hash into one table with lower-case names;
 * AwsSignatureV4Signer sorts a copy, writes the canonical request, hashes it into the string to
 * sign and signs that with a key derived from the secret. The clock is read once per request, so
 * the date header, the scope and the key agree on one instant. The encoding, query and date
 * helpers must spell the request as the server does, because a single different byte changes the
 * signature.
 */
#include "cloud/providers/s3/s3_request_signing.h"

#include "cloud/providers/mk_cloud_provider_encoding.h"
#include "foundation/mk_text.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <algorithm>

namespace {

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void appendTwoDigits(QString &text, int value)
{
    // Holds for 0 to 99 only: 7 gives "07" and 42 gives "42".
    text += QChar(u'0' + value / 10);
    text += QChar(u'0' + value % 10);
}

// Trimmed, with every inner run of white space as one space.
QString canonicalHeaderValue(const QString &value)
{
    // Most values have nothing to trim or fold.
    bool plain = !value.isEmpty() && !value.front().isSpace() && !value.back().isSpace();
    // A single inner space keeps the value plain; a tab or a second space sends it to the folding
    // below. Reading index + 1 stays in range because the last character is known not to be a
    // space.
    for (qsizetype index = 0; plain && index < value.size(); ++index) {
        const QChar character = value.at(index);
        plain = character == u' ' ? !value.at(index + 1).isSpace() : !character.isSpace();
    }
    if (plain) {
        return value;
    }
    const QString trimmed = mkTrim(value);
    QString result;
    result.reserve(trimmed.size());
    bool inSpace = false;
    for (const QChar character : trimmed) {
        if (character.isSpace()) {
            // Only the first character of a run writes a space, so a tab followed by two spaces
            // becomes one space.
            if (!inSpace) {
                result += u' ';
            }
            inSpace = true;
        } else {
            result += character;
            inSpace = false;
        }
    }
    return result;
}

// "+" as space, then percent escapes as UTF-8.
QString decodeQueryPart(QByteArray part)
{
    if (!part.contains('%') && !part.contains('+')) {
        return QString::fromLatin1(part);
    }
    // Plus signs must go before the percent escapes, or an escaped plus would turn into a space as
    // well: "a+b%2Bc" gives "a b+c".
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

int defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("https")) {
        return 443;
    }
    if (scheme == QLatin1String("http")) {
        return 80;
    }
    // No real port equals -1, so with any other scheme a port named in the URL stays in the host
    // value.
    return -1;
}

} // namespace

QString s3AwsEncode(const QString &text)
{
    return mkRfc3986Encode(text);
}

QString s3AwsPath(const QString &key)
{
    QString path;
    path.reserve(key.size() + 16);
    qsizetype start = 0;
    while (true) {
        // Slashes separate segments and stay unencoded: "a b/c" gives "a%20b/c". Empty segments
        // survive, so "a//b" and a trailing slash keep their form. A length of -1 takes the rest
        // of the key.
        const qsizetype slash = key.indexOf(u'/', start);
        path += s3AwsEncode(key.mid(start, slash < 0 ? -1 : slash - start));
        if (slash < 0) {
            return path;
        }
        path += u'/';
        start = slash + 1;
    }
}

QByteArray s3Hmac(const QByteArray &key, const QString &text)
{
    // Qt takes the message first and the key second, the reverse of this function's parameters.
    return QMessageAuthenticationCode::hash(text.toUtf8(), key, QCryptographicHash::Sha256);
}

QString s3Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

QString s3CanonicalQuery(const QUrl &uri)
{
    if (!uri.hasQuery()) {
        return {};
    }
    const QByteArray query = uri.query(QUrl::FullyEncoded).toLatin1();
    QList<std::pair<QString, QString>> parameters;
    for (const QByteArray &piece : query.split('&')) {
        // Doubled or trailing "&" would otherwise add a parameter with an empty name.
        if (piece.isEmpty()) {
            continue;
        }
        // The first "=" splits the piece, so "a=b=c" has the value "b=c". A bare name gets an
        // empty value and is written as "name=".
        const qsizetype equals = piece.indexOf('=');
        if (equals < 0) {
            parameters.append({decodeQueryPart(piece), QString()});
        } else {
            parameters.append({decodeQueryPart(piece.left(equals)),
                               decodeQueryPart(piece.mid(equals + 1))});
        }
    }
    // Names first, then each name's values; both by code units.
    std::sort(parameters.begin(), parameters.end());
    QString canonical;
    for (const auto &[name, value] : parameters) {
        if (!canonical.isEmpty()) {
            canonical += u'&';
        }
        // Encoding the decoded text afresh brings different spellings together: "a+b" and "a%20b"
        // both come out as "a%20b".
        canonical += s3AwsEncode(name);
        canonical += u'=';
        canonical += s3AwsEncode(value);
    }
    return canonical;
}

QString s3DateStamp(const MkDateTime &time)
{
    // The day must be the UTC day: half past midnight on the 5th at UTC+2 still stamps the 4th.
    const MkDateTime utc = time.toUtc();
    QString text = QString::number(utc.year()).rightJustified(4, u'0');
    appendTwoDigits(text, utc.month());
    appendTwoDigits(text, utc.day());
    return text;
}

QString s3AmzDate(const MkDateTime &time)
{
    const MkDateTime utc = time.toUtc();
    QString text = s3DateStamp(utc);
    text += u'T';
    appendTwoDigits(text, utc.hour());
    appendTwoDigits(text, utc.minute());
    appendTwoDigits(text, utc.second());
    text += u'Z';
    return text;
}

AwsSignatureV4Signer::AwsSignatureV4Signer(QString region, QString service)
    : m_region(std::move(region)), m_service(std::move(service))
{
}

QString AwsSignatureV4Signer::scope(const MkDateTime &time) const
{
    // sign() assembles the same text itself for the credential scope, so a change to one has to be
    // made in the other.
    return s3DateStamp(time) + u'/' + m_region + u'/' + m_service + QStringLiteral("/aws4_request");
}

AwsSignatureV4Result AwsSignatureV4Signer::sign(const AwsSignatureV4Request &request,
                                                const S3Credential &credential,
                                                const MkDateTime &time) const
{
    QList<std::pair<QString, QString>> headers = request.headers;
    // Signature Version 4 lists headers by name. Sorting a copy leaves the request's own order
    // alone, and names must already be in lower case for the order to be right.
    std::sort(headers.begin(), headers.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });

    AwsSignatureV4Result result;
    QString canonicalHeaders;
    qsizetype headerLength = 0;
    for (const auto &[name, value] : headers) {
        // The 2 stands for the colon and the newline. Folding only shortens values, so this is an
        // upper bound.
        headerLength += name.size() + value.size() + 2;
    }
    canonicalHeaders.reserve(headerLength);
    result.signedHeaders.reserve(headerLength);
    for (const auto &[name, value] : headers) {
        if (!result.signedHeaders.isEmpty()) {
            result.signedHeaders += u';';
        }
        result.signedHeaders += name;
        canonicalHeaders += name;
        canonicalHeaders += u':';
        canonicalHeaders += canonicalHeaderValue(value);
        canonicalHeaders += u'\n';
    }

    const QString canonicalUri = request.canonicalUri.isEmpty() ? QStringLiteral("/")
                                                                : request.canonicalUri;
    result.canonicalRequest.reserve(canonicalHeaders.size() + canonicalUri.size()
                                    + request.canonicalQuery.size() + 160);
    result.canonicalRequest += QString::fromLatin1(request.method);
    result.canonicalRequest += u'\n';
    result.canonicalRequest += canonicalUri;
    result.canonicalRequest += u'\n';
    result.canonicalRequest += request.canonicalQuery;
    result.canonicalRequest += u'\n';
    result.canonicalRequest += canonicalHeaders;
    // Each header line already ends in a newline, so this one makes the blank line required
    // between the headers and the list of signed names.
    result.canonicalRequest += u'\n';
    result.canonicalRequest += result.signedHeaders;
    result.canonicalRequest += u'\n';
    result.canonicalRequest += request.payloadHash;

    const QString dateStamp = s3DateStamp(time);
    QString credentialScope;
    credentialScope.reserve(dateStamp.size() + m_region.size() + m_service.size() + 16);
    credentialScope += dateStamp;
    credentialScope += u'/';
    credentialScope += m_region;
    credentialScope += u'/';
    credentialScope += m_service;
    credentialScope += QLatin1String("/aws4_request");
    const QString canonicalHash = sha256Hex(result.canonicalRequest.toUtf8());
    result.stringToSign.reserve(credentialScope.size() + canonicalHash.size() + 40);
    result.stringToSign += QLatin1String("AWS4-HMAC-SHA256\n");
    result.stringToSign += s3AmzDate(time);
    result.stringToSign += u'\n';
    result.stringToSign += credentialScope;
    result.stringToSign += u'\n';
    result.stringToSign += canonicalHash;

    // Each result is the key of the next step, in the fixed order date, region, service and
    // closing literal. The signing key is therefore good for one day, one region and one service.
    const QByteArray dateKey =
        s3Hmac(QStringLiteral("AWS4").toUtf8() + credential.secretAccessKey.toUtf8(), dateStamp);
    const QByteArray regionKey = s3Hmac(dateKey, m_region);
    const QByteArray serviceKey = s3Hmac(regionKey, m_service);
    const QByteArray signingKey = s3Hmac(serviceKey, QStringLiteral("aws4_request"));
    result.signature = s3Hex(s3Hmac(signingKey, result.stringToSign));
    result.authorization.reserve(credential.accessKeyId.size() + credentialScope.size()
                                 + result.signedHeaders.size() + result.signature.size() + 64);
    result.authorization += QLatin1String("AWS4-HMAC-SHA256 Credential=");
    result.authorization += credential.accessKeyId;
    result.authorization += u'/';
    result.authorization += credentialScope;
    result.authorization += QLatin1String(", SignedHeaders=");
    result.authorization += result.signedHeaders;
    result.authorization += QLatin1String(", Signature=");
    result.authorization += result.signature;
    return result;
}

QString s3HostHeaderValue(const QUrl &uri)
{
    QString host = uri.host(QUrl::FullyEncoded).toLower();
    // QUrl returns an IPv6 host without its brackets, and no other host holds a colon. Without
    // brackets the port could not be told from the address.
    if (host.contains(u':')) {
        host = u'[' + host + u']';
    }
    const int port = uri.port();
    if (port >= 0 && port != defaultPort(uri.scheme().toLower())) {
        host += u':' + QString::number(port);
    }
    return host;
}

S3RequestSigner::S3RequestSigner(QString region, const MkClock &clock)
    : m_core(std::move(region), QStringLiteral("s3")), m_clock(&clock)
{
}

S3SignedRequest S3RequestSigner::sign(const QByteArray &method, const QUrl &uri,
                                      const QList<std::pair<QString, QString>> &headers,
                                      const std::optional<QByteArray> &body,
                                      const S3Credential &credential) const
{
    const MkDateTime time = m_clock->now().toUtc();
    AwsSignatureV4Request request;
    request.method = method;
    // A request without a body is signed with the hash of zero bytes, the same as one with an
    // empty body.
    request.payloadHash = sha256Hex(body.value_or(QByteArray()));
    // The path is taken as already encoded; encoding it again would turn "%20" into "%2520".
    request.canonicalUri = uri.path(QUrl::FullyEncoded);
    request.canonicalQuery = s3CanonicalQuery(uri);

    QList<std::pair<QString, QString>> &table = request.headers;
    table.reserve(headers.size() + 4);
    table.append({QStringLiteral("host"), s3HostHeaderValue(uri)});
    table.append({QStringLiteral("x-amz-content-sha256"), request.payloadHash});
    table.append({QStringLiteral("x-amz-date"), s3AmzDate(time)});
    if (credential.sessionToken) {
        table.append({QStringLiteral("x-amz-security-token"), *credential.sessionToken});
    }
    for (const auto &[name, value] : headers) {
        const QString lowerName = name.toLower();
        const QString trimmedValue = mkTrim(value);
        // Replacing an existing entry keeps each name in the table once, as the signer requires.
        // When a caller repeats a header, its last value stays.
        const auto existing = std::find_if(table.begin(), table.end(), [&lowerName](const auto &entry) {
            return entry.first == lowerName;
        });
        if (existing != table.end()) {
            existing->second = trimmedValue;
        } else {
            table.append({lowerName, trimmedValue});
        }
    }

    S3SignedRequest signedRequest;
    signedRequest.signature = m_core.sign(request, credential, time);
    for (const auto &[name, value] : table) {
        signedRequest.headers.insert(name, value);
    }
    // Added after signing because it carries the signature, and so it cannot be among the signed
    // headers.
    signedRequest.headers.insert(QStringLiteral("authorization"),
                                 signedRequest.signature.authorization);
    return signedRequest;
}
