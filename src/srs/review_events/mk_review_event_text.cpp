/*
 * Gives the review-event code its digest, strict text checks, line splitting and date handling.
 * JSON reading runs the UTF-8 check first, so bad bytes and bad syntax both surface as the same
 * exception type under the caller's prefix. Line splitting hands out views, so the source bytes
 * must outlive the lines. No function here depends on an earlier call to another.
 */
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
        // The terminator is left out, and two in a row give an empty line: "a\r\n\nb" gives "a",
        // "" and "b".
        lines.append(bytes.sliced(start, index - start));
        // CR LF is one terminator; without this skip its line feed would add an empty line.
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

std::string mkReviewEventUtcText(qint64 milliseconds)
{
    // Civil date from days since the epoch (Howard Hinnant's algorithm), exact for every year.
    const qint64 millisecondsPerDay = 86'400'000;
    qint64 days = milliseconds / millisecondsPerDay;
    qint64 ofDay = milliseconds % millisecondsPerDay;
    // Integer division truncates toward zero, so an instant before the epoch needs moving to the
    // day it falls in: -1 ms first gives day 0 and -1, then day -1 and 86,399,999.
    if (ofDay < 0) {
        ofDay += millisecondsPerDay;
        days -= 1;
    }
    // Counts from 1 March of year 0 instead of 1970, which puts a leap day at the very end of its
    // year.
    const qint64 shifted = days + 719'468;
    // An era is 400 years, or 146,097 days. The subtraction makes the division round down for
    // negative values, so the day within the era is never negative.
    const qint64 era = (shifted >= 0 ? shifted : shifted - 146'096) / 146'097;
    const qint64 dayOfEra = shifted - era * 146'097;
    const qint64 yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0. Day 306 gives (5 * 306 + 2) / 153 = 10, which is January, and
    // the next line gives 306 - 306 + 1 = 1, the first of the month.
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    const qint64 day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const qint64 month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February close a year that began the March before, so their calendar year is one
    // higher.
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 0 || year > 9999) {
        // Signed and six-digit years are rare enough for the general formatter.
        return MkDateTime::fromMillisecondsSinceEpoch(milliseconds, true).toIso8601String().toStdString();
    }
    std::string text(24, '0');
    // Writes digits from the right and pads with zeros, so 7 at width 2 gives "07". The value must
    // not be negative and must fit its width; the year check above ensures this for the year.
    const auto put = [&text](std::size_t at, qint64 value, int width) {
        for (int digit = width - 1; digit >= 0; --digit) {
            text[at + std::size_t(digit)] = char('0' + value % 10);
            value /= 10;
        }
    };
    put(0, year, 4);
    text[4] = '-';
    put(5, month, 2);
    text[7] = '-';
    put(8, day, 2);
    text[10] = 'T';
    put(11, ofDay / 3'600'000, 2);
    text[13] = ':';
    put(14, ofDay / 60'000 % 60, 2);
    text[16] = ':';
    put(17, ofDay / 1000 % 60, 2);
    text[19] = '.';
    put(20, ofDay % 1000, 3);
    text[23] = 'Z';
    return text;
}

bool mkReviewEventIsCalendarDate(const QString &text)
{
    // Built on the first call and reused. The anchoring refuses text around the date, such as a
    // time after it.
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
