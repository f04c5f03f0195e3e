#include "pictavia/src/animation/mk_svg_number.h"

#include "foundation/mk_text.h"

#include <QVarLengthArray>

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>

namespace {

bool isAsciiDigit(QChar character)
{
    return character >= u'0' && character <= u'9';
}

// The decimal exponent of the first significant digit, used only to tell an overflow from an
// underflow when the exact value does not fit a double. Saturates instead of overflowing.
long long significantExponent(QStringView mantissa, QStringView exponent)
{
    long long explicitExponent = 0;
    bool negativeExponent = false;
    for (QChar character : exponent) {
        if (character == u'-') {
            negativeExponent = true;
        } else if (isAsciiDigit(character) && explicitExponent < (1LL << 40)) {
            explicitExponent = explicitExponent * 10 + (character.unicode() - u'0');
        }
    }
    if (negativeExponent) {
        explicitExponent = -explicitExponent;
    }
    long long integerDigits = 0;
    long long leadingFractionZeros = 0;
    bool inFraction = false;
    bool seenSignificant = false;
    for (QChar character : mantissa) {
        if (character == u'.') {
            inFraction = true;
        } else if (!seenSignificant && character == u'0') {
            if (inFraction) {
                ++leadingFractionZeros;
            }
        } else if (isAsciiDigit(character)) {
            seenSignificant = true;
            if (!inFraction) {
                ++integerDigits;
            } else {
                break;
            }
        }
    }
    return (integerDigits > 0 ? integerDigits : -leadingFractionZeros) + explicitExponent;
}

} // namespace

QStringView svgTrimmed(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && mkIsWhiteSpace(text.at(start).unicode())) {
        ++start;
    }
    while (end > start && mkIsWhiteSpace(text.at(end - 1).unicode())) {
        --end;
    }
    return text.sliced(start, end - start);
}

std::optional<double> svgReadDouble(QStringView text)
{
    text = svgTrimmed(text);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    bool negative = false;
    qsizetype at = 0;
    if (text.at(0) == u'+' || text.at(0) == u'-') {
        negative = text.at(0) == u'-';
        ++at;
    }
    const QStringView unsignedText = text.sliced(at);
    // Colour texts reach the reader lower-cased, so the words are read in any letter case.
    if (unsignedText.compare(u"NaN", Qt::CaseInsensitive) == 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (unsignedText.compare(u"Infinity", Qt::CaseInsensitive) == 0) {
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    return svgReadDecimal(text);
}

std::optional<double> svgReadDecimal(QStringView text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    bool negative = false;
    qsizetype at = 0;
    if (text.at(0) == u'+' || text.at(0) == u'-') {
        negative = text.at(0) == u'-';
        ++at;
    }
    const qsizetype mantissaStart = at;
    qsizetype digits = 0;
    while (at < text.size() && isAsciiDigit(text.at(at))) {
        ++at;
        ++digits;
    }
    if (at < text.size() && text.at(at) == u'.') {
        ++at;
        while (at < text.size() && isAsciiDigit(text.at(at))) {
            ++at;
            ++digits;
        }
    }
    if (digits == 0) {
        return std::nullopt;
    }
    const qsizetype mantissaEnd = at;
    if (at < text.size() && (text.at(at) == u'e' || text.at(at) == u'E')) {
        ++at;
        if (at < text.size() && (text.at(at) == u'+' || text.at(at) == u'-')) {
            ++at;
        }
        qsizetype exponentDigits = 0;
        while (at < text.size() && isAsciiDigit(text.at(at))) {
            ++at;
            ++exponentDigits;
        }
        if (exponentDigits == 0) {
            return std::nullopt;
        }
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    // The checked text is ASCII; from_chars wants bytes and no leading "+".
    QVarLengthArray<char, 64> bytes;
    bytes.reserve(text.size() - mantissaStart + 1);
    if (negative) {
        bytes.append('-');
    }
    for (qsizetype index = mantissaStart; index < text.size(); ++index) {
        bytes.append(char(text.at(index).unicode()));
    }
    double value = 0;
    const std::from_chars_result result =
        std::from_chars(bytes.data(), bytes.data() + bytes.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        const long long exponent = significantExponent(
            text.sliced(mantissaStart, mantissaEnd - mantissaStart), text.sliced(mantissaEnd));
        value = exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -value : value;
    }
    if (result.ec != std::errc() || result.ptr != bytes.data() + bytes.size()) {
        return std::nullopt;
    }
    return value;
}

QString svgNumberText(double value)
{
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    char buffer[64];
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, written.ptr - buffer);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QLatin1String(".0");
    }
    return text;
}

int svgRoundToInt(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    const double rounded = std::round(value);
    if (rounded >= double(INT_MAX)) {
        return INT_MAX;
    }
    if (rounded <= double(INT_MIN)) {
        return INT_MIN;
    }
    return int(rounded);
}
