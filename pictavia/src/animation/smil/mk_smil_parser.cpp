#include "pictavia/src/animation/smil/mk_smil_parser.h"

#include <QLatin1String>

bool SmilParser::isAnimationElement(QStringView tag)
{
    return tag == QLatin1String("animate") || tag == QLatin1String("animateTransform") || tag == QLatin1String("animateMotion")
           || tag == QLatin1String("set") || tag == QLatin1String("animateColor");
}
