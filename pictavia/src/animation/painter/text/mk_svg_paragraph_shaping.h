#pragma once

#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_types.h"
#include "pictavia/src/animation/painter/text/mk_svg_paragraph.h"

#include <QFont>
#include <QPainterPath>
#include <QRawFont>
#include <QString>

#include <optional>

// A run shaped by HarfBuzz over one font's own tables: the glyph outlines on a baseline at y 0,
// pen starting at x 0, and the advance with the spacings added.
struct SvgShapedRun
{
    QPainterPath outline;
    double width = 0;
};

// Whether the font's variation table lists the axis.
bool svgFontHasVariationAxis(const QRawFont &font, const QString &tag);

// The primary face of the font at the size when the run needs HarfBuzz: it asks for OpenType
// features, or for an axis that face has. Every other run keeps the layout's own shaping,
// fallback and bidi; the faces' axes are read once per font, so the default optical size costs
// those runs nothing.
std::optional<QRawFont> svgShapingFont(const QFont &font, double pixelSize,
                                       const SvgFontFeatures &features,
                                       const QList<SvgFontVariation> &variations);

// Shapes the text with the features and the axes the font has; nothing when the font's tables
// cannot be read.
std::optional<SvgShapedRun> svgShapeRun(const QRawFont &font, const QString &text,
                                        const SvgFontFeatures &features,
                                        const QList<SvgFontVariation> &variations,
                                        double letterSpacing, double wordSpacing);
