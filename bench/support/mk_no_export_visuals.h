#pragma once

#include "editor/note_export/mk_note_export_visual_renderer.h"

// Gives no visual, so an export benchmark's figure is the renderer's own work.
class MkNoExportVisuals : public NoteExportVisualRenderer
{
public:
    QCoro::Task<std::optional<NoteExportVisual>> renderMermaid(QString) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<NoteExportVisual>> renderScratch(QString, Assets) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<NoteExportVisual>> renderMath(QString) override
    {
        co_return std::nullopt;
    }
};
