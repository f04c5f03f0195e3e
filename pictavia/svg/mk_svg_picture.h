#pragma once

#include "pictavia/src/animation/picture/mk_animated_svg_picture.h"
#include "pictavia/src/mk_loaders.h"

#include <limits>
#include <memory>
#include <optional>

// How a view clips what it draws to its box.
enum class SvgClipBehavior { none, hardEdge, antiAlias, antiAliasWithSaveLayer };

// The engine's still picture of one source: what its static view loads and how it presents it.
struct SvgPicture
{
    double width = std::numeric_limits<double>::infinity();
    std::optional<double> height;
    SvgPictureFit fit = SvgPictureFit::contain;
    SvgPictureAlignment alignment;
    std::shared_ptr<const SvgLoader> loader;
    SvgClipBehavior clipBehavior = SvgClipBehavior::hardEdge;

    // A picture of an SVG text: full width, fitted inside, centred, clipped with hard edges.
    static SvgPicture string(const QString &text);
};
