/*
 * Derives a document title and a suggested HTML file name from an optional note path. Both drop
 * the folders and the extension, but just the file name goes through the replacement of unsafe
 * characters, so a title can keep characters that the file name loses.
 */
#include "editor/note_export/mk_note_export_file_names.h"

#include "foundation/mk_text.h"

#include <QRegularExpression>

namespace {

// The last component of a path with either separator, without its extension; a leading dot
// does not start an extension (".notes" stays ".notes").
QString baseNameWithoutExtension(const QString &path)
{
    const qsizetype separator =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    // Without a separator the index is -1, so the whole path is the name.
    const QString name = path.mid(separator + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last extension goes: "a.tar.gz" gives "a.tar".
    return dot > 0 ? name.left(dot) : name;
}

} // namespace

QString noteExportDocumentTitle(const std::optional<QString> &path)
{
    return path ? baseNameWithoutExtension(*path) : QStringLiteral("Untitled");
}

QString noteExportSafeFileBaseName(const QString &name)
{
    static const QRegularExpression unsafe(QStringLiteral("[<>:\"/\\\\|?*\\x{0000}-\\x{001F}]"));
    static const QRegularExpression whiteSpaceRun(QString::fromUtf16(kMkEcmaWhiteSpaceClass)
                                                  + QLatin1Char('+'));
    QString safe = mkTrim(name);
    // Runs before the white space step, so an inner tab becomes "-", not a space.
    safe.replace(unsafe, QStringLiteral("-"));
    safe.replace(whiteSpaceRun, QStringLiteral(" "));
    safe = mkTrim(safe);
    return safe.isEmpty() ? QStringLiteral("untitled") : safe;
}

QString noteExportHtmlFileName(const std::optional<QString> &path)
{
    return noteExportSafeFileBaseName(path ? baseNameWithoutExtension(*path)
                                           : QStringLiteral("untitled"))
           + QLatin1String(".html");
}
