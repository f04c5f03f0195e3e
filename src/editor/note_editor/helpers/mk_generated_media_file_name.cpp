/*
 * Builds the file name of a generated medium from a cleaned extension, a word for its type and the
 * local time of the given clock.
 */
#include "editor/note_editor/helpers/mk_generated_media_file_name.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"

namespace {

QString padMediaNumber(int value, int width)
{
    // Pads but never cuts: 45 at width 3 becomes "045", while a value wider than the field stays
    // whole.
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

} // namespace

QString toString(GeneratedMediaType type)
{
    switch (type) {
    case GeneratedMediaType::audio:
        return QStringLiteral("audio");
    case GeneratedMediaType::image:
        return QStringLiteral("image");
    }
    return QString();
}

QString generatedMediaFileName(const QString &extension, GeneratedMediaType type,
                               const MkClock &clock)
{
    QString normalized = mkTrim(extension);
    // Trimming has to come first, or the dot of " .PNG" would not be leading. Dots further in
    // survive: "..tar.GZ" becomes "tar.gz".
    qsizetype dots = 0;
    while (dots < normalized.size() && normalized.at(dots) == QLatin1Char('.')) {
        ++dots;
    }
    normalized = normalized.mid(dots).toLower();
    if (normalized.isEmpty()) {
        throw MkArgumentException::invalidValue(QStringLiteral("extension"), extension,
                                                QStringLiteral("Must not be empty"));
    }
    // One clock reading supplies all the fields, so date, second and millisecond belong to the
    // same instant.
    const MkDateTime now = clock.now().toLocal();
    return padMediaNumber(now.year(), 4) + padMediaNumber(now.month(), 2)
           + padMediaNumber(now.day(), 2) + QLatin1Char('_') + padMediaNumber(now.hour(), 2)
           + padMediaNumber(now.minute(), 2) + padMediaNumber(now.second(), 2) + QLatin1Char('.')
           + padMediaNumber(now.millisecond(), 3) + QLatin1Char('_') + toString(type)
           + QLatin1Char('.') + normalized;
}
