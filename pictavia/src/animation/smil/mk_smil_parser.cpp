#include "pictavia/src/animation/smil/mk_smil_parser.h"

bool SmilParser::isAnimationElement(QStringView tag)
{
    return tag == u"animate" || tag == u"animateTransform" || tag == u"animateMotion"
           || tag == u"set" || tag == u"animateColor";
}
