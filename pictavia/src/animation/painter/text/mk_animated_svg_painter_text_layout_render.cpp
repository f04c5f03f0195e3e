#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/text/mk_text_style_words.h"

SvgFontFeatures AnimatedSvgPainter::resolveTextRenderingFeatures(const std::optional<QString> &text)
{
    const QString value = SvgTextStyleWords::keyword(text);
    if (value == QLatin1String("optimizespeed")) {
        return {{QStringLiteral("kern"), 0}, {QStringLiteral("liga"), 0}};
    }
    if (value == QLatin1String("optimizelegibility")) {
        return {
            {QStringLiteral("kern"), 1}, {QStringLiteral("liga"), 1}, {QStringLiteral("clig"), 1}};
    }
    if (value == QLatin1String("geometricprecision")) {
        return {{QStringLiteral("kern"), 1}};
    }
    return {};
}
