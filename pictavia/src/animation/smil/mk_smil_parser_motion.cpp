/*
 * Turns an animateMotion element into a SmilAnimation whose `from` option holds SVG path data and
 * whose values are positions along that path. The path comes from the first source that yields
 * one: the `path` attribute, a referenced mpath, the `values` points, then from/to/by. An mpath
 * that points at a switch goes through the conditional attributes, and the first passing branch
 * that holds a path supplies the data. An element without a path or without readable timing ends
 * in a null pointer, which SvgTimeline drops from its list.
 */
#include "pictavia/src/animation/smil/mk_smil_parser.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/smil/mk_motion_path.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

QString smilMotionPoint(QPointF point)
{
    return svgNumberText(point.x()) + u',' + svgNumberText(point.y());
}

// "M" to the first point, then " L" to each further one.
QString smilMotionPolyline(const QList<QPointF> &points)
{
    // The list must not be empty, as first() has no fallback. The callers either test for that or
    // pass two points.
    QString path = QStringLiteral("M") + smilMotionPoint(points.first());
    for (qsizetype index = 1; index < points.size(); ++index) {
        path += QStringLiteral(" L") + smilMotionPoint(points[index]);
    }
    return path;
}

// The path of a from/to/by motion; none where the combination has no path.
std::optional<QString> smilMotionFromToBy(const std::optional<QPointF> &from, const std::optional<QPointF> &to,
                                          const std::optional<QPointF> &by)
{
    const QPointF origin(0, 0);
    // With both ends given, `by` is ignored.
    if (from && to) {
        return smilMotionPolyline({*from, *to});
    }
    // From (10,10) and by (5,0) the path ends at (15,10). With `from` alone both points are the
    // same, so the target is placed there and does not move.
    if (from) {
        return smilMotionPolyline({*from, by ? *from + *by : *from});
    }
    // A lone `to` or `by` starts at the origin, which stands for no displacement.
    if (to && !by) {
        return smilMotionPolyline({origin, *to});
    }
    if (by && !to) {
        return smilMotionPolyline({origin, *by});
    }
    // Reached when all three are absent, and also when `to` and `by` come together without `from`.
    return std::nullopt;
}

// Absent text and text that parses to no pair give the same empty result, so smilMotionFromToBy
// sees one kind of missing point.
std::optional<QPointF> smilMotionCoordinate(const std::optional<QString> &text)
{
    return text ? MotionPath::parseCoordinatePair(*text) : std::nullopt;
}

// The non-blank, trimmed "d" of a path element.
std::optional<QString> smilMotionPathData(const SvgNode &node, const std::optional<QString> &d)
{
    if (node.tag() != u"path" || !d) {
        return std::nullopt;
    }
    const QString trimmed = mkTrim(*d);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

// The order of the path sources is the order of precedence: each later one is tried only while the
// path is still empty. Timing is read after that, since an element without a path is dropped
// anyway.
std::shared_ptr<SmilAnimation> SmilParser::parseAnimateMotion(const SvgNode &element,
                                                              const std::shared_ptr<SvgNode> &target,
                                                              const SvgDocument &document)
{
    QString path = resolveAnimateMotionPathData(element, document).value_or(QString());
    const std::optional<QString> valuesText = attributeText(element, QStringLiteral("values"));
    // Points are read from `values` only when neither `path` nor mpath gave data. If no pair can
    // be read, the path stays empty and from/to/by gets its turn.
    if (mkIsBlank(path) && valuesText && !mkIsBlank(*valuesText)) {
        const QList<QPointF> points = MotionPath::parseCoordinatePairs(*valuesText);
        path = points.isEmpty() ? QString() : smilMotionPolyline(points);
    }
    if (path.isEmpty()) {
        path = smilMotionFromToBy(smilMotionCoordinate(attributeText(element, QStringLiteral("from"))),
                                  smilMotionCoordinate(attributeText(element, QStringLiteral("to"))),
                                  smilMotionCoordinate(attributeText(element, QStringLiteral("by"))))
                   .value_or(QString());
    }
    if (path.isEmpty()) {
        return nullptr;
    }
    std::optional<Timing> timing = readTiming(element);
    if (!timing) {
        return nullptr;
    }
    const std::optional<QString> calcModeText = attributeText(element, QStringLiteral("calcMode"));
    // Without the attribute the mode is linear, although SMIL itself makes paced the default for
    // animateMotion.
    const SmilCalcMode calcMode = calcModeText ? parseCalcMode(*calcModeText) : SmilCalcMode::linear;
    std::optional<QList<double>> keyPoints;
    std::optional<QList<double>> keyTimes;
    std::optional<QList<CubicBezier>> keySplines;
    if (const std::optional<QString> text = attributeText(element, QStringLiteral("keyPoints"))) {
        // Key points have the same list form as key times, hence the shared parser.
        keyPoints = parseKeyTimes(*text);
    }
    if (const std::optional<QString> text = attributeText(element, QStringLiteral("keyTimes"))) {
        keyTimes = parseKeyTimes(*text);
    }
    // Splines matter in spline mode only; in the other modes the animation gets none.
    if (calcMode == SmilCalcMode::spline) {
        if (const std::optional<QString> text = attributeText(element, QStringLiteral("keySplines"))) {
            keySplines = parseKeySplines(*text);
        }
    }
    // Paced motion sets its own speed along the path, so explicit times and points are dropped.
    // This must come before the fill-in below, which would otherwise create points from the key
    // times.
    if (calcMode == SmilCalcMode::paced) {
        keyTimes.reset();
        keyPoints.reset();
    }
    if (keyTimes && !keyTimes->isEmpty() && !keyPoints) {
        // Evenly along the path, one point per key time.
        const qsizetype count = keyTimes->size();
        keyPoints.emplace();
        for (qsizetype index = 0; index < count; ++index) {
            // Three key times give 0, 0.5 and 1. A single one gives 0, as the division would be 0
            // / 0.
            keyPoints->append(count == 1 ? 0.0 : double(index) / double(count - 1));
        }
    }
    // Stays unset without key points, so that the animation can tell "no positions given" from a
    // list of them.
    std::optional<QVariantList> values;
    if (keyPoints && !keyPoints->isEmpty()) {
        values.emplace();
        for (double point : std::as_const(*keyPoints)) {
            values->append(point);
        }
    }
    // A reference into `timing`, so the fields set here go along when the options are moved into
    // the animation below.
    SmilAnimationOptions &options = timing->options;
    options.id = element.id();
    // For motion, `from` carries the whole path data and `to` the trimmed rotate text, not a start
    // and an end value.
    options.from = path;
    if (const std::optional<QString> rotate = attributeText(element, QStringLiteral("rotate"))) {
        options.to = mkTrim(*rotate);
    }
    // The attribute name and the additive mode are fixed: motion acts on `transform` and is summed
    // with what is beneath it.
    return std::make_shared<SmilAnimation>(timing->accumulate, SmilAdditiveMode::sum, QStringLiteral("transform"),
                                           SvgAttributeType::transform, timing->begin, calcMode, timing->dur,
                                           timing->fill, std::move(keySplines), std::move(keyTimes),
                                           timing->repeatCount, target, SmilAnimationType::animateMotion,
                                           std::move(values), std::move(options));
}

// Data on the element itself wins over an mpath child. Among the children the first mpath decides
// alone: if its reference fails, no later one is tried and the caller goes on to `values`.
std::optional<QString> SmilParser::resolveAnimateMotionPathData(const SvgNode &element, const SvgDocument &document)
{
    if (const std::optional<QString> path = attributeText(element, QStringLiteral("path")); path && !mkIsBlank(*path)) {
        return mkTrim(*path);
    }
    for (const std::shared_ptr<SvgNode> &child : element.children()) {
        if (child->tag() != u"mpath") {
            continue;
        }
        std::optional<QString> href = attributeText(*child, QStringLiteral("href"));
        // The older xlink:href is read only when there is no plain href.
        if (!href) {
            href = attributeText(*child, QStringLiteral("xlink:href"));
        }
        const std::optional<QString> id = extractHrefId(href);
        const std::shared_ptr<SvgNode> referenced = id ? document.getElementById(*id) : nullptr;
        if (!referenced) {
            return std::nullopt;
        }
        // A switch has no path data of its own, so one of its branches has to be chosen.
        if (referenced->tag() == u"switch") {
            return evaluateSwitchAndGetPath(*referenced, document);
        }
        // Yields nothing if the referenced element is another shape, such as a circle, or has a
        // blank `d`.
        return smilMotionPathData(*referenced, attributeText(*referenced, QStringLiteral("d")));
    }
    return std::nullopt;
}

// Accepts both "#track" and "url(#track)" and gives "track" for each. A lone "#" fails the length
// test, does not match the pattern either, and gives nothing.
std::optional<QString> SmilParser::extractHrefId(const std::optional<QString> &text)
{
    if (!text || mkIsBlank(*text)) {
        return std::nullopt;
    }
    const QString trimmed = mkTrim(*text);
    if (trimmed.startsWith(u'#') && trimmed.size() > 1) {
        return trimmed.sliced(1);
    }
    // Static, so the pattern is compiled once. It is not anchored and finds the reference anywhere
    // in the text.
    static const QRegularExpression reference(QStringLiteral("url\\(#([^)]+)\\)"));
    const QRegularExpressionMatch match = reference.match(trimmed);
    return match.hasMatch() ? std::optional<QString>(match.captured(1)) : std::nullopt;
}

// A passing branch without a usable path does not end the search; the next branch is tried.
std::optional<QString> SmilParser::evaluateSwitchAndGetPath(const SvgNode &switchNode, const SvgDocument &document)
{
    for (const std::shared_ptr<SvgNode> &child : switchNode.children()) {
        if (!evaluateConditionalAttributes(*child, document)) {
            continue;
        }
        if (std::optional<QString> path = findFirstPathInSubtree(child)) {
            return path;
        }
    }
    return std::nullopt;
}

std::optional<QString> SmilParser::findFirstPathInSubtree(const std::shared_ptr<SvgNode> &node)
{
    // Conditions inside the chosen branch are not evaluated: its first drawable path wins.
    for (const auto &[each, parent] : preOrder(node)) {
        Q_UNUSED(parent);
        if (std::optional<QString> path = smilMotionPathData(*each, attributeText(*each, QStringLiteral("d")))) {
            return path;
        }
    }
    return std::nullopt;
}

// All three attributes must pass, and an absent or empty one counts as passed.
bool SmilParser::evaluateConditionalAttributes(const SvgNode &node, const SvgDocument &document)
{
    if (const std::optional<QString> features = attributeText(node, QStringLiteral("requiredFeatures"));
        features && !features->isEmpty() && !evaluateRequiredFeatures(*features)) {
        return false;
    }
    if (const std::optional<QString> languages = attributeText(node, QStringLiteral("systemLanguage"));
        languages && !languages->isEmpty() && !evaluateSystemLanguage(*languages, document)) {
        return false;
    }
    const std::optional<QString> extensions = attributeText(node, QStringLiteral("requiredExtensions"));
    // No extension is supported, so any text here rejects the node.
    return !extensions || extensions->isEmpty();
}

// Each listed feature must be in the supported set; one unknown token fails the whole list. Text
// made only of blanks has no tokens and passes.
bool SmilParser::evaluateRequiredFeatures(const QString &text)
{
    // Built on the first call and shared by later ones.
    static const QStringList supported = [] {
        QStringList features;
        for (const char *feature : {"BasicStructure", "Shape", "BasicText", "BasicPaintAttribute",
                                    "BasicGraphicsAttribute", "Gradient", "Pattern", "Clip", "Mask", "Filter",
                                    "Animation", "AnimationEventsAttribute"}) {
            features.append(QStringLiteral("http://www.w3.org/TR/SVG11/feature#") + QString::fromLatin1(feature));
        }
        return features;
    }();
    static const QRegularExpression blanks(QString::fromUtf16(kMkEcmaWhiteSpaceClass) + u'+');
    for (const QString &token : text.split(blanks, Qt::SkipEmptyParts)) {
        if (!supported.contains(token)) {
            return false;
        }
    }
    return true;
}

// Compares with the language declared on the document's root element, not with the user's locale.
// One matching entry in the comma-separated list is enough.
bool SmilParser::evaluateSystemLanguage(const QString &text, const SvgDocument &document)
{
    std::optional<QString> language;
    if (const std::shared_ptr<SvgNode> &root = document.root()) {
        language = attributeText(*root, QStringLiteral("xml:lang"));
        if (!language) {
            language = attributeText(*root, QStringLiteral("lang"));
        }
    }
    // A document that declares no language counts as English. Both sides are put in lower case, so
    // the comparison ignores case.
    const QString documentLanguage = language.value_or(QStringLiteral("en")).toLower();
    const QString primary = documentLanguage.section(u'-', 0, 0);
    for (const QString &entry : text.split(u',')) {
        const QString wanted = mkTrim(entry).toLower();
        if (wanted.isEmpty()) {
            continue;
        }
        // Regions do not matter: a document in "en-us" accepts "en-GB", because both have the
        // primary part "en".
        if (wanted == documentLanguage || wanted.section(u'-', 0, 0) == primary) {
            return true;
        }
    }
    return false;
}
