#include "pictavia/src/animation/shorthand/mk_css_shorthand_expansion.h"

#include "pictavia/src/animation/mk_svg_number.h"

#include "foundation/mk_text.h"

#include <QRegularExpression>

namespace css_shorthand {

QList<CssDeclaration> parsePropertiesOrdered(const QString &text)
{
    QList<CssDeclaration> declarations;
    for (const QString &rawPiece : text.split(QLatin1Char(';'))) {
        const QString piece = mkTrim(rawPiece);
        const qsizetype colon = piece.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            continue;
        }
        const QString name = mkTrim(piece.left(colon)).toLower();
        const QString value = mkTrim(piece.mid(colon + 1));
        if (!name.isEmpty() && !value.isEmpty()) {
            declarations.append({name, value});
        }
    }
    return declarations;
}

QStringList whiteSpaceSplit(const QString &value)
{
    QStringList tokens;
    qsizetype start = -1;
    for (qsizetype at = 0; at <= value.size(); ++at) {
        const bool space = at == value.size() || svgIsPatternSpace(value.at(at));
        if (space && start >= 0) {
            tokens.append(value.mid(start, at - start));
            start = -1;
        } else if (!space && start < 0) {
            start = at;
        }
    }
    return tokens;
}

CssLonghandMap singleEntry(const QString &name, const QString &value)
{
    CssLonghandMap map;
    map.insertOrAssign(name, value);
    return map;
}

bool isLengthToken(const QString &token)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[+-]?(\\d+\\.?\\d*|\\.\\d+)(%|px|em|rem|pt)?")));
    return pattern.match(token).hasMatch();
}

bool isOneOfLowered(const QString &token, std::initializer_list<const char *> words)
{
    const QString lower = token.toLower();
    for (const char *word : words) {
        if (lower == QLatin1String(word)) {
            return true;
        }
    }
    return false;
}

} // namespace css_shorthand

using namespace css_shorthand;

CssLonghandMap CssShorthandExpander::expandAllOrdered(const QList<CssDeclaration> &declarations)
{
    CssLonghandMap merged;
    for (const CssDeclaration &declaration : declarations) {
        for (const auto &[name, value] : expandProperty(declaration.first, declaration.second)) {
            merged.insertOrAssign(name, value);
        }
    }
    return merged;
}

CssLonghandMap CssShorthandExpander::expandProperty(const QString &name, const QString &value)
{
    const QString property = mkTrim(name).toLower();
    const QString text = mkTrim(value);
    if (property == QLatin1String("font")) {
        return expandFont(text);
    }
    if (property == QLatin1String("animation")) {
        return expandAnimation(text);
    }
    if (property == QLatin1String("transition")) {
        return expandTransition(text);
    }
    if (property == QLatin1String("margin") || property == QLatin1String("padding")) {
        return expandBoxModel(property, text);
    }
    if (property == QLatin1String("marker")) {
        return expandMarker(text);
    }
    if (property == QLatin1String("border")) {
        return expandBorder(text);
    }
    for (const char *side : {"top", "right", "bottom", "left"}) {
        if (property == QLatin1String("border-") + QLatin1String(side)) {
            return expandBorderSide(QLatin1String(side), text);
        }
    }
    if (property == QLatin1String("border-width")) {
        return expandBorderWidth(text);
    }
    if (property == QLatin1String("border-style")) {
        return expandBorderStyle(text);
    }
    if (property == QLatin1String("border-color")) {
        return expandBorderColor(text);
    }
    if (property == QLatin1String("border-radius")) {
        return expandBorderRadius(text);
    }
    if (property == QLatin1String("background")) {
        return expandBackground(text);
    }
    if (property == QLatin1String("offset")) {
        return expandOffset(text);
    }
    return singleEntry(property, text);
}
