#pragma once

#include <QString>

// The embedded-media support of Markdown notes; the media issue adds storing and inserting.
class MkMdMedia
{
public:
    // "![" alt "](" source ")".
    static QString inlineReference(const QString &alt, const QString &source)
    {
        return QStringLiteral("![") + alt + QStringLiteral("](") + source + QLatin1Char(')');
    }
};
