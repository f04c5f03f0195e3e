#include "cloud/workspace/mk_cloud_document_save_controller.h"

#include "editor/note_editor/pane/mk_document_save_attempt.h"

QCoro::Task<std::optional<bool>>
MkCloudDocumentSaveController::saveIfTracked(MkDocumentPaneController &, MkDocumentSaveAttempt)
{
    co_return std::nullopt;
}
