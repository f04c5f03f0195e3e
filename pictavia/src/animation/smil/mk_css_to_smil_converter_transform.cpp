/*
 * Rewrites a CSS transform value as the transform text the engine reads. normalizeCssTransform
 * finds each function name, transformFunctionArguments cuts out the text between its parentheses,
 * transformArgumentList splits that text, and transformFunctionText writes the function again. On
 * the way transformLength, transformDegrees and transformNumber turn arguments into plain numbers,
 * and transformNumberText prints every computed one. Unreadable arguments become a default instead
 * of an error; an infinite number is the case that throws here.
 */
#include "pictavia/src/animation/smil/mk_css_to_smil_converter.h"

#include "pictavia/src/animation/css/mk_css_variables_calc.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/transform/mk_svg_transform.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace {

// Whole numbers without a point, others with at most four decimals.
QString transformNumberText(double value)
{
    // Without this test the text would be Qt's lower-case "nan", since NaN fails the comparisons
    // below.
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    // Nothing in this file catches the exception, so one infinite number ends the whole
    // conversion, not just its function. Finite input can get here too: 1e308 turns times 360
    // overflows.
    if (std::isinf(value)) {
        throw MkFormatException(QStringLiteral("A transform number is infinite"));
    }
    // Negative zero also equals 0, so it is written without its sign.
    if (value == 0) {
        return QStringLiteral("0");
    }
    if (value == std::trunc(value)) {
        return QString::number(value, 'f', 0);
    }
    // A value that gets here is not whole, so the text has a point and the loop stops there at the
    // latest: 12.5 goes from "12.5000" to "12.5", and 10.00001 from "10.0000" over "10." to "10",
    // keeping the zero of the ten.
    QString text = QString::number(value, 'f', 4);
    while (text.endsWith(u'0')) {
        text.chop(1);
    }
    if (text.endsWith(u'.')) {
        text.chop(1);
    }
    // 0.00001 rounds to "0.0000", and a negative one to "-0".
    return text == u"-0" ? QStringLiteral("0") : text;
}

// Reads only the number at the start and ignores what follows, so "1.5x" gives 1.5; none when the
// text does not start with a number.
std::optional<double> transformLeadingNumber(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A[+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?"));
    const QRegularExpressionMatch match = pattern.match(mkTrim(text));
    return match.hasMatch() ? svgReadDecimal(match.capturedView(0)) : std::nullopt;
}

// The fallback stands in both for a missing argument and for one that does not start with a
// number.
double transformNumber(const QStringList &arguments, qsizetype index, double fallback)
{
    return index < arguments.size() ? transformLeadingNumber(arguments[index]).value_or(fallback) : fallback;
}

// Here the fallback is for a missing argument only; one that is present but unreadable counts as
// 0, unlike in transformNumber.
double transformLength(const QStringList &arguments, qsizetype index, double fallback)
{
    if (index >= arguments.size()) {
        return fallback;
    }
    const QString text = mkTrim(arguments[index]);
    if (text.startsWith(QLatin1String("calc("), Qt::CaseInsensitive)) {
        return CssCalcEvaluator::evaluate(text).value_or(0.0);
    }
    if (text.endsWith(u'%')) {
        return svgReadDouble(text.chopped(1)).value_or(0.0);
    }
    // Viewport units are not resolved against a viewport; em and rem assume 16.
    static constexpr std::array<std::pair<const char *, double>, 14> units{{
        {"vmin", 1}, {"vmax", 1}, {"rem", 16}, {"em", 16}, {"px", 1}, {"ex", 8}, {"ch", 8},
        {"vw", 1}, {"vh", 1}, {"cm", 37.795}, {"mm", 3.7795}, {"in", 96}, {"pt", 1.333}, {"pc", 16},
    }};
    const QString lower = text.toLower();
    // The first matching suffix wins, so the order of the table matters: "rem" must come before
    // "em", and "vmin" before "in". "2rem" gives 2 * 16 = 32; were "em" tried first, "2r" would be
    // left over, which is no number.
    for (const auto &[unit, factor] : units) {
        if (lower.endsWith(QLatin1String(unit))) {
            return svgReadDouble(text.chopped(qsizetype(qstrlen(unit)))).value_or(0.0) * factor;
        }
    }
    return svgReadDouble(text).value_or(0.0);
}

// An angle in degrees; 0 when the argument is missing or is not a number with a known unit or
// none. The result of a calc() is taken as degrees.
double transformDegrees(const QStringList &arguments, qsizetype index)
{
    if (index >= arguments.size()) {
        return 0;
    }
    const QString text = mkTrim(arguments[index]);
    if (text.startsWith(QLatin1String("calc("), Qt::CaseInsensitive)) {
        return CssCalcEvaluator::evaluate(text).value_or(0.0);
    }
    // Anchored at both ends, unlike the pattern of transformLeadingNumber: "90foo" does not match
    // and gives 0, not 90.
    static const QRegularExpression pattern(
        QStringLiteral("\\A([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)")
            + QString::fromUtf16(kMkEcmaWhiteSpaceClass) + QStringLiteral("*(deg|rad|turn|grad)?\\z"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return 0;
    }
    const double number = svgReadDecimal(match.capturedView(1)).value_or(0.0);
    const QString unit = match.captured(2).toLower();
    if (unit == u"rad") {
        return number * 180 / kSvgPi;
    }
    if (unit == u"turn") {
        return number * 360;
    }
    // A full circle has 400 grad, so one is 360 / 400 = 0.9 degrees and "100grad" gives 90.
    if (unit == u"grad") {
        return number * 0.9;
    }
    return number;
}

// The text up to the ")" that closes the "(" before `from`; none when the text ends first.
std::optional<QString> transformFunctionArguments(const QString &text, qsizetype from)
{
    // The caller's match has already consumed the opening parenthesis, so the count starts at 1.
    // In "calc(1px + 2px), 3px)" the first ")" only takes it from 2 to 1, and the last one ends
    // the arguments.
    int depth = 1;
    for (qsizetype at = from; at < text.size(); ++at) {
        if (text[at] == u'(') {
            ++depth;
        } else if (text[at] == u')' && --depth == 0) {
            return text.sliced(from, at - from);
        }
    }
    return std::nullopt;
}

// Cut at commas and blanks outside parentheses.
QStringList transformArgumentList(const QString &arguments)
{
    QStringList pieces;
    QString current;
    int depth = 0;
    for (QChar character : arguments) {
        if (character == u'(') {
            // The depth must not go below 0 on a stray ")", or no later comma or blank would count
            // as a separator.
            ++depth;
        } else if (character == u')' && depth > 0) {
            --depth;
        }
        // Separators inside parentheses stay in the piece, so "calc(1px + 2px), 3px" gives two
        // arguments and the calc() reaches the evaluator whole.
        if (depth == 0 && (character == u',' || svgIsPatternSpace(character))) {
            pieces.append(current);
            current.clear();
        } else {
            current += character;
        }
    }
    pieces.append(current);
    QStringList result;
    for (const QString &piece : std::as_const(pieces)) {
        // A comma followed by a blank cuts twice and leaves an empty piece between them; dropping
        // it keeps the argument indexes right.
        const QString trimmed = mkTrim(piece);
        if (!trimmed.isEmpty()) {
            result.append(trimmed);
        }
    }
    return result;
}

// Callers check first that there are at least count arguments; further ones are ignored, and an
// unreadable one is written as 0.
QString transformNumbersText(const QStringList &arguments, qsizetype count)
{
    QStringList numbers;
    for (qsizetype index = 0; index < count; ++index) {
        numbers.append(transformNumberText(transformNumber(arguments, index, 0)));
    }
    return numbers.join(QStringLiteral(", "));
}

// One function in the engine's form; none when it cannot be written.
std::optional<QString> transformFunctionText(const QString &name, const QStringList &a)
{
    // The name must arrive in lower case, since the comparisons below are exact. The lambdas read
    // an argument by index and print it in one go, so a missing argument takes the default given
    // at the call.
    const auto call = [](const char *function, const QStringList &numbers) {
        return QString::fromLatin1(function) + QLatin1Char('(') + numbers.join(QStringLiteral(", "))
               + QLatin1Char(')');
    };
    const auto length = [&a](qsizetype index, double fallback) {
        return transformNumberText(transformLength(a, index, fallback));
    };
    const auto number = [&a](qsizetype index, double fallback) {
        return transformNumberText(transformNumber(a, index, fallback));
    };
    const auto degrees = [&a](qsizetype index) { return transformNumberText(transformDegrees(a, index)); };
    if (name == u"translate") {
        return call("translate", {length(0, 0), length(1, 0)});
    }
    if (name == u"translatex") {
        return call("translate", {length(0, 0), QStringLiteral("0")});
    }
    if (name == u"translatey") {
        return call("translate", {QStringLiteral("0"), length(0, 0)});
    }
    if (name == u"rotate") {
        // The centre is used only when both its coordinates are there; with two arguments the
        // second is ignored.
        if (a.size() >= 3) {
            return call("rotate", {degrees(0), length(1, 0), length(2, 0)});
        }
        return call("rotate", {degrees(0)});
    }
    if (name == u"scale") {
        // A missing or unreadable y takes the value of x, so "scale(2)" becomes "scale(2, 2)".
        const double x = transformNumber(a, 0, 1);
        return call("scale", {transformNumberText(x), transformNumberText(transformNumber(a, 1, x))});
    }
    if (name == u"scalex") {
        return call("scale", {number(0, 1), QStringLiteral("1")});
    }
    if (name == u"scaley") {
        return call("scale", {QStringLiteral("1"), number(0, 1)});
    }
    if (name == u"skewx") {
        return call("skewX", {degrees(0)});
    }
    if (name == u"skewy") {
        return call("skewY", {degrees(0)});
    }
    if (name == u"matrix") {
        // Too few numbers drop the function rather than being filled up with zeros.
        if (a.size() < 6) {
            return std::nullopt;
        }
        return QStringLiteral("matrix(") + transformNumbersText(a, 6) + QLatin1Char(')');
    }
    if (name == u"translate3d") {
        return call("translate3d", {length(0, 0), length(1, 0), length(2, 0)});
    }
    if (name == u"translatez") {
        return call("translateZ", {length(0, 0)});
    }
    if (name == u"rotate3d") {
        return call("rotate3d", {number(0, 0), number(1, 0), number(2, 0), degrees(3)});
    }
    if (name == u"rotatex") {
        return call("rotateX", {degrees(0)});
    }
    if (name == u"rotatey") {
        return call("rotateY", {degrees(0)});
    }
    if (name == u"rotatez") {
        return call("rotateZ", {degrees(0)});
    }
    if (name == u"scale3d") {
        return call("scale3d", {number(0, 1), number(1, 1), number(2, 1)});
    }
    if (name == u"scalez") {
        return call("scaleZ", {number(0, 1)});
    }
    if (name == u"perspective") {
        // No argument and "none" are both written as a perspective of 0.
        if (a.isEmpty() || a.first().compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) {
            return QStringLiteral("perspective(0)");
        }
        return call("perspective", {length(0, 0)});
    }
    if (name == u"matrix3d") {
        if (a.size() < 16) {
            return std::nullopt;
        }
        return QStringLiteral("matrix3d(") + transformNumbersText(a, 16) + QLatin1Char(')');
    }
    // Each name in the pattern of normalizeCssTransform has a branch above; a name added only to
    // the pattern would end here and be dropped from the result.
    return std::nullopt;
}

} // namespace

QString CssToSmilConverter::normalizeCssTransform(const QString &text)
{
    const QString trimmed = mkTrim(text);
    if (trimmed.isEmpty() || trimmed.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) {
        return QString();
    }
    // The pattern is not anchored, so text between functions is skipped. The required "(" makes
    // the match go on from "translate" to a longer name where one is written.
    static const QRegularExpression function(
        QStringLiteral("(translate3d|translatez|translatex|translatey|translate|rotate3d|rotatex|rotatey|"
                       "rotatez|rotate|scale3d|scalez|scalex|scaley|scale|skewx|skewy|matrix3d|matrix|"
                       "perspective)")
            + QString::fromUtf16(kMkEcmaWhiteSpaceClass) + QStringLiteral("*\\("),
        QRegularExpression::CaseInsensitiveOption);
    QStringList written;
    QRegularExpressionMatchIterator matches = function.globalMatch(trimmed);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const std::optional<QString> arguments = transformFunctionArguments(trimmed, match.capturedEnd(0));
        // The search resumes just after the opening parenthesis, so functions behind an unclosed
        // one are still found: "rotate(5 scale(2)" gives "scale(2, 2)".
        if (!arguments) {
            continue;
        }
        if (const std::optional<QString> functionText =
                transformFunctionText(match.captured(1).toLower(), transformArgumentList(*arguments))) {
            written.append(*functionText);
        }
    }
    return written.isEmpty() ? trimmed : written.join(QLatin1Char(' '));
}
