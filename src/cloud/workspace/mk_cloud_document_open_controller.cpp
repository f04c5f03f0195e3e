#include "cloud/workspace/mk_cloud_document_open_controller.h"

std::optional<MkCloudDocumentReference>
MkCloudDocumentOpenController::referenceForController(const MkDocumentPaneController &) const
{
    return std::nullopt;
}

std::optional<MkCloudDocumentReference>
MkCloudDocumentOpenController::resourceReferenceForController(
    const MkDocumentPaneController &pane) const
{
    return referenceForController(pane);
}

void MkCloudDocumentOpenController::detach(const MkDocumentPaneController &)
{
}
