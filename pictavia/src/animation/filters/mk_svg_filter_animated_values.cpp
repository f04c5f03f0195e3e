/*
 * Copies the animated attributes of a filter's elements into the primitives built from them.
 * syncFilterAnimatedValues is the way in: it takes the primitives registered under one id and
 * sends each, by type, to the sync function that knows its fields. For the blur, offset, drop
 * shadow and colour matrix, those functions share parsedAnimatableValues, a snapshot filled on the
 * first sync, before any field is overwritten, and read back whenever an attribute is not
 * animated. Component transfer keeps no snapshot and reads its child elements again on each call.
 * The parse functions at the end turn loosely typed values into numbers or kinds.
 */
#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"
#include "pictavia/src/animation/filters/mk_svg_filters.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVariantList>

#include <array>

// Animation writes into the element's attribute records; the primitives were read once by the
// parser. Before each resolution the animated values are copied into the primitives, and an
// attribute that is not animated gives its primitive the value it was parsed with, so a blur
// whose animation has ended (fill remove) is the parsed blur again.

namespace {

// A run of spaces and commas counts as one separator, so "1 , 2" splits into two pieces. The
// expression is compiled once, on first use.
const QRegularExpression &svgFilterSyncSeparators()
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    return separators;
}

// The attribute's animated value; an invalid value when it has no holder or is not animated.
QVariant svgFilterSyncAnimatedValue(const SvgNode &node, const char *name)
{
    const AnimatableSvgAttribute *attribute = node.attribute(QString::fromLatin1(name));
    if (!attribute || !attribute->isAnimated()) {
        return {};
    }
    return attribute->animatedValue();
}

// Accepts a real number or text that reads as one; the result is empty when the text does not
// read.
std::optional<double> svgFilterSyncNumber(const QVariant &value)
{
    if (svgIsNumberValue(value)) {
        return value.toDouble();
    }
    return svgReadDouble(value.toString());
}

// Takes the primitive's fields as parsed the first time it is synchronised.
template <size_t Count>
std::array<double, Count> svgFilterSyncParsed(SvgFilter &filter, const std::array<double, Count> &current)
{
    // The snapshot is taken once only. Later calls arrive with fields that may already hold
    // animated values, and storing those would lose the parsed ones.
    if (!filter.parsedAnimatableValues) {
        filter.parsedAnimatableValues = QList<double>(current.begin(), current.end());
    }
    std::array<double, Count> parsed = current;
    const QList<double> &stored = *filter.parsedAnimatableValues;
    // Bounded by both sizes; a position the snapshot lacks keeps the current value.
    for (size_t index = 0; index < Count && index < size_t(stored.size()); ++index) {
        parsed[index] = stored.at(qsizetype(index));
    }
    return parsed;
}

// A "stdDeviation" value into x and y: one number sets both, two set each, a first piece that
// does not read keeps x.
void svgFilterSyncStdDeviation(const QVariant &value, double &x, double &y)
{
    if (svgIsNumberValue(value)) {
        x = value.toDouble();
        y = x;
        return;
    }
    const QStringList pieces =
        mkTrim(value.toString()).split(svgFilterSyncSeparators(), Qt::SkipEmptyParts);
    // Blank text changes neither field, so both stay as the last sync left them.
    if (pieces.isEmpty()) {
        return;
    }
    if (const std::optional<double> first = svgReadDouble(pieces.at(0))) {
        x = *first;
    }
    const std::optional<double> second = pieces.size() >= 2 ? svgReadDouble(pieces.at(1)) : std::nullopt;
    // Falls back to the x just set: "3" gives 3 and 3, "3 4" gives 3 and 4, and "3 b" gives 3 and
    // 3 again.
    y = second.value_or(x);
}

// Sets the field from an animated "dx" or "dy", else from its parsed value.
void svgFilterSyncShift(const SvgNode &node, const char *name, double parsed, double &field)
{
    const QVariant value = svgFilterSyncAnimatedValue(node, name);
    if (!value.isValid()) {
        field = parsed;
        return;
    }
    // An animated value that does not read leaves the field at its last value, not at the parsed
    // one.
    if (const std::optional<double> number = svgFilterSyncNumber(value)) {
        field = *number;
    }
}

void svgFilterSyncDeviation(const SvgNode &node, double parsedX, double parsedY, double &x, double &y)
{
    const QVariant value = svgFilterSyncAnimatedValue(node, "stdDeviation");
    if (!value.isValid()) {
        x = parsedX;
        y = parsedY;
        return;
    }
    svgFilterSyncStdDeviation(value, x, y);
}

// Snapshots the whole list instead of using svgFilterSyncParsed, whose length is fixed at compile
// time, while this list can be of any length.
void svgFilterSyncColorMatrix(SvgColorMatrixFilter &filter, const SvgNode &node)
{
    if (!filter.parsedAnimatableValues) {
        filter.parsedAnimatableValues = filter.values;
    }
    const QVariant value = svgFilterSyncAnimatedValue(node, "values");
    if (!value.isValid()) {
        filter.values = *filter.parsedAnimatableValues;
        return;
    }
    const QList<double> values = SvgFilterPassRunner::parseNumberList(value);
    // An empty list means nothing in the animated value could be read; the matrix already in place
    // is then kept.
    if (!values.isEmpty()) {
        filter.values = values;
    }
}

} // namespace

namespace SvgFilterPassRunner {

void syncGaussianBlurValues(SvgGaussianBlurFilter &filter, const SvgNode &node)
{
    const auto parsed = svgFilterSyncParsed<2>(filter, {filter.stdDeviationX, filter.stdDeviationY});
    svgFilterSyncDeviation(node, parsed[0], parsed[1], filter.stdDeviationX, filter.stdDeviationY);
}

void syncOffsetValues(SvgOffsetFilter &filter, const SvgNode &node)
{
    const auto parsed = svgFilterSyncParsed<2>(filter, {filter.dx, filter.dy});
    svgFilterSyncShift(node, "dx", parsed[0], filter.dx);
    svgFilterSyncShift(node, "dy", parsed[1], filter.dy);
}

void syncDropShadowValues(SvgDropShadowFilter &filter, const SvgNode &node)
{
    // The order here fixes the meaning of each snapshot position: 0 and 1 are the deviations, 2
    // and 3 the shifts. The calls below index by it, so both must change together.
    const auto parsed =
        svgFilterSyncParsed<4>(filter, {filter.stdDeviationX, filter.stdDeviationY, filter.dx, filter.dy});
    svgFilterSyncDeviation(node, parsed[0], parsed[1], filter.stdDeviationX, filter.stdDeviationY);
    svgFilterSyncShift(node, "dx", parsed[2], filter.dx);
    svgFilterSyncShift(node, "dy", parsed[3], filter.dy);
}

// Starts from the filter's present functions, so a channel without a matching child keeps its own.
void syncComponentTransferValues(SvgComponentTransferFilter &filter, const SvgNode &node)
{
    SvgComponentTransferFilter::Function functions[4] = {filter.funcR, filter.funcG, filter.funcB, filter.funcA};
    static const char *const tags[4] = {"feFuncR", "feFuncG", "feFuncB", "feFuncA"};
    bool found = false;
    for (const std::shared_ptr<SvgNode> &child : node.children()) {
        for (int channel = 0; channel < 4; ++channel) {
            if (child->tag() != QLatin1String(tags[channel])) {
                continue;
            }
            // The present function is handed to the parser as the previous one. If a tag occurs
            // twice, the second child is therefore parsed on top of the first one's result.
            const SvgComponentTransferFunction &previous =
                functions[channel] ? *functions[channel] : *SvgComponentTransferFunction::defaultFunction();
            // The functions are shared and const, so a new object replaces the old one instead of
            // editing it. The old one is released only by this assignment, after the parser has
            // read it.
            functions[channel] = std::make_shared<const SvgComponentTransferFunction>(
                svgParseComponentTransferFunctionFromNode(*child, previous));
            found = true;
        }
    }
    if (found) {
        filter.updateFunctions(functions[0], functions[1], functions[2], functions[3]);
    }
}

void syncFilterAnimatedValues(SvgFilters &filters, const QString &filterId)
{
    for (const std::shared_ptr<SvgFilter> &primitive : filters.getAllById(filterId)) {
        const std::shared_ptr<SvgNode> node = primitive->node();
        // Without an element there is nothing to read, so the primitive keeps its fields.
        if (!node) {
            continue;
        }
        // The casts below depend on type() matching the primitive's real class. Types that are not
        // listed are left untouched.
        switch (primitive->type()) {
        case SvgFilterType::colorMatrix:
            svgFilterSyncColorMatrix(*svgFilterAs<SvgColorMatrixFilter>(primitive), *node);
            break;
        case SvgFilterType::dropShadow:
            syncDropShadowValues(*svgFilterAs<SvgDropShadowFilter>(primitive), *node);
            break;
        case SvgFilterType::gaussianBlur:
            syncGaussianBlurValues(*svgFilterAs<SvgGaussianBlurFilter>(primitive), *node);
            break;
        case SvgFilterType::offset:
            syncOffsetValues(*svgFilterAs<SvgOffsetFilter>(primitive), *node);
            break;
        case SvgFilterType::componentTransfer:
            syncComponentTransferValues(*svgFilterAs<SvgComponentTransferFilter>(primitive), *node);
            break;
        default:
            break;
        }
    }
}

// Returns the numbers in order and drops pieces that do not read, so "1, x, 3" gives 1 and 3 and
// the later numbers move up. Callers that rely on positions or on a count must check the length
// themselves.
QList<double> parseNumberList(const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    if (svgIsNumberValue(value)) {
        return {value.toDouble()};
    }
    QList<double> numbers;
    if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant &element : value.toList()) {
            if (const std::optional<double> number = svgFilterSyncNumber(element)) {
                numbers.append(*number);
            }
        }
        return numbers;
    }
    // Only text is split; another type, a QStringList included, gives an empty list.
    if (value.typeId() != QMetaType::QString) {
        return {};
    }
    for (const QString &piece : mkTrim(value.toString()).split(svgFilterSyncSeparators(), Qt::SkipEmptyParts)) {
        if (const std::optional<double> number = svgReadDouble(piece)) {
            numbers.append(*number);
        }
    }
    return numbers;
}

// Tries a real number first, then text through two readers, and ends at the fallback.
double parseDouble(const QVariant &value, double fallback)
{
    if (svgIsNumberValue(value)) {
        return value.toDouble();
    }
    if (value.typeId() != QMetaType::QString) {
        return fallback;
    }
    if (const std::optional<double> number = svgReadDouble(value.toString())) {
        return *number;
    }
    // Reached only by text that svgReadDouble refused.
    return parseSvgNumericToken(value.toString()).value_or(fallback);
}

// Case and outer spaces are ignored, so " Table " matches table; an unknown or empty word gives
// the fallback.
SvgComponentTransferType parseComponentTransferType(const QString &text, SvgComponentTransferType fallback)
{
    static const std::pair<const char *, SvgComponentTransferType> kinds[] = {
        {"identity", SvgComponentTransferType::identity}, {"table", SvgComponentTransferType::table},
        {"discrete", SvgComponentTransferType::discrete}, {"linear", SvgComponentTransferType::linear},
        {"gamma", SvgComponentTransferType::gamma}};
    const QString keyword = mkTrim(text).toLower();
    for (const auto &[name, kind] : kinds) {
        if (keyword == QLatin1String(name)) {
            return kind;
        }
    }
    return fallback;
}

} // namespace SvgFilterPassRunner
