#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A parsed "data:" URI (RFC 2397): media type, parameters and the still-encoded payload.
class MkDataUri
{
public:
    // Fails with a format error for text that is not a data URI.
    static MkDataUri parse(const QString &text);

    // "text/plain" when the URI names no type.
    const QString &mimeType() const { return m_mimeType; }
    const QList<std::pair<QString, QString>> &parameters() const { return m_parameters; }
    bool isBase64() const { return m_isBase64; }
    // The payload as written after the comma.
    const QString &encodedData() const { return m_encodedData; }
    // The decoded payload; fails with a format error for invalid Base64.
    QByteArray decodeBytes() const;

private:
    QString m_mimeType;
    QList<std::pair<QString, QString>> m_parameters;
    bool m_isBase64 = false;
    QString m_encodedData;
};
