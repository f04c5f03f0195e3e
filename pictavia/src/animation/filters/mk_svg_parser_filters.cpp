/*
 * Reads the filter elements of an SVG document into region records and primitive objects, then
 * ties each primitive to its DOM node. parseFilters walks the XML nodes, stores a region for each
 * filter that has an id and hands its child elements to parseFilterPrimitive, which picks a reader
 * from a name table. The readers build their object through svgFilterParseMake and fill it with
 * small attribute helpers that mostly replace absent or unreadable text instead of failing.
 * linkFilterPrimitivesToNodes has to run after parseFilters, because it matches primitives to DOM
 * children by position, relying on the same name table.
 */
#include "pictavia/src/animation/filters/mk_svg_parser_filters.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/mk_svg_xml.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <utility>

namespace {

// The pattern is compiled once, on the first call, and then shared. A mixed run such as " , "
// counts as one separator, so "1 , 2" splits into two pieces.
const QRegularExpression &svgFilterParseSeparators()
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    return separators;
}

// A null result means the attribute is absent. Several callers treat that differently from a
// present but blank text, so the two must not be merged here.
const QString *svgFilterParseAttribute(const SvgXmlElement &element, const char *name)
{
    return element.attribute(QString::fromLatin1(name));
}

QString svgFilterParseLocalName(const SvgXmlElement &element)
{
    return SvgXmlDocument::localName(element.qualifiedName().toString());
}

// The element children of an element, in order.
QList<SvgXmlElement> svgFilterParseChildElements(const SvgXmlElement &element)
{
    QList<SvgXmlElement> children;
    const SvgXmlDocument &document = element.document();
    // Siblings are chained by node index, and a negative index ends the chain, so an element
    // without children yields an empty list.
    for (qint32 child = document.node(element.index()).firstChild; child >= 0;
         child = document.node(child).nextSibling) {
        // Nodes of other kinds sit in the same chain and are passed over; the callers rely on
        // getting elements only.
        if (document.node(child).kind == SvgXmlDocument::Kind::element) {
            children.append(SvgXmlElement(document, child));
        }
    }
    return children;
}

// T: trimmed, no value when absent or blank.
std::optional<QString> svgFilterParseTrimmed(const SvgXmlElement &element, const char *name)
{
    const QString *text = svgFilterParseAttribute(element, name);
    if (!text) {
        return std::nullopt;
    }
    const QString trimmed = mkTrim(*text);
    // Blank text is treated like an absent attribute, so result=" " names no result.
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// N: a leading number with its unit dropped; 0 when it does not read.
double svgFilterParseNumber(const SvgXmlElement &element, const char *name, const char *defaultText)
{
    const QString *text = svgFilterParseAttribute(element, name);
    // The default stands in only for an absent attribute. Text that is present but does not read
    // gives 0 even where the default is "1", so slope="abc" becomes 0.
    return SvgParser::parseNumber(text ? *text : QString::fromLatin1(defaultText));
}

// The pieces of a text split at runs of white space and commas that read strictly as numbers.
QList<double> svgFilterParseStrictNumbers(const QString &text)
{
    QList<double> numbers;
    // A piece that does not read leaves no gap, so the later numbers move up: "1 x 3" gives the
    // two numbers 1 and 3.
    for (const QString &piece : text.split(svgFilterParseSeparators(), Qt::SkipEmptyParts)) {
        if (const std::optional<double> number = svgReadDouble(piece)) {
            numbers.append(*number);
        }
    }
    return numbers;
}

// P: a number pair; one number stands for both.
std::pair<double, double> svgFilterParseNumberPair(const QString &text)
{
    const QList<double> numbers = svgFilterParseStrictNumbers(mkTrim(text));
    // Text without a single readable number gives zeros, not the default of the attribute it came
    // from.
    if (numbers.isEmpty()) {
        return {0.0, 0.0};
    }
    // "5" gives 5 and 5, "5 2" gives 5 and 2, and numbers after the second are ignored.
    return {numbers.at(0), numbers.size() > 1 ? numbers.at(1) : numbers.at(0)};
}

// The default text applies only when the attribute is absent; a blank attribute goes through the
// pair reader and yields 0 and 0.
std::pair<double, double> svgFilterParseNumberOptionalNumber(const SvgXmlElement &element, const char *name,
                                                             const char *defaultText)
{
    const QString *text = svgFilterParseAttribute(element, name);
    return svgFilterParseNumberPair(text ? *text : QString::fromLatin1(defaultText));
}

// Rounds half away from zero. A number that is not finite cannot become an integer: that fails
// the whole document (checked first, as casting NaN or infinity to an int is undefined).
int svgFilterParseToInteger(double value, const char *name)
{
    if (!std::isfinite(value)) {
        throw MkFormatException(QStringLiteral("The filter attribute %1 is not a finite number.")
                                    .arg(QString::fromLatin1(name)));
    }
    // Clamping happens while the value is still a double, because casting one outside the int
    // range is undefined. So 2.5 gives 3, -2.5 gives -3, and 1e12 gives INT_MAX.
    return int(std::clamp(std::round(value), double(INT_MIN), double(INT_MAX)));
}

// I: an integer with a default for an absent, blank or unreadable text.
int svgFilterParseIntWithDefault(const SvgXmlElement &element, const char *name, int defaultValue)
{
    const QString *text = svgFilterParseAttribute(element, name);
    if (!text || mkIsBlank(*text)) {
        return defaultValue;
    }
    const std::optional<double> number = svgReadDouble(*text);
    // Unreadable text quietly takes the default, whereas a number that reads but is not finite
    // throws from svgFilterParseToInteger.
    return number ? svgFilterParseToInteger(*number, name) : defaultValue;
}

// L: a number list; pieces that do not read are dropped.
QList<double> svgFilterParseNumberList(const SvgXmlElement &element, const char *name)
{
    const QString *text = svgFilterParseAttribute(element, name);
    // No trimming is needed first: the split drops the empty pieces that leading or trailing
    // separators produce.
    return text ? svgFilterParseStrictNumbers(*text) : QList<double>();
}

// K: the keyword trimmed and lower-cased; empty when absent.
QString svgFilterParseKeyword(const SvgXmlElement &element, const char *name)
{
    const QString *text = svgFilterParseAttribute(element, name);
    // Callers have to compare the result with lower-case literals, which is why camel-case SVG
    // keywords such as fractalNoise are spelled "fractalnoise" in this code.
    return text ? mkTrim(*text).toLower() : QString();
}

// C: a colour, or nothing for currentColor, a paint-server reference or a word that is no colour.
std::optional<QColor> svgFilterParseColor(const QString &text)
{
    const SvgColorValue value = SvgParser::parseColor(text);
    if (const SvgColor *color = std::get_if<SvgColor>(&value)) {
        // fromRgba keeps the alpha part of the packed value; building the QColor straight from the
        // packed integer would make it opaque.
        return QColor::fromRgba(color->argb());
    }
    return std::nullopt;
}

// S: the inline style's properties, then the attributes, first value not blank; else the default.
QString svgFilterParseStyleOrAttribute(const SvgXmlElement &element, std::initializer_list<const char *> styleNames,
                                       std::initializer_list<const char *> attributeNames,
                                       const char *defaultText)
{
    const QString *style = svgFilterParseAttribute(element, "style");
    const SvgOrderedMap<QString> declarations =
        SvgParser::parseInlineStyleDeclarations(style ? std::optional<QString>(*style) : std::nullopt);
    // Inline style is searched before the attributes, so it wins over them. A blank declaration
    // does not end the search: style="flood-color: " together with flood-color="red" gives "red".
    for (const char *name : styleNames) {
        if (const QString *value = declarations.find(QString::fromLatin1(name))) {
            const QString trimmed = mkTrim(*value);
            if (!trimmed.isEmpty()) {
                return trimmed;
            }
        }
    }
    // Reached only when no style name gave usable text. Names are tried in list order, so the
    // spelling listed first takes precedence.
    for (const char *name : attributeNames) {
        if (const QString *value = svgFilterParseAttribute(element, name)) {
            const QString trimmed = mkTrim(*value);
            if (!trimmed.isEmpty()) {
                return trimmed;
            }
        }
    }
    return QString::fromLatin1(defaultText);
}

// An absent or unknown keyword falls through to duplicate. Blur, morphology and convolution all
// read their edge mode here, so a change of the fallback affects the three of them.
SvgConvolveEdgeMode svgFilterParseConvolveEdgeMode(const SvgXmlElement &element)
{
    const QString keyword = svgFilterParseKeyword(element, "edgeMode");
    if (keyword == QLatin1String("wrap")) {
        return SvgConvolveEdgeMode::wrap;
    }
    return keyword == QLatin1String("none") ? SvgConvolveEdgeMode::none : SvgConvolveEdgeMode::duplicate;
}

// Matching ignores case and outer white space, so " r " selects red. An absent attribute and any
// text other than R, G or B select alpha.
SvgChannelSelector svgFilterParseChannelSelector(const SvgXmlElement &element, const char *name)
{
    const QString *text = svgFilterParseAttribute(element, name);
    const QString selector = text ? mkTrim(*text).toUpper() : QStringLiteral("A");
    if (selector == QLatin1String("R")) {
        return SvgChannelSelector::r;
    }
    if (selector == QLatin1String("G")) {
        return SvgChannelSelector::g;
    }
    return selector == QLatin1String("B") ? SvgChannelSelector::b : SvgChannelSelector::a;
}

// Only "1", "true" and "yes" count as true, in any letter case; an absent attribute or another
// word is false.
bool svgFilterParseBoolean(const SvgXmlElement &element, const char *name)
{
    const QString keyword = svgFilterParseKeyword(element, name);
    return keyword == QLatin1String("1") || keyword == QLatin1String("true") || keyword == QLatin1String("yes");
}

// Kept only when both numbers are above 0.
std::pair<std::optional<double>, std::optional<double>> svgFilterParseKernelUnitLength(const SvgXmlElement &element)
{
    const QString *text = svgFilterParseAttribute(element, "kernelUnitLength");
    if (!text || mkIsBlank(*text)) {
        return {};
    }
    const auto [x, y] = svgFilterParseNumberPair(*text);
    // The test is written as a negated "both above 0" so that NaN is rejected too; "x <= 0 || y <=
    // 0" would let it pass. "2" gives 2 and 2, while "2 0" gives no value for either axis.
    if (!(x > 0 && y > 0)) {
        return {};
    }
    return {x, y};
}

// The hyphenated attribute is preferred, and the camel-case one is read only when it is absent. A
// lighting-color that is present but is no colour gives white without trying the other spelling.
// Inline style is not consulted.
QColor svgFilterParseLightingColor(const SvgXmlElement &element)
{
    const QString *text = svgFilterParseAttribute(element, "lighting-color");
    if (!text) {
        text = svgFilterParseAttribute(element, "lightingColor");
    }
    return svgFilterParseColor(text ? *text : QStringLiteral("white")).value_or(QColor(Qt::white));
}

double svgFilterParseFloodOpacity(const SvgXmlElement &element)
{
    const QString text = svgFilterParseStyleOrAttribute(element, {"flood-opacity", "floodopacity"},
                                                        {"flood-opacity", "floodOpacity"}, "1");
    // Text that does not read counts as 0, which means fully transparent, while an absent or blank
    // opacity has already become "1". Out-of-range values are pulled in, so 1.5 ends as 1.
    return std::clamp(SvgParser::parseNumber(text), 0.0, 1.0);
}

// A region value: a percentage is a fraction in both unit systems; a unit gives the default.
double svgFilterParseRegionValue(const QString *text, double defaultValue)
{
    if (!text || mkIsBlank(*text)) {
        return defaultValue;
    }
    const QString trimmed = mkTrim(*text);
    if (trimmed.endsWith(u'%')) {
        // The percent sign is cut off before the strict read: "120%" gives 1.2 and "-10%" gives
        // -0.1.
        const std::optional<double> number = svgReadDouble(QStringView(trimmed).chopped(1));
        return number ? *number / 100.0 : defaultValue;
    }
    return svgReadDouble(trimmed).value_or(defaultValue);
}

// Creates the object for one primitive and reads the attributes common to the readers. The two
// flags say whether "in" and "in2" are read; with false the field keeps its initial value and the
// attribute is ignored. These are ordinary run-time ifs, so each Filter type used here needs both
// input and input2 members, even if its reader passes false.
template <typename Filter>
std::shared_ptr<Filter> svgFilterParseMake(const SvgXmlElement &element, const QString &filterId,
                                           bool readsInput, bool readsInput2)
{
    auto filter = std::make_shared<Filter>(filterId);
    filter->result = svgFilterParseTrimmed(element, "result");
    if (readsInput) {
        filter->input = svgFilterParseTrimmed(element, "in");
    }
    if (readsInput2) {
        filter->input2 = svgFilterParseTrimmed(element, "in2");
    }
    return filter;
}

// One number in stdDeviation sets both axes, and a blank text sets both to 0. Negative deviations
// are stored as read, so whoever uses the filter receives them unchanged.
std::shared_ptr<SvgFilter> svgFilterParseGaussianBlur(const SvgXmlElement &element, const QString &filterId)
{
    auto filter = svgFilterParseMake<SvgGaussianBlurFilter>(element, filterId, true, false);
    std::tie(filter->stdDeviationX, filter->stdDeviationY) =
        svgFilterParseNumberOptionalNumber(element, "stdDeviation", "0");
    filter->edgeMode = svgFilterParseConvolveEdgeMode(element);
    return filter;
}

// Only "dilate" selects dilation; an absent or unknown operator means erosion. The radii are
// stored without a range check, negative ones included.
std::shared_ptr<SvgFilter> svgFilterParseMorphology(const SvgXmlElement &element, const QString &filterId)
{
    auto filter = svgFilterParseMake<SvgMorphologyFilter>(element, filterId, true, false);
    filter->morphologyOperator = svgFilterParseKeyword(element, "operator") == QLatin1String("dilate")
                                     ? SvgMorphologyOperator::dilate
                                     : SvgMorphologyOperator::erode;
    std::tie(filter->radiusX, filter->radiusY) = svgFilterParseNumberOptionalNumber(element, "radius", "0");
    filter->edgeMode = svgFilterParseConvolveEdgeMode(element);
    return filter;
}

// Reads both inputs. A selector that is absent or not recognised picks the alpha channel, for x
// and y independently.
std::shared_ptr<SvgFilter> svgFilterParseDisplacementMap(const SvgXmlElement &element, const QString &filterId)
{
    auto filter = svgFilterParseMake<SvgDisplacementMapFilter>(element, filterId, true, true);
    filter->scale = svgFilterParseNumber(element, "scale", "0");
    filter->xChannelSelector = svgFilterParseChannelSelector(element, "xChannelSelector");
    filter->yChannelSelector = svgFilterParseChannelSelector(element, "yChannelSelector");
    return filter;
}

std::shared_ptr<SvgFilter> svgFilterParseFeImage(const SvgXmlElement &element, const QString &filterId)
{
    auto filter = svgFilterParseMake<SvgFeImageFilter>(element, filterId, true, false);
    // A present but blank href is not replaced by xlink:href.
    filter->href = svgFilterParseAttribute(element, "href") ? svgFilterParseTrimmed(element, "href")
                                                            : svgFilterParseTrimmed(element, "xlink:href");
    // Each row ties an attribute name to two fields, the number and the trimmed source text. The
    // text is kept because the number alone cannot tell an absent attribute from a zero: without x
    // the fields are 0 and no value, while x="0" gives 0 and "0".
    const std::pair<const char *, std::pair<double SvgFeImageFilter::*, std::optional<QString> SvgFeImageFilter::*>>
        subregion[] = {{"x", {&SvgFeImageFilter::x, &SvgFeImageFilter::xAttribute}},
                       {"y", {&SvgFeImageFilter::y, &SvgFeImageFilter::yAttribute}},
                       {"width", {&SvgFeImageFilter::width, &SvgFeImageFilter::widthAttribute}},
                       {"height", {&SvgFeImageFilter::height, &SvgFeImageFilter::heightAttribute}}};
    // The fields are reached through member pointers, so a further attribute of this kind needs
    // only another row in the table.
    for (const auto &[name, fields] : subregion) {
        (*filter).*(fields.second) = svgFilterParseTrimmed(element, name);
        (*filter).*(fields.first) = svgFilterParseNumber(element, name, "0");
    }
    filter->preserveAspectRatio = svgFilterParseTrimmed(element, "preserveAspectRatio");
    return filter;
}

// The steps depend on each other: the order must be settled before the targets, whose default and
// range come from it, and the kernel must be read before the divisor, which may be its sum.
std::shared_ptr<SvgFilter> svgFilterParseConvolveMatrix(const SvgXmlElement &element, const QString &filterId)
{
    auto filter = svgFilterParseMake<SvgConvolveMatrixFilter>(element, filterId, true, false);
    const auto [orderX, orderY] = svgFilterParseNumberOptionalNumber(element, "order", "3");
    // The lower limit of 1 also protects the target clamps below, since orderX - 1 must not drop
    // under 0 and std::clamp requires its low bound not to exceed its high one. A blank order
    // reads as 0 and 0 and so ends as 1 by 1, not as the default 3 by 3.
    filter->orderX = std::clamp(svgFilterParseToInteger(orderX, "order"), 1, 64);
    filter->orderY = std::clamp(svgFilterParseToInteger(orderY, "order"), 1, 64);
    filter->kernelMatrix = svgFilterParseNumberList(element, "kernelMatrix");
    const QString *divisor = svgFilterParseAttribute(element, "divisor");
    if (divisor && !mkIsBlank(*divisor)) {
        filter->divisor = SvgParser::parseNumber(*divisor);
    } else {
        // Without a divisor the sum of the kernel is used, so a kernel of 1 2 1 is divided by 4.
        filter->divisor = 0;
        for (const double value : filter->kernelMatrix) {
            filter->divisor += value;
        }
    }
    // Guards later divisions by this value. It catches a kernel that sums to 0, such as -1 0 1, an
    // empty kernel, and a written divisor that is 0 or does not read.
    if (filter->divisor == 0) {
        filter->divisor = 1;
    }
    filter->bias = svgFilterParseNumber(element, "bias", "0");
    // The default is the middle cell: order 3 gives target 1, order 4 gives 2. A written target is
    // forced into the kernel, so 7 with order 3 becomes 2.
    filter->targetX =
        std::clamp(svgFilterParseIntWithDefault(element, "targetX", filter->orderX / 2), 0, filter->orderX - 1);
    filter->targetY =
        std::clamp(svgFilterParseIntWithDefault(element, "targetY", filter->orderY / 2), 0, filter->orderY - 1);
    filter->edgeMode = svgFilterParseConvolveEdgeMode(element);
    std::tie(filter->kernelUnitLengthX, filter->kernelUnitLengthY) = svgFilterParseKernelUnitLength(element);
    filter->preserveAlpha = svgFilterParseBoolean(element, "preserveAlpha");
    return filter;
}

std::shared_ptr<SvgFilter> svgFilterParseTurbulence(const SvgXmlElement &element, const QString &filterId)
{
    auto filter = svgFilterParseMake<SvgTurbulenceFilter>(element, filterId, true, false);
    const auto [frequencyX, frequencyY] = svgFilterParseNumberOptionalNumber(element, "baseFrequency", "0");
    // Negative frequencies are replaced by 0 for each axis separately, so the other axis keeps its
    // value.
    filter->baseFrequencyX = frequencyX < 0 ? 0 : frequencyX;
    filter->baseFrequencyY = frequencyY < 0 ? 0 : frequencyY;
    // At least one octave is kept, so numOctaves="0" gives 1, and the upper limit bounds the work
    // a document can ask for.
    filter->numOctaves = std::clamp(svgFilterParseIntWithDefault(element, "numOctaves", 1), 1, 64);
    filter->seed = svgFilterParseNumber(element, "seed", "0");
    filter->stitchTiles = svgFilterParseKeyword(element, "stitchTiles") == QLatin1String("stitch")
                              ? SvgTurbulenceStitchTiles::stitch
                              : SvgTurbulenceStitchTiles::noStitch;
    filter->turbulenceType = svgFilterParseKeyword(element, "type") == QLatin1String("fractalnoise")
                                 ? SvgTurbulenceType::fractalNoise
                                 : SvgTurbulenceType::turbulence;
    return filter;
}

std::shared_ptr<SvgFilter> svgFilterParseComponentTransfer(const SvgXmlElement &element, const QString &filterId)
{
    auto filter = svgFilterParseMake<SvgComponentTransferFilter>(element, filterId, true, false);
    // Maps the child element names to the member each one fills. The names are compared with exact
    // case.
    const std::pair<const char *, SvgComponentTransferFilter::Function SvgComponentTransferFilter::*> channels[] = {
        {"feFuncR", &SvgComponentTransferFilter::funcR},
        {"feFuncG", &SvgComponentTransferFilter::funcG},
        {"feFuncB", &SvgComponentTransferFilter::funcB},
        {"feFuncA", &SvgComponentTransferFilter::funcA}};
    for (const SvgXmlElement &child : svgFilterParseChildElements(element)) {
        const QString name = svgFilterParseLocalName(child);
        // A later child for the same channel overwrites an earlier one, so the last feFuncR
        // counts. A channel without a child keeps its initial value.
        for (const auto &[channelName, field] : channels) {
            if (name == QLatin1String(channelName)) {
                (*filter).*field = std::make_shared<const SvgComponentTransferFunction>(
                    SvgFilterParser::parseComponentTransferFunction(child));
            }
        }
    }
    return filter;
}

// Fills the part that diffuse and specular lighting share; both filter types are passed in through
// their SvgLightingFields base. The light source may be null afterwards, when the element has no
// light child.
void svgFilterParseLightingCommon(const SvgXmlElement &element, SvgLightingFields &filter)
{
    filter.surfaceScale = svgFilterParseNumber(element, "surfaceScale", "1");
    std::tie(filter.kernelUnitLengthX, filter.kernelUnitLengthY) = svgFilterParseKernelUnitLength(element);
    filter.lightingColor = svgFilterParseLightingColor(element);
    filter.lightSource = SvgFilterParser::parseLightingLightSource(element);
}

std::shared_ptr<SvgFilter> svgFilterParseDiffuseLighting(const SvgXmlElement &element, const QString &filterId)
{
    auto filter = svgFilterParseMake<SvgDiffuseLightingFilter>(element, filterId, true, false);
    svgFilterParseLightingCommon(element, *filter);
    filter->diffuseConstant = svgFilterParseNumber(element, "diffuseConstant", "1");
    return filter;
}

std::shared_ptr<SvgFilter> svgFilterParseSpecularLighting(const SvgXmlElement &element, const QString &filterId)
{
    auto filter = svgFilterParseMake<SvgSpecularLightingFilter>(element, filterId, true, false);
    svgFilterParseLightingCommon(element, *filter);
    filter->specularConstant = svgFilterParseNumber(element, "specularConstant", "1");
    // The exponent always ends between 1 and 128: text that does not read counts as 0 and is
    // raised to 1.
    filter->specularExponent = std::clamp(svgFilterParseNumber(element, "specularExponent", "1"), 1.0, 128.0);
    return filter;
}

std::shared_ptr<SvgFilter> svgFilterParseOffset(const SvgXmlElement &element, const QString &filterId)
{
    auto filter = svgFilterParseMake<SvgOffsetFilter>(element, filterId, true, false);
    filter->dx = svgFilterParseNumber(element, "dx", "0");
    filter->dy = svgFilterParseNumber(element, "dy", "0");
    return filter;
}

std::shared_ptr<SvgFilter> svgFilterParseFlood(const SvgXmlElement &element, const QString &filterId)
{
    // Both flags are false because a flood takes no input, so an "in" attribute on it is ignored.
    auto filter = svgFilterParseMake<SvgFloodFilter>(element, filterId, false, false);
    const QString color = svgFilterParseStyleOrAttribute(element, {"flood-color", "floodcolor"},
                                                         {"flood-color", "floodColor"}, "black");
    // A text that is no colour becomes black at once, whereas the drop shadow reader stores such a
    // colour as no value.
    filter->floodColor = svgFilterParseColor(color).value_or(QColor(Qt::black));
    filter->floodOpacity = svgFilterParseFloodOpacity(element);
    return filter;
}

std::shared_ptr<SvgFilter> svgFilterParseBlend(const SvgXmlElement &element, const QString &filterId)
{
    auto filter = svgFilterParseMake<SvgBlendFilter>(element, filterId, true, true);
    const QString *mode = svgFilterParseAttribute(element, "mode");
    // An absent mode is passed on as no value, leaving the choice of the default to
    // parseSvgBlendMode.
    filter->mode = SvgFilterParser::parseSvgBlendMode(mode ? std::optional<QString>(*mode) : std::nullopt);
    return filter;
}

std::shared_ptr<SvgFilter> svgFilterParseComposite(const SvgXmlElement &element, const QString &filterId)
{
    auto filter = svgFilterParseMake<SvgCompositeFilter>(element, filterId, true, true);
    const QString *compositeOperator = svgFilterParseAttribute(element, "operator");
    // The result is optional: no value stands for the arithmetic operator, not for a failed read.
    filter->compositeOperator =
        SvgFilterParser::parseSvgCompositeOperator(compositeOperator ? *compositeOperator : QStringLiteral("over"));
    // The four factors are read whatever the operator is, so they may hold numbers even when the
    // operator is not arithmetic.
    filter->k1 = svgFilterParseNumber(element, "k1", "0");
    filter->k2 = svgFilterParseNumber(element, "k2", "0");
    filter->k3 = svgFilterParseNumber(element, "k3", "0");
    filter->k4 = svgFilterParseNumber(element, "k4", "0");
    return filter;
}

std::shared_ptr<SvgFilter> svgFilterParseMerge(const SvgXmlElement &element, const QString &filterId)
{
    auto filter = svgFilterParseMake<SvgMergeFilter>(element, filterId, false, false);
    for (const SvgXmlElement &child : svgFilterParseChildElements(element)) {
        if (svgFilterParseLocalName(child) == QLatin1String("feMergeNode")) {
            // Every feMergeNode adds an entry, also when it names no input, so the list keeps the
            // number and order of the merge nodes. Code that uses it must expect entries without a
            // value.
            filter->inputs.append(svgFilterParseTrimmed(child, "in"));
        }
    }
    return filter;
}

// Nothing beyond the common attributes is read for a tile.
std::shared_ptr<SvgFilter> svgFilterParseTile(const SvgXmlElement &element, const QString &filterId)
{
    return svgFilterParseMake<SvgTileFilter>(element, filterId, true, false);
}

std::shared_ptr<SvgFilter> svgFilterParseDropShadow(const SvgXmlElement &element, const QString &filterId)
{
    auto filter = svgFilterParseMake<SvgDropShadowFilter>(element, filterId, true, false);
    // Unlike in the offset reader, inline style is considered and a blank text counts as absent:
    // dx="" gives 2 here but 0 there.
    filter->dx = SvgParser::parseNumber(svgFilterParseStyleOrAttribute(element, {"dx"}, {"dx"}, "2"));
    filter->dy = SvgParser::parseNumber(svgFilterParseStyleOrAttribute(element, {"dy"}, {"dy"}, "2"));
    // A blank deviation is replaced by "2" before the pair is read, giving 2 and 2, where the blur
    // reader would give 0 and 0.
    std::tie(filter->stdDeviationX, filter->stdDeviationY) = svgFilterParseNumberPair(
        svgFilterParseStyleOrAttribute(element, {"stddeviation", "std-deviation"}, {"stdDeviation"}, "2"));
    // A colour text that is no colour leaves the shadow without one; it is painted black.
    filter->floodColor = svgFilterParseColor(svgFilterParseStyleOrAttribute(
        element, {"flood-color", "floodcolor"}, {"flood-color", "floodColor"}, "black"));
    filter->floodOpacity = svgFilterParseFloodOpacity(element);
    return filter;
}

std::shared_ptr<SvgFilter> svgFilterParseColorMatrix(const SvgXmlElement &element, const QString &filterId)
{
    auto filter = svgFilterParseMake<SvgColorMatrixFilter>(element, filterId, true, false);
    const QString *type = svgFilterParseAttribute(element, "type");
    // Lower-cased but not trimmed: " saturate" is a plain matrix.
    const QString keyword = type ? type->toLower() : QStringLiteral("matrix");
    // There is no branch for "matrix" or for unknown words; they leave matrixType at the initial
    // value of the new filter.
    if (keyword == QLatin1String("saturate")) {
        filter->matrixType = SvgColorMatrixType::saturate;
    } else if (keyword == QLatin1String("huerotate")) {
        filter->matrixType = SvgColorMatrixType::hueRotate;
    } else if (keyword == QLatin1String("luminancetoalpha")) {
        filter->matrixType = SvgColorMatrixType::luminanceToAlpha;
    }
    // The list is read for each type alike and is empty when the attribute is absent. Its length
    // is not matched to the type here.
    filter->values = svgFilterParseNumberList(element, "values");
    return filter;
}

using SvgFilterPrimitiveReader = std::shared_ptr<SvgFilter> (*)(const SvgXmlElement &, const QString &);

// In the order of the kinds.
const std::pair<const char *, SvgFilterPrimitiveReader> kSvgFilterPrimitiveReaders[] = {
    {"feGaussianBlur", &svgFilterParseGaussianBlur},
    {"feMorphology", &svgFilterParseMorphology},
    {"feDisplacementMap", &svgFilterParseDisplacementMap},
    {"feImage", &svgFilterParseFeImage},
    {"feConvolveMatrix", &svgFilterParseConvolveMatrix},
    {"feTurbulence", &svgFilterParseTurbulence},
    {"feComponentTransfer", &svgFilterParseComponentTransfer},
    {"feDiffuseLighting", &svgFilterParseDiffuseLighting},
    {"feSpecularLighting", &svgFilterParseSpecularLighting},
    {"feOffset", &svgFilterParseOffset},
    {"feFlood", &svgFilterParseFlood},
    {"feBlend", &svgFilterParseBlend},
    {"feComposite", &svgFilterParseComposite},
    {"feMerge", &svgFilterParseMerge},
    {"feTile", &svgFilterParseTile},
    {"feDropShadow", &svgFilterParseDropShadow},
    {"feColorMatrix", &svgFilterParseColorMatrix},
};

} // namespace

// Visits the nodes below root by rising index instead of by recursion. This works because a
// subtree occupies consecutive indices, with the node's end field one past its last descendant.
// Root itself is not examined.
SvgFilters SvgFilterParser::parseFilters(const SvgXmlElement &root)
{
    SvgFilters filters;
    const SvgXmlDocument &document = root.document();
    const qint32 end = document.node(root.index()).end;
    for (qint32 index = root.index() + 1; index < end;) {
        const SvgXmlDocument::Node &node = document.node(index);
        if (node.kind != SvgXmlDocument::Kind::element || node.text != QLatin1String("filter")) {
            ++index;
            continue;
        }
        const SvgXmlElement filter(document, index);
        const QString *id = filter.attribute(u"id");
        // Jumping to the end index leaves out the whole subtree: an anonymous filter at index 2
        // with end 6 makes the walk continue at 6.
        if (!id || id->isEmpty()) {
            // Nothing can refer to it, nor to a filter inside it.
            index = node.end;
            continue;
        }
        // The region is stored even if the filter turns out to hold no primitives, so an empty
        // filter is still known by its id.
        filters.setRegion(*id, parseFilterRegion(filter));
        for (const SvgXmlElement &child : svgFilterParseChildElements(filter)) {
            // Children that are no primitives give a null pointer and are left out. The others are
            // added in document order, which linkFilterPrimitivesToNodes depends on.
            if (std::shared_ptr<SvgFilter> primitive = parseFilterPrimitive(child, *id)) {
                filters.add(std::move(primitive));
            }
        }
        // Steps by one rather than to node.end, so that a filter nested inside this one is found
        // and registered under its own id.
        ++index;
    }
    return filters;
}

// The two unit systems differ in their defaults, so the units are settled first and the four
// values are then read over the preset ones.
SvgFilterRegion SvgFilterParser::parseFilterRegion(const SvgXmlElement &filter)
{
    const QString *units = filter.attribute(u"filterUnits");
    SvgFilterRegion region;
    // The comparison is exact. Only an absent attribute or this very spelling selects the bounding
    // box; other text is handled as user space.
    region.isObjectBoundingBox = !units || *units == QLatin1String("objectBoundingBox");
    if (!region.isObjectBoundingBox) {
        // For user space the initial values of SvgFilterRegion are replaced by zeros, so a missing
        // width is 0 there rather than the bounding-box default.
        region = SvgFilterRegion{0, 0, 0, 0, false};
    }
    // The current field value is passed as the fallback, so absent, blank or unreadable text
    // leaves the preset in place.
    region.x = svgFilterParseRegionValue(filter.attribute(u"x"), region.x);
    region.y = svgFilterParseRegionValue(filter.attribute(u"y"), region.y);
    region.width = svgFilterParseRegionValue(filter.attribute(u"width"), region.width);
    region.height = svgFilterParseRegionValue(filter.attribute(u"height"), region.height);
    return region;
}

// Searches the table for an exact, case-sensitive match of the local name. Null means the element
// is no known primitive, which is normal for other children; the readers themselves do not return
// null.
std::shared_ptr<SvgFilter> SvgFilterParser::parseFilterPrimitive(const SvgXmlElement &element,
                                                                 const QString &filterId)
{
    const QString name = svgFilterParseLocalName(element);
    for (const auto &[primitiveName, reader] : kSvgFilterPrimitiveReaders) {
        if (name == QLatin1String(primitiveName)) {
            return reader(element, filterId);
        }
    }
    return nullptr;
}

// Uses the same table as parseFilterPrimitive, so both agree on what a primitive is. If they
// differed, the positions counted in linkFilterPrimitivesToNodes would shift and primitives would
// get the wrong nodes.
bool SvgFilterParser::isFilterPrimitiveName(QStringView localName)
{
    return std::any_of(std::begin(kSvgFilterPrimitiveReaders), std::end(kSvgFilterPrimitiveReaders),
                       [&](const auto &entry) { return localName == QLatin1String(entry.first); });
}

// The first child that is a known light decides; further lights are ignored, and other elements
// before it are skipped. Null means there is no light, so callers must check for it.
std::shared_ptr<const SvgLightSource> SvgFilterParser::parseLightingLightSource(const SvgXmlElement &lighting)
{
    for (const SvgXmlElement &child : svgFilterParseChildElements(lighting)) {
        const QString name = svgFilterParseLocalName(child);
        if (name == QLatin1String("feDistantLight")) {
            auto light = std::make_shared<SvgDistantLightSource>();
            light->azimuth = svgFilterParseNumber(child, "azimuth", "0");
            light->elevation = svgFilterParseNumber(child, "elevation", "0");
            return light;
        }
        if (name == QLatin1String("fePointLight")) {
            auto light = std::make_shared<SvgPointLightSource>();
            light->x = svgFilterParseNumber(child, "x", "0");
            light->y = svgFilterParseNumber(child, "y", "0");
            light->z = svgFilterParseNumber(child, "z", "0");
            return light;
        }
        if (name == QLatin1String("feSpotLight")) {
            auto light = std::make_shared<SvgSpotLightSource>();
            light->x = svgFilterParseNumber(child, "x", "0");
            light->y = svgFilterParseNumber(child, "y", "0");
            light->z = svgFilterParseNumber(child, "z", "0");
            light->pointsAtX = svgFilterParseNumber(child, "pointsAtX", "0");
            light->pointsAtY = svgFilterParseNumber(child, "pointsAtY", "0");
            light->pointsAtZ = svgFilterParseNumber(child, "pointsAtZ", "0");
            // Same limits as for the specular filter: a value that is 0, negative or unreadable
            // becomes 1.
            light->specularExponent =
                std::clamp(svgFilterParseNumber(child, "specularExponent", "1"), 1.0, 128.0);
            // An absent angle is stored as 0, so a written 0 and a missing attribute look the same
            // to the users of the light.
            light->limitingConeAngle = svgFilterParseNumber(child, "limitingConeAngle", "0");
            return light;
        }
    }
    return nullptr;
}

// Reads the parameters of every transfer type regardless of the one chosen. An absent or unknown
// type leaves result.type at its initial value.
SvgComponentTransferFunction SvgFilterParser::parseComponentTransferFunction(const SvgXmlElement &function)
{
    SvgComponentTransferFunction result;
    result.tableValues = svgFilterParseNumberList(function, "tableValues");
    const QString type = svgFilterParseKeyword(function, "type");
    if (type == QLatin1String("table")) {
        result.type = SvgComponentTransferType::table;
    } else if (type == QLatin1String("discrete")) {
        result.type = SvgComponentTransferType::discrete;
    } else if (type == QLatin1String("linear")) {
        result.type = SvgComponentTransferType::linear;
    } else if (type == QLatin1String("gamma")) {
        result.type = SvgComponentTransferType::gamma;
    }
    // Absent attributes take these defaults, which for slope 1 with intercept 0, or amplitude 1
    // and exponent 1 with offset 0, leave a channel unchanged.
    result.slope = svgFilterParseNumber(function, "slope", "1");
    result.intercept = svgFilterParseNumber(function, "intercept", "0");
    result.amplitude = svgFilterParseNumber(function, "amplitude", "1");
    result.exponent = svgFilterParseNumber(function, "exponent", "1");
    result.offset = svgFilterParseNumber(function, "offset", "0");
    return result;
}

// Arithmetic has no matching blend mode and is reported as no value. Unknown or blank text does
// not fail but means source-over.
std::optional<SvgBlendMode> SvgFilterParser::parseSvgCompositeOperator(const QString &text)
{
    const QString keyword = mkTrim(text).toLower();
    static const std::pair<const char *, SvgBlendMode> operators[] = {
        {"over", SvgBlendMode::sourceOver}, {"in", SvgBlendMode::sourceIn},
        {"out", SvgBlendMode::sourceOut},   {"atop", SvgBlendMode::sourceAtop},
        {"xor", SvgBlendMode::xorMode},     {"lighter", SvgBlendMode::plus}};
    if (keyword == QLatin1String("arithmetic")) {
        return std::nullopt;
    }
    for (const auto &[name, mode] : operators) {
        if (keyword == QLatin1String(name)) {
            return mode;
        }
    }
    return SvgBlendMode::sourceOver;
}

// "normal" is deliberately not a table row: it falls through to source-over at the end, as unknown
// and blank words do.
SvgBlendMode SvgFilterParser::parseSvgBlendMode(const std::optional<QString> &text)
{
    const QString keyword = text ? mkTrim(*text).toLower() : QStringLiteral("normal");
    static const std::pair<const char *, SvgBlendMode> modes[] = {
        {"multiply", SvgBlendMode::multiply},     {"screen", SvgBlendMode::screen},
        {"darken", SvgBlendMode::darken},         {"lighten", SvgBlendMode::lighten},
        {"overlay", SvgBlendMode::overlay},       {"color-dodge", SvgBlendMode::colorDodge},
        {"color-burn", SvgBlendMode::colorBurn},  {"hard-light", SvgBlendMode::hardLight},
        {"soft-light", SvgBlendMode::softLight},  {"difference", SvgBlendMode::difference},
        {"exclusion", SvgBlendMode::exclusion},   {"hue", SvgBlendMode::hue},
        {"saturation", SvgBlendMode::saturation}, {"color", SvgBlendMode::color},
        {"luminosity", SvgBlendMode::luminosity}};
    for (const auto &[name, mode] : modes) {
        if (keyword == QLatin1String(name)) {
            return mode;
        }
    }
    return SvgBlendMode::sourceOver;
}

// Pairs the n-th primitive stored for a filter id with the n-th primitive child of the DOM filter
// that has this id. The DOM must therefore come from the same document as the filters, with its
// children in the same order.
void SvgFilterParser::linkFilterPrimitivesToNodes(const std::shared_ptr<SvgNode> &rootNode,
                                                  SvgFilters &filters)
{
    if (!rootNode) {
        return;
    }
    // Pre-order without recursion: documents may nest deeply.
    QList<SvgNode *> pending{rootNode.get()};
    while (!pending.isEmpty()) {
        // The pending list holds plain pointers; the nodes stay alive through rootNode, so the
        // tree must not be altered during the walk.
        SvgNode *node = pending.takeLast();
        // Applies the same rule as parseFilters, which registers nothing for a filter with a
        // missing or empty id.
        if (node->tag() == QLatin1String("filter") && node->id() && !node->id()->isEmpty()) {
            // The list is local, but its entries point to the shared primitive objects, so setNode
            // takes effect on the filters held by the caller.
            const SvgFilters::Primitives primitives = filters.getAllById(*node->id());
            qsizetype next = 0;
            for (const std::shared_ptr<SvgNode> &child : node->children()) {
                // Stops once the primitives are used up, as reading past the end of the list would
                // be invalid. This also covers an id with no primitives.
                if (next >= primitives.size()) {
                    break;
                }
                // Only primitive children advance the counter: with feFlood, desc and feBlend, the
                // flood takes position 0, desc is skipped and the blend takes position 1.
                if (isFilterPrimitiveName(child->tag())) {
                    primitives.at(next++)->setNode(child);
                }
            }
        }
        const QList<std::shared_ptr<SvgNode>> &children = node->children();
        // Children are pushed last to first because takeLast removes from the end; the first child
        // is then handled next, together with its whole subtree, before its siblings.
        for (qsizetype at = children.size() - 1; at >= 0; --at) {
            pending.append(children.at(at).get());
        }
    }
}
