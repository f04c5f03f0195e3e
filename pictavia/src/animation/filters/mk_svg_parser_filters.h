#pragma once

#include "pictavia/src/animation/filters/mk_svg_filters.h"

#include <QString>

#include <memory>
#include <optional>

class SvgNode;
class SvgXmlElement;

// Reads the filter elements of a document into its filter registry and ties each primitive to
// its node. Text that does not read gives the primitive's default, unknown elements are skipped;
// only an integer reading (order, targetX, targetY, numOctaves) of a number that is not finite
// fails, with MkFormatException, so that the document fails to load as malformed XML does.
class SvgFilterParser
{
public:
    static SvgFilters parseFilters(const SvgXmlElement &root);
    // Ties the k-th primitive child of each filter node to the k-th primitive of its id; filter
    // elements sharing an id each start again at the first primitive.
    static void linkFilterPrimitivesToNodes(const std::shared_ptr<SvgNode> &rootNode,
                                            SvgFilters &filters);

    static SvgFilterRegion parseFilterRegion(const SvgXmlElement &filter);
    // Nothing for an element that is not one of the seventeen primitives.
    static std::shared_ptr<SvgFilter> parseFilterPrimitive(const SvgXmlElement &element,
                                                           const QString &filterId);
    static std::shared_ptr<const SvgLightSource> parseLightingLightSource(const SvgXmlElement &lighting);
    static SvgComponentTransferFunction parseComponentTransferFunction(const SvgXmlElement &function);

    // "over", "in", "out", "atop", "xor", "lighter"; nothing for "arithmetic"; source-over else.
    static std::optional<SvgBlendMode> parseSvgCompositeOperator(const QString &text);
    // The separable and non-separable mode names; source-over for anything else.
    static SvgBlendMode parseSvgBlendMode(const std::optional<QString> &text);
    // Whether the local name is one of the seventeen primitive elements.
    static bool isFilterPrimitiveName(QStringView localName);
};
