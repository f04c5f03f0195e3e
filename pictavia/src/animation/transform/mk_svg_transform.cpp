/*
 * Reads transform text into a list of functions with plain numbers, and compares and prints such
 * functions. In parse a scanner finds each known function, tokenizeSvgNumbers splits its
 * arguments, and parseValueWithUnit turns each token into degrees, pixels or a bare number. The
 * scanner reports a function by its index in the name table, which parse uses to look up the type,
 * so the two tables have to keep the same order.
 */
#include "pictavia/src/animation/transform/mk_svg_transform.h"

#include "pictavia/src/animation/mk_svg_function_call.h"
#include "pictavia/src/animation/mk_svg_number.h"

#include <algorithm>
#include <array>

namespace {

// Longer names before their prefixes, so "translate3d(" is not taken for "translate".
constexpr std::array<QLatin1StringView, 16> kTransformFunctionNames = {
    QLatin1StringView("translate3d"), QLatin1StringView("translatez"),  QLatin1StringView("translate"),
    QLatin1StringView("rotate3d"),    QLatin1StringView("rotatex"),     QLatin1StringView("rotatey"),
    QLatin1StringView("rotatez"),     QLatin1StringView("rotate"),      QLatin1StringView("scale3d"),
    QLatin1StringView("scalez"),      QLatin1StringView("scale"),       QLatin1StringView("skewx"),
    QLatin1StringView("skewy"),       QLatin1StringView("matrix3d"),    QLatin1StringView("matrix"),
    QLatin1StringView("perspective"),
};

// Runs parallel to kTransformFunctionNames, not to the enum: index 2 is "translate" there and
// SvgTransformType::translate here.
constexpr std::array<SvgTransformType, 16> kTransformFunctionTypes = {
    SvgTransformType::translate3d, SvgTransformType::translateZ, SvgTransformType::translate,
    SvgTransformType::rotate3d,    SvgTransformType::rotateX,    SvgTransformType::rotateY,
    SvgTransformType::rotateZ,     SvgTransformType::rotate,     SvgTransformType::scale3d,
    SvgTransformType::scaleZ,      SvgTransformType::scale,      SvgTransformType::skewX,
    SvgTransformType::skewY,       SvgTransformType::matrix3d,   SvgTransformType::matrix,
    SvgTransformType::perspective,
};

// A unit and the factor that brings it to degrees or pixels. Units that depend on a font use fixed
// factors, since no font is known here.
struct UnitFactor
{
    // Must be lower case, because the token is lowered before its ending is compared.
    const char16_t *unit;
    double factor;
};

// Tested in this order, the first unit the token ends with wins ("rem" before "em", "grad"
// before "rad").
constexpr std::array<UnitFactor, 15> kUnitFactors = {{
    {u"deg", 1.0},
    {u"grad", 0.9},
    {u"rad", 180.0 / kSvgPi},
    {u"turn", 360.0},
    {u"rem", 16.0},
    {u"em", 16.0},
    {u"px", 1.0},
    {u"ex", 8.0},
    {u"ch", 8.0},
    {u"cm", 37.795},
    {u"mm", 3.7795},
    {u"in", 96.0},
    {u"pt", 1.333},
    {u"pc", 16.0},
    {u"%", 1.0},
}};

// An unreadable number becomes 0 instead of being dropped, so the arguments after it keep their
// positions.
double numberOrZero(QStringView text)
{
    return svgReadDouble(text).value_or(0.0);
}

// Indexed by the enum's value, so the names must follow the order of SvgTransformType, which
// differs from the order of the parsing tables.
QLatin1StringView transformTypeName(SvgTransformType type)
{
    static const char *const names[] = {
        "translate", "rotate",  "scale",   "skewX",   "skewY",   "matrix",   "translate3d", "translateZ",
        "scale3d",   "scaleZ",  "rotateX", "rotateY", "rotateZ", "rotate3d", "perspective", "matrix3d",
    };
    return QLatin1StringView(names[int(type)]);
}

} // namespace

QString toString(SvgTransformType type)
{
    return QStringLiteral("SvgTransformType.") + transformTypeName(type);
}

bool SvgTransform::operator==(const SvgTransform &other) const
{
    // Needed for more than speed: NaN is unequal to itself, so without this test an item holding
    // NaN would not even equal itself. A copy of such an item still compares unequal.
    if (this == &other) {
        return true;
    }
    // QList's own comparison of doubles may compare bytes, which takes NaN for NaN and -0 for
    // something other than 0.
    return m_type == other.m_type && std::equal(m_values.begin(), m_values.end(), other.m_values.begin(),
                                                other.m_values.end(), [](double left, double right) { return left == right; });
}

QString SvgTransform::toString() const
{
    QString text = QStringLiteral("SvgTransform.") + transformTypeName(m_type) + QLatin1Char('(');
    for (qsizetype index = 0; index < m_values.size(); ++index) {
        if (index > 0) {
            text += QLatin1String(", ");
        }
        text += svgNumberText(m_values.at(index));
    }
    return text + QLatin1Char(')');
}

QList<SvgTransform> SvgTransform::parse(QStringView text)
{
    QList<SvgTransform> transforms;
    SvgFunctionCallScanner scanner(text, kTransformFunctionNames, true);
    while (const std::optional<SvgFunctionCallScanner::Call> call = scanner.next()) {
        QStringView arguments = text.sliced(call->argumentsStart, call->argumentsEnd - call->argumentsStart);
        // The pattern's "\(\s*" takes leading white space, but the arguments keep one character.
        qsizetype leading = 0;
        while (leading + 1 < arguments.size() && svgIsPatternSpace(arguments.at(leading))) {
            ++leading;
        }
        arguments = arguments.sliced(leading);
        QList<double> values;
        const QStringList tokens = tokenizeSvgNumbers(arguments);
        values.reserve(tokens.size());
        for (const QString &token : tokens) {
            values.append(parseValueWithUnit(token));
        }
        transforms.append(SvgTransform(kTransformFunctionTypes[size_t(call->nameIndex)], std::move(values)));
    }
    return transforms;
}

// Cuts at separators, at a sign that starts a new number and at a second decimal point.
// "10-5.5.5px" gives "10", "-5.5" and ".5px". Units stay attached to their numbers for
// parseValueWithUnit.
QStringList SvgTransform::tokenizeSvgNumbers(QStringView text)
{
    QStringList tokens;
    QString current;
    // Skips an empty token, so a run of separators such as ", " counts as one.
    const auto flush = [&] {
        if (!current.isEmpty()) {
            tokens.append(current);
            current.clear();
        }
    };
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        if (unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r' || unit == u',') {
            flush();
        } else if (unit == u'-' || unit == u'+') {
            // An exponent's sign stays in its number ("1e-3").
            if (!current.isEmpty() && current.back().toLower() != u'e') {
                flush();
            }
            current += character;
        } else if (unit == u'.') {
            // "1.5.5" is two numbers, "1.5" and ".5".
            if (current.contains(u'.')) {
                flush();
            }
            current += character;
        } else {
            current += character;
        }
    }
    // The last number has no separator behind it to flush it.
    flush();
    return tokens;
}

double SvgTransform::parseValueWithUnit(QStringView token)
{
    // Lower case lets "45DEG" match its unit; an exponent written "1E3" becomes "1e3".
    const QString lower = svgTrimmed(token).toString().toLower();
    for (const UnitFactor &unit : kUnitFactors) {
        const QStringView suffix(unit.unit);
        if (lower.endsWith(suffix)) {
            // "0.5turn" gives 0.5 * 360 = 180 degrees, and "100grad" gives 90. A percentage keeps
            // its bare number, "50%" being 50, because no reference size is known here.
            return numberOrZero(QStringView(lower).chopped(suffix.size())) * unit.factor;
        }
    }
    // Without a unit the number is taken as it stands.
    return numberOrZero(lower);
}
