#include "pictavia/src/animation/mk_animated_svg_painter_values.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_number.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

double parsePercentOrPlain(QStringView text, double plainFallback)
{
    const QString trimmed = mkTrim(text.toString());
    if (trimmed.endsWith(u'%')) {
        const double value = svgReadDouble(QStringView(trimmed).chopped(1)).value_or(0.0);
        return std::clamp(value, 0.0, 100.0) / 100.0;
    }
    return std::clamp(svgReadDouble(trimmed).value_or(plainFallback), 0.0, 1.0);
}

} // namespace

namespace AnimatedSvgPainterValues {

SvgColor colorFromRgba(int red, int green, int blue, double alpha)
{
    const int alphaByte = svgRoundToInt(std::clamp(alpha, 0.0, 1.0) * 255.0);
    return SvgColor::fromArgb(alphaByte, red, green, blue);
}

double parseAlpha(QStringView text)
{
    return parsePercentOrPlain(text, 1.0);
}

double parseFraction(QStringView text)
{
    return parsePercentOrPlain(text, 0.0);
}

double parseHueDegrees(QStringView text)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)%1*(deg|rad|turn|grad)?\\z")
            .arg(QString::fromUtf16(kMkEcmaWhiteSpaceClass)),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(mkTrim(text.toString()));
    if (!match.hasMatch()) {
        return 0;
    }
    const double number = svgReadDouble(match.capturedView(1)).value_or(0.0);
    const QString unit = match.captured(2).toLower();
    if (unit == u"rad") {
        return number * 180.0 / 3.141592653589793;
    }
    if (unit == u"turn") {
        return number * 360.0;
    }
    if (unit == u"grad") {
        return number * 0.9;
    }
    return number;
}

} // namespace AnimatedSvgPainterValues
