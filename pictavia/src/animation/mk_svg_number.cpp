/*
 * Converts between number text and doubles, independent of the locale and without shared state. On
 * reading, svgReadDouble trims and handles the words, svgReadDecimal checks the grammar in one
 * walk, and svgConvertDecimal converts what passed, relying on that check. When the value does not
 * fit a double, significantExponent decides between infinity and zero. svgNumberText goes the
 * other way, taking the shortest digits and placing the decimal point itself.
 */
#include "pictavia/src/animation/mk_svg_number.h"

#include "foundation/mk_text.h"


#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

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
            // Digits are dropped once the exponent has reached 2^40, so the product stays far
            // inside long long however many digits the text has.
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
    // One more than the scientific exponent, which does no harm because the caller looks only at
    // the sign of a value far out of range. "123e400" gives 3 + 400 = 403, and "0.001e-400" gives
    // -2 - 400 = -402.
    return (integerDigits > 0 ? integerDigits : -leadingFractionZeros) + explicitExponent;
}

} // namespace

QStringView svgTrimmed(QStringView text)
{
    return mkTrimView(text);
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
    // The sign is cut off only to compare the words; svgReadDecimal below gets the text with its
    // sign. A sign before "NaN" is accepted and has no effect.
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
    qsizetype at = (text.at(0) == u'+' || text.at(0) == u'-') ? 1 : 0;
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
    // Digits on both sides of the point count together, so "1." and ".5" pass while "." and "+" do
    // not.
    if (digits == 0) {
        return std::nullopt;
    }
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
        // An "e" without digits rejects the whole text: "1e+" is not read as 1.
        if (exponentDigits == 0) {
            return std::nullopt;
        }
    }
    // The number must reach the end of the text, so "12px" gives nothing.
    if (at != text.size()) {
        return std::nullopt;
    }
    return svgConvertDecimal(text);
}

double svgConvertDecimal(QStringView text)
{
    // Reads the first character unchecked, so the text must not be empty.
    const bool negative = text.at(0) == u'-';
    const qsizetype mantissaStart = (negative || text.at(0) == u'+') ? 1 : 0;
    // The checked text is ASCII; from_chars wants bytes and no leading "+". Numbers of path data
    // are read by the million, so short ones are copied into a plain stack buffer.
    const qsizetype byteCount = text.size() - mantissaStart + (negative ? 1 : 0);
    char shortBytes[64];
    std::string longBytes;
    char *bytes = shortBytes;
    if (byteCount > qsizetype(sizeof shortBytes)) {
        longBytes.resize(size_t(byteCount));
        bytes = longBytes.data();
    }
    char *write = bytes;
    if (negative) {
        *write++ = '-';
    }
    for (qsizetype index = mantissaStart; index < text.size(); ++index) {
        *write++ = char(text.at(index).unicode());
    }
    double value = 0;
    const std::from_chars_result result =
        std::from_chars(bytes, write, value, std::chars_format::general);
    // from_chars leaves the value untouched here and reports overflow and underflow alike, so the
    // exponent has to tell them apart.
    if (result.ec == std::errc::result_out_of_range) {
        qsizetype mantissaEnd = mantissaStart;
        while (mantissaEnd < text.size() && text.at(mantissaEnd) != u'e' && text.at(mantissaEnd) != u'E') {
            ++mantissaEnd;
        }
        const long long exponent = significantExponent(
            text.sliced(mantissaStart, mantissaEnd - mantissaStart), text.sliced(mantissaEnd));
        value = exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        // Negating also keeps the sign of an underflow: "-1e-999" gives -0.0.
        return negative ? -value : value;
    }
    // The grammar was checked, so nothing else can go wrong.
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
    // The shortest digits come from to_chars; the layout is ECMAScript's, which writes whole
    // numbers below 1e21 in full and fractions down to 1e-6 without an exponent, where to_chars
    // would pick whichever form is shorter ("1.2e+07", "1e-05").
    char buffer[64];
    const std::to_chars_result written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // For 150 this is "1.5e+02", from which the digits "15" and the exponent 2 are taken.
    const std::string scientific(buffer, written.ptr);
    const std::size_t exponentAt = scientific.find('e');
    const bool negative = scientific.front() == '-';
    std::string digits;
    for (std::size_t at = negative ? 1 : 0; at < exponentAt; ++at) {
        if (scientific[at] != '.') {
            digits += scientific[at];
        }
    }
    const int exponent = std::stoi(scientific.substr(exponentAt + 1));
    const int digitCount = int(digits.size());
    // The decimal point's place after the first digit: 1.5e2 has it after three digits.
    const int pointAt = exponent + 1;
    std::string text = negative ? "-" : "";
    // 12000000 has the digits "12" and the point after 8 places, so six zeros are added before
    // ".0". Negative zero comes through here as "-0.0".
    if (digitCount <= pointAt && pointAt <= 21) {
        text += digits + std::string(std::size_t(pointAt - digitCount), '0') + ".0";
    } else if (0 < pointAt && pointAt <= 21) {
        // The point falls inside the digits: "125" with pointAt 2 gives "12.5".
        text += digits.substr(0, std::size_t(pointAt)) + '.' + digits.substr(std::size_t(pointAt));
    } else if (-6 < pointAt && pointAt <= 0) {
        // 1e-6 has pointAt -5 and becomes "0.000001"; 1e-7 has pointAt -6 and falls through to the
        // exponent form.
        text += "0." + std::string(std::size_t(-pointAt), '0') + digits;
    } else {
        // The exponent is written without padding and with its sign, as in "1e+21" or "1.5e-7".
        text += digits.substr(0, 1);
        if (digitCount > 1) {
            text += '.' + digits.substr(1);
        }
        text += 'e';
        text += exponent < 0 ? '-' : '+';
        text += std::to_string(std::abs(exponent));
    }
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

bool svgIsPatternSpace(QChar character)
{
    return character.unicode() != 0x85 && mkIsWhiteSpace(character.unicode());
}

int svgRoundToInt(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    // The bounds are tested on the double before the cast, because converting a double outside the
    // int range is undefined. Both infinities are caught by these tests.
    const double rounded = std::round(value);
    if (rounded >= double(INT_MAX)) {
        return INT_MAX;
    }
    if (rounded <= double(INT_MIN)) {
        return INT_MIN;
    }
    return int(rounded);
}

bool svgIsNumberValue(const QVariant &value)
{
    // Goes by the stored type alone: a string such as "12" is not a number here, and neither is a
    // bool.
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}
