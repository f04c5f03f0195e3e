/*
 * Resolves the source of an image or media item against the folder of the note's file. References
 * that already stand on their own leave early; a relative one is cleaned of URI syntax and then
 * joined through the path rules.
 */
#include "editor/mk_editor/document/assets/mk_resource_path.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

bool hasUriScheme(const QString &reference)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    return scheme.match(reference).hasMatch();
}

bool startsWithDriveLetter(const QString &reference)
{
    static const QRegularExpression drive(QStringLiteral("^[a-zA-Z]:[\\\\/]"));
    return drive.match(reference).hasMatch();
}

} // namespace

QString resolveNoteResourcePath(const QString &reference, const std::optional<QString> &sourcePath,
                                const MkPathRules &rules)
{
    const QString withoutFragment = reference.section(QLatin1Char('#'), 0, 0);
    if (hasUriScheme(withoutFragment) || withoutFragment.startsWith(QLatin1Char('/'))
        || startsWithDriveLetter(withoutFragment)) {
        return withoutFragment;
    }
    // This return comes before any clean-up, so backslashes, query and escapes are still in the
    // result.
    if (!sourcePath || sourcePath->isEmpty()) {
        return withoutFragment;
    }
    // A relative URI reference: a query is not part of the file, escapes stand for characters.
    QString relative = withoutFragment;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    relative = relative.section(QLatin1Char('?'), 0, 0);
    // Decoding comes after the cuts at "#" and "?", so escaped ones stay in the name:
    // "a%3Fb.png?x=1" gives "a?b.png".
    relative = QUrl::fromPercentEncoding(relative.toUtf8());
    const QString folder = rules.parent(*sourcePath);
    return rules.normalize(folder.isEmpty() ? relative : rules.join(folder, relative));
}
