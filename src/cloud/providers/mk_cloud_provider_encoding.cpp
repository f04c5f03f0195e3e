/*
 * Stateless text encodings for provider requests, and a reader for HTTP dates. Random values and
 * PKCE challenges both end in the unpadded base64url encoder, so their results can go into URLs
 * without further escaping. Decoding and date reading are strict: malformed input raises an
 * exception in the first case and gives none in the second.
 */
#include "cloud/providers/mk_cloud_provider_encoding.h"

#include "foundation/mk_exceptions.h"

#include <QCryptographicHash>
#include <QDate>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <array>

QString mkBase64UrlUnpadded(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray mkDecodeBase64UrlUnpadded(QStringView text)
{
    // Four characters carry three bytes; one left over carries none and cannot be whole.
    if (text.size() % 4 == 1 || text.contains(QLatin1Char('='))) {
        throw MkFormatException(QStringLiteral("The text is not valid base64url."));
    }
    QByteArray encoded = text.toLatin1();
    // Padding is restored from the length alone: 6 characters gain two "=" to make 8 and decode to
    // 4 bytes.
    while (encoded.size() % 4 != 0) {
        encoded += '=';
    }
    QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        encoded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    // The abort option turns a character outside the alphabet into a failure here, where the
    // default decoding would skip it.
    if (!decoded) {
        throw MkFormatException(QStringLiteral("The text is not valid base64url."));
    }
    return std::move(*decoded);
}

QString mkCloudRandomUrlSafeValue(int bytes)
{
    // The buffer may start uninitialized because the loop below writes each byte. A negative count
    // is treated as zero and gives empty text; 32 bytes give 43 characters.
    QByteArray random(std::max(0, bytes), Qt::Uninitialized);
    // The system generator reads the operating system's secure source.
    for (qsizetype at = 0; at < random.size(); ++at) {
        // The upper bound is exclusive, so this yields 0 to 255 evenly.
        random[at] = char(QRandomGenerator::system()->bounded(256));
    }
    return mkBase64UrlUnpadded(random);
}

// The digest has 32 bytes whatever the verifier's length, so the challenge has 43 characters. The
// digest itself is encoded, not its hexadecimal form.
QString mkCloudPkceChallenge(const QString &verifier)
{
    // Verifiers are base64url text, so Latin-1 is their ASCII.
    return mkBase64UrlUnpadded(
        QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

QString mkRfc3986Encode(const QString &text)
{
    // "/" is encoded too, so "a b/c" becomes "a%20b%2Fc"; a path whose separators must survive has
    // to be encoded segment by segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QByteArray mkFormEncode(const QList<std::pair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        // Even a first pair with empty name and value leaves "=" in the body, so the separator is
        // never lost. Spaces are written as "%20", not "+".
        if (!body.isEmpty()) {
            body += '&';
        }
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

namespace {

// 1 to 12, or 0 for an unknown name. The date pattern accepts such names as "Foo", and the 0 then
// makes the validity check refuse the date.
int httpMonth(QStringView name)
{
    static const std::array<const char *, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int index = 0; index < 12; ++index) {
        if (name == QLatin1String(kMonths[size_t(index)])) {
            return index + 1;
        }
    }
    return 0;
}

} // namespace

std::optional<MkDateTime> mkParseHttpDate(const QString &text)
{
    // The patterns are static so that they are built once, and anchored so that trailing text
    // fails. The weekday must be a real name but is not compared with the date.
    static const QRegularExpression rfc1123(QStringLiteral(
        R"(^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun), (\d{2}) ([A-Z][a-z]{2}) (\d{4}) (\d{2}):(\d{2}):(\d{2}) GMT$)"));
    static const QRegularExpression rfc850(QStringLiteral(
        R"(^(?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), (\d{2})-([A-Z][a-z]{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2}) GMT$)"));
    static const QRegularExpression asctime(QStringLiteral(
        R"(^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun) ([A-Z][a-z]{2}) ([ \d]\d) (\d{2}):(\d{2}):(\d{2}) (\d{4})$)"));
    const QString trimmed = text.trimmed();
    int year = 0;
    int month = 0;
    int day = 0;
    int first = 0; // The capture that holds the hour.
    QRegularExpressionMatch match;
    if ((match = rfc1123.match(trimmed)).hasMatch()) {
        day = match.captured(1).toInt();
        month = httpMonth(match.capturedView(2));
        year = match.captured(3).toInt();
        first = 4;
    } else if ((match = rfc850.match(trimmed)).hasMatch()) {
        day = match.captured(1).toInt();
        month = httpMonth(match.capturedView(2));
        // Two-digit years: the nearer century, as mail and HTTP readers do.
        const int shortYear = match.captured(3).toInt();
        // The pivot is fixed: 69 becomes 2069 and 70 becomes 1970.
        year = shortYear < 70 ? 2000 + shortYear : 1900 + shortYear;
        first = 4;
    } else if ((match = asctime.match(trimmed)).hasMatch()) {
        month = httpMonth(match.capturedView(1));
        // This form pads a one-digit day with a space, as in "Nov  6".
        day = match.captured(2).trimmed().toInt();
        year = match.captured(6).toInt();
        // The month comes first and the year last here, so the time starts one capture earlier
        // than in the other two forms.
        first = 3;
    } else {
        return std::nullopt;
    }
    const int hour = match.captured(first).toInt();
    const int minute = match.captured(first + 1).toInt();
    const int second = match.captured(first + 2).toInt();
    // The time type rolls fields over ("31 Feb" into March); a date that does not exist is no
    // date. Second 60 is a leap second.
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    return MkDateTime::utc(year, month, day, hour, minute, second);
}
