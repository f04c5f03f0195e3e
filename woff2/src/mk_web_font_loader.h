#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Hands the fonts of one family to the toolkit. The fonts already carry `family` as their own
// family name; a loader keeps them for the rest of the process.
class MkWebFontLoader
{
public:
    virtual ~MkWebFontLoader() = default;

    // Loads all the fonts or none: the error text when the toolkit refused one of them.
    virtual std::optional<QString> load(const QString &family, const QList<QByteArray> &fonts) = 0;
};

// The application font database of Qt. A family is loaded once per process: documents that
// embed the same fonts get the same family name, and the second one finds it loaded.
class MkQtWebFontLoader : public MkWebFontLoader
{
public:
    std::optional<QString> load(const QString &family, const QList<QByteArray> &fonts) override;

    // The fonts this process handed to Qt so far.
    static int loadedFontCount();
};
