#pragma once

#include "pictavia/src/animation/mk_svg_ordered_map.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <initializer_list>
#include <optional>
#include <utility>

// Longhand name to value text, in the order written; rewriting a name keeps its place.
using CssLonghandMap = SvgOrderedMap<QString>;
// One declaration: the name trimmed and lower-cased, the value trimmed.
using CssDeclaration = std::pair<QString, QString>;

// Expands the shorthands that the animation reads through (font, animation, transition, the box,
// border, radius, marker, background and offset) into longhands. Values are tokens of the
// declaration or fixed defaults, never converted; nothing fails, and a value that cannot be
// classified is passed on under the shorthand's own name.
class CssShorthandExpander
{
public:
    CssShorthandExpander() = delete;

    // Every declaration expanded in order into one map: a later declaration overrides an earlier
    // one, in the earlier one's place.
    static CssLonghandMap expandAllOrdered(const QList<CssDeclaration> &declarations);
    // The longhands of one declaration; a name that is no shorthand gives itself.
    static CssLonghandMap expandProperty(const QString &name, const QString &value);
};

// The routines of the expansion, one per shorthand, and the tests that classify their tokens.
namespace css_shorthand {

// The declarations of a style text in text order, duplicates and "!important" kept; a piece is
// cut at every ";", even one inside parentheses or quotes.
QList<CssDeclaration> parsePropertiesOrdered(const QString &text);

// Shared by the parts: the value split at runs of white space, empty pieces dropped; the map of
// the one entry; a number with an optional "%", "px", "em", "rem" or "pt".
QStringList whiteSpaceSplit(const QString &value);
CssLonghandMap singleEntry(const QString &name, const QString &value);
bool isLengthToken(const QString &token);
// Adds, in the order given, each longhand whose component was found.
void insertFound(CssLonghandMap &map,
                 std::initializer_list<std::pair<const char *, const std::optional<QString> &>> components);
// Whether the token, lower-cased, is one of the words.
bool isOneOfLowered(const QString &token, std::initializer_list<const char *> words);

// Box, border, radius, marker, background and offset (mk_css_shorthand_expansion_box).
CssLonghandMap expandBoxModel(const QString &name, const QString &value);
CssLonghandMap expandMarker(const QString &value);
CssLonghandMap expandBorder(const QString &value);
CssLonghandMap expandBorderSide(const QString &side, const QString &value);
CssLonghandMap expandBorderWidth(const QString &value);
CssLonghandMap expandBorderStyle(const QString &value);
CssLonghandMap expandBorderColor(const QString &value);
CssLonghandMap expandBorderRadius(const QString &value);
CssLonghandMap expandBackground(const QString &value);
CssLonghandMap expandOffset(const QString &value);
// Top-left, top-right, bottom-right, bottom-left.
std::array<QString, 4> parseBorderRadiusValues(const QString &text);
// Split at spaces outside parentheses: "rgb(0, 0, 0)" stays one token.
QStringList tokenizeBackgroundValue(const QString &text);
void parseBackgroundTokens(const QString &text, CssLonghandMap &map);
void parseOffsetTokens(const QString &text, CssLonghandMap &map);
bool isBackgroundColor(const QString &text);
bool isNamedColor(const QString &text);
bool isBackgroundRepeat(const QString &token);
bool isBackgroundPosition(const QString &token);
bool isBorderStyle(const QString &token);
bool isBorderWidth(const QString &token);
bool isOffsetDistance(const QString &token);
bool isOffsetRotate(const QString &token);

// Font (mk_css_shorthand_expansion_font).
CssLonghandMap expandFont(const QString &value);
// Tokens at white space and commas outside quotes, a comma kept on the token before it.
QStringList tokenizeFontShorthand(const QString &value);
bool isSystemFont(const QString &token);
bool isFontStyle(const QString &token);
bool isFontVariant(const QString &token);
bool isFontWeight(const QString &token);
bool isFontStretch(const QString &token);
bool isFontSize(const QString &token);

// Transition and animation (mk_css_shorthand_expansion_animation).
CssLonghandMap expandTransition(const QString &value);
CssLonghandMap parseSingleTransitionToComponents(const QString &value);
CssLonghandMap expandAnimation(const QString &value);
CssLonghandMap expandSingleAnimation(const QString &value);
bool isTimingFunction(const QString &token);
bool isTimeValue(const QString &token);

} // namespace css_shorthand
