/*
 * Expands the transition and animation shorthands. The value is first split into its
 * comma-separated parts; a single part is parsed directly, while several go through
 * joinedLonghands, which builds one comma-separated list per longhand. The two tables fix the
 * longhands, their order and the text used for a missing component. A lone transition returns only
 * what was found, whereas a lone animation gets its gaps filled.
 */
#include "pictavia/src/animation/shorthand/mk_css_shorthand_expansion.h"

#include "pictavia/src/animation/css/mk_css_animations.h"

#include "foundation/mk_text.h"

#include <QRegularExpression>

namespace {

// A longhand's name and the text that stands in when a part does not give it.
struct LonghandDefault
{
    const char *name;
    const char *fallback;
};

// Consulted only on the joined path; a single transition never takes these defaults.
constexpr LonghandDefault kTransitionLonghands[] = {
    {"transition-property", "all"},
    {"transition-duration", "0s"},
    {"transition-timing-function", "ease"},
    {"transition-delay", "0s"},
};

constexpr LonghandDefault kAnimationLonghands[] = {
    {"animation-name", "none"},           {"animation-duration", "0s"},
    {"animation-timing-function", "ease"}, {"animation-delay", "0s"},
    {"animation-iteration-count", "1"},    {"animation-direction", "normal"},
    {"animation-fill-mode", "none"},       {"animation-play-state", "running"},
};

QString componentOr(const CssLonghandMap &components, const LonghandDefault &longhand)
{
    const QString *found = components.find(QLatin1String(longhand.name));
    return found ? *found : QLatin1String(longhand.fallback);
}

// Several comma-separated transitions or animations: each longhand lists every part's component,
// or its default, joined with ", ".
template <size_t Count>
CssLonghandMap joinedLonghands(const QStringList &parts, const LonghandDefault (&longhands)[Count],
                               CssLonghandMap (*parse)(const QString &))
{
    // One column per longhand. Each part adds exactly one entry to every column, so the entries at
    // one position belong to the same part. "opacity 1s, fill 2s 1s" gives the durations "1s, 2s",
    // the delays "0s, 1s" and the timing functions "ease, ease".
    QList<QStringList> columns(static_cast<qsizetype>(Count));
    for (const QString &part : parts) {
        const CssLonghandMap components = parse(mkTrim(part));
        for (size_t index = 0; index < Count; ++index) {
            columns[qsizetype(index)].append(componentOr(components, longhands[index]));
        }
    }
    CssLonghandMap map;
    for (size_t index = 0; index < Count; ++index) {
        map.insertOrAssign(QLatin1String(longhands[index].name), columns.at(qsizetype(index)).join(QLatin1String(", ")));
    }
    return map;
}

} // namespace

namespace css_shorthand {

bool isTimingFunction(const QString &token)
{
    const QString lower = mkTrim(token).toLower();
    // The functions are recognised by their opening and closing text alone; their arguments are
    // not checked. The token must therefore arrive whole, spaces inside the parentheses included.
    return isOneOfLowered(lower, {"ease", "linear", "ease-in", "ease-out", "ease-in-out", "step-start", "step-end"})
           || (lower.startsWith(QLatin1String("cubic-bezier(")) && lower.endsWith(QLatin1Char(')')))
           || (lower.startsWith(QLatin1String("steps(")) && lower.endsWith(QLatin1Char(')')));
}

bool isTimeValue(const QString &token)
{
    // The unit is required: "250ms", ".5S" and "-1s" are times, a bare "0" is not.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[+-]?(\\d+\\.?\\d*|\\.\\d+)(ms|s)")),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(mkTrim(token)).hasMatch();
}

CssLonghandMap parseSingleTransitionToComponents(const QString &value)
{
    const QString keyword = mkTrim(value).toLower();
    // Applies only when the keyword is the whole value. The other longhands are then left out, and
    // joinedLonghands fills them when this is one part of several.
    if (isOneOfLowered(keyword, {"none", "inherit", "initial", "unset"})) {
        return singleEntry(QStringLiteral("transition-property"), keyword);
    }
    const QStringList tokens = tokenizeAnimationShorthand(value);
    if (tokens.isEmpty()) {
        return singleEntry(QStringLiteral("transition"), value);
    }
    std::optional<QString> property;
    std::optional<QString> duration;
    std::optional<QString> timingFunction;
    std::optional<QString> delay;
    for (const QString &token : tokens) {
        // Timing functions and times are tested first, so that "ease" or "1s" is not taken for the
        // property. In "opacity 1s ease 2s" the duration is 1s and the delay 2s. A repeated timing
        // function replaces the earlier one, but only the first unclassified token is kept.
        if (isTimingFunction(token)) {
            timingFunction = token;
        } else if (isTimeValue(token)) {
            // The first time is the duration, every later one the delay.
            (duration ? delay : duration) = token;
        } else if (!property) {
            property = token;
        }
    }
    CssLonghandMap map;
    insertFound(map, {
                         {"transition-property", property},
                         {"transition-duration", duration},
                         {"transition-timing-function", timingFunction},
                         {"transition-delay", delay},
                     });
    return map;
}

CssLonghandMap expandTransition(const QString &value)
{
    const QStringList parts = splitAnimations(value);
    if (parts.size() == 1) {
        return parseSingleTransitionToComponents(parts.first());
    }
    return joinedLonghands(parts, kTransitionLonghands, &parseSingleTransitionToComponents);
}

CssLonghandMap expandSingleAnimation(const QString &value)
{
    const CssLonghandMap components = parseSingleAnimationToComponents(value);
    CssLonghandMap map;
    // Walking the table rather than the components gives all its longhands in a fixed order and
    // leaves out any component under another name.
    for (const LonghandDefault &longhand : kAnimationLonghands) {
        map.insertOrAssign(QLatin1String(longhand.name), componentOr(components, longhand));
    }
    return map;
}

CssLonghandMap expandAnimation(const QString &value)
{
    const QStringList parts = splitAnimations(value);
    if (parts.size() == 1) {
        return expandSingleAnimation(parts.first());
    }
    // Takes the raw parser, not expandSingleAnimation, because joinedLonghands fills in the
    // defaults itself.
    return joinedLonghands(parts, kAnimationLonghands, &parseSingleAnimationToComponents);
}

} // namespace css_shorthand
