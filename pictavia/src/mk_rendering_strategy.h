#pragma once

#include <QString>

// How a picture view records what it draws; pictures are drawn as recorded pictures.
enum class RenderingStrategy { raster, picture };

// "RenderingStrategy.picture".
QString renderingStrategyText(RenderingStrategy strategy);
