#pragma once

#include "editor/mk_editor/mk_document_workspace_request.h"
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_host.h"
#include "editor/mk_editor/view/mk_document_view_callbacks.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MkClipboard;
class MkCustomDictionaryController;
class MkFileDialogs;
class MkImagePicker;
class MkKeyEventNormalizer;
class MkMermaidRenderEngine;
class MkPluginRegistrationController;
class MkSvgPictureFactory;
class MkTimerFactory;
class MkUrlOpener;

// What all editors of one workspace page, or of one review answer editor, share. Its creator
// fills the fields and disposes it; editors only read it and never dispose it. Callbacks set
// after an editor was built reach only editors built afterwards.
struct MkEditorServices
{
    MkOpenAnchorCallback onOpenAnchor;
    MkWorkspaceRequestCallback onWorkspaceRequest;
    MkKeyEventNormalizer *keyEventNormalizer = nullptr;
    QPointer<MkCustomDictionaryController> customDictionaryController;
    MkReviewScheduleProvider initialScheduleProvider;
    MkPluginRegistrationController *pluginRegistrationController = nullptr;
    // The clipboard that copy writes and the opener of looked-up addresses; the system's when
    // none is set. Both must outlive the clipboard writes and launches that editors start, which
    // run on after an editor is gone.
    MkClipboard *clipboard = nullptr;
    MkUrlOpener *urlOpener = nullptr;
    // The open and save dialogs of the panes; none offers no dialog (a picker is cancelled).
    MkFileDialogs *fileDialogs = nullptr;
    // The camera of the panes' photo insertion; the system's when none is set.
    MkImagePicker *imagePicker = nullptr;
    // The hidden page the Mermaid engine renders in; none renders no diagram. The timers of the
    // engine (the system's when none) and the pictures of the diagram previews (Qt's SVG
    // renderer when none).
    MkMermaidRenderHostFactory mermaidRenderHostFactory;
    const MkTimerFactory *mermaidTimers = nullptr;
    const MkSvgPictureFactory *svgPictures = nullptr;

    MkEditorServices();
    ~MkEditorServices();
    MkEditorServices(MkEditorServices &&) noexcept;
    MkEditorServices &operator=(MkEditorServices &&) noexcept;

    // Made on first read with the plug-in registration controller (the process-wide one when
    // none is set) and kept until `dispose`.
    MkMermaidRenderEngine &mermaidRenderEngine();
    // The engine only when it was already made.
    MkMermaidRenderEngine *existingMermaidRenderEngine() const { return m_mermaidRenderEngine.get(); }
    // Disposes the engine if it was made and forgets it; a later read makes a new one.
    void dispose();

private:
    std::unique_ptr<MkMermaidRenderEngine> m_mermaidRenderEngine;
};
