#pragma once

#include "workspace/helpers/mk_workspace_file_open_menu.h"
#include "workspace/mk_workspace_view_model_subscription.h"
#include "workspace/panels/mk_workspace_file_entry.h"

#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <utility>

class FolderPanelRowsModel;
class MkFolderPanelHeader;
class MkFolderPanelPlaceholder;
class MkFolderPanelRow;
class MkPopupMenu;
class MkWorkspaceViewModel;
class QKeyEvent;
class QListView;
class QStackedWidget;

// The files tab of the right side panel while no cloud workspace is active: one level of the
// folder that the view model last listed, under a header of navigation and file buttons. Rows
// are selected with the pointer or the arrow keys and activated by a tap or Enter (a folder is
// listed in place, a file opened); two context menus reach the file operations. The listing,
// the selection, the dot-file flag and the folder clipboard live in the view model, and every
// action goes through its slots; an unset slot does nothing.
class FolderPanel final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 36;
    static constexpr int kListPadding = 6;

    struct Inputs
    {
        // Must outlive the panel's use of it.
        MkWorkspaceViewModel *viewModel = nullptr;
        // The active note when it is a local file of the workspace (or any local file while no
        // workspace is active).
        std::optional<QString> localDocumentPath;
        // Picks a file and opens it, after the active note may be dropped.
        std::function<QCoro::Task<void>()> openFile;
        // Combines the daily notes of the folder into monthly notes.
        std::function<QCoro::Task<void>(QString folder)> combineDailyNotes;
        // An absolute path, and whether it is a folder.
        std::function<QCoro::Task<void>(QString path, bool isFolder)> recallPath;
        // Opens the help menu at the anchor.
        std::function<QCoro::Task<void>(QWidget *anchor)> openHelp;
    };

    explicit FolderPanel(QWidget *parent = nullptr);
    ~FolderPanel() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    MkFolderPanelHeader *header() const { return m_header; }
    QListView *list() const { return m_list; }
    MkFolderPanelPlaceholder *placeholder() const { return m_placeholder; }
    MkFolderPanelPlaceholder *openPrompt() const { return m_openPrompt; }
    // The body's shown part: the list, the "Open" prompt or the placeholder.
    QWidget *currentBody() const;

    // The rows last built, in listing order.
    const QList<WorkspaceFileEntry> &rows() const { return m_rows; }
    QStringList rowNames() const;
    // Where the row with that name lies in the list's viewport (an empty rectangle when none).
    QRect rowRect(const QString &name) const;
    // The part of the list's content that row i covers: [36 i + 6, 36 i + 42).
    static std::pair<int, int> rowSpan(int row);

    // A folder is listed; a file opens in a new window with Control, else through open-path.
    void activateEntry(const WorkspaceFileEntry &entry, Qt::KeyboardModifiers modifiers);
    // Jumps so the row is fully visible; nothing while the list is not laid out.
    void scrollRowIntoView(int row);

    void populateFileContextMenu(MkPopupMenu &menu, const WorkspaceFileEntry &entry) const;
    void runFileMenuChoice(MkWorkspaceFileMenuAction action, const WorkspaceFileEntry &entry);
    void populateCurrentFolderContextMenu(MkPopupMenu &menu) const;
    void runCurrentFolderMenuChoice(MkWorkspaceFileMenuAction action);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void refreshHeader();
    QString pathLabel() const;
    std::optional<QString> workspaceRoot() const;
    // The view model's listing slot with the folder; nothing when unset.
    void listFolder(const QString &folder);
    void setSelectedIndex(int index);
    bool handleKey(QKeyEvent *event);
    void onFocusIn();
    void requestListFocus();
    void schedulePostMountWork();
    void showFileContextMenu(const QPoint &globalPosition, int row);
    void showCurrentFolderContextMenu(const QPoint &globalPosition);

    Inputs m_inputs;
    MkWorkspaceViewModelSubscription m_viewModelSubscription;
    MkFolderPanelHeader *m_header;
    QStackedWidget *m_body;
    QListView *m_list;
    FolderPanelRowsModel *m_model;
    MkFolderPanelRow *m_rowPainter;
    MkFolderPanelPlaceholder *m_placeholder;
    MkFolderPanelPlaceholder *m_openPrompt;
    QList<WorkspaceFileEntry> m_rows;
    QPersistentModelIndex m_pressedIndex;
    bool m_postMountWorkScheduled = false;
};
