/*
 * Saves an edited cloud note from its pane and binds the callbacks that this needs from the
 * window. saveIfTracked makes the checks that can refuse a save before anything is queued, then
 * hands copies of the reference and provider name to saveThroughRuntime, which queues the bytes,
 * writes the local copy, commits and passes Markdown on for indexing. The coroutines suspend
 * between these steps, and the pane can close or change meanwhile, so it is held by QPointer and
 * tested again after a wait. The receipt's operationId links the later steps: once a save is
 * queued, a run that returns has asked the runtime either to discard or to commit that id.
 */
#include "cloud/workspace/mk_cloud_document_save_controller.h"

#include "cloud/mk_cloud_workspace_config.h"
#include "cloud/runtime/mk_cloud_provider_api.h"
#include "cloud/runtime/protocol/mk_cloud_receipt_records.h"
#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "editor/doc_type/mk_doc_type.h"
#include "editor/doc_type/mk_doc_types.h"
#include "editor/note_editor/backing/mk_open_file_state.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "editor/note_editor/pane/mk_document_save_attempt.h"
#include "foundation/mk_time.h"
#include "workspace/mk_workspace_view_model.h"

#include <QPointer>

MkCloudDocumentSaveDependencies MkCloudDocumentSaveDependencies::of(
    MkCloudDocumentOpenController &openController, MkCloudWorkspaceActions &actions,
    const MkWorkspaceViewModel &viewModel, std::function<void(const QString &message)> showMessage)
{
    // The getters capture this guarded pointer by value, which is how they can still be called,
    // and answer none, after the actions are destroyed.
    const QPointer<MkCloudWorkspaceActions> cloud(&actions);
    MkCloudDocumentSaveDependencies dependencies;
    dependencies.openController = &openController;
    dependencies.currentWorkspaceId = [cloud]() -> std::optional<QString> {
        if (!cloud || !cloud->controller().workspace()) {
            return std::nullopt;
        }
        return cloud->controller().workspace()->id();
    };
    // Taken once, at binding time; the two callbacks are moved out and the rest of this object is
    // dropped.
    MkCloudSavedNoteIndexing indexing = actions.savedNoteIndexing();
    dependencies.recordUploadedMarkdown = std::move(indexing.recordUploadedMarkdown);
    dependencies.claimCardIdsForEditedDocument = std::move(indexing.claimCardIdsForEditedDocument);
    // Captured by reference without a guard, so the view model must live as long as this getter
    // can be called.
    dependencies.cloudWorkspaces = [&viewModel] { return viewModel.cloudWorkspaces(); };
    dependencies.showMessage = std::move(showMessage);
    dependencies.activeCloudRuntime = [cloud]() -> MkCloudRuntimeClient * {
        return cloud ? cloud->activeCloudRuntime() : nullptr;
    };
    return dependencies;
}

MkCloudDocumentSaveController::MkCloudDocumentSaveController(MkCloudDocumentSaveDependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

QString MkCloudDocumentSaveController::providerNameOf(const MkCloudWorkspaceConfig &workspace)
{
    // A root path of "OneDrive / Notes / Work" gives "OneDrive"; a path without the separator
    // comes back whole.
    return workspace.displayRootPath().section(QStringLiteral(" / "), 0, 0);
}

void MkCloudDocumentSaveController::show(const QString &message) const
{
    if (m_dependencies.showMessage) {
        m_dependencies.showMessage(message);
    }
}

QCoro::Task<std::optional<bool>>
MkCloudDocumentSaveController::saveIfTracked(MkDocumentPaneController &target,
                                             MkDocumentSaveAttempt attempt)
{
    MkCloudDocumentOpenController *open = m_dependencies.openController;
    const std::optional<MkCloudDocumentReference> reference =
        open ? open->referenceForController(target) : std::nullopt;
    // None and false mean different things to the caller: none leaves the save to the pane itself,
    // false ends it as refused.
    if (!reference) {
        co_return std::nullopt;
    }
    // Tested before the dirty check, so an outdated attempt answers false even when the pane has
    // become clean.
    if (!target.isCurrentSaveAttempt(attempt)) {
        co_return false;
    }
    // Comes before the revision and workspace checks: a clean note counts as saved even if its
    // eTag is missing or another workspace is shown.
    if (!target.isDirty()) {
        co_return true;
    }
    const QString &name = reference->itemName;
    // The eTag goes into the queue as the revision the edit is based on, so a missing or empty one
    // stops the save here, before anything is queued.
    if (!reference->eTag || reference->eTag->isEmpty()) {
        show(QStringLiteral("Could not safely save \"%1\" because its cloud version is unknown. "
                            "Reopen the file and try again.")
                 .arg(name));
        co_return false;
    }
    std::optional<MkCloudWorkspaceConfig> workspace;
    if (m_dependencies.cloudWorkspaces) {
        for (const MkCloudWorkspaceConfig &candidate : m_dependencies.cloudWorkspaces()) {
            if (candidate.id() == reference->workspaceId) {
                // Copied, because the getter returns its list by value and that list is gone after
                // the loop.
                workspace = candidate;
                break;
            }
        }
    }
    const std::optional<QString> shown =
        m_dependencies.currentWorkspaceId ? m_dependencies.currentWorkspaceId() : std::nullopt;
    // An empty `shown` compares unequal to any id, so having no workspace open refuses the save
    // just like showing a different one.
    if (!workspace || shown != reference->workspaceId) {
        show(QStringLiteral("Switch back to this %1 workspace before saving.")
                 .arg(workspace ? providerNameOf(*workspace) : QStringLiteral("cloud")));
        co_return false;
    }
    const QString provider = providerNameOf(*workspace);

    QPointer<MkDocumentPaneController> pane(&target);
    co_await target.verifyOpenedFileState();
    // A pane closed during the check ends the save without a message.
    if (!pane) {
        co_return false;
    }
    // The file state is read only after the check above has finished. The attempt is tested a
    // second time because the pane may have moved on during the wait.
    if (!pane->isCurrentSaveAttempt(attempt) || pane->openFileState() != MkOpenFileState::synchronized) {
        show(QStringLiteral("The cached copy of \"%1\" changed; reopen it before saving to %2.")
                 .arg(name, provider));
        co_return false;
    }
    // Fetched after the wait, so this is the runtime active now; its workspace id is compared
    // because that may have changed since the workspace check.
    MkCloudRuntimeClient *runtime =
        m_dependencies.activeCloudRuntime ? m_dependencies.activeCloudRuntime() : nullptr;
    if (!runtime || runtime->workspaceId() != reference->workspaceId) {
        show(QStringLiteral("Could not save \"%1\" because the %2 cloud runtime is unavailable. "
                            "Your edits remain unsaved.")
                 .arg(name, provider));
        co_return false;
    }
    co_return co_await saveThroughRuntime(std::move(attempt), *pane, provider, *reference, *runtime);
}

QCoro::Task<bool> MkCloudDocumentSaveController::saveThroughRuntime(MkDocumentSaveAttempt attempt,
                                                                    MkDocumentPaneController &target,
                                                                    QString provider,
                                                                    MkCloudDocumentReference reference,
                                                                    MkCloudRuntimeClient &runtime)
{
    const QString name = reference.itemName;
    QPointer<MkDocumentPaneController> pane(&target);
    // The open controller outlives every save it can be asked for; the pane may not.
    MkCloudDocumentOpenController *open = m_dependencies.openController;
    // The same bytes serve the queue, the local copy and the size given to indexing, so all three
    // describe one encoding of the attempt's text.
    const QByteArray bytes = attempt.source.toUtf8();
    MkCloudDocumentMutationReceipt receipt;
    try {
        receipt = co_await runtime.enqueueDocumentSave(reference.remotePath, reference.itemId,
                                                      reference.itemName, reference.eTag, bytes);
    } catch (const std::exception &) {
        // Without a receipt there is nothing to discard, and neither the pane nor its cached file
        // has been touched yet.
        show(QStringLiteral("Could not save \"%1\" to the local cloud update queue; your edits "
                            "remain unsaved.")
                 .arg(name));
        co_return false;
    }
    // The lambda is a coroutine and reads its captures from the closure object, so it must stay a
    // named local that outlives each co_await on it. The id is copied.
    const auto discard = [&runtime, operationId = receipt.operationId]() -> QCoro::Task<void> {
        try {
            co_await runtime.discardDocumentSave(operationId);
        } catch (const std::exception &) {
            // The held operation is never uploaded without a commit.
        }
    };
    // Looked up again, since the pane may have been closed, detached or given another file while
    // the save was queued. `open` needs no null check: saveIfTracked gets here only with a
    // reference obtained from it.
    const std::optional<MkCloudDocumentReference> current =
        pane ? open->referenceForController(*pane) : std::nullopt;
    // identifies ignores name, path and revision, so a rename alone passes it; the cache path
    // comparison then makes sure the write goes to the file this save started from. The null test
    // on the pane must stay first, as the later terms dereference it.
    if (!pane || !current || !current->identifies(reference) || !pane->filePath()
        || *pane->filePath() != reference.cachePath || !pane->isCurrentSaveAttempt(attempt)) {
        co_await discard();
        show(QStringLiteral("\"%1\" was queued for %2, but the editor changed before its local "
                            "cache could be updated.")
                 .arg(name, provider));
        co_return false;
    }
    const int revision = attempt.revision;
    const QString source = attempt.source;
    // The bytes are encoded once, and the working copy may share the worker's flushed file.
    std::optional<MkEncodedDocumentText> encoded =
        MkEncodedDocumentText {source, bytes, receipt.localSnapshotPath};
    const bool written = co_await pane->saveSourceSnapshot(attempt, revision, source, std::move(encoded));
    // A commit needs both a finished write and a pane that is still there; otherwise the queued
    // save is withdrawn.
    if (!written || !pane) {
        co_await discard();
        show(QStringLiteral("\"%1\" was queued for %2, but its open local copy could not be updated.")
                 .arg(name, provider));
        co_return false;
    }
    // By now the local copy is written, so a failed commit is reported but does not turn the
    // result into false, and indexing still follows.
    try {
        co_await runtime.commitDocumentSave(receipt.operationId);
    } catch (const std::exception &) {
        show(QStringLiteral("\"%1\" was saved locally and remains in the cloud update queue; "
                            "synchronization will resume after reconnecting.")
                 .arg(name));
    }
    // The pane is tested again because it may have closed during the commit. Closed panes and
    // other document types skip indexing and still end in true.
    if (pane && pane->docType() && pane->docType()->id() == MkDocTypes::markdown()->id()) {
        // The item as the save left it: the revision it was based on, the saved length, now.
        MkCloudProviderItem item;
        item.id = reference.itemId;
        item.name = reference.itemName;
        item.isFolder = false;
        item.eTag = reference.eTag;
        // The length in UTF-8 bytes, not characters: a note holding only "é" has size 2.
        item.size = bytes.size();
        item.modifiedAt = MkClock::system().now().toUtc();
        MkCloudSavedNoteIndexing indexing;
        // The callbacks are copied, not moved, because later saves through this controller need
        // them again.
        indexing.recordUploadedMarkdown = m_dependencies.recordUploadedMarkdown;
        indexing.claimCardIdsForEditedDocument = m_dependencies.claimCardIdsForEditedDocument;
        indexing.openController = m_dependencies.openController;
        indexing.showMessage = m_dependencies.showMessage;
        indexing.indexFailureLog = QStringLiteral("Could not index a saved cloud note");
        indexing.claimFailureLog = QStringLiteral("Could not resolve duplicate card IDs after a cloud save");
        // Runs last and its outcome is not used: the save has already succeeded at this point.
        co_await MkCloudSavedNoteIndexing::indexSavedNote(std::move(indexing), *pane, attempt,
                                                          std::move(item), reference);
    }
    co_return true;
}
