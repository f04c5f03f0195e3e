// The cloud workspace actions: changing the items of a cloud folder from its panel (rename,
// delete, cut, copy and paste, new folders, combining daily notes), with the name rules and the
// worker's error texts they share.
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"

#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_cached_file_builder.h"
#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "cloud/workspace/mk_cloud_workspace_log.h"
#include "foundation/mk_exceptions.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_logger.h"
#include "logging/mk_detached_task.h"
#include "srs/dialogs/mk_srs_dialog_opening.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_dialog_parts.h"
#include "ui/controls/mk_file_name_dialog.h"
#include "ui/controls/mk_filled_button.h"
#include "ui/mk_view_context.h"
#include "workspace/mk_workspace_view_model.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <memory>

namespace {

// Carries out the changes a user makes to items of a cloud folder and keeps open documents, the
// folder listing and the local index in step with them. A change starts with a prompt,
// confirmation or clipboard check, then goes to the runtime client, which must serve the same
// workspace as the controller. For a rename, move or delete, the open-document controller is asked
// first and told afterwards. The object can be destroyed during a wait, so the operations test a
// QPointer to it before they touch members again.
const QString kItemsWorkspaceArea = QStringLiteral("cloud workspace");
const QString kItemsIndexArea = QStringLiteral("cloud index");
const QString kItemsDailyNotesArea = QStringLiteral("cloud daily notes");
const QString kItemsLocalIdPrefix = QStringLiteral("local:");

// Runs an index update behind the operation; a failure is only logged.
void runItemIndexUpdate(QCoro::Task<void> task, const QString &message, const QString &details)
{
    // The lambda captures nothing and takes its data by value, because parameters are stored in
    // the coroutine frame. Captures would belong to the lambda object, which is gone once this
    // function returns while the task may still be suspended.
    auto run = [](QCoro::Task<void> task, QString message, QString details) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            mkLogCloudWorkspaceFailure(message, kItemsIndexArea, details, std::current_exception());
        }
    };
    mkRunDetached(run(std::move(task), message, details), message, kItemsIndexArea);
}

// Builds the description of an item that the runtime client receives. Path and tag come from the
// caller, since the item itself has no full path and its own tag may be older than the tracked
// one. Availability is set to cloudOnly whatever the local cache holds.
MkCloudDirectoryEntry itemSourceEntry(const MkCloudProviderItem &item, const QString &remotePath,
                                      std::optional<QString> eTag)
{
    MkCloudDirectoryEntry entry;
    entry.remotePath = remotePath;
    entry.itemId = item.id;
    entry.itemName = item.name;
    entry.isFolder = item.isFolder;
    entry.eTag = std::move(eTag);
    entry.webUrl = item.webUrl;
    entry.size = item.size;
    entry.lastModifiedAt = item.modifiedAt;
    entry.availability = MkCloudFileAvailability::cloudOnly;
    return entry;
}

// True when there is a non-empty tag or the id starts with the local prefix. An item "local:7"
// passes without a tag, while "7" with an empty tag fails, and rename and delete then stop before
// calling the worker.
bool itemHasRevision(const std::optional<QString> &eTag, const QString &itemId)
{
    return (eTag && !eTag->isEmpty()) || itemId.startsWith(kItemsLocalIdPrefix);
}

} // namespace

// Name rules and worker texts ------------------------------------------------------------------

bool MkCloudWorkspaceActions::isValidCloudItemName(const QString &name)
{
    // The length counts UTF-16 units, so 255 pass and 256 fail. A trailing dot is refused but a
    // leading one is not: "notes." fails and ".notes" passes.
    if (name.isEmpty() || name.size() > 255 || name == QStringLiteral(".")
        || name == QStringLiteral("..") || name.endsWith(u'.')) {
        return false;
    }
    static const QString forbidden = QStringLiteral("\"*:<>?/\\|");
    for (const QChar character : name) {
        if (forbidden.contains(character)) {
            return false;
        }
    }
    return true;
}

// Recognises a name clash from the wording of the worker's error, ignoring case. The brackets in
// "(409)" keep a longer number such as 1409 from matching. Empty text matches nothing, which is
// why callers can use it for an unknown failure.
bool MkCloudWorkspaceActions::isNameConflictMessage(const QString &text)
{
    const QString lower = text.toLower();
    return lower.contains(QStringLiteral("namealreadyexists"))
        || lower.contains(QStringLiteral("already exists")) || lower.contains(QStringLiteral("(409)"));
}

// Recognises that the item changed on the server since its tag was read, again by wording alone.
// Rename and delete use it to choose the conflict text over the general failure text.
bool MkCloudWorkspaceActions::isVersionConflictMessage(const QString &text)
{
    const QString lower = text.toLower();
    return lower.contains(QStringLiteral("(412)")) || lower.contains(QStringLiteral("changed before"))
        || lower.contains(QStringLiteral("version conflict"));
}

// Cuts the path at its last slash: "a/b/c" gives "a/b", and "c" gives an empty string, which
// stands for the top folder here as in remotePathForChild.
QString MkCloudWorkspaceActions::parentRemotePathOf(const QString &remotePath)
{
    const qsizetype slash = remotePath.lastIndexOf(u'/');
    return slash < 0 ? QString() : remotePath.left(slash);
}

// At the top level the name alone is the path, so paths never gain a leading slash: "x.md" in an
// empty folder path stays "x.md", and in "a/b" it becomes "a/b/x.md".
QString MkCloudWorkspaceActions::remotePathForChild(const QString &name) const
{
    const QString folder = controllerParentRemotePath();
    return folder.isEmpty() ? name : folder + u'/' + name;
}

// The last location is taken as the folder being shown. With no locations the id is empty, so
// callers must accept an empty parent id.
QString MkCloudWorkspaceActions::controllerParentItemId() const
{
    const QList<MkCloudFolderLocation> &locations = m_controller->locations();
    return locations.isEmpty() ? QString() : locations.last().itemId;
}

// Compares names without regard to case. Names given by the caller replace the controller's
// listing completely: an empty list means that nothing exists, and excludingItemId is then not
// consulted, so such a list has to leave out the item being renamed.
bool MkCloudWorkspaceActions::folderContains(const QString &name,
                                             const std::optional<QStringList> &existingNames,
                                             const std::optional<QString> &excludingItemId) const
{
    const QString wanted = name.toLower();
    if (existingNames) {
        for (const QString &existing : *existingNames) {
            if (existing.toLower() == wanted) {
                return true;
            }
        }
        return false;
    }
    for (const MkCloudProviderItem &item : m_controller->items()) {
        // Skipping the item by id lets a rename change only the case of a name, such as "plan.md"
        // to "Plan.md", without clashing with itself.
        if ((!excludingItemId || item.id != *excludingItemId) && item.name.toLower() == wanted) {
            return true;
        }
    }
    return false;
}

// Finds a free name in the listed folder. If "plan.md" is taken it tries "plan copy.md", then
// "plan copy 2.md", "plan copy 3.md" and so on. It knows only the controller's current items, so
// the result means nothing for another folder.
QString MkCloudWorkspaceActions::availableCopyName(const MkCloudDirectoryEntry &entry) const
{
    if (!folderContains(entry.itemName, std::nullopt, std::nullopt)) {
        return entry.itemName;
    }
    QString base = entry.itemName;
    QString extension;
    // Folders are not split, so "v1.2" becomes "v1.2 copy". For files only the last dot counts,
    // giving "a.tar copy.gz", and a dot at position 0 is no extension, so ".env" becomes ".env
    // copy".
    const qsizetype dot = entry.isFolder ? -1 : base.lastIndexOf(u'.');
    if (dot > 0) {
        extension = base.mid(dot);
        base.truncate(dot);
    }
    // The loop needs no upper bound: the listing is finite and each number gives a different
    // candidate, so a free one is reached.
    for (int number = 1;; ++number) {
        const QString candidate = number == 1
            ? base + QStringLiteral(" copy") + extension
            : base + QStringLiteral(" copy ") + QString::number(number) + extension;
        if (!folderContains(candidate, std::nullopt, std::nullopt)) {
            return candidate;
        }
    }
}

QCoro::Task<std::optional<QString>>
MkCloudWorkspaceActions::promptForCreationName(QString initialName, QString title,
                                               std::optional<QString> confirmLabel)
{
    const QPointer<QWidget> page = dialogParent();
    if (!page) {
        co_return std::nullopt;
    }
    // The create label is only the default; a caller that gives its own confirm label overrides
    // it.
    const QString confirm =
        confirmLabel ? *confirmLabel : MkViewContext::localizationsOf(page).actionCreate();
    std::optional<QString> name =
        co_await FileNameDialog::prompt(page.get(), std::move(title), std::move(initialName), confirm);
    co_return name;
}

// Reloads the listing only while the controller is ready. In other states there is no ready
// listing to reload, so only the revision is bumped.
QCoro::Task<void> MkCloudWorkspaceActions::refreshListingAfterChange()
{
    if (m_controller->status() == MkCloudWorkspaceStatus::ready) {
        co_await m_controller->refresh(false);
    } else {
        bumpCloudStateRevision();
    }
}

// Prefers the tag tracked by the open-document controller and falls back to the one from the
// listing, which can be older. Rename and delete call this after their confirmation, so that a tag
// that changed during that wait is still picked up.
std::optional<QString> MkCloudWorkspaceActions::itemRevision(const MkCloudProviderItem &item,
                                                             const MkCloudWorkspaceConfig &workspace) const
{
    if (MkCloudDocumentOpenController *open = documentOpenController()) {
        if (std::optional<QString> tracked =
                open->trackedItemETag(item.id, workspace.providerAccountId(), workspace.id())) {
            return tracked;
        }
    }
    return item.eTag;
}

// Rename ---------------------------------------------------------------------------------------

QCoro::Task<void> MkCloudWorkspaceActions::renameItem(MkCloudProviderItem item,
                                                      std::optional<QStringList> existingNames,
                                                      std::optional<QString> parentItemId,
                                                      std::optional<QString> parentRemotePath,
                                                      std::optional<QString> remotePath)
{
    const QPointer<QWidget> page = dialogParent();
    if (!page) {
        co_return;
    }
    // Tested after the waits below, because the coroutine can resume when the object is already
    // gone; reading a member then would be undefined behaviour.
    QPointer<MkCloudWorkspaceActions> self(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(page);
    const QString renameLabel = texts.actionRename();
    const std::optional<QString> answer =
        co_await FileNameDialog::prompt(page.get(), renameLabel, item.name, renameLabel);
    // An unchanged name ends the rename quietly, so no request is sent and the item is not
    // reported as clashing with itself.
    if (!self || m_disposed || !answer || *answer == item.name) {
        co_return;
    }
    const QString name = *answer;
    // The workspace is read after the prompt, not before it, since it may have changed while the
    // dialog was open. This copy then stays fixed for the rest of the operation.
    const std::optional<MkCloudWorkspaceConfig> workspace = m_controller->workspace();
    const QString provider = providerDisplayName(workspace ? workspace->provider() : QString());
    const AppLocalizations &current = MkViewContext::localizationsOf(dialogParent());
    if (!isValidCloudItemName(name)) {
        showMessage(current.cloudInvalidItemName(provider));
        co_return;
    }
    if (folderContains(name, existingNames, item.id)) {
        showMessage(current.cloudItemAlreadyExists());
        co_return;
    }
    // Controller and runtime client can be on different workspaces during a switch; without the id
    // check the rename could be sent to the wrong one.
    MkCloudRuntimeClient *runtime = activeCloudRuntime();
    if (!workspace || runtime == nullptr || runtime->workspaceId() != workspace->id()) {
        showMessage(current.cloudRenameFailed(provider));
        co_return;
    }
    // The texts are copied as strings now, so messages shown after later waits do not depend on
    // the localization object or on the page still being there.
    const QString renameFailed = current.cloudRenameFailed(provider);
    const QString conflictText = current.cloudRenameConflict(item.name, provider);
    const QString existsText = current.cloudItemAlreadyExists();
    const QString reconcileFailedText = current.cloudRenameReconcileFailed(provider);
    // Paths and parent id are settled before the next wait. If they were read later, the user
    // could have moved to another folder and the rename would name the wrong parent.
    const QString oldPath = remotePath ? *remotePath : remotePathForChild(item.name);
    const QString parentPath = parentRemotePath ? *parentRemotePath : controllerParentRemotePath();
    const QString parentId = parentItemId ? *parentItemId : controllerParentItemId();

    MkCloudDocumentOpenController *open = documentOpenController();
    // Open documents get their say before anything changes remotely, and a refusal ends the rename
    // without a message from here. With no open-document controller the step is skipped.
    if (open != nullptr) {
        const bool confirmed = co_await open->confirmItemRename(
            item.isFolder, item.id, workspace->providerAccountId(), oldPath, workspace->id());
        if (!self || !confirmed) {
            co_return;
        }
    }
    const std::optional<QString> revision = itemRevision(item, *workspace);
    if (!itemHasRevision(revision, item.id)) {
        showMessage(renameFailed);
        co_return;
    }
    // The client pointer is fetched and checked again, because the one from before the
    // confirmation may no longer be the active one.
    runtime = activeCloudRuntime();
    if (runtime == nullptr || runtime->workspaceId() != workspace->id()) {
        showMessage(renameFailed);
        co_return;
    }
    // After the try block exactly one of these two holds a value, which is what makes the later
    // *workerText valid. An unknown exception leaves an empty text, and that leads to the general
    // failure message.
    std::optional<MkCloudItemTransferReceipt> receipt;
    std::optional<QString> workerText;
    try {
        receipt.emplace(co_await runtime->renameItem(itemSourceEntry(item, oldPath, revision),
                                                     parentPath, parentId, name));
    } catch (const MkCloudWorkspaceRuntimeException &error) {
        workerText = error.message();
    } catch (...) {
        workerText = QString();
    }
    if (!self) {
        co_return;
    }
    if (!receipt) {
        // The name clash is tested first, so a text that matches both kinds is reported as an
        // existing name.
        if (isNameConflictMessage(*workerText)) {
            showMessage(existsText);
        } else if (isVersionConflictMessage(*workerText)) {
            showMessage(conflictText);
        } else {
            showMessage(renameFailed);
        }
        co_return;
    }
    // From here on the name, path and tag come from the receipt, not from the request, so open
    // documents and the index follow what the worker reports.
    const MkCloudRemoteChange change = receipt->change;
    std::optional<MkCloudCachedFile> renamedCachedFile;
    if (receipt->cachedSource) {
        renamedCachedFile = MkCloudCachedFileBuilder::cachedFileForSnapshot(*workspace, *receipt->cachedSource);
    }
    bool reconciled = true;
    if (open != nullptr) {
        try {
            reconciled = co_await open->reconcileItemRename(
                item.isFolder, item.id, change.eTag, change.itemName, change.remotePath, oldPath,
                workspace->providerAccountId(), workspace->id(), renamedCachedFile);
        } catch (...) {
            // The rename has already happened remotely, so a failure here must not end the method:
            // the listing and index still need the new name. The user is told at the end through
            // the reconciled flag.
            mkLogCloudWorkspaceFailure(QStringLiteral("Could not reconcile an open document after cloud rename"),
                                       kItemsWorkspaceArea,
                                       QStringLiteral("workspace=%1 item=%2").arg(workspace->id(), item.id),
                                       std::current_exception());
            reconciled = false;
        }
        if (!self) {
            co_return;
        }
    }
    co_await refreshListingAfterChange();
    if (!self) {
        co_return;
    }
    // Index work runs detached, so the rename does not wait for it. The old path goes along with
    // the new one so that the index can tell which entry was renamed.
    runItemIndexUpdate(m_localIndexController->recordRenamedItem(itemForRemoteChange(change),
                                                                 change.remotePath, oldPath,
                                                                 workspace->id()),
                       QStringLiteral("Could not update the cloud index after rename"),
                       QStringLiteral("workspace=%1 item=%2").arg(workspace->id(), item.id));
    if (!reconciled) {
        showMessage(reconcileFailedText);
    }
}

// Delete ---------------------------------------------------------------------------------------

QCoro::Task<bool> MkCloudWorkspaceActions::confirmItemDeletion(QString name)
{
    const QPointer<QWidget> page = dialogParent();
    if (!page) {
        co_return false;
    }
    const AppLocalizations &texts = MkViewContext::localizationsOf(page);
    // The dialog has two owners, the unique_ptr and its parent page. Deleting it through the
    // unique_ptr is fine, as Qt then removes it from the parent's children; the reverse case is
    // handled after the wait.
    auto dialog = std::make_unique<QDialog>(page.get());
    dialog->setObjectName(QStringLiteral("deleteCloudItem"));
    dialog->setWindowTitle(texts.actionDelete());
    dialog->setModal(true);
    auto *layout = new QVBoxLayout(dialog.get());
    mkAddDialogHeading(*dialog, *layout, texts.actionDelete());
    auto *text = new QLabel(texts.cloudDeleteConfirmation(name), dialog.get());
    text->setWordWrap(true);
    layout->addWidget(text);
    const MkThemeData &theme = MkViewContext::themeOf(page);
    const MkDialogButtons buttons =
        mkAddCancelConfirmButtons(*dialog, *layout, texts.uiCancel(), texts.actionDelete(), theme);
    buttons.confirm->setObjectName(QStringLiteral("confirmDelete"));
    mkStyleFilledButton(buttons.confirm, mkColor(theme.colorScheme.error),
                        mkColor(theme.colorScheme.onError));
    // Accepting is tied to the confirm button here, and only an Accepted result counts as consent,
    // so closing the dialog in another way deletes nothing.
    QObject::connect(buttons.confirm, &QPushButton::clicked, dialog.get(), &QDialog::accept);
    const QPointer<QDialog> guard(dialog.get());
    if (!co_await mkOpenSrsDialogAndWait(dialog.get(), page.get()) || !guard) {
        // If the page has deleted its child dialog, the guard is null and the unique_ptr must not
        // delete it again. If the dialog merely failed to open, it stays with its parent page.
        static_cast<void>(dialog.release());
        co_return false;
    }
    co_return dialog->result() == QDialog::Accepted;
}

// Deletes one item after two agreements: the user's in the dialog, then the open-document
// controller's. Without a given remotePath, the item is taken to be in the folder shown by the
// controller.
QCoro::Task<void> MkCloudWorkspaceActions::deleteItem(MkCloudProviderItem item,
                                                      std::optional<QString> remotePath)
{
    QPointer<MkCloudWorkspaceActions> self(this);
    const bool confirmed = co_await confirmItemDeletion(item.name);
    if (!self || m_disposed || !confirmed) {
        co_return;
    }
    const AppLocalizations &texts = MkViewContext::localizationsOf(dialogParent());
    const QString failedText = texts.cloudDeleteFailed();
    const std::optional<MkCloudWorkspaceConfig> workspace = m_controller->workspace();
    MkCloudRuntimeClient *runtime = activeCloudRuntime();
    if (!workspace || runtime == nullptr || runtime->workspaceId() != workspace->id()) {
        showMessage(failedText);
        co_return;
    }
    const QString conflictText =
        texts.cloudDeleteConflict(item.name, providerDisplayName(workspace->provider()));
    // Fixed before the next wait, so moving to another folder during the confirmation cannot
    // change which path is deleted.
    const QString path = remotePath ? *remotePath : remotePathForChild(item.name);
    MkCloudDocumentOpenController *open = documentOpenController();
    if (open != nullptr) {
        const bool allowed = co_await open->confirmItemDelete(
            item.isFolder, item.id, workspace->providerAccountId(), path, workspace->id());
        if (!self || !allowed) {
            co_return;
        }
    }
    // Tag and client are both read again after the confirmation, since either may have changed
    // during it. The tag goes with the request and so must be the latest one known.
    const std::optional<QString> revision = itemRevision(item, *workspace);
    runtime = activeCloudRuntime();
    if (!itemHasRevision(revision, item.id) || runtime == nullptr
        || runtime->workspaceId() != workspace->id()) {
        showMessage(failedText);
        co_return;
    }
    std::optional<MkCloudItemMutationReceipt> receipt;
    std::optional<QString> workerText;
    try {
        receipt.emplace(co_await runtime->deleteItem(itemSourceEntry(item, path, revision)));
    } catch (const MkCloudWorkspaceRuntimeException &error) {
        workerText = error.message();
    } catch (...) {
        // Empty text marks an unknown failure: it matches no conflict wording, so the general
        // delete message is shown.
        workerText = QString();
    }
    if (!self) {
        co_return;
    }
    if (!receipt) {
        showMessage(isVersionConflictMessage(*workerText) ? conflictText : failedText);
        co_return;
    }
    // Open documents are told only once there is a receipt; after a failed delete they must keep
    // their link to the item.
    if (open != nullptr) {
        open->reconcileItemDelete(item.isFolder, item.id, workspace->providerAccountId(), path,
                                  workspace->id());
    }
    co_await refreshListingAfterChange();
    if (!self) {
        co_return;
    }
    const QList<MkCloudRemoteChange> changes {receipt->change};
    // The receipt's change goes to the index as a list of one, detached, so a failed index update
    // is logged and the delete still counts as done.
    runItemIndexUpdate(m_localIndexController->applyRemoteChanges(changes, workspace->id()),
                       QStringLiteral("Could not update the cloud index after delete"),
                       QStringLiteral("workspace=%1 item=%2").arg(workspace->id(), item.id));
}

// Cut, copy and paste --------------------------------------------------------------------------

void MkCloudWorkspaceActions::setFolderClipboard(const MkCloudProviderItem &item,
                                                 MkCloudFolderClipboardOperation operation)
{
    const std::optional<MkCloudWorkspaceConfig> workspace = m_controller->workspace();
    if (!workspace || m_controller->status() != MkCloudWorkspaceStatus::ready) {
        return;
    }
    // The full path is worked out now, while the item's folder is still the one shown, so the
    // entry remains usable after the user moves elsewhere to paste. If the workspace is not ready,
    // the previous clipboard content is kept.
    m_folderClipboard.setValue(MkCloudFolderClipboard {
        workspace->provider(), workspace->id(), operation,
        itemSourceEntry(item, remotePathForChild(item.name), item.eTag)});
}

void MkCloudWorkspaceActions::cutItemToClipboard(const MkCloudProviderItem &item)
{
    setFolderClipboard(item, MkCloudFolderClipboardOperation::cut);
}

void MkCloudWorkspaceActions::copyItemToClipboard(const MkCloudProviderItem &item)
{
    setFolderClipboard(item, MkCloudFolderClipboardOperation::copy);
}

// Decides whether the clipboard fits a destination: the given target folder, or the current folder
// when there is none. pasteClipboardInto depends on a true result to dereference the clipboard,
// the workspace and the client without testing them again.
bool MkCloudWorkspaceActions::canPasteInto(const std::optional<MkCloudProviderItem> &target) const
{
    const std::optional<MkCloudFolderClipboard> &clipboard = m_folderClipboard.value();
    const std::optional<MkCloudWorkspaceConfig> &workspace = m_controller->workspace();
    if (!clipboard || !workspace || workspace->provider() != clipboard->provider
        || workspace->id() != clipboard->workspaceId) {
        return false;
    }
    const MkCloudRuntimeClient *runtime = activeCloudRuntime();
    if (m_controller->status() != MkCloudWorkspaceStatus::ready || runtime == nullptr
        || runtime->workspaceId() != workspace->id()) {
        return false;
    }
    if (target && !target->isFolder) {
        return false;
    }
    const QString destination = target ? remotePathForChild(target->name) : controllerParentRemotePath();
    const MkCloudDirectoryEntry &entry = clipboard->entry;
    // A folder cannot go into itself or below itself. The added slash keeps similar names apart:
    // for "a/b" the destination "a/b/c" is refused, while "a/bc" is allowed.
    if (entry.isFolder
        && (destination == entry.remotePath || destination.startsWith(entry.remotePath + u'/'))) {
        return false;
    }
    // Moving an item to the folder it is already in would change nothing, so it is refused;
    // copying there is allowed and leads to a duplicate.
    return clipboard->operation != MkCloudFolderClipboardOperation::cut
        || destination != parentRemotePathOf(entry.remotePath);
}

QCoro::Task<void> MkCloudWorkspaceActions::pasteIntoCurrentFolder()
{
    co_await pasteClipboardInto(std::nullopt);
}

QCoro::Task<void> MkCloudWorkspaceActions::pasteClipboardInto(std::optional<MkCloudProviderItem> target)
{
    if (!canPasteInto(target)) {
        co_return;
    }
    QPointer<MkCloudWorkspaceActions> self(this);
    // Works on a copy because the user can cut or copy something else during the waits. The copy
    // is also compared with the live clipboard at the end.
    const MkCloudFolderClipboard clipboard = *m_folderClipboard.value();
    const MkCloudWorkspaceConfig workspace = *m_controller->workspace();
    MkCloudRuntimeClient *runtime = activeCloudRuntime();
    const QString destinationPath =
        target ? remotePathForChild(target->name) : controllerParentRemotePath();
    const QString destinationId = target ? target->id : controllerParentItemId();
    const bool isCut = clipboard.operation == MkCloudFolderClipboardOperation::cut;
    // Only a copy into the current folder gets a free name, since that is the folder whose listing
    // is at hand. A move, or a copy into a target folder, asks for the original name and leaves a
    // clash to the worker.
    const QString name = !isCut && !target ? availableCopyName(clipboard.entry) : clipboard.entry.itemName;
    const QString loggedDestination = destinationPath.isEmpty() ? name : destinationPath + u'/' + name;
    const QString failedText = QStringLiteral("Could not paste this %1 item.")
                                   .arg(providerDisplayName(workspace.provider()));
    MkCloudDirectoryEntry source = clipboard.entry;
    MkCloudDocumentOpenController *open = documentOpenController();
    if (isCut && open != nullptr) {
        // For open documents a move is a rename to another path, so the same confirmation serves.
        // A copy leaves the source alone and skips it.
        const bool allowed = co_await open->confirmItemRename(
            source.isFolder, source.itemId, workspace.providerAccountId(), source.remotePath, workspace.id());
        if (!self || !allowed) {
            co_return;
        }
        // The clipboard's tag dates from the time of the cut. A tracked tag replaces it; otherwise
        // the clipboard's tag is kept.
        if (std::optional<QString> tracked =
                open->trackedItemETag(source.itemId, workspace.providerAccountId(), workspace.id())) {
            source.eTag = std::move(tracked);
        }
        runtime = activeCloudRuntime();
        if (runtime == nullptr || runtime->workspaceId() != workspace.id()) {
            showMessage(failedText);
            co_return;
        }
    }
    // One of three outcomes follows: a receipt, a worker text to show as it is, or an unknown
    // exception. The exception is kept so that it can be logged outside the handler, after the
    // check that the object still exists.
    std::optional<MkCloudItemTransferReceipt> receipt;
    std::optional<QString> workerText;
    std::exception_ptr failure;
    try {
        receipt.emplace(co_await runtime->transferItem(
            source, isCut ? MkCloudItemTransferKind::move : MkCloudItemTransferKind::copy,
            destinationPath, destinationId, name));
    } catch (const MkCloudWorkspaceRuntimeException &error) {
        workerText = error.message();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!receipt) {
        if (workerText) {
            showMessage(*workerText);
        } else {
            mkLogCloudWorkspaceFailure(QStringLiteral("Could not paste a cloud item"), kItemsWorkspaceArea,
                                       QStringLiteral("workspace=%1 source=%2 destination=%3")
                                           .arg(workspace.id(), source.remotePath, loggedDestination),
                                       failure);
            showMessage(failedText);
        }
        co_return;
    }
    const MkCloudRemoteChange change = receipt->change;
    // The kind in the receipt decides, not the requested one, so documents are moved to the new
    // path only if the worker reports a move.
    if (receipt->kind == MkCloudItemTransferKind::move) {
        std::optional<MkCloudCachedFile> renamedCachedFile;
        if (receipt->cachedSource) {
            renamedCachedFile = MkCloudCachedFileBuilder::cachedFileForSnapshot(workspace, *receipt->cachedSource);
        }
        if (open != nullptr) {
            try {
                co_await open->reconcileItemRename(source.isFolder, source.itemId, change.eTag,
                                                   change.itemName, change.remotePath,
                                                   source.remotePath, workspace.providerAccountId(),
                                                   workspace.id(), renamedCachedFile);
            } catch (...) {
                // The move is already done remotely, so the failure is logged and the clipboard,
                // index and listing are still brought up to date.
                mkLogCloudWorkspaceFailure(QStringLiteral("Could not reconcile an open document after cloud move"),
                                           kItemsWorkspaceArea,
                                           QStringLiteral("workspace=%1 item=%2")
                                               .arg(workspace.id(), source.itemId),
                                           std::current_exception());
            }
            if (!self) {
                co_return;
            }
        }
        // A finished move empties the clipboard, because its source path is no longer valid, but
        // only if the content is still what was pasted; a newer cut or copy survives. After a copy
        // the entry stays and can be pasted again.
        if (m_folderClipboard.value() == clipboard) {
            m_folderClipboard.setValue(std::nullopt);
        }
    }
    const QList<MkCloudRemoteChange> changes {change};
    try {
        // Here the index update is awaited, so it has finished or failed before the listing is
        // refreshed. A failure does not stop the refresh.
        co_await m_localIndexController->applyRemoteChanges(changes, workspace.id());
    } catch (...) {
        mkLogCloudWorkspaceFailure(QStringLiteral("Could not update the cloud index after paste"), kItemsIndexArea,
                                   QStringLiteral("workspace=%1 item=%2 path=%3")
                                       .arg(workspace.id(), change.itemId, change.remotePath),
                                   std::current_exception());
    }
    if (!self) {
        co_return;
    }
    co_await m_controller->refresh(false);
    if (self) {
        bumpCloudStateRevision();
    }
}

// New folder -----------------------------------------------------------------------------------

QCoro::Task<void> MkCloudWorkspaceActions::createFolderInCurrentFolder(
    std::optional<QStringList> existingNames, std::optional<QString> parentItemId,
    std::optional<QString> parentRemotePath)
{
    const QPointer<QWidget> page = dialogParent();
    if (!page) {
        co_return;
    }
    // Guards the members used after the name prompt, during which the panel may be closed and this
    // object destroyed or disposed.
    QPointer<MkCloudWorkspaceActions> self(this);
    const QString initialName = QStringLiteral("New folder");
    const QString title = MkViewContext::localizationsOf(page).uiNewFolder();
    const std::optional<QString> answer = co_await promptForCreationName(initialName, title);
    if (!self || m_disposed || !answer) {
        co_return;
    }
    const QString name = *answer;
    const std::optional<MkCloudWorkspaceConfig> workspace = m_controller->workspace();
    const QString provider = providerDisplayName(workspace ? workspace->provider() : QString());
    const AppLocalizations &texts = MkViewContext::localizationsOf(dialogParent());
    const QString existsText = texts.cloudItemAlreadyExists();
    const QString failedText = texts.cloudCreateFolderFailed(provider);
    if (!isValidCloudItemName(name)) {
        showMessage(texts.cloudInvalidItemName(provider));
        co_return;
    }
    // Nothing is excluded by id, as the new folder does not exist yet. This check only spares a
    // request; a name taken on the server meanwhile is still caught by the worker's conflict text.
    if (folderContains(name, existingNames, std::nullopt)) {
        showMessage(existsText);
        co_return;
    }
    MkCloudRuntimeClient *runtime = activeCloudRuntime();
    if (!workspace || runtime == nullptr || runtime->workspaceId() != workspace->id()) {
        showMessage(failedText);
        co_return;
    }
    // Parent values given by the caller win over the folder shown by the controller. Path and id
    // should be given together, or they could name two different folders.
    const QString parentPath = parentRemotePath ? *parentRemotePath : controllerParentRemotePath();
    const QString parentId = parentItemId ? *parentItemId : controllerParentItemId();
    const std::optional<MkCloudItemMutationReceipt> receipt =
        co_await createThroughWorker(runtime, true, parentPath, parentId, name, existsText, failedText);
    // No message is needed here, since createThroughWorker has already shown one when the receipt
    // is missing.
    if (!self || !receipt) {
        co_return;
    }
    const MkCloudRemoteChange change = receipt->change;
    const MkCloudProviderItem created = itemForRemoteChange(change);
    co_await refreshListingAfterChange();
    if (!self) {
        co_return;
    }
    try {
        // The folder exists by now, so an index failure is logged and not shown to the user as a
        // failed creation.
        co_await m_localIndexController->recordCreatedFolder(created, change.remotePath, workspace->id());
    } catch (...) {
        mkLogCloudWorkspaceFailure(QStringLiteral("Could not index a newly created cloud folder"), kItemsIndexArea,
                                   QStringLiteral("workspace=%1 item=%2").arg(workspace->id(), created.id),
                                   std::current_exception());
    }
}

// Sends a create request and turns a failure into one of the two ready-made texts. The client must
// not be null, and the caller must already have matched it to the workspace. An empty result means
// that creation failed.
QCoro::Task<std::optional<MkCloudItemMutationReceipt>>
MkCloudWorkspaceActions::createThroughWorker(MkCloudRuntimeClient *runtime, bool isFolder,
                                             QString parentRemotePath, QString parentItemId,
                                             QString name, QString existsText, QString failedText)
{
    QPointer<MkCloudWorkspaceActions> self(this);
    std::optional<MkCloudItemMutationReceipt> receipt;
    std::optional<QString> workerText;
    try {
        const QByteArray noBytes;
        receipt.emplace(co_await runtime->createItem(isFolder, parentRemotePath, parentItemId, name, noBytes));
    } catch (const MkCloudWorkspaceRuntimeException &error) {
        workerText = error.message();
    } catch (...) {
        workerText = QString();
    }
    // If the object is gone, no message is shown but the receipt is still returned, so the caller
    // has to test its own guard before using members.
    if (self && !receipt) {
        showMessage(isNameConflictMessage(*workerText) ? existsText : failedText);
    }
    co_return receipt;
}

// Combining daily notes ------------------------------------------------------------------------

QCoro::Task<void> MkCloudWorkspaceActions::combineDailyNotes(QString parentItemId, QString parentRemotePath)
{
    // Workspace and client are taken before the request. The workspace copy is kept for the log
    // entry, which may be written long after the active workspace has changed.
    const std::optional<MkCloudWorkspaceConfig> workspace = activeCloudWorkspace();
    MkCloudRuntimeClient *runtime = activeCloudRuntime();
    if (!workspace || runtime == nullptr) {
        showMessage(QStringLiteral("The cloud workspace is not ready."));
        co_return;
    }
    QPointer<MkCloudWorkspaceActions> self(this);
    std::optional<MkCloudDailyNoteCombineReceipt> receipt;
    std::optional<QString> workerText;
    std::exception_ptr failure;
    try {
        // The worker gets the current time in UTC from the clock member instead of reading the
        // system clock, so the time can be controlled through that member.
        receipt.emplace(
            co_await runtime->combineDailyNotes(parentRemotePath, parentItemId, m_clock.now().toUtc()));
    } catch (const MkCloudWorkspaceRuntimeException &error) {
        workerText = error.message();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!receipt) {
        // A worker text is meant for the user and is shown unchanged; other exceptions go to the
        // log in detail and the user sees a general sentence.
        if (workerText) {
            showMessage(*workerText);
        } else {
            mkLogCloudWorkspaceFailure(QStringLiteral("Could not combine cloud daily notes"), kItemsDailyNotesArea,
                                       QStringLiteral("workspace=%1 parentPath=%2 parentItem=%3")
                                           .arg(workspace->id(), parentRemotePath, parentItemId),
                                       failure);
            showMessage(QStringLiteral("Could not combine daily notes."));
        }
        co_return;
    }
    // Three zeros mean there was nothing to combine, so the listing is not reloaded. Even one
    // skipped or failed note leads to the full summary.
    if (receipt->addedCount == 0 && receipt->skippedCount == 0 && receipt->failedCount == 0) {
        showMessage(QStringLiteral("No completed daily notes found"));
        co_return;
    }
    // With counts 3, 1, 0 and 3 the text reads "Combined daily notes: 3 added, 1 skipped, 0
    // failed; 3 source files queued for archiving".
    const QString summary =
        QStringLiteral("Combined daily notes: %1 added, %2 skipped, %3 failed; %4 source files "
                       "queued for archiving")
            .arg(receipt->addedCount)
            .arg(receipt->skippedCount)
            .arg(receipt->failedCount)
            .arg(receipt->queuedSourceArchiveCount);
    // The listing is reloaded before the summary appears, so the message comes when the reload has
    // ended; the guard is tested because that wait can outlive the object.
    co_await refreshListingAfterChange();
    if (self) {
        showMessage(summary);
    }
}
