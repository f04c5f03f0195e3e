#include "logging/mk_app_log_redaction.h"

#include <QRegularExpression>

namespace {

const QString kRedacted = QStringLiteral("[redacted]");

struct Redaction
{
    QRegularExpression expression; // Group 1 is kept, the rest of the match becomes kRedacted.
};

const QList<Redaction> &redactions()
{
    // Never destroyed: a log writer that missed its stop deadline may still be formatting while
    // the process exits and runs static destructors.
    static const QList<Redaction> *const list = new QList<Redaction>([] {
        const QString keys =
            QStringLiteral("(?:access_token|refresh_token|id_token|code|client_secret|password)");
        const auto caseless = QRegularExpression::CaseInsensitiveOption;
        return QList<Redaction>{
            // Query or form field: key=value, the key not preceded by a name character.
            {QRegularExpression(QStringLiteral("((?<![A-Za-z0-9_.-])") + keys
                                    + QStringLiteral("=)[^&\\s#\"'<>]+"),
                                caseless)},
            // JSON string member.
            {QRegularExpression(QStringLiteral("(\"") + keys
                                    + QStringLiteral("\"\\s*:\\s*\")(?:[^\"\\\\]|\\\\.)*"),
                                caseless)},
            // The same inside a JSON string, where its quotes are escaped.
            {QRegularExpression(QStringLiteral("(\\\\\"") + keys
                                    + QStringLiteral("\\\\\"\\s*:\\s*\\\\\")(?:[^\"\\\\]|\\\\[^\"])*"),
                                caseless)},
            // Authorization header, also as a JSON member or a map's "key: value" text.
            {QRegularExpression(QStringLiteral("(Authorization[\"']?\\s*[:=]\\s*[\"']?"
                                               "(?:Bearer|Basic)\\s+)[^\\s\"',;]+"),
                                caseless)},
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
