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
    // What the process keeps at most: fonts are never unloaded, so pictures opened one after
    // another could otherwise fill the memory with fonts of their own.
    static constexpr int kMaxLoadedFonts = 256;
    static constexpr qint64 kMaxLoadedFontBytes = 128LL * 1024 * 1024;

    // A loader refusing a family that would take the process past these caps.
    explicit MkQtWebFontLoader(int maxFonts = kMaxLoadedFonts, qint64 maxBytes = kMaxLoadedFontBytes)
        : m_maxFonts(maxFonts), m_maxBytes(maxBytes)
    {
    }

    std::optional<QString> load(const QString &family, const QList<QByteArray> &fonts) override;

    // The fonts this process handed to Qt so far, and their bytes.
    static int loadedFontCount();
    static qint64 loadedFontBytes();

private:
    int m_maxFonts;
    qint64 m_maxBytes;
};
