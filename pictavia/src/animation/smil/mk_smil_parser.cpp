/*
 * Builds a document's animation list in three passes and reads the attributes of its SMIL
 * elements. Each animation element is paired with its parent as target and read under a guard that
 * turns a standard exception into a skipped element. The reader settles the attribute type first,
 * because it decides how from, to, by and values are read and which calc mode is the default; the
 * timing attributes follow. Unreadable list items drop out and unknown keywords fall back to a
 * default, while a missing attribute name, transform type or duration drops the whole element.
 * Motion elements branch off to their own reader.
 */
#include "pictavia/src/animation/smil/mk_smil_parser.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/smil/mk_timing_parser.h"
#include "foundation/mk_text.h"

#include <QLatin1String>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Only these names get discrete timing by default: their values cannot be blended.
bool smilParserIsDiscreteByDefault(const QString &attributeName)
{
    // The names are matched in exact case. The list matters only when the element has no calcMode
    // attribute; an explicit one wins in readAnimationElement.
    static const QSet<QString> names = {
        QStringLiteral("visibility"),        QStringLiteral("display"),
        QStringLiteral("fill-rule"),         QStringLiteral("stroke-linecap"),
        QStringLiteral("stroke-linejoin"),   QStringLiteral("pointer-events"),
        QStringLiteral("clip-rule"),         QStringLiteral("text-anchor"),
        QStringLiteral("dominant-baseline"), QStringLiteral("alignment-baseline"),
        QStringLiteral("type"),              QStringLiteral("edgeMode"),
        QStringLiteral("stitchTiles"),       QStringLiteral("operator"),
        QStringLiteral("xChannelSelector"),  QStringLiteral("yChannelSelector"),
    };
    return names.contains(attributeName);
}

// A begin or end list: a single offset is kept as the time, anything else as conditions.
std::pair<std::optional<SmilDuration>, QList<TimingCondition>> smilParserTimingList(const QString &text)
{
    // The two results exclude each other: "2s" gives an offset and an empty list, while "2s; 5s"
    // gives no offset and two conditions. A text without any condition gives neither, which
    // readTiming turns into a begin of 0 or an end that stays unset.
    QList<TimingCondition> conditions = TimingParser::parse(text);
    if (conditions.size() == 1) {
        if (const auto *offset = std::get_if<OffsetCondition>(&conditions.first())) {
            return {offset->offset, {}};
        }
    }
    return {std::nullopt, std::move(conditions)};
}

// The seconds of a duration as a saturated microsecond count; none for NaN.
std::optional<SmilDuration> smilParserSaturated(double microseconds)
{
    // std::clamp would hand NaN through unchanged, and NaN has no integer value to convert to, so
    // it is sorted out first. Infinities need no such test: they clamp to the limit of their sign.
    if (std::isnan(microseconds)) {
        return std::nullopt;
    }
    const double limit = double(kSmilIndefiniteTime);
    return SmilDuration(std::clamp(microseconds, -limit, limit));
}

} // namespace

std::optional<QString> SmilParser::attributeText(const SvgNode &node, const QString &name)
{
    // An invalid variant is the sign for an absent attribute. An attribute that is present but
    // empty still comes back as an empty text, so callers can tell the two apart.
    const QVariant value = node.getAttributeValue(name);
    return value.isValid() ? std::optional<QString>(valueText(value)) : std::nullopt;
}

QString SmilParser::valueText(const QVariant &value)
{
    // Strings are returned as they stand; only typed values go through the general formatter.
    return value.typeId() == QMetaType::QString ? value.toString() : svgValueText(value);
}

QList<std::pair<std::shared_ptr<SvgNode>, std::shared_ptr<SvgNode>>> SmilParser::preOrder(
    const std::shared_ptr<SvgNode> &root)
{
    // Without recursion: a tree built by a script may nest deeper than the parser allows.
    QList<std::pair<std::shared_ptr<SvgNode>, std::shared_ptr<SvgNode>>> nodes;
    if (!root) {
        return nodes;
    }
    // Each entry holds a node and the index of its next child to visit, so the vector does the
    // work of the call stack. For a root with children a and c, where a has a child b, the result
    // is root, a, b, c.
    std::vector<std::pair<std::shared_ptr<SvgNode>, qsizetype>> stack{{root, 0}};
    nodes.append({root, nullptr});
    while (!stack.empty()) {
        // Both names are references into the vector. They end with the emplace_back below, which
        // may reallocate, so nothing in the loop body may use them after it.
        auto &[node, next] = stack.back();
        if (next >= node->children().size()) {
            stack.pop_back();
            continue;
        }
        // The index advances before the child is pushed, so the walk resumes at the next sibling
        // once the child's subtree is done.
        std::shared_ptr<SvgNode> child = node->children().at(next++);
        nodes.append({child, node});
        stack.emplace_back(std::move(child), 0);
    }
    return nodes;
}

bool SmilParser::isAnimationElement(QStringView tag)
{
    return tag == QLatin1String("animate") || tag == QLatin1String("animateTransform") || tag == QLatin1String("animateMotion")
           || tag == QLatin1String("set") || tag == QLatin1String("animateColor");
}

QList<std::shared_ptr<SmilAnimation>> SmilParser::parseAnimations(const SvgDocument &document)
{
    // The SMIL pass has to come before the style-sheet pass. That one rewrites node attributes
    // with the string type, and inferAttributeType falls back to the type of the target's existing
    // attribute when the name alone does not settle it.
    Animations animations;
    extractAnimations(document, animations);
    extractCssAnimations(document, animations);
    extractCssSelectorAnimations(document, animations);
    return animations;
}

void SmilParser::extractAnimations(const SvgDocument &document, Animations &out)
{
    // Every subtree counts, definitions and switch branches included; an element animates its
    // parent.
    for (const auto &[node, parent] : preOrder(document.root())) {
        // The root has no parent and so nothing to animate; it is passed over even if its tag is
        // an animation tag.
        if (!parent || !isAnimationElement(node->tag())) {
            continue;
        }
        // Null stands for an element that was left out. The parent is flagged only after an
        // animation has really joined the list.
        if (std::shared_ptr<SmilAnimation> animation = parseAnimationElement(*node, parent, document)) {
            out.append(std::move(animation));
            parent->setHasAnimations(true);
        }
    }
}

std::shared_ptr<SmilAnimation> SmilParser::parseAnimationElement(const SvgNode &element,
                                                                 const std::shared_ptr<SvgNode> &target,
                                                                 const SvgDocument &document)
{
    // One element that cannot be read (key times that do not fit the values, say) is left out;
    // the others still play.
    try {
        return readAnimationElement(element, target, document);
    } catch (const std::exception &) {
        return nullptr;
    }
}

std::shared_ptr<SmilAnimation> SmilParser::readAnimationElement(const SvgNode &element,
                                                                const std::shared_ptr<SvgNode> &target,
                                                                const SvgDocument &document)
{
    const SmilAnimationType type = parseAnimationType(element.tag());
    // Motion needs no attributeName, so it has to leave before the check below, which would drop
    // it.
    if (type == SmilAnimationType::animateMotion) {
        return parseAnimateMotion(element, target, document);
    }
    const std::optional<QString> attributeName = attributeText(element, QStringLiteral("attributeName"));
    if (!attributeName) {
        return nullptr;
    }
    const SvgAttributeType attributeType = inferAttributeType(*attributeName, *target);
    // Stays empty for the other element kinds. parseValue then returns the value of a transform
    // attribute unchanged instead of wrapping it in a function call.
    std::optional<QString> transformType;
    if (type == SmilAnimationType::animateTransform) {
        transformType = attributeText(element, QStringLiteral("type"));
        if (!transformType) {
            return nullptr;
        }
        *transformType = transformType->toLower();
    }
    // An absent attribute arrives here as an invalid variant and leaves as one, so from, to and by
    // need no separate test for presence.
    const auto valueOf = [&](const char *name) {
        return parseValue(element.getAttributeValue(QString::fromLatin1(name)), attributeType, transformType);
    };
    // Absent and unreadable differ: without the attribute this stays empty, but a text with no
    // usable item gives a present list of length zero. The same holds for the key times and key
    // splines below.
    std::optional<QVariantList> values;
    if (const std::optional<QString> text = attributeText(element, QStringLiteral("values"))) {
        values = parseValues(*text, attributeType, transformType);
    }
    std::optional<QList<double>> keyTimes;
    if (const std::optional<QString> text = attributeText(element, QStringLiteral("keyTimes"))) {
        keyTimes = parseKeyTimes(*text);
    }
    std::optional<QList<CubicBezier>> keySplines;
    if (const std::optional<QString> text = attributeText(element, QStringLiteral("keySplines"))) {
        keySplines = parseKeySplines(*text);
    }
    std::optional<Timing> timing = readTiming(element);
    if (!timing) {
        return nullptr;
    }
    // A calcMode that is present always decides, and an unknown word there means linear even for
    // an attribute such as visibility. Only when it is absent do the name and type choose:
    // visibility, strings and URLs become discrete, opacity stays linear.
    SmilCalcMode calcMode = SmilCalcMode::linear;
    if (const std::optional<QString> text = attributeText(element, QStringLiteral("calcMode"))) {
        calcMode = parseCalcMode(*text);
    } else if (smilParserIsDiscreteByDefault(*attributeName) || attributeType == SvgAttributeType::string
               || attributeType == SvgAttributeType::url) {
        calcMode = SmilCalcMode::discrete;
    }
    // A reference into the timing, not a copy: the end, repeatDur and condition lists that
    // readTiming stored there travel on together with the four fields added here. The constructor
    // call below moves it out, so the timing's options must not be read afterwards.
    SmilAnimationOptions &options = timing->options;
    options.id = element.id();
    options.from = valueOf("from");
    options.to = valueOf("to");
    options.by = valueOf("by");
    return std::make_shared<SmilAnimation>(
        timing->accumulate, parseAdditiveMode(attributeText(element, QStringLiteral("additive"))), *attributeName,
        attributeType, timing->begin, calcMode, timing->dur, timing->fill, std::move(keySplines), std::move(keyTimes),
        timing->repeatCount, target, type, std::move(values), std::move(options));
}

std::optional<SmilParser::Timing> SmilParser::readTiming(const SvgNode &element)
{
    Timing timing;
    // Read first because nothing else matters without it: an absent, unreadable or `indefinite`
    // duration ends the reading, and the caller drops the element.
    const std::optional<SmilDuration> dur = parseDuration(element.getAttributeValue(QStringLiteral("dur")));
    if (!dur) {
        return std::nullopt;
    }
    timing.dur = *dur;
    if (const std::optional<QString> begin = attributeText(element, QStringLiteral("begin"))) {
        auto [offset, conditions] = smilParserTimingList(*begin);
        // With conditions instead of a single offset, begin stays 0 and the list alone tells when
        // to start. The end below has no such default: it stays unset unless the text was one
        // offset.
        timing.begin = offset.value_or(0);
        timing.options.beginConditions = std::move(conditions);
    }
    if (const std::optional<QString> end = attributeText(element, QStringLiteral("end"))) {
        auto [offset, conditions] = smilParserTimingList(*end);
        timing.options.end = offset;
        timing.options.endConditions = std::move(conditions);
    }
    if (const std::optional<QString> repeatCount = attributeText(element, QStringLiteral("repeatCount"))) {
        // The keyword must match exactly, with no trimming or change of case, and becomes
        // infinity. Any other text that is not a number counts as one run.
        timing.repeatCount = *repeatCount == u"indefinite" ? std::numeric_limits<double>::infinity()
                                                           : svgReadDouble(*repeatCount).value_or(1.0);
    }
    timing.options.repeatDur = parseDuration(element.getAttributeValue(QStringLiteral("repeatDur")));
    timing.fill = parseFillMode(attributeText(element, QStringLiteral("fill")));
    // An absent attribute compares unequal to the text, so it gives false without a test of its
    // own.
    timing.accumulate = attributeText(element, QStringLiteral("accumulate")) == u"sum";
    return timing;
}

SmilAnimationType SmilParser::parseAnimationType(const QString &tag)
{
    if (tag == u"set") {
        return SmilAnimationType::set;
    }
    if (tag == u"animateMotion") {
        return SmilAnimationType::animateMotion;
    }
    if (tag == u"animateColor") {
        return SmilAnimationType::animateColor;
    }
    if (tag == u"animateTransform") {
        return SmilAnimationType::animateTransform;
    }
    // extractAnimations lets only the five tags of isAnimationElement through, so what remains
    // here is `animate`. A tag added there without a branch here would be treated as `animate`
    // too.
    return SmilAnimationType::animate;
}

// Tries a number with the unit s, then one with ms, then a clock value with colons. A number that
// cannot be read under a unit does not end the search but falls through to the next form; a text
// that fits none gives no duration.
std::optional<SmilDuration> SmilParser::parseDuration(const QVariant &value)
{
    if (!value.isValid()) {
        return std::nullopt;
    }
    const QString text = mkTrim(valueText(value));
    if (text == u"indefinite") {
        return std::nullopt;
    }
    const auto scaled = [](QStringView number, SmilDuration unit) -> std::optional<SmilDuration> {
        const std::optional<double> read = svgReadDouble(number);
        if (!read || std::isnan(*read)) {
            return std::nullopt;
        }
        return smilScaledDuration(unit, *read);
    };
    // A text in "ms" also ends in "s", so it has to be kept out here: "250ms" would otherwise be
    // cut to "250m" and fail as a number.
    if (text.endsWith(u's') && !text.endsWith(u"ms")) {
        if (const std::optional<SmilDuration> seconds = scaled(QStringView(text).chopped(1), kSmilMicrosecondsPerSecond)) {
            return seconds;
        }
    }
    if (text.endsWith(u"ms")) {
        if (const std::optional<SmilDuration> milliseconds =
                scaled(QStringView(text).chopped(2), kSmilMicrosecondsPerMillisecond)) {
            return milliseconds;
        }
    }
    if (!text.contains(u':')) {
        return std::nullopt;
    }
    // Two parts are minutes and seconds, three are hours, minutes and seconds. One unreadable part
    // rejects the whole value.
    const QStringList parts = text.split(u':');
    if (parts.size() != 2 && parts.size() != 3) {
        return std::nullopt;
    }
    QList<double> numbers;
    for (const QString &part : parts) {
        const std::optional<double> number = svgReadDouble(part);
        if (!number) {
            return std::nullopt;
        }
        numbers.append(*number);
    }
    // Hours and minutes lose any fraction, while seconds keep theirs to the nearest microsecond.
    // "01:02:03.5" gives 3,600,000,000 + 120,000,000 + 3,500,000 = 3,723,500,000 microseconds. The
    // sum stays a double until smilParserSaturated, so a huge hour count is clamped rather than
    // overflowing an integer.
    const double hours = parts.size() == 3 ? std::trunc(numbers[0]) : 0;
    const double minutes = std::trunc(numbers[numbers.size() - 2]);
    const double seconds = std::round(numbers.last() * double(kSmilMicrosecondsPerSecond));
    return smilParserSaturated(hours * 3'600'000'000.0 + minutes * 60'000'000.0 + seconds);
}

QList<double> SmilParser::parseKeyTimes(const QString &text)
{
    // Empty items are skipped, so a trailing semicolon does no harm: "0; 0.5; 1;" gives three
    // times. Unreadable items vanish as well, which shortens the list. Range and order are not
    // checked here.
    QList<double> times;
    for (const QString &item : text.split(u';')) {
        const QString trimmed = mkTrim(item);
        if (trimmed.isEmpty()) {
            continue;
        }
        if (const std::optional<double> time = svgReadDouble(trimmed)) {
            times.append(*time);
        }
    }
    return times;
}

QList<CubicBezier> SmilParser::parseKeySplines(const QString &text)
{
    // A run of white space and commas counts as one separator, so "0.42, 0, 0.58, 1" and "0.42 0
    // 0.58 1" give the same four numbers. Compiled once and shared by later calls.
    static const QRegularExpression separators(
        QStringLiteral("(?:%1|,)+").arg(QString::fromUtf16(kMkEcmaWhiteSpaceClass)));
    QList<CubicBezier> splines;
    for (const QString &item : text.split(u';')) {
        const QString trimmed = mkTrim(item);
        if (trimmed.isEmpty()) {
            continue;
        }
        QList<double> numbers;
        for (const QString &part : trimmed.split(separators)) {
            if (const std::optional<double> number = svgReadDouble(part)) {
                numbers.append(*number);
            }
        }
        // A curve needs exactly four numbers; an item with more or fewer is dropped, and the
        // curves after it move up one place.
        if (numbers.size() == 4) {
            splines.append(CubicBezier(numbers[0], numbers[1], numbers[2], numbers[3]));
        }
    }
    return splines;
}

QVariantList SmilParser::parseValues(const QString &text, SvgAttributeType type,
                                     const std::optional<QString> &transformType)
{
    QVariantList values;
    for (const QString &item : text.split(u';')) {
        const QString trimmed = mkTrim(item);
        if (trimmed.isEmpty()) {
            continue;
        }
        // An invalid result marks an item that does not fit the type. For a number attribute, "0;
        // 10px; x" gives the two values 0 and 10.
        if (QVariant value = parseValue(trimmed, type, transformType); value.isValid()) {
            values.append(std::move(value));
        }
    }
    return values;
}

QVariant SmilParser::parseValue(const QVariant &value, SvgAttributeType type, const std::optional<QString> &transformType)
{
    if (!value.isValid()) {
        return {};
    }
    if (type == SvgAttributeType::number || type == SvgAttributeType::length) {
        if (svgIsNumberValue(value)) {
            return value.toDouble();
        }
        // Anchored to the very end, so only trailing letters or a percent sign go: "12px" is read
        // as 12, while "1e3" keeps its exponent because it ends in a digit.
        static const QRegularExpression unit(QStringLiteral("[a-zA-Z%]+\\z"));
        const std::optional<double> number = svgReadDouble(mkTrim(valueText(value)).remove(unit));
        return number ? QVariant(*number) : QVariant();
    }
    // SMIL writes only the arguments of a transform, so the function name is put back around them:
    // the type `rotate` with "45 10 10" gives "rotate(45 10 10)".
    if (type == SvgAttributeType::transform && transformType) {
        return QString(*transformType + u'(' + valueText(value) + u')');
    }
    return value;
}

SvgAttributeType SmilParser::inferAttributeType(const QString &attributeName, const SvgNode &target)
{
    static const QSet<QString> numbers = {
        QStringLiteral("x"),                 QStringLiteral("y"),
        QStringLiteral("cx"),                QStringLiteral("cy"),
        QStringLiteral("r"),                 QStringLiteral("rx"),
        QStringLiteral("ry"),                QStringLiteral("width"),
        QStringLiteral("height"),            QStringLiteral("x1"),
        QStringLiteral("y1"),                QStringLiteral("x2"),
        QStringLiteral("y2"),                QStringLiteral("opacity"),
        QStringLiteral("fill-opacity"),      QStringLiteral("stroke-opacity"),
        QStringLiteral("stroke-width"),      QStringLiteral("stroke-dashoffset"),
        QStringLiteral("stop-opacity"),      QStringLiteral("stroke-miterlimit"),
        QStringLiteral("font-size"),         QStringLiteral("letter-spacing"),
        QStringLiteral("word-spacing"),      QStringLiteral("textLength"),
        QStringLiteral("offset"),            QStringLiteral("azimuth"),
        QStringLiteral("elevation"),         QStringLiteral("z"),
        QStringLiteral("pointsAtX"),         QStringLiteral("pointsAtY"),
        QStringLiteral("pointsAtZ"),         QStringLiteral("specularExponent"),
        QStringLiteral("limitingConeAngle"), QStringLiteral("surfaceScale"),
        QStringLiteral("diffuseConstant"),   QStringLiteral("specularConstant"),
        QStringLiteral("slope"),             QStringLiteral("intercept"),
        QStringLiteral("amplitude"),         QStringLiteral("exponent"),
        QStringLiteral("baseFrequency"),     QStringLiteral("numOctaves"),
        QStringLiteral("seed"),              QStringLiteral("scale"),
        QStringLiteral("radius"),            QStringLiteral("stdDeviation"),
        QStringLiteral("dx"),                QStringLiteral("dy"),
    };
    // Tested on the tag as well, since `values` means a list of matrix numbers only on this
    // element.
    if (attributeName == u"values" && target.tag() == u"feColorMatrix") {
        return SvgAttributeType::list;
    }
    // The known names come before the target's own attribute, so `opacity` is a number whether or
    // not the target carries it and however it was stored.
    if (numbers.contains(attributeName)) {
        return SvgAttributeType::number;
    }
    if (attributeName == u"fill" || attributeName == u"stroke" || attributeName == u"stop-color"
        || attributeName == u"flood-color" || attributeName == u"lighting-color") {
        return SvgAttributeType::color;
    }
    if (attributeName == u"transform") {
        return SvgAttributeType::transform;
    }
    if (attributeName == u"d") {
        return SvgAttributeType::path;
    }
    if (attributeName == u"points") {
        return SvgAttributeType::points;
    }
    // The last resort for names not known above. If the target lacks the attribute too, the type
    // is string, which also makes the default calc mode discrete.
    const AnimatableSvgAttribute *existing = target.attribute(attributeName);
    return existing ? existing->type() : SvgAttributeType::string;
}

SmilCalcMode SmilParser::parseCalcMode(const QString &text)
{
    const QString mode = mkTrim(text).toLower();
    if (mode == u"discrete") {
        return SmilCalcMode::discrete;
    }
    if (mode == u"paced") {
        return SmilCalcMode::paced;
    }
    if (mode == u"spline") {
        return SmilCalcMode::spline;
    }
    return SmilCalcMode::linear;
}

SmilFillMode SmilParser::parseFillMode(const std::optional<QString> &text)
{
    // SMIL yields just these two modes; absent or unknown text means remove. Unlike accumulate,
    // the keyword is trimmed and matched in any case.
    return text && mkTrim(*text).toLower() == u"freeze" ? SmilFillMode::freeze : SmilFillMode::remove;
}

SmilAdditiveMode SmilParser::parseAdditiveMode(const std::optional<QString> &text)
{
    return text && mkTrim(*text).toLower() == u"sum" ? SmilAdditiveMode::sum : SmilAdditiveMode::replace;
}
