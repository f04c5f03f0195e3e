#pragma once

#include "pictavia/src/animation/mk_svg_attribute_type.h"
#include "pictavia/src/animation/mk_svg_ordered_map.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One keyframe of a @keyframes rule: its offset (0 for "from", 1 for "to"), its declarations and
// its own timing function.
struct CssKeyframe
{
    double offset = 0;
    SvgOrderedMap<QString> properties;
    std::optional<QString> timingFunction;
};

// One @keyframes rule: its name and keyframes sorted by offset.
struct CssKeyframes
{
    QString name;
    QList<CssKeyframe> keyframes;
};

// Every "@keyframes <name> {" block of a style text (found ignoring letter case) whose braces
// balance, in text order; an unbalanced block ends the scan. Reading the keyframes of a block's
// body is not built yet, so each rule comes with an empty list.
QList<CssKeyframes> parseKeyframes(const QString &text);

// One CSS animation as read from the expanded animation longhands. Times are milliseconds.
struct CssAnimation
{
    QString name;
    double duration = 0;
    QString timingFunction = QStringLiteral("ease");
    double delay = 0;
    // Infinite for "infinite".
    double iterationCount = 1;
    QString direction = QStringLiteral("normal");
    QString fillMode = QStringLiteral("none");
    QString playState = QStringLiteral("running");

    // The play state is "paused" in any letter case.
    bool isPaused() const;
};

// A shorthand value cut into single animations or transitions at commas outside parentheses, each
// piece trimmed; consecutive commas add nothing, a piece of spaces only adds the empty text.
QStringList splitAnimations(const QString &text);

// One animation or transition cut at white space outside parentheses; a parenthesised group
// ("cubic-bezier(0, 0, 1, 1)") stays one token. No token is empty.
QStringList tokenizeAnimationShorthand(const QString &text);

// The components found in one animation, in longhand order and each only when found: the timing
// function, then times (duration, then delay), the iteration count, direction, fill mode and play
// state are recognised before the name, so "none" is a fill mode, never a name. Without any token
// the result is "animation" with the text.
SvgOrderedMap<QString> parseSingleAnimationToComponents(const QString &text);

// Property to its values in ascending keyframe offset order, properties in order of first
// appearance; a later keyframe at the same offset replaces the value.
SvgOrderedMap<QStringList> extractAnimatedProperties(const CssKeyframes &keyframes);

// The type a CSS-animated property is interpolated as: number, color, transform or string.
SvgAttributeType inferAttributeType(const QString &property);
