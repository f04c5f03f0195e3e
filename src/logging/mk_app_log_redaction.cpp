#include "logging/mk_app_log_redaction.h"

#include <QRegularExpression>

namespace {

const QString kRedacted = QStringLiteral("[redacted]");

struct Redaction
{
    QRegularExpression expression; // Group 1 is kept, the rest of the match becomes kRedacted.
};

// Keys whose values are secrets, in snake case, camel case and run together ("api_key",
// "apiKey", "apikey"); matched case-insensitively.
const QString kSecretKeys = QStringLiteral(
    "(?:access_?token|refresh_?token|id_?token|session_?token|client_?secret|api_?key|password)");
// With the OAuth authorization code, in the forms where a code is a text: "code: 404" and
// "code": 401 are status codes.
const QString kSecretKeysAndCode =
    QStringLiteral("(?:") + kSecretKeys + QStringLiteral("|code)");

// Not preceded by a name character, so "statusCode=" and "zipcode=" stay.
const QString kKeyStart = QStringLiteral("(?<![A-Za-z0-9_.-])");

const QList<Redaction> &redactions()
{
    // Never destroyed: a log writer that missed its stop deadline may still be formatting while
    // the process exits and runs static destructors.
    static const QList<Redaction> *const list = new QList<Redaction>([] {
        const QString &keys = kSecretKeysAndCode;
        const auto caseless = QRegularExpression::CaseInsensitiveOption;
        return QList<Redaction>{
            // Query or form field: key=value. "sig" and "key" are signatures and API keys of
            // signed URLs.
            {QRegularExpression(QStringLiteral("(") + kKeyStart + QStringLiteral("(?:") + keys
                                    + QStringLiteral("|sig|key)=)[^&\\s#\"'<>]+"),
                                caseless)},
            // The same inside a URL-encoded parameter ("access_token%3D..."), up to the encoded
            // "&".
            {QRegularExpression(QStringLiteral("((?:") + kKeyStart
                                    + QStringLiteral("|(?<=%26)|(?<=%3F))(?:") + keys
                                    + QStringLiteral("|sig|key)%3D)(?:(?!%26)[^&\\s#\"'<>])+"),
                                caseless)},
            // JSON string member.
            {QRegularExpression(QStringLiteral("(\"") + keys
                                    + QStringLiteral("\"\\s*:\\s*\")(?:[^\"\\\\]|\\\\.)*"),
                                caseless)},
            // JSON number member ("password": 123456).
            {QRegularExpression(QStringLiteral("(\"") + kSecretKeys
                                    + QStringLiteral("\"\\s*:\\s*)-?[0-9][0-9.eE+-]*"),
                                caseless)},
            // The same inside a JSON string, where its quotes are escaped.
            {QRegularExpression(QStringLiteral("(\\\\\"") + keys
                                    + QStringLiteral("\\\\\"\\s*:\\s*\\\\\")(?:[^\"\\\\]|\\\\[^\"])*"),
                                caseless)},
            // A map's or a header's "key: value" text.
            {QRegularExpression(QStringLiteral("(") + kKeyStart + kSecretKeys
                                    + QStringLiteral("\\s*:\\s*[\"']?)[^\\s,;\"'}\\]]+"),
                                caseless)},
            // Authorization header of any scheme (Bearer, Basic, AWS4-HMAC-SHA256, ...), also as
            // a JSON member or "key=value": the scheme stays, its credentials go.
            {QRegularExpression(QStringLiteral("((?<![A-Za-z0-9_-])Authorization[\"']?\\s*[:=]\\s*"
                                               "[\"']?(?:[A-Za-z][A-Za-z0-9-]*[ \\t]+)?)"
                                               "[^\\s\"',;][^\\r\\n\"']*"),
                                caseless)},
            // S3 signatures wherever the header value appears on its own.
            {QRegularExpression(QStringLiteral("(AWS4-HMAC-SHA256[ \\t]+)[^\\r\\n\"']+"))},
            // A bearer token anywhere.
            {QRegularExpression(QStringLiteral("(\\bBearer[ \\t]+)[A-Za-z0-9._~+/-]+=*"),
                                caseless)},
            // Cookies carry session tokens.
            {QRegularExpression(QStringLiteral("((?<![A-Za-z0-9_-])(?:Set-)?Cookie[\"']?\\s*:\\s*"
                                               "[\"']?)[^\\r\\n\"']+"),
                                caseless)},
            // User and password in a URL ("https://alice:pw@host").
            {QRegularExpression(QStringLiteral("(\\b[A-Za-z][A-Za-z0-9+.-]*://)[^/\\s@?#\"'<>]+(?=@)"))},
            // Pre-signed S3 URLs and signed request headers.
            {QRegularExpression(QStringLiteral("((?<![A-Za-z0-9_-])X-Amz-(?:Signature|Credential|"
                                               "Security-Token)[\"']?\\s*[=:]\\s*[\"']?)"
                                               "[^&\\s#\"',;<>]+"),
                                caseless)},
        };
    }());
    return *list;
}

} // namespace

QString mkRedactLogSecrets(const QString &text)
{
    QString result = text;
    for (const Redaction &redaction : redactions()) {
        QString next;
        qsizetype copiedUpTo = 0;
        auto matches = redaction.expression.globalMatch(result);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            next += QStringView(result).mid(copiedUpTo, match.capturedStart(1) - copiedUpTo);
            next += match.captured(1);
            next += kRedacted;
            copiedUpTo = match.capturedEnd(0);
        }
        if (copiedUpTo > 0) {
            next += QStringView(result).mid(copiedUpTo);
            result = next;
        }
    }
    return result;
}
