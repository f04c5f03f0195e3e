// The cloud workspace actions: the folder choices of the add flows and the Dropbox path lookup.
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"

#include "cloud/workspace/mk_cloud_built_in_provider_modules.h"
#include "srs/dialogs/mk_srs_dialog_opening.h"

#include <QPointer>
#include <QWidget>

#include <memory>

// Lets the user pick a cloud folder in a modal picker and looks up a Dropbox item's path. The two
// pickers work alike: they open over the current page, wait, and return the selection only when
// the dialog was accepted; a missing page or a dialog lost during the wait gives an empty result.
QCoro::Task<std::optional<MkCloudFolderSelection>>
MkCloudWorkspaceActions::selectProviderFolder(MkProviderFolderPickerDialog::LoadChildren loadChildren,
                                              QString rootItemId, QString rootName)
{
    const QPointer<QWidget> page = dialogParent();
    if (!page) {
        co_return std::nullopt;
    }
    auto dialog = std::make_unique<MkProviderFolderPickerDialog>(
        std::move(rootItemId), std::move(rootName), std::move(loadChildren), page.get());
    const QPointer<MkProviderFolderPickerDialog> guard(dialog.get());
    if (!co_await mkOpenSrsDialogAndWait(dialog.get(), page.get()) || !guard) {
        // A null guard means the dialog was destroyed during the wait, so the unique_ptr must give
        // up its pointer or it would delete the same object twice.
        static_cast<void>(dialog.release());
        co_return std::nullopt;
    }
    std::optional<MkCloudFolderSelection> chosen =
        dialog->result() == QDialog::Accepted ? dialog->selection() : std::nullopt;
    co_return chosen;
}

QCoro::Task<std::optional<MkCloudFolderSelection>>
MkCloudWorkspaceActions::selectFolder(OneDriveIdentity identity, MkCloudProviderSession session)
{
    const QPointer<QWidget> page = dialogParent();
    if (!page || !m_builtInProviderModules) {
        co_return std::nullopt;
    }
    auto dialog = std::make_unique<MkOneDriveFolderPickerDialog>(
        m_builtInProviderModules->graph(), std::move(session), std::move(identity), page.get());
    const QPointer<MkOneDriveFolderPickerDialog> guard(dialog.get());
    if (!co_await mkOpenSrsDialogAndWait(dialog.get(), page.get()) || !guard) {
        static_cast<void>(dialog.release());
        co_return std::nullopt;
    }
    // The selection is copied out while the dialog still lives; the unique_ptr destroys it when
    // the coroutine ends.
    std::optional<MkCloudFolderSelection> chosen =
        dialog->result() == QDialog::Accepted ? dialog->selection() : std::nullopt;
    co_return chosen;
}

QCoro::Task<QString> MkCloudWorkspaceActions::dropboxPathForItem(DropboxSession session, QString itemId)
{
    const DropboxItem item = co_await m_builtInProviderModules->dropbox().loadItem(session, itemId);
    // The display path wins; the lower-case path is used only when the display path is empty.
    co_return item.pathDisplay.isEmpty() ? item.pathLower : item.pathDisplay;
}
