/*
 * Finds, installs and owns the translator for Qt's own texts, at most one at a time. apply()
 * removes the previous one, then takes the first file that loads among the suffixes from
 * fileSuffixes().
 */
#include "l10n/mk_toolkit_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

namespace {

// Qt names its Chinese files by region and ships Portuguese only for Brazil.
QStringList fileSuffixes(const QString &catalogueLocaleName)
{
    if (catalogueLocaleName == u"zh")
        return {QStringLiteral("zh_CN")};
    // The order is the preference: zh_HK is tried only when zh_TW does not load.
    if (catalogueLocaleName == u"zh_Hant")
        return {QStringLiteral("zh_TW"), QStringLiteral("zh_HK")};
    if (catalogueLocaleName == u"pt")
        return {QStringLiteral("pt_PT"), QStringLiteral("pt")};
    return {catalogueLocaleName};
}

} // namespace

MkToolkitTranslations::MkToolkitTranslations(QString folder)
    : m_folder(folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath)
                                : std::move(folder))
{
}

MkToolkitTranslations::~MkToolkitTranslations()
{
    remove();
}

bool MkToolkitTranslations::apply(const QString &catalogueLocaleName)
{
    remove();
    for (const QString &suffix : fileSuffixes(catalogueLocaleName)) {
        const QString file = QDir(m_folder).filePath(QStringLiteral("qtbase_") + suffix
                                                     + QStringLiteral(".qm"));
        auto translator = std::make_unique<QTranslator>();
        // A file that does not load only moves the search to the next suffix; after the last one
        // m_translator stays null and loadedFile() empty.
        if (!translator->load(file))
            continue;
        // Installing does not transfer ownership, so m_translator must keep the object alive while
        // it is in use.
        if (QCoreApplication::instance())
            QCoreApplication::installTranslator(translator.get());
        m_translator = std::move(translator);
        m_loadedFile = file;
        return true;
    }
    return false;
}

void MkToolkitTranslations::remove()
{
    if (m_translator && QCoreApplication::instance())
        QCoreApplication::removeTranslator(m_translator.get());
    m_translator.reset();
    m_loadedFile.clear();
}
