/*
 * Reads numbers, lengths and view boxes from attribute text. parseNumber always gives a number,
 * with 0 for text it cannot read, while parseLength and parseViewBox can return nothing.
 */
#include "pictavia/src/animation/mk_svg_parser.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_number.h"

#include <QVarLengthArray>

namespace {

bool isViewBoxSeparator(QChar character)
{
    return character == u',' || (mkIsWhiteSpace(character.unicode()) && character != QChar(0x85));
}

} // namespace

double SvgParser::parseNumber(const QString &text)
{
    const QString trimmed = mkTrim(text);
    qsizetype end = trimmed.size();
    while (end > 0) {
        const char16_t unit = trimmed.at(end - 1).unicode();
        const bool unitLetter = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
        if (!unitLetter && unit != u'%') {
            break;
        }
        --end;
    }
    return svgReadDouble(QStringView(trimmed).first(end)).value_or(0.0);
}

// A percentage gives nothing because the size it refers to is not known here; any other text that
// is not empty goes through parseNumber.
std::optional<double> SvgParser::parseLength(const std::optional<QString> &text)
{
    if (!text || text->isEmpty() || mkTrimRight(*text).endsWith(u'%')) {
        return std::nullopt;
    }
    return parseNumber(*text);
}

std::optional<QRectF> SvgParser::parseViewBox(const std::optional<QString> &text)
{
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    const QString trimmed = mkTrim(*text);
    QVarLengthArray<double, 4> numbers;
    qsizetype at = 0;
    while (at < trimmed.size()) {
        while (at < trimmed.size() && isViewBoxSeparator(trimmed.at(at))) {
            ++at;
        }
        // Takes the longest piece without a separator, so "0,0 24  24" gives four pieces however
        // they are spaced.
        const qsizetype start = at;
        while (at < trimmed.size() && !isViewBoxSeparator(trimmed.at(at))) {
            ++at;
        }
        if (at > start) {
            if (const std::optional<double> number =
                    svgReadDouble(QStringView(trimmed).sliced(start, at - start))) {
                // More than four numbers make the box invalid; no need to keep reading them.
                if (numbers.size() == 4) {
                    return std::nullopt;
                }
                numbers.append(*number);
            }
        }
    }
    if (numbers.size() != 4) {
        return std::nullopt;
    }
    // The order is x, y, width, height, as in the attribute.
    return QRectF(numbers[0], numbers[1], numbers[2], numbers[3]);
}
