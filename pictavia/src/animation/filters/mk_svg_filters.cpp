/*
 * Gives the filter model its plain data operations: enumeration texts, reading of channel transfer
 * functions, storage of primitives and regions by filter id, and the placing of a filter region. A
 * transfer function is read by copying a previous one and laying the node's attributes over it,
 * with the two value readers accepting numbers as well as text. The registry keeps two separate
 * maps under the same ids, so an id may have primitives without a region or a region without
 * primitives. Lookups that find nothing give an empty list or the default region, so callers need
 * no check for a missing id.
 */
#include "pictavia/src/animation/filters/mk_svg_filters.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"

#include <QRegularExpression>
#include <QVariantList>

namespace {

QString svgFilterEnumText(const char *enumeration, const char *value)
{
    return QLatin1String(enumeration) + u'.' + QLatin1String(value);
}

// A number attribute value: a number as it is; a text read as a number, then again without a
// trailing unit; none when neither reads.
std::optional<double> svgTransferNumberValue(const QVariant &value)
{
    // An invalid variant stands for an absent attribute; returning nothing lets the caller keep
    // the value it already has.
    if (!value.isValid()) {
        return std::nullopt;
    }
    if (svgIsNumberValue(value)) {
        return value.toDouble();
    }
    const QString text = mkTrim(value.toString());
    if (const std::optional<double> number = svgReadDouble(text)) {
        return number;
    }
    qsizetype end = text.size();
    // Walks back over ASCII letters and percent signs only, stopping at the first other character.
    // "12px" is cut to "12"; "50%" is cut to "50" and so gives 50, not 0.5.
    while (end > 0) {
        const char16_t unit = text.at(end - 1).unicode();
        if (!((unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || unit == u'%')) {
            break;
        }
        --end;
    }
    return svgReadDouble(QStringView(text).first(end));
}

// Reads a list of numbers from a single number, a variant list or a text separated by spaces or
// commas. Entries that do not read are dropped without a placeholder, so later ones move up: "0,
// x, 1" gives {0, 1}.
QList<double> svgTransferTableValue(const QVariant &value)
{
    QList<double> table;
    if (!value.isValid()) {
        return table;
    }
    if (svgIsNumberValue(value)) {
        table.append(value.toDouble());
        return table;
    }
    // A text is kept out of this branch whatever conversions the variant offers, because it has to
    // be split at its separators below.
    if (value.canConvert<QVariantList>() && value.metaType().id() != QMetaType::QString) {
        for (const QVariant &element : value.toList()) {
            if (svgIsNumberValue(element)) {
                table.append(element.toDouble());
            } else if (const std::optional<double> number = svgReadDouble(element.toString())) {
                table.append(*number);
            }
        }
        return table;
    }
    // Static, so the pattern is built once and not at each call. A run of separators counts as
    // one, so "0 , 1" gives two pieces.
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    for (const QString &piece : mkTrim(value.toString()).split(separators, Qt::SkipEmptyParts)) {
        if (const std::optional<double> number = svgReadDouble(piece)) {
            table.append(*number);
        }
    }
    return table;
}

} // namespace

QString toString(SvgFilterType value)
{
    // Indexed by the enumeration's position, so both lists must keep the same order and length;
    // displacementMap is 2 and picks the third name. There is no range check, and a value added
    // without a name would read past the end.
    static const char *const names[] = {"gaussianBlur", "morphology", "displacementMap", "image",
                                        "convolveMatrix", "turbulence", "componentTransfer",
                                        "diffuseLighting", "specularLighting", "offset", "flood",
                                        "blend", "composite", "merge", "tile", "dropShadow",
                                        "colorMatrix"};
    return svgFilterEnumText("SvgFilterType", names[int(value)]);
}

QString toString(SvgColorMatrixType value)
{
    static const char *const names[] = {"matrix", "saturate", "hueRotate", "luminanceToAlpha"};
    return svgFilterEnumText("SvgColorMatrixType", names[int(value)]);
}

QString toString(SvgMorphologyOperator value)
{
    // With just two values one comparison is enough; a third value added to the enumeration would
    // come out as "dilate" here.
    return svgFilterEnumText("SvgMorphologyOperator",
                             value == SvgMorphologyOperator::erode ? "erode" : "dilate");
}

QString toString(SvgChannelSelector value)
{
    static const char *const names[] = {"r", "g", "b", "a"};
    return svgFilterEnumText("SvgChannelSelector", names[int(value)]);
}

QString toString(SvgConvolveEdgeMode value)
{
    static const char *const names[] = {"duplicate", "wrap", "none"};
    return svgFilterEnumText("SvgConvolveEdgeMode", names[int(value)]);
}

QString toString(SvgTurbulenceType value)
{
    return svgFilterEnumText("SvgTurbulenceType",
                             value == SvgTurbulenceType::turbulence ? "turbulence" : "fractalNoise");
}

QString toString(SvgTurbulenceStitchTiles value)
{
    return svgFilterEnumText("SvgTurbulenceStitchTiles",
                             value == SvgTurbulenceStitchTiles::stitch ? "stitch" : "noStitch");
}

QString toString(SvgComponentTransferType value)
{
    static const char *const names[] = {"identity", "table", "discrete", "linear", "gamma"};
    return svgFilterEnumText("SvgComponentTransferType", names[int(value)]);
}

QString toString(SvgDisplacementEdgeMode /*value*/)
{
    return svgFilterEnumText("SvgDisplacementEdgeMode", "none");
}

QString toString(LightingEdgeMode value)
{
    static const char *const names[] = {"duplicate", "wrap", "none"};
    return svgFilterEnumText("LightingEdgeMode", names[int(value)]);
}

const std::shared_ptr<const SvgComponentTransferFunction> &SvgComponentTransferFunction::defaultFunction()
{
    // Built at the first call and kept for the rest of the program, which is why a reference can
    // be returned. The object is const because all holders share it.
    static const std::shared_ptr<const SvgComponentTransferFunction> function =
        std::make_shared<const SvgComponentTransferFunction>();
    return function;
}

// The functions are taken by value and moved in, so a caller that passes temporaries pays for no
// extra reference counting. Functions are const and are swapped rather than edited, so whoever
// still holds an old one sees no change.
void SvgComponentTransferFilter::updateFunctions(Function red, Function green, Function blue, Function alpha)
{
    funcR = std::move(red);
    funcG = std::move(green);
    funcB = std::move(blue);
    funcA = std::move(alpha);
}

SvgComponentTransferFunction svgParseComponentTransferFunctionFromNode(
    const SvgNode &node, const SvgComponentTransferFunction &previous)
{
    // Starting from the copy is what makes an attribute that is absent or does not read fall back
    // to the previous value.
    SvgComponentTransferFunction function = previous;
    const QVariant type = node.getAttributeValue(QStringLiteral("type"));
    if (type.isValid()) {
        const QString keyword = mkTrim(type.toString()).toLower();
        static const std::pair<const char *, SvgComponentTransferType> kinds[] = {
            {"identity", SvgComponentTransferType::identity}, {"table", SvgComponentTransferType::table},
            {"discrete", SvgComponentTransferType::discrete}, {"linear", SvgComponentTransferType::linear},
            {"gamma", SvgComponentTransferType::gamma}};
        // A keyword that matches no entry leaves the type as copied. Trimming and lower-casing
        // come first, so " Table " selects table.
        for (const auto &[name, kind] : kinds) {
            if (keyword == QLatin1String(name)) {
                function.type = kind;
            }
        }
    }
    // Unlike the other fields, the table is replaced on every call: without the attribute it
    // becomes empty, and the previous table is not kept.
    function.tableValues = svgTransferTableValue(node.getAttributeValue(QStringLiteral("tableValues")));
    // Pairs each attribute name with the member it fills, so one loop serves all five. With a
    // previous slope of 1 and intercept of 0.5, a node that only has slope="2" gives slope 2 and
    // intercept 0.5.
    const std::pair<const char *, double SvgComponentTransferFunction::*> numbers[] = {
        {"slope", &SvgComponentTransferFunction::slope},
        {"intercept", &SvgComponentTransferFunction::intercept},
        {"amplitude", &SvgComponentTransferFunction::amplitude},
        {"exponent", &SvgComponentTransferFunction::exponent},
        {"offset", &SvgComponentTransferFunction::offset}};
    for (const auto &[name, field] : numbers) {
        if (const std::optional<double> number =
                svgTransferNumberValue(node.getAttributeValue(QString::fromLatin1(name)))) {
            function.*field = *number;
        }
    }
    return function;
}

// The primitive must not be null, since its filter id is read at once. The order of the calls is
// the order kept within an id.
void SvgFilters::add(std::shared_ptr<SvgFilter> primitive)
{
    if (Primitives *primitives = m_primitivesById.find(primitive->filterId())) {
        primitives->append(std::move(primitive));
        return;
    }
    // The id is copied before the pointer is moved from; filterId() returns a reference into the
    // primitive, and the order in which call arguments are evaluated is not fixed.
    const QString id = primitive->filterId();
    m_primitivesById.insertOrAssign(id, Primitives{std::move(primitive)});
}

void SvgFilters::setRegion(const QString &filterId, const SvgFilterRegion &region)
{
    m_regionsById.insertOrAssign(filterId, region);
}

SvgFilters::Primitives SvgFilters::getAllById(const QString &id) const
{
    // The map answers with a pointer to its own entry, null for an unknown id. Copying the list
    // lets the caller keep it while the registry changes.
    const Primitives *primitives = m_primitivesById.find(id);
    return primitives ? *primitives : Primitives();
}

SvgFilters::Primitives SvgFilters::all() const
{
    Primitives primitives;
    for (const auto &[id, list] : m_primitivesById) {
        primitives += list;
    }
    return primitives;
}

SvgFilterRegion SvgFilters::getFilterRegion(const QString &filterId) const
{
    const SvgFilterRegion *region = m_regionsById.find(filterId);
    return region ? *region : SvgFilterRegion();
}

// In bounding-box units, x and y are offsets from the bounds' corner in fractions of its size. The
// default region on bounds at (10, 20) sized 200 by 100 gives left 10 - 20 = -10, top 20 - 10 =
// 10, width 240 and height 120. Bounds of zero width give a region of zero width.
QRectF SvgFilterRegion::computeRect(const QRectF &bounds) const
{
    if (isObjectBoundingBox) {
        return QRectF(bounds.left() + x * bounds.width(), bounds.top() + y * bounds.height(),
                      width * bounds.width(), height * bounds.height());
    }
    return QRectF(x, y, width, height);
}
