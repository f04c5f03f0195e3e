/*
 * Makes a picture of an SVG text by giving it a string loader.
 */
#include "pictavia/svg/mk_svg_picture.h"

SvgPicture SvgPicture::string(const QString &text)
{
    SvgPicture picture;
    picture.loader = std::make_shared<SvgStringLoader>(text);
    return picture;
}
