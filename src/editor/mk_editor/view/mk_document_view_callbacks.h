#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/mk_doc_action_id.h"
#include "srs/scheduling/mk_review_schedule.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class MkClipboard;
class MkClock;
class MkDocActionHandle;
class MkTimerFactory;
class MkDocumentWorkspaceRequest;
class MkKeyEventNormalizer;
class MkMermaidRenderEngine;
class MkSvgPictureFactory;
class MkPluginRegistrationController;
class MkUrlOpener;
class MkViewCommand;

using MkOpenAnchorCallback =
    std::function<void(const QString &notePath, const std::optional<QString> &anchor)>;
using MkWorkspaceRequestCallback = std::function<void(const MkDocumentWorkspaceRequest &)>;
using MkReviewScheduleProvider = std::function<ReviewSchedule()>;
using MkAddDictionaryWordCallback = std::function<QCoro::Task<bool>(QString word)>;
// The document action of an id bound to a position (the caret or selection when none is given),
// or none when the open document's type has no such action.
using MkDocActionResolver = std::function<std::shared_ptr<MkDocActionHandle>(
    MkDocActionId actionId, const std::optional<DocumentPosition> &position)>;

// What a document view receives from the editor that creates it: the editor's own operations
// and what the editor services share.
struct MkDocumentViewCallbacks
{
    std::function<void(const MkViewCommand &)> execute;
    std::function<bool()> undo;
    std::function<bool()> redo;
    MkKeyEventNormalizer *keyEventNormalizer = nullptr;
    // The services' engine, made if needed; and the engine only when it already exists.
    std::function<MkMermaidRenderEngine &()> obtainMermaidRenderEngine;
    std::function<MkMermaidRenderEngine *()> peekMermaidRenderEngine;
    // How diagram previews draw their pictures; Qt's SVG renderer when none.
    const MkSvgPictureFactory *svgPictures = nullptr;
    MkOpenAnchorCallback openAnchor;
    MkWorkspaceRequestCallback workspaceRequestHandler;
    // Empty when the services have no custom dictionary.
    MkAddDictionaryWordCallback addDictionaryWord;
    MkReviewScheduleProvider reviewScheduleProvider;
    // The services' clipboard, address opener and plug-in registrations; the system's when none.
    MkClipboard *clipboard = nullptr;
    MkUrlOpener *urlOpener = nullptr;
    MkPluginRegistrationController *pluginRegistrationController = nullptr;
    std::optional<QString> initialScrollTargetNodeId;
    bool realizeInitialViewport = false;
    // The stopwatch of the lazy viewport's budgets and the timers of the scroll controller;
    // the system's when none.
    const MkClock *clock = nullptr;
    const MkTimerFactory *timers = nullptr;
};
