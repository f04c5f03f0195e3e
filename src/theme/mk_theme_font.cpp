#include "theme/mk_theme_font.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

QFont mkFontFromTextStyle(const MkTextStyle &style, const QFont &base)
{
    QFont font = base;
    QStringList families{style.fontFamily.value_or(base.family())};
    families.append(style.fontFamilyFallback);
    font.setFamilies(families);
    if (style.fontSize && *style.fontSize > 0) {
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(*style.fontSize))));
    }
    if (style.fontWeight) {
        font.setWeight(static_cast<QFont::Weight>(std::clamp(*style.fontWeight, 1, 1000)));
    }
    if (style.italic) {
        font.setItalic(*style.italic);
    }
    if (style.letterSpacing) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, *style.letterSpacing);
    }
    return font;
}
