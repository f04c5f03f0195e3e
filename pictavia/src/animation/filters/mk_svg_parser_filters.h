#pragma once

#include "pictavia/src/animation/filters/mk_svg_filters.h"

#include <memory>

class SvgNode;
class SvgXmlElement;

// Reads the filter elements of a document into its filter registry and ties each primitive to
// its node. Primitive elements are not read yet, so the registry stays empty.
class SvgFilterParser
{
public:
    static SvgFilters parseFilters(const SvgXmlElement &root);
    static void linkFilterPrimitivesToNodes(const std::shared_ptr<SvgNode> &rootNode,
                                            SvgFilters &filters);
};
