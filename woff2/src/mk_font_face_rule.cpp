#include "woff2/src/mk_font_face_rule.h"

QString CssFontFaceRule::toString() const
{
    return QStringLiteral("CssFontFaceRule(fontFamily: ") + fontFamily + QStringLiteral(", weight: ")
           + weight + QStringLiteral(", style: ") + style + QLatin1Char(')');
}

QList<CssFontFaceRule> extractFontFaceRules(const QString &cssText)
{
    Q_UNUSED(cssText);
    return {};
}
