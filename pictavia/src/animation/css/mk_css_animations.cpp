/*
 * Reads CSS animation text into data for the animation code. One path turns @keyframes rules into
 * keyframes sorted by offset, which extractAnimatedProperties() regroups into a list of values for
 * each property. The other expands shorthands to longhands first and then builds one CssAnimation
 * per name, pairing the comma-separated lists by position. Lists are split outside parentheses, so
 * a value such as "cubic-bezier(0, 0, 1, 1)" stays whole. Text that cannot be read is skipped or
 * replaced by a default, not reported as an error.
 */
#include "pictavia/src/animation/css/mk_css_animations.h"

#include "pictavia/src/animation/mk_svg_function_call.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/shorthand/mk_css_shorthand_expansion.h"

#include "foundation/mk_text.h"

#include "pictavia/src/animation/css/mk_css_selectors.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The closing brace of every opening brace of the text (or -1 when it never closes), found in
// one pass with a stack, so looking up many blocks of one text stays linear.
std::vector<qsizetype> matchingClosingBraces(const QString &text)
{
    std::vector<qsizetype> closing(size_t(text.size()), -1);
    std::vector<qsizetype> open;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar character = text.at(at);
        if (character == u'{') {
            open.push_back(at);
        } else if (character == u'}' && !open.empty()) {
            // Closes the innermost open brace: in "a{b{}}" the brace at 3 gets 4, then the one at
            // 1 gets 5. A closing brace with nothing open is ignored.
            closing[size_t(open.back())] = at;
            open.pop_back();
        }
    }
    return closing;
}

} // namespace

// Finds each header by pattern but its end by the brace table, because the block contains the
// braces of its keyframes and the next "}" would end it too early. Rules come back in text order,
// and repeated names are kept as separate entries.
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
        // Built at the first match only, so text without keyframes is spared the brace scan.
        if (closing.empty()) {
            closing = matchingClosingBraces(text);
        }
        // The pattern ends with the opening brace, so the last matched character is its position.
        const qsizetype openBrace = match.capturedEnd(0) - 1;
        const qsizetype closeBrace = closing[size_t(openBrace)];
        // A block that never closes would swallow the rest of the text, so reading stops and the
        // rules found before it are returned.
        if (closeBrace < 0) {
            break;
        }
        rules.append(CssKeyframes{mkTrim(match.captured(1)),
                                  parseKeyframeBody(text.sliced(openBrace + 1, closeBrace - openBrace - 1))});
        from = closeBrace + 1;
    }
    return rules;
}

// A block with several selectors gives one keyframe for each, with the same properties: "0%, 50% {
// opacity: 1 }" yields offsets 0 and 0.5.
QList<CssKeyframe> parseKeyframeBody(const QString &body)
{
    static const QRegularExpression pattern = [] {
        const QString space = QString::fromUtf16(kMkEcmaWhiteSpaceClass);
        const QString selector = QStringLiteral("(?:\\d*\\.?\\d+%|from|to)");
        return QRegularExpression(QStringLiteral("(") + selector + QStringLiteral("(?:") + space
                                      + QStringLiteral("*,") + space + QLatin1Char('*') + selector
                                      + QStringLiteral(")*)") + space + QStringLiteral("*\\{([^}]*)\\}"),
                                  QRegularExpression::CaseInsensitiveOption);
    }();
    QList<CssKeyframe> keyframes;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(body);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        std::optional<QString> timingFunction;
        SvgOrderedMap<QString> properties;
        for (const auto &[name, value] : CssParser::parseProperties(match.capturedView(2))) {
            // Kept out of the properties, otherwise extractAnimatedProperties() would list the
            // timing function as something to animate.
            if (name == u"animation-timing-function") {
                timingFunction = value;
            } else {
                properties.insertOrAssign(name, value);
            }
        }
        for (const QString &piece : match.captured(1).split(QLatin1Char(','))) {
            const QString selector = mkTrim(piece).toLower();
            if (selector.isEmpty()) {
                continue;
            }
            double offset = 1;
            if (selector == u"from") {
                offset = 0;
            } else if (selector != u"to") {
                // "25%" loses its sign and becomes 25 / 100 = 0.25; an unreadable number counts as
                // 0.
                offset = svgReadDouble(QString(selector).remove(QLatin1Char('%'))).value_or(0.0) / 100;
            }
            keyframes.append(CssKeyframe{offset, properties, timingFunction});
        }
    }
    // Stability matters: keyframes with equal offsets stay in source order, and
    // extractAnimatedProperties() lets the later one win.
    std::stable_sort(keyframes.begin(), keyframes.end(),
                     [](const CssKeyframe &a, const CssKeyframe &b) { return a.offset < b.offset; });
    return keyframes;
}

// Converts a CSS time to microseconds: "1.5s" gives 1,500,000 and "200ms" gives 200,000. A unit is
// required and must be lower case, so a bare "0" gives none.
std::optional<SmilDuration> parseDurationString(const QString &text)
{
    const QString trimmed = mkTrim(text);
    double scale = 0;
    QString number = trimmed;
    // Tested before "s", because "200ms" ends with that letter as well.
    if (trimmed.endsWith(u"ms")) {
        number.remove(QStringLiteral("ms"));
        scale = double(kSmilMicrosecondsPerMillisecond);
    } else if (trimmed.endsWith(u's')) {
        number.remove(QLatin1Char('s'));
        scale = double(kSmilMicrosecondsPerSecond);
    } else {
        return std::nullopt;
    }
    const std::optional<double> value = svgReadDouble(number);
    // NaN has to be caught here: its comparisons are false, so std::clamp would hand it through
    // unchanged.
    if (!value || std::isnan(*value)) {
        return std::nullopt;
    }
    // CSS durations truncate; past the indefinite time they are the indefinite time.
    const double microseconds = std::trunc(*value * scale);
    const double limit = double(kSmilIndefiniteTime);
    // The range is symmetric, so a negative time keeps its sign.
    return SmilDuration(std::clamp(microseconds, -limit, limit));
}

QStringList splitAnimationValues(const QString &text)
{
    QStringList entries;
    for (const QString &piece :
         svgSplitOutsideParentheses(text, [](QChar character) { return character == u','; }, true)) {
        const QString entry = mkTrim(piece);
        // Pieces that are blank after trimming are dropped: "1s, ,2s" gives two entries, which
        // shifts the later ones forward.
        if (!entry.isEmpty()) {
            entries.append(entry);
        }
    }
    return entries;
}

// The name list decides how many animations there are; surplus entries in the other lists are
// never read. An absent name list, or one that is just "none", gives an empty result.
QList<CssAnimation> parseMultipleAnimationsFromStyle(const QString &declarations)
{
    const CssLonghandMap longhands =
        CssShorthandExpander::expandAllOrdered(css_shorthand::parsePropertiesOrdered(declarations));
    const QString *nameList = longhands.find(QStringLiteral("animation-name"));
    if (!nameList || *nameList == u"none") {
        return {};
    }
    const QStringList names = splitAnimationValues(*nameList);
    const auto entriesOf = [&longhands](const char *longhand, const char *fallback) {
        const QString *value = longhands.find(QString::fromLatin1(longhand));
        QStringList entries = splitAnimationValues(value ? *value : QString::fromLatin1(fallback));
        // A longhand that is present but blank gets the fallback too. The list is thus never
        // empty, which entryAt() needs for its modulo.
        if (entries.isEmpty()) {
            entries.append(QString::fromLatin1(fallback));
        }
        return entries;
    };
    const QStringList durations = entriesOf("animation-duration", "0s");
    const QStringList timingFunctions = entriesOf("animation-timing-function", "ease");
    const QStringList delays = entriesOf("animation-delay", "0s");
    const QStringList iterationCounts = entriesOf("animation-iteration-count", "1");
    const QStringList directions = entriesOf("animation-direction", "normal");
    const QStringList fillModes = entriesOf("animation-fill-mode", "none");
    const QStringList playStates = entriesOf("animation-play-state", "running");
    // Short lists repeat: the i-th animation takes entry i modulo the list's length.
    const auto entryAt = [](const QStringList &entries, qsizetype index) {
        // With durations "1s, 2s", the third animation has index 2 and takes entry 2 % 2 = 0,
        // "1s".
        return mkTrim(entries.at(index % entries.size()));
    };
    QList<CssAnimation> animations;
    for (qsizetype index = 0; index < names.size(); ++index) {
        const QString name = mkTrim(names[index]);
        // A skipped name still uses up its position: for names "a, none, b" and durations "1s, 2s,
        // 3s", b gets "3s".
        if (name.isEmpty() || name == u"none") {
            continue;
        }
        CssAnimation animation;
        animation.name = name;
        // A missing duration has already become "0s" and gives 0; the one-second default applies
        // only to text that is not a time.
        animation.duration = parseDurationString(entryAt(durations, index)).value_or(kSmilMicrosecondsPerSecond);
        animation.timingFunction = entryAt(timingFunctions, index);
        animation.delay = parseDurationString(entryAt(delays, index)).value_or(0);
        const QString count = entryAt(iterationCounts, index);
        // Infinity stands for endless repetition, so code that multiplies by the count must expect
        // it. An unreadable count means one run.
        animation.iterationCount = count == u"infinite" ? std::numeric_limits<double>::infinity()
                                                        : svgReadDouble(count).value_or(1.0);
        animation.direction = entryAt(directions, index);
        animation.fillMode = entryAt(fillModes, index);
        animation.playState = entryAt(playStates, index);
        animations.append(animation);
    }
    return animations;
}

bool CssAnimation::isPaused() const
{
    // playState keeps the spelling of the style text, hence the lowering before the comparison.
    return playState.toLower() == QLatin1String("paused");
}

// Unlike splitAnimationValues(), this keeps any empty piece the splitter returns, trimmed.
QStringList splitAnimations(const QString &text)
{
    QStringList parts = svgSplitOutsideParentheses(
        text, [](QChar character) { return character == u','; }, true);
    for (QString &part : parts) {
        part = mkTrim(part);
    }
    return parts;
}

// Splits at white space outside parentheses, so "steps(4, end)" remains one token despite its
// space.
QStringList tokenizeAnimationShorthand(const QString &text)
{
    return svgSplitOutsideParentheses(text, &svgIsPatternSpace, false);
}

// Assigns each token by its form rather than its position: "spin 2s ease 1s infinite" gives the
// name spin, duration 2s, timing function ease, delay 1s and count infinite. The tests run from
// specific to general, with the name last. Where a kind other than the name or duration occurs
// twice, the later token wins.
SvgOrderedMap<QString> parseSingleAnimationToComponents(const QString &text)
{
    const QStringList tokens = tokenizeAnimationShorthand(text);
    SvgOrderedMap<QString> components;
    // Without tokens there is nothing to assign, so the text is passed on unchanged under
    // "animation".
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
            // Gets only what no earlier test claimed, so a word such as "both" is read as a fill
            // mode, not as a name. Further unclaimed tokens are dropped.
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

// Turns keyframes that each hold many properties into properties that each hold their values by
// rising offset: opacity 0 at 0% and 1 at 100% becomes opacity with "0", "1". The offsets
// themselves are not returned, and a property missing from some keyframes has a shorter list.
SvgOrderedMap<QStringList> extractAnimatedProperties(const CssKeyframes &keyframes)
{
    SvgOrderedMap<QList<std::pair<double, QString>>> byOffset;
    for (const CssKeyframe &keyframe : keyframes.keyframes) {
        for (const auto &[property, value] : keyframe.properties) {
            QList<std::pair<double, QString>> *values = byOffset.find(property);
            if (!values) {
                byOffset.insertOrAssign(property, {});
                values = byOffset.find(property);
            }
            const auto same = std::find_if(values->begin(), values->end(),
                                           [&](const auto &entry) { return entry.first == keyframe.offset; });
            // At an equal offset the later keyframe replaces the value, so each offset contributes
            // one text per property.
            if (same != values->end()) {
                same->second = value;
            } else {
                values->append({keyframe.offset, value});
            }
        }
    }
    SvgOrderedMap<QStringList> properties;
    for (const auto &[property, values] : byOffset) {
        QList<std::pair<double, QString>> sorted = values;
        // Sorted here as well, so callers may pass keyframes in any order.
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

// Chooses the value type by the exact, case-sensitive property name: "fill" is a color while
// "fill-opacity" is a number. A name not listed here is treated as a string.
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
    return SvgAttributeType::string;
}
