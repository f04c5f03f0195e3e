#pragma once

#include "editor/note_export/mk_note_export_visual_renderer.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MkDocumentPaneController;
class MkFileDialogs;
class MkPluginRegistrationController;
class MkSafeFileOperations;
class QWidget;

// What both export commands are built with: where they find the page, the active note and the
// save folder, how they tell the user, and the platform pieces they go through.
struct NoteExportCommandContext
{
    // The workspace page, whose view context gives the catalogue and the fonts.
    std::function<QWidget *()> contextGetter;
    std::function<MkDocumentPaneController *()> activeControllerGetter;
    // The folder the save dialog opens in, or none.
    std::function<std::optional<QString>()> initialDirectoryGetter;
    // A short text on the page's transient bar.
    std::function<void(const QString &)> showMessage;
    MkFileDialogs *fileDialogs = nullptr;
    // The shared instances when none are given.
    const MkSafeFileOperations *files = nullptr;
    MkPluginRegistrationController *plugins = nullptr;
    // What draws the SVG pictures of a PDF: the program's picture engine from the composition
    // root; Qt's SVG renderer when none is given.
    const MkSvgPictureFactory *svgPictures = nullptr;
    // The pictures of one export of a pane's note; by default the editor's own views.
    std::function<std::unique_ptr<NoteExportVisualRenderer>(MkDocumentPaneController &)>
        visualRendererFactory;

    const MkSafeFileOperations &safeFiles() const;
    MkPluginRegistrationController &pluginRegistration() const;
    std::unique_ptr<NoteExportVisualRenderer> visualsFor(MkDocumentPaneController &pane) const;
};

// Exports the active note to one self-contained HTML page. Lives as long as the workspace page.
class NoteExportController
{
public:
    explicit NoteExportController(NoteExportCommandContext context);

    // True when a file was written. A cancelled dialog gives false without a message; a failed
    // render or write shows "Could not export HTML" and leaves an existing file as it was.
    QCoro::Task<bool> exportHtmlFile();

private:
    NoteExportCommandContext m_context;
};
