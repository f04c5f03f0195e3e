#pragma once

#include "foundation/mk_time.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

// AWS Signature Version 4 for header-authorised requests: a core that signs a given header
// table for any service, and the rules of the S3 service on top of it, which hash every payload,
// always send "x-amz-content-sha256" and sign every header they set.

// The keys of one signing identity. The secret never leaves this struct in clear text except as
// the signing key's seed.
struct S3Credential
{
    QString accessKeyId {};
    QString secretAccessKey {};
    std::optional<QString> sessionToken {};

    bool operator==(const S3Credential &) const = default;
};

// The strict percent-encoding that Signature Version 4 prescribes: every UTF-8 byte except
// A-Z, a-z, 0-9, "-", "_", "." and "~" as "%XX" with upper-case digits.
QString s3AwsEncode(const QString &text);
// s3AwsEncode of each "/"-separated segment, joined with "/".
QString s3AwsPath(const QString &key);
// HMAC-SHA256 of the UTF-8 text under the key.
QByteArray s3Hmac(const QByteArray &key, const QString &text);
// Two lower-case hex digits per byte.
QString s3Hex(const QByteArray &bytes);
// The canonical query of a URI: its parameters decoded ("+" as space, escapes as UTF-8), sorted
// by name and then by value in code units, each written strictly encoded as name=value, joined
// with "&". Empty for a URI without query.
QString s3CanonicalQuery(const QUrl &uri);
// "YYYYMMDD" and "YYYYMMDDTHHMMSSZ" of an instant, in UTC.
QString s3DateStamp(const MkDateTime &time);
QString s3AmzDate(const MkDateTime &time);

// What the core signs: the header table under lower-case names in the order given (a name
// appears once), the canonical URI and query, and the payload hash as hex.
struct AwsSignatureV4Request
{
    QByteArray method;
    QString canonicalUri;
    QString canonicalQuery;
    QList<std::pair<QString, QString>> headers;
    QString payloadHash;
};

struct AwsSignatureV4Result
{
    QString canonicalRequest;
    QString stringToSign;
    QString signedHeaders;
    QString signature;
    // "AWS4-HMAC-SHA256 Credential=…, SignedHeaders=…, Signature=…".
    QString authorization;
};

class AwsSignatureV4Signer
{
public:
    AwsSignatureV4Signer(QString region, QString service);

    const QString &region() const { return m_region; }
    // "<date stamp>/<region>/<service>/aws4_request".
    QString scope(const MkDateTime &time) const;
    AwsSignatureV4Result sign(const AwsSignatureV4Request &request, const S3Credential &credential,
                              const MkDateTime &time) const;

private:
    QString m_region;
    QString m_service;
};

// One request signed under the S3 rules: the headers to send (every signed one, "host"
// included, with exactly the value that was signed before canonicalisation, and
// "authorization"), and the signature's texts for those who need to look at them.
struct S3SignedRequest
{
    QMap<QString, QString> headers;
    AwsSignatureV4Result signature;
};

class S3RequestSigner
{
public:
    // `clock` is read once per request and must outlive the signer.
    S3RequestSigner(QString region, const MkClock &clock);

    // The header table is "host" (with ":port" unless the scheme's default), the payload hash
    // as "x-amz-content-sha256", "x-amz-date", "x-amz-security-token" when the credential has a
    // session token, then each caller header under its lower-cased name with its value trimmed,
    // replacing an earlier value of that name. The canonical URI is the path exactly as it goes
    // on the request line.
    S3SignedRequest sign(const QByteArray &method, const QUrl &uri,
                         const QList<std::pair<QString, QString>> &headers,
                         const std::optional<QByteArray> &body,
                         const S3Credential &credential) const;

private:
    AwsSignatureV4Signer m_core;
    const MkClock *m_clock;
};

// The "host" value that is signed and sent: the host in lower case (an IPv6 literal in
// brackets), followed by ":" and the port when the URI names one other than its scheme's
// default.
QString s3HostHeaderValue(const QUrl &uri);
