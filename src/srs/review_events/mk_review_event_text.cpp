#include "srs/review_events/mk_review_event_text.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_time.h"

#include <QCryptographicHash>
#include <QRegularExpression>

QString mkReviewEventDigest(const QByteArray &bytes)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void mkReviewEventRequireUtf8(QByteArrayView bytes, const QString &message)
{
    if (!bytes.isValidUtf8()) {
        throw MkFormatException(message);
    }
}

MkJson mkReviewEventParseJson(QByteArrayView bytes, const QString &prefix)
{
    mkReviewEventRequireUtf8(bytes, prefix + QStringLiteral("the text is not valid UTF-8"));
    try {
        return mkJsonParse(bytes.toByteArray());
    } catch (const MkFormatException &error) {
        throw MkFormatException(prefix + error.message());
    }
}

QList<QByteArrayView> mkReviewEventLines(QByteArrayView bytes)
{
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    for (qsizetype index = 0; index < size; ++index) {
        const char unit = bytes[index];
        if (unit != '\n' && unit != '\r') {
            continue;
        }
        lines.append(bytes.sliced(start, index - start));
        if (unit == '\r' && index + 1 < size && bytes[index + 1] == '\n') {
            ++index;
        }
        start = index + 1;
    }
    if (start < size) {
        lines.append(bytes.sliced(start));
    }
    return lines;
}

bool mkReviewEventIsCalendarDate(const QString &text)
{
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("(\\d{4})-(\\d{2})-(\\d{2})")));
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch()) {
        return false;
    }
    const int year = match.captured(1).toInt();
    const int month = match.captured(2).toInt();
    const int day = match.captured(3).toInt();
    // The time type normalises like mktime (February 30 becomes March 2), so a real date is one
    // whose fields come back unchanged.
    const std::optional<MkDateTime> date = MkDateTime::utc(year, month, day);
    return date && date->year() == year && date->month() == month && date->day() == day;
}
