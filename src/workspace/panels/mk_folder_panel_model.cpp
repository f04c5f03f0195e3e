/*
 * Stores the folder panel's listing and clipboard entry, and resets the selected index when the
 * listed folder changes.
 */
#include "workspace/panels/mk_folder_panel_model.h"

void MkFolderPanelModel::setFiles(std::optional<QString> directory,
                                  QList<WorkspaceFileEntry> entries)
{
    // Compared before m_currentDirectory is overwritten below, or a change of folder would go
    // unseen.
    if (directory != m_currentDirectory) {
        m_selectedIndex = -1;
    }
    m_currentDirectory = std::move(directory);
    m_entries = std::move(entries);
}

void MkFolderPanelModel::setClipboard(MkFolderClipboardOperation operation, QString path)
{
    m_clipboardOperation = operation;
    m_clipboardPath = std::move(path);
}

void MkFolderPanelModel::clearClipboard()
{
    m_clipboardOperation.reset();
    m_clipboardPath.reset();
}
