#include "pictavia/src/animation/filters/mk_svg_parser_filters.h"

SvgFilters SvgFilterParser::parseFilters(const SvgXmlElement &root)
{
    Q_UNUSED(root);
    return {};
}

void SvgFilterParser::linkFilterPrimitivesToNodes(const std::shared_ptr<SvgNode> &rootNode,
                                                  SvgFilters &filters)
{
    // With no primitives there is nothing to tie.
    Q_UNUSED(rootNode);
    Q_UNUSED(filters);
}
