/*
 * Writes a colour as text, each component as a fraction of 255.
 */
#include "pictavia/src/animation/mk_svg_color.h"

namespace {

QString componentText(int component)
{
    // Dividing by 255.0 avoids integer division: 128 becomes "0.5020".
    return QString::number(component / 255.0, 'f', 4);
}

} // namespace

QString SvgColor::toString() const
{
    return QStringLiteral("Color(alpha: ") + componentText(alpha()) + QStringLiteral(", red: ")
           + componentText(red()) + QStringLiteral(", green: ") + componentText(green())
           + QStringLiteral(", blue: ") + componentText(blue())
           + QStringLiteral(", colorSpace: ColorSpace.sRGB)");
}
