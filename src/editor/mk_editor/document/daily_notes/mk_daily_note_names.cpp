#include "editor/mk_editor/document/daily_notes/mk_daily_note_names.h"

#include <QRegularExpression>

namespace {

const QRegularExpression &dailyNoteFilePattern()
{
    // The one pattern here that ignores case: a name ending in LOG.MD is a daily note too.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("(\\d{4})-(\\d{2})-(\\d{2}) log\\.md")),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

QString padded(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

} // namespace

std::optional<MkDailyNoteFileDate> mkParseDailyNoteFileName(const QString &fileName)
{
    const QRegularExpressionMatch match = dailyNoteFilePattern().match(fileName);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const int year = match.capturedView(1).toInt();
    const int month = match.capturedView(2).toInt();
    const int day = match.capturedView(3).toInt();
    // Month 13 or 30 February roll over into another date: such a name is no daily note.
    const MkCalendarDate date = mkCivilFromDays(mkDaysFromCivil(year, month, day));
    if (date.year != year || date.month != month || date.day != day) {
        return std::nullopt;
    }
    MkDailyNoteFileDate result;
    result.monthKey = match.captured(1) + u'-' + match.captured(2);
    result.date = result.monthKey + u'-' + match.captured(3);
    return result;
}

QString mkDailyNoteDateKey(const MkCalendarDate &date)
{
    return padded(date.year, 4) + u'-' + padded(date.month, 2) + u'-' + padded(date.day, 2);
}

QString mkDailyNoteFileName(const QString &key)
{
    return key + QStringLiteral(" log.md");
}
