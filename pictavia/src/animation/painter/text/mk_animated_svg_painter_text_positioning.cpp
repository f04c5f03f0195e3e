#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"
#include "pictavia/src/animation/painter/text/mk_text_style_words.h"

#include <algorithm>
#include <cmath>

double AnimatedSvgPainter::resolveBaselineShift(const QVariant &value,
                                                std::optional<double> lineHeight, double fontSize)
{
    const auto clamped = [](double shift) {
        return std::isnan(shift) ? 0.0 : std::clamp(shift, -4096.0, 4096.0);
    };
    if (!value.isValid()) {
        return 0;
    }
    if (svgIsNumberValue(value)) {
        return clamped(value.toDouble());
    }
    const QString text = SvgTextStyleWords::keyword(valueText(value));
    if (text.isEmpty() || text == QLatin1String("baseline")) {
        return 0;
    }
    if (text == QLatin1String("sub")) {
        return -0.3 * fontSize;
    }
    if (text == QLatin1String("super")) {
        return 0.4 * fontSize;
    }
    using SvgTextStyleWords::numberBefore;
    if (text.endsWith(u'%')) {
        const double percent = numberBefore(text, QLatin1String("%")).value_or(0);
        return clamped(percent * lineHeight.value_or(1.2 * fontSize) / 100);
    }
    if (text.endsWith(QLatin1String("em"))) {
        return clamped(numberBefore(text, QLatin1String("em")).value_or(0) * fontSize);
    }
    if (text.endsWith(QLatin1String("ex"))) {
        return clamped(numberBefore(text, QLatin1String("ex")).value_or(0) * 0.5 * fontSize);
    }
    return clamped(readNumberText(text).value_or(0));
}

Qt::LayoutDirection
AnimatedSvgPainter::resolveEffectiveBidiDirection(const SvgNode &node,
                                                  const ResolvedTextStyle &parentStyle)
{
    if (const std::optional<QString> own = getString(node, QStringLiteral("direction"))) {
        return resolveTextDirection(own);
    }
    return parentStyle.textDirection();
}
