/*
 * Splits a "data:" URI at its first comma into a header and a payload, and decodes the payload
 * only when asked. parse checks the header alone, so bad Base64 does not show until decodeBytes
 * runs. Both report errors by throwing MkFormatException.
 */
#include "editor/mk_editor/document/assets/mk_data_uri.h"

#include "foundation/mk_exceptions.h"

#include <QUrl>

namespace {

[[noreturn]] void failDataUri(const QString &reason)
{
    throw MkFormatException(QStringLiteral("Invalid data URI: ") + reason);
}

QString percentDecoded(const QString &text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

} // namespace

MkDataUri MkDataUri::parse(const QString &text)
{
    if (!text.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        failDataUri(QStringLiteral("it does not start with \"data:\"."));
    }
    // The 5 is the length of "data:". In "data:image/png;base64,AA==" the comma is at 21, so the
    // 16 characters between are split into "image/png" and "base64".
    const qsizetype comma = text.indexOf(QLatin1Char(','), 5);
    if (comma < 0) {
        failDataUri(QStringLiteral("expecting ','."));
    }
    MkDataUri uri;
    QStringList parts = text.mid(5, comma - 5).split(QLatin1Char(';'));
    // Splitting an empty header still gives one empty part, so "data:,x" has a type to take here.
    const QString type = parts.takeFirst();
    if (!type.isEmpty() && !type.contains(QLatin1Char('/'))) {
        failDataUri(QStringLiteral("invalid MIME type \"") + type + QStringLiteral("\"."));
    }
    uri.m_mimeType = type.isEmpty() ? QStringLiteral("text/plain") : percentDecoded(type);
    for (qsizetype index = 0; index < parts.size(); ++index) {
        const QString &part = parts.at(index);
        // "base64" counts only as the last part; anywhere earlier it is read as a parameter and
        // refused for want of "=".
        if (index == parts.size() - 1 && part.compare(QLatin1String("base64"), Qt::CaseInsensitive)
                == 0) {
            uri.m_isBase64 = true;
            break;
        }
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        // Zero is refused too, since "=x" has no parameter name.
        if (equals <= 0) {
            failDataUri(QStringLiteral("expecting '=' in the parameter \"") + part
                        + QStringLiteral("\"."));
        }
        uri.m_parameters.append(
            {percentDecoded(part.left(equals)), percentDecoded(part.mid(equals + 1))});
    }
    uri.m_encodedData = text.mid(comma + 1);
    return uri;
}

QByteArray MkDataUri::decodeBytes() const
{
    if (!m_isBase64) {
        return QByteArray::fromPercentEncoding(m_encodedData.toUtf8());
    }
    // Base64 inside a URI may itself be percent-encoded ("%2B" for "+").
    const QByteArray encoded = QByteArray::fromPercentEncoding(m_encodedData.toLatin1());
    // Without the abort option Qt skips invalid characters and returns whatever remains, so
    // damaged media would go unnoticed.
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        failDataUri(QStringLiteral("invalid Base64 data."));
    }
    return *decoded;
}
