#pragma once

#include "editor/note_export/pdf/mk_pdf_export_settings.h"
#include "ui/note_export/mk_note_export_controller.h"

#include <functional>
#include <optional>

// Exports the active note to PDF after asking for the page settings. Lives as long as the
// workspace page and remembers the last confirmed settings for that long.
class PdfExportController
{
public:
    // Asks for the settings, starting from the given ones; none when cancelled.
    using SettingsPrompt =
        std::function<std::optional<PdfExportSettings>(QWidget *parent, const PdfExportSettings &)>;

    // Without a prompt, the settings dialog asks.
    explicit PdfExportController(NoteExportCommandContext context, SettingsPrompt prompt = {});

    const PdfExportSettings &lastSettings() const { return m_lastSettings; }

    // True when a file was written. Cancelled dialogs give false without a message; characters
    // that no font can draw, or a failed render or write, show why and write nothing.
    QCoro::Task<bool> exportPdfFile();

private:
    NoteExportCommandContext m_context;
    SettingsPrompt m_prompt;
    PdfExportSettings m_lastSettings;
};
