/*
 * Gives the display text of a rendering strategy; any value other than raster reads as picture.
 */
#include "pictavia/src/mk_rendering_strategy.h"

QString renderingStrategyText(RenderingStrategy strategy)
{
    return strategy == RenderingStrategy::raster ? QStringLiteral("RenderingStrategy.raster")
                                                 : QStringLiteral("RenderingStrategy.picture");
}
