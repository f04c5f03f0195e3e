/*
 * Supplies Qt's SVG renderer as the picture engine unless a subclass overrides the choice.
 */
#include "editor/note_export/mk_note_export_visual_renderer.h"

#include "editor/mk_editor/view/render/mk_svg_picture.h"

const MkSvgPictureFactory &NoteExportVisualRenderer::svgPictures() const
{
    return MkSvgPictureFactory::qtSvg();
}
