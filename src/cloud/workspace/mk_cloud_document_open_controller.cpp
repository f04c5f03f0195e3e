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

QCoro::Task<bool> MkCloudDocumentOpenController::openInActiveTab(MkCloudCachedFile,
                                                                 std::optional<int>,
                                                                 std::optional<int>)
{
    co_return false;
}

QCoro::Task<bool> MkCloudDocumentOpenController::openInNewTarget(
    MkCloudCachedFile, std::function<MkDocumentPaneController &()>, PaneCallback, PaneCallback)
{
    co_return false;
}
