#pragma once

#include "editor/note_export/mk_note_export_visual.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

class MkSvgPictureFactory;

// What the exports need of whoever draws diagrams, scratch boards and math: each operation gives
// a picture or none and never fails, so a visual that cannot be made leaves the export to fall
// back to the note's text.
class NoteExportVisualRenderer
{
public:
    // Asset id to data URI, from the note's embedded-asset block.
    using Assets = QHash<QString, QString>;

    virtual ~NoteExportVisualRenderer() = default;

    virtual QCoro::Task<std::optional<NoteExportVisual>> renderMermaid(QString source) = 0;
    virtual QCoro::Task<std::optional<NoteExportVisual>> renderScratch(QString source,
                                                                       Assets assets) = 0;
    // TeX without its dollar signs.
    virtual QCoro::Task<std::optional<NoteExportVisual>> renderMath(QString tex) = 0;

    // What draws SVG pictures into an export whose pages are painted (the PDF): the program's
    // picture engine where the layer above hands it in, else Qt's SVG renderer.
    virtual const MkSvgPictureFactory &svgPictures() const;
};
