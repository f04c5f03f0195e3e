#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Which variant of a Material glyph to draw.
enum class MkMaterialIconStyle { filled, outlined };

// A Material glyph by its name ("close", "delete"), drawn from the SVG compiled into the program
// and tinted in one colour; sharp at every size and pixel ratio. The disabled mode draws the
// colour at 38 % opacity. Raises MkArgumentException for a glyph that is not compiled in (the
// list is in cmake/MkMaterialIcons.cmake).
QIcon mkMaterialIcon(const QString &name, const QColor &color,
                     MkMaterialIconStyle style = MkMaterialIconStyle::filled);

// The glyph as a pixmap of `size` logical pixels at the pixel ratio.
QPixmap mkMaterialIconPixmap(const QString &name, int size, const QColor &color,
                             qreal devicePixelRatio = 1.0,
                             MkMaterialIconStyle style = MkMaterialIconStyle::filled);

// Whether the glyph is compiled in.
bool mkHasMaterialIcon(const QString &name, MkMaterialIconStyle style = MkMaterialIconStyle::filled);
