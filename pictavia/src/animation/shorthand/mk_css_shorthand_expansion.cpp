/*
 * Turns style text into CSS longhands. parsePropertiesOrdered cuts the text into declarations,
 * expandAllOrdered sends each one to expandProperty, and that picks a routine from a table by the
 * lower-cased property name. Most routines live in sibling sources; the small helpers here serve
 * them. Results travel as ordered maps, so the order of the declarations decides which value wins.
 */
#include "pictavia/src/animation/shorthand/mk_css_shorthand_expansion.h"

#include "pictavia/src/animation/mk_svg_number.h"

#include "foundation/mk_text.h"

#include <QHash>
#include <QRegularExpression>

#include <functional>

namespace css_shorthand {

QList<CssDeclaration> parsePropertiesOrdered(const QString &text)
{
    QList<CssDeclaration> declarations;
    for (const QString &rawPiece : text.split(QLatin1Char(';'))) {
        const QString piece = mkTrim(rawPiece);
        // Only the first colon separates, so "a: b:c" gives the value "b:c". A piece without a
        // colon, such as the empty one after a final ";", is dropped.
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
    // Runs one step past the last character and counts the end as a space, which closes a final
    // token: "1px  2px" is cut at 3 and at 8. The size test must come first, since at() may not be
    // called with the size.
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
    // Anchored, so the whole token must match: "1.5em", "-.5" and "0" pass, "10vh" and "1e3" do
    // not. Units match in lower case only.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[+-]?(\\d+\\.?\\d*|\\.\\d+)(%|px|em|rem|pt)?")));
    return pattern.match(token).hasMatch();
}

void insertFound(CssLonghandMap &map,
                 std::initializer_list<std::pair<const char *, const std::optional<QString> &>> components)
{
    for (const auto &[name, component] : components) {
        if (component) {
            map.insertOrAssign(QLatin1String(name), *component);
        }
    }
}

bool isOneOfLowered(const QString &token, std::initializer_list<const char *> words)
{
    // Only the token is lowered, so the words must be given in lower case to match.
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
        // A shorthand overrides just the longhands its routine returns; others set earlier stay as
        // they were.
        for (const auto &[name, value] : expandProperty(declaration.first, declaration.second)) {
            merged.insertOrAssign(name, value);
        }
    }
    return merged;
}

CssLonghandMap CssShorthandExpander::expandProperty(const QString &name, const QString &value)
{
    using Expansion = std::function<CssLonghandMap(const QString &)>;
    // The returned function keeps only the pointer, which stays valid in the static table because
    // the sides are string literals.
    const auto sideOfBorder = [](const char *side) {
        return [side](const QString &text) { return expandBorderSide(QLatin1String(side), text); };
    };
    static const QHash<QString, Expansion> expansions = {
        {QStringLiteral("font"), &expandFont},
        {QStringLiteral("animation"), &expandAnimation},
        {QStringLiteral("transition"), &expandTransition},
        {QStringLiteral("margin"), [](const QString &text) { return expandBoxModel(QStringLiteral("margin"), text); }},
        {QStringLiteral("padding"), [](const QString &text) { return expandBoxModel(QStringLiteral("padding"), text); }},
        {QStringLiteral("marker"), &expandMarker},
        {QStringLiteral("border"), &expandBorder},
        {QStringLiteral("border-top"), sideOfBorder("top")},
        {QStringLiteral("border-right"), sideOfBorder("right")},
        {QStringLiteral("border-bottom"), sideOfBorder("bottom")},
        {QStringLiteral("border-left"), sideOfBorder("left")},
        {QStringLiteral("border-width"), &expandBorderWidth},
        {QStringLiteral("border-style"), &expandBorderStyle},
        {QStringLiteral("border-color"), &expandBorderColor},
        {QStringLiteral("border-radius"), &expandBorderRadius},
        {QStringLiteral("background"), &expandBackground},
        {QStringLiteral("offset"), &expandOffset},
    };
    // Normalised here as well, so callers may pass raw text: " Fill " with " red " gives "fill"
    // and "red". The table's keys must be lower case to be found.
    const QString property = mkTrim(name).toLower();
    const QString text = mkTrim(value);
    const auto expansion = expansions.constFind(property);
    return expansion == expansions.cend() ? singleEntry(property, text) : (*expansion)(text);
}
