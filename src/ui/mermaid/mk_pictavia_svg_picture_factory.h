#pragma once

#include "editor/mk_editor/view/render/mk_svg_picture.h"

// The diagram previews' pictures drawn by the program's own picture engine: each picture is an
// FSvgPicture, laid out at the box's width and its own height and centred in the box.
class MkPictaviaSvgPictureFactory : public MkSvgPictureFactory
{
public:
    using MkSvgPictureFactory::parse;
    std::shared_ptr<MkSvgPicture> parse(const QString &svg, const QString &imageFolder) const override;

    static const MkPictaviaSvgPictureFactory &instance();
};
