#pragma once

#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"

#include <QString>

#include <memory>
#include <optional>

class LightingProcessor;
class SvgNode;

// One filter raster the picture computes ahead of painting: which primitive, at which size, from
// which input.

enum class LightingVariantKind { diffuse, specular };

struct LightingImageRequest
{
    QString filterId;
    LightingVariantKind kind = LightingVariantKind::diffuse;
    std::shared_ptr<const SvgDiffuseLightingPaintPass> diffusePass;
    std::shared_ptr<const SvgSpecularLightingPaintPass> specularPass;
    // The image's drawn size; none means the image's own.
    std::optional<int> width;
    std::optional<int> height;

    // "diffuse" or "specular", as in the result keys.
    QString kindName() const;
    std::shared_ptr<LightingProcessor> createProcessor(double height, double width,
                                                       const SvgLightingPlacement &placement = {}) const;
};

struct DisplacementImageRequest
{
    QString filterId;
    int width = 0;
    int height = 0;
    // The images of the feImage primitives that feed the texture and the map.
    std::optional<QString> textureHref;
    std::optional<QString> mapHref;
    std::shared_ptr<SvgDisplacementMapFilter> filter;
};
