#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <optional>

// The bytes as UTF-8, as the editor decodes a note it opens; none when they are not UTF-8.
// Header-only, like the support library's other small helpers.
inline std::optional<QString> mkBenchDecodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// "met" when a figure is at most its goal.
inline const char *mkBenchVerdict(double value, double goal)
{
    return value <= goal ? "met" : "MISSED";
}
