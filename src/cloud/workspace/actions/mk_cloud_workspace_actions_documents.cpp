// The cloud workspace actions: new cloud files and Save As of an open cloud note into a cloud
// folder.
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"

#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_cached_file_builder.h"
#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "cloud/workspace/mk_cloud_saved_note_indexing.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "cloud/workspace/mk_cloud_workspace_log.h"
#include "editor/doc_type/mk_doc_type.h"
#include "editor/doc_type/mk_doc_type_registry.h"
#include "editor/doc_type/mk_doc_types.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "editor/note_editor/pane/mk_document_save_attempt.h"
#include "foundation/mk_exceptions.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_logger.h"
#include "logging/mk_detached_task.h"
#include "srs/dialogs/mk_srs_dialog_opening.h"
#include "ui/mk_view_context.h"

#include <QPointer>

#include <QCoroFuture>

#include <exception>
#include <memory>

namespace {

// Log areas: the first covers opening new files and recording recent notes, the second the
// indexing of new files, the third a Save As whose creation failed unexpectedly.
const QString kDocumentsWorkspaceArea = QStringLiteral("cloud workspace");
const QString kDocumentsIndexArea = QStringLiteral("cloud index");
const QString kDocumentsDocumentArea = QStringLiteral("cloud document");

bool documentsIsMarkdown(const std::shared_ptr<const MkDocType> &type)
{
    // Types are compared by id, not by pointer, and a missing type counts as not Markdown.
    return type && type->id() == MkDocTypes::markdown()->id();
}

// The name as typed when the pane's type claims it, or when a plain-text pane is given an
// extension no type claims; otherwise with the type's first extension.
QString documentsSaveAsName(const QString &name, const std::shared_ptr<const MkDocType> &type)
{
    if (!type || type->extensions().isEmpty() || type->matchesFileName(name)) {
        return name;
    }
    // The dot must not be the first character: "a.b" has its last dot at 1 and counts as having an
    // extension, while ".env" with 0 and "notes" with -1 do not.
    const bool hasExtension = name.lastIndexOf(u'.') > 0;
    // A plain-text pane keeps an extension that the registry cannot resolve. One that belongs to
    // another type falls through and gets the text extension appended, so that the saved copy is
    // still claimed by the pane's type.
    if (type->id() == MkDocTypes::text()->id() && hasExtension
        && !MkDocTypes::registry().resolveFileName(name)) {
        return name;
    }
    return name + type->extensions().first();
}

MkCloudProviderItem documentsItemOf(const MkCloudRemoteChange &change)
{
    return MkCloudWorkspaceActions::itemForRemoteChange(change);
}

} // namespace

QString MkCloudWorkspaceActions::sourceFileNameForCreation(const QString &name)
{
    return name.lastIndexOf(u'.') > 0 ? name : name + MkDocTypes::markdown()->extensions().first();
}

// New File -------------------------------------------------------------------------------------

QCoro::Task<void> MkCloudWorkspaceActions::createFileInCurrentFolder(std::optional<QStringList> existingNames,
                                                                     std::optional<QString> parentItemId,
                                                                     std::optional<QString> parentRemotePath)
{
    // Without a page to carry the prompt the command ends silently, before a workspace is
    // activated.
    QPointer<QWidget> page = dialogParent();
    if (!page) {
        co_return;
    }
    QPointer<MkCloudWorkspaceActions> self(this);
    const std::optional<MkCloudWorkspaceConfig> active = activeCloudWorkspace();
    QString provider = providerDisplayName(active ? active->provider() : QString());
    // Activation is needed only if the controller holds another workspace or none, or if no
    // runtime is active. With no active workspace the block is skipped and the prompt still
    // appears; the test of workspace and runtime after it decides.
    if (active
        && (!m_controller->workspace() || m_controller->workspace()->id() != active->id()
            || activeCloudRuntime() == nullptr)) {
        bool activated = true;
        try {
            co_await activateWorkspace(*active);
        } catch (...) {
            activated = false;
        }
        if (!self) {
            co_return;
        }
        if (!activated) {
            showMessage(MkViewContext::localizationsOf(dialogParent()).cloudCreateFileFailed(provider));
            co_return;
        }
    }
    // Fetched again because activation may have suspended the coroutine, and the page can be
    // replaced or destroyed in that time.
    page = dialogParent();
    if (!page) {
        co_return;
    }
    const QString initialName = QStringLiteral("untitled.md");
    const QString title = MkViewContext::localizationsOf(page).uiNewFile();
    const std::optional<QString> answer = co_await promptForCreationName(initialName, title);
    // The prompt may stay open for long, so the object may be gone or disposed by the time it
    // returns. A cancelled prompt gives no answer and ends without a message.
    if (!self || m_disposed || !answer) {
        co_return;
    }
    // The extension is added before the checks, so that validity and duplicates are judged on the
    // name that will really be created, not on what was typed.
    const QString name = sourceFileNameForCreation(*answer);
    const AppLocalizations &texts = MkViewContext::localizationsOf(dialogParent());
    if (!isValidCloudItemName(name)) {
        showMessage(texts.cloudInvalidItemName(provider));
        co_return;
    }
    if (folderContains(name, existingNames, std::nullopt)) {
        showMessage(texts.cloudItemAlreadyExists());
        co_return;
    }
    // Read anew after the prompt, since the workspace may have been switched while it was open.
    // From here on the controller's workspace is the one used, with its own provider name, and the
    // runtime has to serve exactly that one.
    const std::optional<MkCloudWorkspaceConfig> workspace = m_controller->workspace();
    MkCloudRuntimeClient *runtime = activeCloudRuntime();
    if (!workspace || runtime == nullptr || runtime->workspaceId() != workspace->id()) {
        showMessage(texts.cloudCreateFileFailed(provider));
        co_return;
    }
    provider = providerDisplayName(workspace->provider());
    // The messages are copied into strings before the next suspension, so nothing after it has to
    // go through the localization object of a page that may no longer exist.
    const QString failedText = texts.cloudCreateFileFailed(provider);
    const QString existsText = texts.cloudItemAlreadyExists();
    const QString openFailedText = texts.cloudCreatedFileOpenFailed(provider);
    // Path and id fall back to the controller's current folder independently of each other, so a
    // caller that names a folder has to pass both.
    const QString parentPath = parentRemotePath ? *parentRemotePath : controllerParentRemotePath();
    const QString parentId = parentItemId ? *parentItemId : controllerParentItemId();
    const std::optional<MkCloudItemMutationReceipt> receipt =
        co_await createThroughWorker(runtime, false, parentPath, parentId, name, existsText, failedText);
    if (!self || !receipt) {
        co_return;
    }
    // Comes before opening, so the listing has been refreshed even if the open step fails.
    co_await refreshListingAfterChange();
    if (!self) {
        co_return;
    }
    std::exception_ptr failure;
    bool opened = false;
    // Opening can fail by throwing or by returning false. Both leave opened false and end in one
    // log entry and one message; failure stays null in the second case.
    try {
        opened = co_await openCreatedDocumentReceipt(*receipt, *workspace);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!opened) {
        mkLogCloudWorkspaceFailure(QStringLiteral("Could not open a newly created cloud file"),
                                   kDocumentsWorkspaceArea,
                                   QStringLiteral("workspace=%1 item=%2")
                                       .arg(workspace->id(), receipt->change.itemId),
                                   failure);
        // The file exists in the cloud by now and is not removed again, hence a text about opening
        // and not about creating.
        showMessage(openFailedText);
    }
}

// Shared by New File and openTodayDailyNote. It opens the file from the cached copy in the
// receipt, with no further request to the worker, and returns true even when no open callback is
// set. A failure is thrown, so the callers do the logging and the messages.
QCoro::Task<bool> MkCloudWorkspaceActions::openCreatedDocumentReceipt(MkCloudItemMutationReceipt receipt,
                                                                      MkCloudWorkspaceConfig workspace)
{
    // The cached copy is a precondition: the file handed to the open callback is built from it
    // alone.
    if (!receipt.cachedSource) {
        throw MkStateException(QStringLiteral("The cloud runtime did not cache the created file."));
    }
    const MkCloudCachedFile file = MkCloudCachedFileBuilder::cachedFileForSnapshot(workspace, *receipt.cachedSource);
    if (m_dependencies.openCreatedMarkdownFile) {
        co_await m_dependencies.openCreatedMarkdownFile(file);
    }
    // Only names that the Markdown type claims are indexed. Other files are opened and nothing
    // more.
    if (MkDocTypes::markdown()->matchesFileName(receipt.change.itemName)) {
        const QString details = QStringLiteral("workspace=%1 item=%2").arg(workspace.id(), receipt.change.itemId);
        // Runs detached, so opening does not wait for the index. All it uses comes in through
        // parameters, because captures would vanish with the lambda object while the coroutine
        // still runs. Errors are caught inside, where the workspace and item ids are at hand for
        // the log.
        auto index = [](MkCloudIndexController *index, MkCloudProviderItem item,
                        MkCloudDocumentReference reference, QString details) -> QCoro::Task<void> {
            const QString noText;
            MkCloudUploadIndexing indexing;
            try {
                co_await index->recordUploadedMarkdown(std::move(item), noText, std::move(reference),
                                                       std::move(indexing));
            } catch (...) {
                mkLogCloudWorkspaceFailure(QStringLiteral("Could not index a newly created cloud file"),
                                           kDocumentsIndexArea, details, std::current_exception());
            }
        };
        mkRunDetached(index(m_localIndexController.get(), documentsItemOf(receipt.change),
                            file.documentReference(), details),
                      QStringLiteral("Could not index a newly created cloud file"), kDocumentsIndexArea);
    }
    co_return true;
}

// Save As --------------------------------------------------------------------------------------

MkCloudSavedNoteIndexing MkCloudWorkspaceActions::savedNoteIndexing()
{
    // The callbacks below may be called after the index controller is gone, so they hold a guarded
    // pointer and test it on each call.
    const QPointer<MkCloudIndexController> index(m_localIndexController.get());
    MkCloudSavedNoteIndexing indexing;
    // Answers false when the index is gone, while the card id callback below throws in the same
    // situation, as it has no claim result to hand back.
    indexing.recordUploadedMarkdown = [index](MkCloudProviderItem item, QString text,
                                              MkCloudDocumentReference reference,
                                              MkCloudUploadIndexing upload) -> QCoro::Task<bool> {
        if (!index) {
            co_return false;
        }
        co_return co_await index->recordUploadedMarkdown(std::move(item), std::move(text),
                                                         std::move(reference), std::move(upload));
    };
    indexing.claimCardIdsForEditedDocument =
        [index](MkCloudIndexController::DocumentOpenTest isOpen,
                MkCloudDocumentReference reference) -> QCoro::Task<SrsCardEditIdResult> {
        if (!index) {
            throw MkStateException(QStringLiteral("The cloud index is gone."));
        }
        co_return co_await index->claimCardIdsForEditedDocument(std::move(isOpen), std::move(reference));
    };
    indexing.openController = documentOpenController();
    // The message callback and the two log texts are left for the caller to fill in, as
    // saveTrackedDocumentAs does.
    return indexing;
}

// Shows the folder picker and waits for it. A missing page or runtime, a cancelled dialog and a
// dialog destroyed while open all give nullopt, so the caller cannot tell them apart.
QCoro::Task<std::optional<MkCloudSaveFolderSelection>>
MkCloudWorkspaceActions::selectCloudSaveAsFolder(MkCloudRuntimeClient *runtime,
                                                 MkCloudWorkspaceConfig workspace)
{
    const QPointer<QWidget> page = dialogParent();
    if (!page || runtime == nullptr) {
        co_return std::nullopt;
    }
    // Has to be read before the workspace is moved into the dialog below.
    const QString provider = providerDisplayName(workspace.provider());
    const bool hasSession = activeSession().has_value();
    auto dialog = std::make_unique<MkCloudFolderPickerDialog>(std::move(workspace), provider, *runtime,
                                                              hasSession, page.get());
    // Turns null if something else deletes the dialog while it is open, which the owning
    // unique_ptr could not notice.
    const QPointer<MkCloudFolderPickerDialog> guard(dialog.get());
    if (!co_await mkOpenSrsDialogAndWait(dialog.get(), page.get()) || !guard) {
        // Gives up ownership before leaving. If the dialog has already been deleted, the
        // unique_ptr would otherwise delete it a second time.
        static_cast<void>(dialog.release());
        co_return std::nullopt;
    }
    // The selection is copied out while the dialog still exists, since it is destroyed on return.
    // Only an accepted dialog counts.
    std::optional<MkCloudSaveFolderSelection> chosen =
        dialog->result() == QDialog::Accepted ? dialog->selection() : std::nullopt;
    co_return chosen;
}

// Three results: nullopt when the open controller does not track this pane's document, false when
// the save stopped, true when the new file was created and the pane adopted it. False does not
// prove that nothing was written, because adoption can fail after the file exists.
QCoro::Task<std::optional<bool>>
MkCloudWorkspaceActions::saveTrackedDocumentAs(MkDocumentPaneController &target, MkDocumentSaveAttempt attempt)
{
    MkCloudDocumentOpenController *open = documentOpenController();
    const std::optional<MkCloudDocumentReference> reference =
        open != nullptr ? open->referenceForController(target) : std::nullopt;
    if (!reference) {
        co_return std::nullopt;
    }
    // The reference cannot show that the pane was closed during a dialog, so the code after each
    // wait goes through this guarded pointer.
    QPointer<MkDocumentPaneController> pane(&target);
    QPointer<MkCloudWorkspaceActions> self(this);
    // Tested here to avoid showing dialogs for an outdated attempt, and again right before the
    // file is created.
    if (!target.isCurrentSaveAttempt(attempt)) {
        co_return false;
    }
    const std::optional<MkCloudWorkspaceConfig> active = activeCloudWorkspace();
    // The document belongs to one workspace, and Save As goes on only while that one is active. It
    // does not switch workspaces by itself.
    if (!active || active->id() != reference->workspaceId) {
        showMessage(QStringLiteral("The %1 workspace for this document is not active.")
                        .arg(active ? providerDisplayName(active->provider()) : QStringLiteral("cloud")));
        co_return false;
    }
    const QString notReady = QStringLiteral("The cloud workspace is not ready.");
    bool activated = true;
    try {
        co_await activateWorkspace(*active);
    } catch (...) {
        activated = false;
    }
    if (!self || !pane) {
        co_return false;
    }
    MkCloudRuntimeClient *runtime = activeCloudRuntime();
    // Activation may succeed and still leave another runtime active if the workspace changed in
    // the meantime, so the id is compared as well.
    if (!activated || runtime == nullptr || runtime->workspaceId() != active->id()) {
        showMessage(notReady);
        co_return false;
    }
    const std::optional<MkCloudSaveFolderSelection> folder = co_await selectCloudSaveAsFolder(runtime, *active);
    const QPointer<QWidget> page = dialogParent();
    // One test after the picker covers a destroyed object, a closed pane, a cancelled choice and a
    // missing page for the next prompt. All of them end silently.
    if (!self || !pane || !folder || !page) {
        co_return false;
    }
    const AppLocalizations &texts = MkViewContext::localizationsOf(page);
    const QString title = texts.menuSaveAs();
    const std::optional<QString> confirmLabel = texts.menuSave();
    const std::optional<QString> answer = co_await promptForCreationName(reference->itemName, title, confirmLabel);
    if (!self || !pane || !answer) {
        co_return false;
    }
    const QString provider = providerDisplayName(active->provider());
    const AppLocalizations &current = MkViewContext::localizationsOf(dialogParent());
    // The pane's type decides the extension, and the checks below run on the completed name.
    const QString name = documentsSaveAsName(*answer, pane->docType());
    if (!isValidCloudItemName(name)) {
        showMessage(current.cloudInvalidItemName(provider));
        co_return false;
    }
    // Compares with the names the picker returned for the chosen folder. An item added there later
    // is noticed only when the worker refuses the creation.
    if (folderContains(name, folder->existingNames, std::nullopt)) {
        showMessage(current.cloudItemAlreadyExists());
        co_return false;
    }
    // The user may have gone on working during the picker and the prompt. An attempt that is no
    // longer current must not create a file.
    if (!pane->isCurrentSaveAttempt(attempt)) {
        co_return false;
    }
    // The pointer fetched before the two dialogs may belong to a runtime that is no longer active,
    // so it is looked up and checked again.
    runtime = activeCloudRuntime();
    if (runtime == nullptr || runtime->workspaceId() != active->id()) {
        showMessage(notReady);
        co_return false;
    }
    const QString failedText = current.cloudCreateFileFailed(provider);
    const QString existsText = current.cloudItemAlreadyExists();
    const QString openFailedText = current.cloudCreatedFileOpenFailed(provider);
    std::optional<MkCloudItemMutationReceipt> receipt;
    std::optional<QString> workerText;
    std::exception_ptr failure;
    try {
        // Writes the text stored in the attempt, not what the pane holds now, so edits made while
        // the dialogs were open are not part of the new file.
        receipt.emplace(co_await runtime->createItem(false, folder->remotePath, folder->itemId, name,
                                                     attempt.source.toUtf8()));
    } catch (const MkCloudWorkspaceRuntimeException &error) {
        workerText = error.message();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return false;
    }
    if (!receipt) {
        // A conflict is recognized by the worker's message text, which gives the user the same
        // wording as the earlier name check. Other worker errors get the general text without a
        // log entry; only unexpected exceptions are logged.
        if (workerText && isNameConflictMessage(*workerText)) {
            showMessage(existsText);
        } else {
            if (!workerText) {
                mkLogCloudWorkspaceFailure(QStringLiteral("Could not save a cloud document as a new file"),
                                           kDocumentsDocumentArea,
                                           QStringLiteral("workspace=%1 parent=%2 name=%3")
                                               .arg(active->id(), folder->remotePath, name),
                                           failure);
            }
            showMessage(failedText);
        }
        co_return false;
    }
    // The file has been created at this point. Without a cached copy or a pane there is nothing to
    // adopt, so the user reads that opening failed, not that saving failed.
    if (!receipt->cachedSource || !pane) {
        showMessage(openFailedText);
        co_return false;
    }
    const MkCloudCachedFile file = MkCloudCachedFileBuilder::cachedFileForSnapshot(*active, *receipt->cachedSource);
    bool adopted = false;
    try {
        // Hands the pane over to the new file. The attempt goes along to tie the adoption to the
        // text that was uploaded, and an exception counts as not adopted.
        adopted = co_await open->adoptCreatedDocument(*pane, file, attempt);
    } catch (...) {
        adopted = false;
    }
    if (!self) {
        co_return false;
    }
    if (!adopted || !pane) {
        showMessage(openFailedText);
        co_return false;
    }
    // Detached, so neither a delay nor a failure in recording the recent note affects the outcome
    // of the save.
    mkRunDetached(recordRecentDocument(file), QStringLiteral("Could not record a recent cloud note"),
                  kDocumentsWorkspaceArea);
    if (documentsIsMarkdown(pane->docType())) {
        MkCloudSavedNoteIndexing indexing = savedNoteIndexing();
        // Captures the guarded pointer, because the callback may be called after this object is
        // gone. The message is dropped then.
        indexing.showMessage = [self](const QString &message) {
            if (self) {
                self->showMessage(message);
            }
        };
        indexing.indexFailureLog = QStringLiteral("Could not index a cloud Save As result");
        indexing.claimFailureLog = QStringLiteral("Could not resolve duplicate card IDs after cloud Save As");
        // Awaited, unlike the recent note above, so the listing is refreshed only after indexing
        // has finished.
        co_await MkCloudSavedNoteIndexing::indexSavedNote(std::move(indexing), *pane, attempt,
                                                          documentsItemOf(receipt->change),
                                                          file.documentReference());
        if (!self) {
            // Still true: the file was created and the pane has adopted it. Only the listing
            // refresh, which needs the object, is left out.
            co_return true;
        }
    }
    co_await refreshListingAfterChange();
    co_return true;
}
