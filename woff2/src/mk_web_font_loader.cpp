#include "woff2/src/mk_web_font_loader.h"

#include <QFontDatabase>
#include <QHash>

namespace {

// Font ids by family, for every family loaded by this process. Only the interface thread
// loads fonts.
QHash<QString, QList<int>> &loadedWebFontFamilies()
{
    static QHash<QString, QList<int>> families;
    return families;
}

qint64 &loadedWebFontBytes()
{
    static qint64 bytes = 0;
    return bytes;
}

void removeWebFonts(const QList<int> &ids)
{
    for (const int id : ids) {
        QFontDatabase::removeApplicationFont(id);
    }
}

} // namespace

std::optional<QString> MkQtWebFontLoader::load(const QString &family,
                                               const QList<QByteArray> &fonts)
{
    if (loadedWebFontFamilies().contains(family)) {
        return std::nullopt;
    }
    qint64 bytes = 0;
    for (const QByteArray &font : fonts) {
        bytes += font.size();
    }
    if (loadedFontCount() + fonts.size() > m_maxFonts || loadedWebFontBytes() + bytes > m_maxBytes) {
        return QStringLiteral("too many web fonts are loaded already");
    }
    const QString unreadable = QStringLiteral("the font data could not be read");
    QList<int> ids;
    for (const QByteArray &font : fonts) {
        const int id = QFontDatabase::addApplicationFontFromData(font);
        if (id < 0) {
            removeWebFonts(ids);
            return unreadable;
        }
        ids.append(id);
        // A font whose names the platform reads in some other way than its name table must not
        // appear under a name of its own choosing.
        if (QFontDatabase::applicationFontFamilies(id) != QStringList {family}) {
            removeWebFonts(ids);
            return unreadable;
        }
    }
    loadedWebFontFamilies().insert(family, ids);
    loadedWebFontBytes() += bytes;
    return std::nullopt;
}

qint64 MkQtWebFontLoader::loadedFontBytes()
{
    return loadedWebFontBytes();
}

int MkQtWebFontLoader::loadedFontCount()
{
    int count = 0;
    for (const QList<int> &ids : std::as_const(loadedWebFontFamilies())) {
        count += int(ids.size());
    }
    return count;
}
