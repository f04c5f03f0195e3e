/*
 * Finds @keyframes blocks in a style text and breaks animation shorthand values into their
 * longhand components. A shorthand list is cut by splitAnimations into one piece per animation;
 * parseSingleAnimationToComponents takes such a piece, tokenizes it and sorts the tokens by kind.
 * For keyframes, extractAnimatedProperties regroups declarations held per keyframe into value
 * lists held per property, and inferAttributeType tells how such a property is interpolated. The
 * functions keep no changing state between calls, so they can be used in any order.
 */
#include "pictavia/src/animation/mk_css_animations.h"

#include "pictavia/src/animation/mk_svg_function_call.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/shorthand/mk_css_shorthand_expansion.h"

#include "foundation/mk_text.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <vector>

namespace {

// The closing brace of every opening brace of the text (or -1 when it never closes), found in
// one pass with a stack, so looking up many blocks of one text stays linear.
std::vector<qsizetype> matchingClosingBraces(const QString &text)
{
    // Indexed by text position: the entry of an opening brace holds the position of its partner,
    // and all other entries stay -1. For "a{b{}}" entry 3 becomes 4 and entry 1 becomes 5.
    std::vector<qsizetype> closing(size_t(text.size()), -1);
    std::vector<qsizetype> open;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar character = text.at(at);
        if (character == u'{') {
            open.push_back(at);
        } else if (character == u'}' && !open.empty()) {
            // The brace opened last closes first, which pairs nested blocks. A closing brace with
            // nothing open is passed over, so it cannot shift the pairs that follow.
            closing[size_t(open.back())] = at;
            open.pop_back();
        }
    }
    return closing;
}

} // namespace

QList<CssKeyframes> parseKeyframes(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("@keyframes%1+([\\w-]+)%1*\\{").arg(QString::fromUtf16(kMkEcmaWhiteSpaceClass)),
        QRegularExpression::CaseInsensitiveOption);
    QList<CssKeyframes> rules;
    std::vector<qsizetype> closing;
    qsizetype from = 0;
    while (true) {
        const QRegularExpressionMatch match = pattern.match(text, from);
        if (!match.hasMatch()) {
            break;
        }
        // A match proves that the text is not empty, so an empty table can only mean it was not
        // built yet. It is built at the first match and reused, and a text without keyframes never
        // pays for it.
        if (closing.empty()) {
            closing = matchingClosingBraces(text);
        }
        // The pattern ends in the opening brace, so the last matched character is the key into the
        // table.
        const qsizetype openBrace = match.capturedEnd(0) - 1;
        const qsizetype closeBrace = closing[size_t(openBrace)];
        if (closeBrace < 0) {
            break;
        }
        rules.append(CssKeyframes{mkTrim(match.captured(1)), {}});
        // Resuming behind the closing brace skips the whole body, so a rule nested inside this
        // block is not reported as a rule of its own.
        from = closeBrace + 1;
    }
    return rules;
}

bool CssAnimation::isPaused() const
{
    // Only letter case is forgiven: surrounding spaces are not trimmed, so " paused" does not
    // count.
    return playState.toLower() == QLatin1String("paused");
}

QStringList splitAnimations(const QString &text)
{
    QStringList parts = svgSplitOutsideParentheses(
        text, [](QChar character) { return character == u','; }, true);
    for (QString &part : parts) {
        part = mkTrim(part);
    }
    return parts;
}

QStringList tokenizeAnimationShorthand(const QString &text)
{
    return svgSplitOutsideParentheses(text, &svgIsPatternSpace, false);
}

SvgOrderedMap<QString> parseSingleAnimationToComponents(const QString &text)
{
    const QStringList tokens = tokenizeAnimationShorthand(text);
    SvgOrderedMap<QString> components;
    if (tokens.isEmpty()) {
        components.insertOrAssign(QStringLiteral("animation"), text);
        return components;
    }
    std::optional<QString> name;
    std::optional<QString> duration;
    std::optional<QString> timingFunction;
    std::optional<QString> delay;
    std::optional<QString> iterationCount;
    std::optional<QString> direction;
    std::optional<QString> fillMode;
    std::optional<QString> playState;
    // Each token goes to the first test that accepts it, so the branch order settles ambiguous
    // words. A later token of the same kind replaces the earlier one, except that a second time
    // goes to the delay, and the first unclaimed token stays the name while later ones are
    // dropped. "spin 2s ease 1s 3" gives the name "spin", duration "2s", timing function "ease",
    // delay "1s" and count "3".
    for (const QString &token : tokens) {
        if (css_shorthand::isTimingFunction(token)) {
            timingFunction = token;
        } else if (css_shorthand::isTimeValue(token)) {
            // The first time is the duration, every later one the delay.
            (duration ? delay : duration) = token;
        } else if (token == QLatin1String("infinite") || svgReadDouble(token)) {
            iterationCount = token;
        } else if (css_shorthand::isOneOfLowered(token, {"normal", "reverse", "alternate", "alternate-reverse"})) {
            direction = token;
        } else if (css_shorthand::isOneOfLowered(token, {"none", "forwards", "backwards", "both"})) {
            fillMode = token;
        } else if (css_shorthand::isOneOfLowered(token, {"running", "paused"})) {
            playState = token;
        } else if (!name) {
            name = token;
        }
    }
    css_shorthand::insertFound(components, {
                                               {"animation-name", name},
                                               {"animation-duration", duration},
                                               {"animation-timing-function", timingFunction},
                                               {"animation-delay", delay},
                                               {"animation-iteration-count", iterationCount},
                                               {"animation-direction", direction},
                                               {"animation-fill-mode", fillMode},
                                               {"animation-play-state", playState},
                                           });
    return components;
}

SvgOrderedMap<QStringList> extractAnimatedProperties(const CssKeyframes &keyframes)
{
    SvgOrderedMap<QList<std::pair<double, QString>>> byOffset;
    for (const CssKeyframe &keyframe : keyframes.keyframes) {
        for (const auto &[property, value] : keyframe.properties) {
            QList<std::pair<double, QString>> *values = byOffset.find(property);
            if (!values) {
                // The empty list is stored first and then looked up, so that the pointer refers to
                // the entry inside the map. It is fetched anew for each declaration and never kept
                // across an insertion.
                byOffset.insertOrAssign(property, {});
                values = byOffset.find(property);
            }
            // Offsets are compared exactly, and a hit is overwritten in place, so each offset
            // occurs once per property. Keyframes at 1 with "b", 0 with "a" and 1 with "c" leave
            // (1, "c") and (0, "a"), which sort to "a", "c".
            const auto same = std::find_if(values->begin(), values->end(),
                                           [&](const auto &entry) { return entry.first == keyframe.offset; });
            if (same != values->end()) {
                same->second = value;
            } else {
                values->append({keyframe.offset, value});
            }
        }
    }
    SvgOrderedMap<QStringList> properties;
    for (const auto &[property, values] : byOffset) {
        // A copy is sorted because the map is read through a const reference. The offsets are
        // dropped afterwards: callers get the order only, and a property missing from some
        // keyframes simply has a shorter list.
        QList<std::pair<double, QString>> sorted = values;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto &left, const auto &right) { return left.first < right.first; });
        QStringList texts;
        texts.reserve(sorted.size());
        for (const auto &entry : sorted) {
            texts.append(entry.second);
        }
        properties.insertOrAssign(property, texts);
    }
    return properties;
}

SvgAttributeType inferAttributeType(const QString &property)
{
    static const QSet<QString> numbers = {
        QStringLiteral("x"),           QStringLiteral("y"),
        QStringLiteral("cx"),          QStringLiteral("cy"),
        QStringLiteral("r"),           QStringLiteral("rx"),
        QStringLiteral("ry"),          QStringLiteral("width"),
        QStringLiteral("height"),      QStringLiteral("opacity"),
        QStringLiteral("fill-opacity"), QStringLiteral("stroke-opacity"),
        QStringLiteral("stroke-width"), QStringLiteral("stroke-dashoffset"),
        QStringLiteral("stop-opacity"), QStringLiteral("font-size"),
        QStringLiteral("letter-spacing"), QStringLiteral("word-spacing"),
        QStringLiteral("offset-distance"),
    };
    // Names are matched in their exact lower-case spelling.
    if (numbers.contains(property)) {
        return SvgAttributeType::number;
    }
    if (property == QLatin1String("fill") || property == QLatin1String("stroke")
        || property == QLatin1String("stop-color")) {
        return SvgAttributeType::color;
    }
    if (property == QLatin1String("transform")) {
        return SvgAttributeType::transform;
    }
    // Any other property, "d" and "points" included, is typed as plain text here.
    return SvgAttributeType::string;
}
