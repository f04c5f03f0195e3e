#pragma once

#include "workspace/panels/mk_workspace_file_entry.h"

#include <QList>
#include <QString>

#include <optional>

enum class MkFolderClipboardOperation
{
    copy,
    cut,
};

// The folder panel's listing, selection and clipboard, held by the workspace view model so that
// they outlive the panel. It never notifies; the view model does.
class MkFolderPanelModel
{
public:
    const std::optional<QString> &currentDirectory() const { return m_currentDirectory; }
    const QList<WorkspaceFileEntry> &entries() const { return m_entries; }
    // -1: no row selected.
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index) { m_selectedIndex = index; }
    bool showDotFiles() const { return m_showDotFiles; }
    const std::optional<MkFolderClipboardOperation> &clipboardOperation() const
    {
        return m_clipboardOperation;
    }
    const std::optional<QString> &clipboardPath() const { return m_clipboardPath; }

    // Listing the same folder again keeps the selection; another folder clears it.
    void setFiles(std::optional<QString> directory, QList<WorkspaceFileEntry> entries);
    void setClipboard(MkFolderClipboardOperation operation, QString path);
    void clearClipboard();
    void toggleShowDotFiles() { m_showDotFiles = !m_showDotFiles; }

private:
    std::optional<QString> m_currentDirectory;
    QList<WorkspaceFileEntry> m_entries;
    int m_selectedIndex = -1;
    bool m_showDotFiles = false;
    std::optional<MkFolderClipboardOperation> m_clipboardOperation;
    std::optional<QString> m_clipboardPath;
};
