#pragma once

#include "pictavia/src/animation/mk_svg_attribute_type.h"
#include "pictavia/src/animation/mk_svg_ordered_map.h"
#include "pictavia/src/animation/smil/mk_smil_time.h"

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
// balance, in text order, with the keyframes of its body; an unbalanced block ends the scan.
QList<CssKeyframes> parseKeyframes(const QString &text);

// The keyframes of a rule's body: one per selector ("from", "to", "50%"; 0 when unreadable, above
// 1 kept), each with its own copy of the declarations, the "animation-timing-function"
// declaration taken out as its timing function. Sorted by offset, equal offsets in text order.
QList<CssKeyframe> parseKeyframeBody(const QString &body);

// One CSS animation as read from the expanded animation longhands.
struct CssAnimation
{
    QString name;
    SmilDuration duration = 0;
    QString timingFunction = QStringLiteral("ease");
    // May be negative.
    SmilDuration delay = 0;
    // Infinite for "infinite".
    double iterationCount = 1;
    QString direction = QStringLiteral("normal");
    QString fillMode = QStringLiteral("none");
    QString playState = QStringLiteral("running");

    // The play state is "paused" in any letter case.
    bool isPaused() const;
};

// The animations of one element's declarations (a style attribute, or a matching rule's block),
// one per animation name other than "none", in name order; shorter longhand lists repeat.
// Unreadable durations are 1 s, delays 0 and iteration counts 1.
QList<CssAnimation> parseMultipleAnimationsFromStyle(const QString &declarations);

// "2s", "-250ms", "1.5s": truncated to the microsecond, saturating at the indefinite time. None
// for a bare number, another unit or a text that does not read.
std::optional<SmilDuration> parseDurationString(const QString &text);

// A longhand's value cut at commas outside parentheses, entries trimmed, empty ones dropped.
QStringList splitAnimationValues(const QString &text);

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
