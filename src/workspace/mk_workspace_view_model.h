#pragma once

#include "cloud/mk_cloud_workspace_config.h"
#include "config/mk_workspace_config.h"
#include "foundation/mk_time.h"
#include "search/controller/mk_note_search_workspace_model.h"
#include "search/queries/mk_file_modified_date_range.h"
#include "search/queries/mk_file_system_search.h"
#include "search/queries/mk_full_text_search_result.h"
#include "search/todos/mk_todo_index_store.h"
#include "todo/mk_todo_item.h"
#include "ui/mk_mobile_touch_coordinator.h"
#include "workspace/mk_indexed_document_location.h"
#include "workspace/mk_recent_document.h"
#include "workspace/mk_workspace_side_panel.h"
#include "workspace/panels/mk_folder_panel_model.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class SearchIndex;

// Todos in the five lists the todo views show, each in the order given, with their totals.
struct MkTodoLists
{
    QList<TodoItem> overdue;
    QList<TodoItem> upcoming;
    QList<TodoItem> unscheduled;
    QList<TodoItem> done;
    QList<TodoItem> cancelled;

    // The totals counted from the five lists.
    TodoStats stats() const;
};

// The user-interface state of the workspace page that every view of the page reads: side panels
// and their tabs, the local and cloud workspaces and which one is active, the folder listing, the
// two searches, the todo lists, the recent documents and the panels' one-shot focus requests.
// `changed()` fires synchronously at the end of an operation, and only on a real change, since
// each notification rebuilds the whole page.
//
// Views reach controllers only through the callback slots below, which stay empty until the
// connector, the composition root or the compact shell fills them; an empty slot is skipped. The
// view model never calls a controller otherwise, so it can be built and exercised alone. The
// search controller reaches it through the narrow NoteSearchWorkspaceModel.
class MkWorkspaceViewModel : public QObject, public NoteSearchWorkspaceModel
{
    Q_OBJECT

public:
    static constexpr double kMinPanelWidth = 220;
    static constexpr double kMaxPanelWidth = 480;
    static constexpr qsizetype kFileSearchLimit = 80;
    static constexpr qsizetype kMaxRecentDocuments = 10;

    using Action = std::function<void()>;
    using AsyncAction = std::function<QCoro::Task<void>()>;
    using PathAction = std::function<void(const QString &)>;
    using AsyncPathAction = std::function<QCoro::Task<void>(const QString &)>;

    // The clock says what "now" is for the todo buckets; it must outlive the view model.
    explicit MkWorkspaceViewModel(const MkClock &clock = MkClock::system(),
                                  QObject *parent = nullptr);
    ~MkWorkspaceViewModel() override;

    // Callback slots ------------------------------------------------------------------------
    PathAction scrollToNode;
    AsyncPathAction openPath;
    PathAction openFileInNewTab;
    AsyncPathAction openInNewInstance;
    AsyncPathAction openFileInSplitView;
    std::function<QCoro::Task<void>(const MkRecentDocument &)> openRecentDocument;
    // A path, the block to show (none for the note's start) and the matched text to mark there.
    std::function<QCoro::Task<void>(const QString &path, std::optional<int> blockIndex,
                                    const QString &searchText)>
        openSearchBlock;
    std::function<QCoro::Task<void>(const QString &indexPath,
                                    const std::optional<MkIndexedDocumentLocation> &location)>
        openIndexedDocument;
    AsyncPathAction openIndexedDocumentInNewTab;
    AsyncPathAction openIndexedDocumentInSplitView;
    AsyncPathAction openIndexedDirectory;
    PathAction updateFileEntries;
    AsyncAction showAddWorkspaceDialog;
    AsyncAction showWorkspaceSwitcher;
    AsyncAction closeWorkspace;
    Action refreshSearchRoot;
    AsyncAction refreshCloudSearchIndex;
    AsyncAction rebuildSearchRoot;
    AsyncAction rebuildCloudSearchIndex;
    AsyncPathAction restoreSaveTemporaryFile;
    AsyncPathAction renamePath;
    AsyncPathAction deletePath;
    PathAction copyPath;
    PathAction cutPath;
    AsyncPathAction pasteIntoDirectory;
    AsyncPathAction showInExplorer;
    AsyncPathAction createFile;
    AsyncPathAction createFileInNewTab;
    AsyncPathAction createFolder;
    // True when the compact layout had a panel open.
    std::function<bool()> closeMobilePanel;
    Action revealMobileRightPanel;
    Action notifyRecallPanelOpened;

    // Panels and tabs -----------------------------------------------------------------------
    bool leftPanelVisible() const { return m_leftPanelVisible; }
    double leftPanelWidth() const { return m_leftPanelWidth; }
    bool rightPanelVisible() const { return m_rightPanelVisible; }
    double rightPanelWidth() const { return m_rightPanelWidth; }
    MkLeftPanelTab activeLeftPanelTab() const { return m_activeLeftPanelTab; }
    MkRightPanelTab activeRightPanelTab() const { return m_activeRightPanelTab; }

    bool isLeftPanelTabEnabled(MkLeftPanelTab tab) const;
    bool isRightPanelTabEnabled(MkRightPanelTab tab) const;
    // Every tab that is enabled can be shown.
    bool isLeftPanelTabAvailable(MkLeftPanelTab tab) const { return isLeftPanelTabEnabled(tab); }
    bool isRightPanelTabAvailable(MkRightPanelTab tab) const { return isRightPanelTabEnabled(tab); }
    // In declaration order.
    QList<MkLeftPanelTab> enabledLeftPanelTabs() const;
    QList<MkLeftPanelTab> availableLeftPanelTabs() const { return enabledLeftPanelTabs(); }
    QList<MkRightPanelTab> enabledRightPanelTabs() const;
    QList<MkRightPanelTab> availableRightPanelTabs() const { return enabledRightPanelTabs(); }

    void setLeftPanelTabEnabled(MkLeftPanelTab tab, bool enabled);
    void setRightPanelTabEnabled(MkRightPanelTab tab, bool enabled);
    void setActiveLeftPanelTab(MkLeftPanelTab tab);
    // Raises the tab's focus request; does not show a hidden panel.
    void setActiveRightPanelTab(MkRightPanelTab tab);
    void setLeftPanelVisible(bool visible);
    void setRightPanelVisible(bool visible);
    // Without `allowBothPanels`, showing one panel hides the other.
    void setLeftPanelVisibleForLayout(bool visible, bool allowBothPanels);
    void setRightPanelVisibleForLayout(bool visible, bool allowBothPanels);
    void toggleLeftPanelForLayout(bool allowBothPanels);
    void toggleRightPanelForLayout(bool allowBothPanels);
    // Clamped to 220–480.
    void setLeftPanelWidth(double width);
    void setRightPanelWidth(double width);
    void revealFileSearch();
    void revealFullTextSearch();
    // Each gives the pending request and clears it, without notifying.
    bool consumeFolderListFocusRequest();
    bool consumeFileSearchFocusRequest();
    bool consumeFullTextSearchFocusRequest();

    bool recallCurrentNoteSectionVisible() const { return m_recallCurrentNoteSectionVisible; }
    bool recallIncludedSectionVisible() const { return m_recallIncludedSectionVisible; }
    bool recallExcludedSectionVisible() const { return m_recallExcludedSectionVisible; }
    void setRecallCurrentNoteSectionVisible(bool visible);
    void setRecallIncludedSectionVisible(bool visible);
    void setRecallExcludedSectionVisible(bool visible);

    const std::optional<QString> &pendingKeyCommand() const { return m_pendingKeyCommand; }
    void setPendingKeyCommand(const std::optional<QString> &text);

    MkMobileTouchCoordinator &touchCoordinator() { return m_touchCoordinator; }
    // Set by a view while its location label is dragged sideways; never notifies.
    bool locationLabelScrolling = false;

    // Workspaces ----------------------------------------------------------------------------
    const QList<MkWorkspaceConfig> &localWorkspaces() const override { return m_localWorkspaces; }
    const std::optional<QString> &lastActiveLocalWorkspaceId() const
    {
        return m_lastActiveLocalWorkspaceId;
    }
    const QList<MkCloudWorkspaceConfig> &cloudWorkspaces() const { return m_cloudWorkspaces; }
    const std::optional<QString> &activeCloudWorkspaceId() const { return m_activeCloudWorkspaceId; }
    // None while a cloud workspace is active.
    std::optional<MkWorkspaceConfig> activeLocalWorkspace() const override;
    std::optional<MkCloudWorkspaceConfig> activeCloudWorkspace() const override;
    bool hasActiveWorkspace() const;
    std::optional<QString> searchRootDirectory() const override;
    // The local root folder, else the cloud workspace's display root path.
    std::optional<QString> activeWorkspaceLocationLabel() const;

    // An unknown id falls back to the first workspace with `selectFallback`; `activate` makes
    // the local workspace the active one (clearing the active cloud workspace).
    void setLocalWorkspaces(const std::optional<QString> &lastActiveLocalWorkspaceId,
                            const QList<MkWorkspaceConfig> &workspaces, bool activate = true,
                            bool selectFallback = true);
    void setCloudWorkspaces(const std::optional<QString> &activeCloudWorkspaceId,
                            const QList<MkCloudWorkspaceConfig> &workspaces);
    // None makes the last active local workspace active again.
    void setActiveCloudWorkspaceId(const std::optional<QString> &id);
    // Forgets what belongs to the previous workspace; panels, widths, workspace lists, the
    // attached index and the indexing progress stay.
    void resetForWorkspaceSwitch();

    // Folder listing ------------------------------------------------------------------------
    const MkFolderPanelModel &folderPanelModel() const { return m_folderPanelModel; }
    const std::optional<QString> &currentDirectory() const
    {
        return m_folderPanelModel.currentDirectory();
    }
    const QList<WorkspaceFileEntry> &fileEntries() const { return m_folderPanelModel.entries(); }
    int folderSelectedIndex() const { return m_folderPanelModel.selectedIndex(); }
    bool showDotFiles() const { return m_folderPanelModel.showDotFiles(); }
    bool hasFolderClipboard() const
    {
        return m_folderPanelModel.clipboardOperation().has_value();
    }
    void setFiles(const std::optional<QString> &directory,
                  const QList<WorkspaceFileEntry> &entries);
    void setFolderSelectedIndex(int index);
    void setFolderClipboard(MkFolderClipboardOperation operation, const QString &path);
    void clearFolderClipboard();
    void toggleShowDotFiles();

    // Searches and the index ----------------------------------------------------------------
    const std::shared_ptr<SearchIndex> &fullTextSearchIndex() const { return m_fullTextSearchIndex; }
    bool fullTextIndexing() const { return m_fullTextIndexing; }
    const std::optional<qint64> &fullTextIndexScanCount() const { return m_fullTextIndexScanCount; }
    const QString &searchQuery() const { return m_searchQuery; }
    const std::optional<FileModifiedDateRange> &fileSearchModifiedDateRange() const
    {
        return m_fileSearchModifiedDateRange;
    }
    const QList<FileSystemSearchResult> &searchResults() const { return m_searchResults; }
    const QString &fullTextQuery() const { return m_fullTextQuery; }
    const std::optional<FileModifiedDateRange> &fullTextSearchModifiedDateRange() const
    {
        return m_fullTextSearchModifiedDateRange;
    }
    const QList<FullTextSearchResult> &fullTextResults() const { return m_fullTextResults; }
    bool fileSearchFolded() const { return m_fileSearchFolded; }
    bool fullTextSearchFolded() const { return m_fullTextSearchFolded; }
    // The file-name result tree reads and writes it directly, without notification.
    int searchSelectedIndex = -1;

    // Recomputes both searches and the todos, then notifies once.
    void setFullTextSearchIndex(std::shared_ptr<SearchIndex> index) override;
    void setFullTextIndexing(bool running) override;
    void setFullTextIndexScanCount(const std::optional<qint64> &count) override;
    // A blank query finds nothing; any other is handed to the index as typed.
    void setSearchQuery(const QString &text);
    void setFileSearchModifiedDateRange(const std::optional<FileModifiedDateRange> &range);
    void setFullTextQuery(const QString &text);
    void setFullTextSearchModifiedDateRange(const std::optional<FileModifiedDateRange> &range);
    // After the index changed underneath.
    void refreshSearchResults() override;
    // The toggles do not notify: the panel that calls them rebuilds itself.
    bool isFileSearchNodeExpanded(const QString &key) const;
    void toggleFileSearchNodeExpanded(const QString &key);
    void toggleFileSearchFolded();
    // Folders ("dir:" keys) start expanded and files collapsed.
    bool isFullTextSearchNodeExpanded(const QString &key) const;
    void toggleFullTextSearchNodeExpanded(const QString &key);
    void toggleFullTextSearchFolded();

    // Todos ---------------------------------------------------------------------------------
    const QList<TodoItem> &overdueTodos() const { return m_overdueTodos; }
    const QList<TodoItem> &upcomingTodos() const { return m_upcomingTodos; }
    const QList<TodoItem> &unscheduledTodos() const { return m_unscheduledTodos; }
    const QList<TodoItem> &doneTodos() const { return m_doneTodos; }
    const QList<TodoItem> &cancelledTodos() const { return m_cancelledTodos; }
    const TodoStats &todoStats() const { return m_todoStats; }
    // Reloads the lists and totals from the index and notifies when they changed, so that the
    // todo views follow a note's todos as soon as its save is indexed.
    void refreshTodoData() override;
    // Cancelled, done, open without a due date, open and due before now, open and due later.
    static MkTodoLists sortTodos(const QList<TodoItem> &todos, const MkClock &clock);

    // Recent documents ----------------------------------------------------------------------
    // The active local workspace's paths (empty while a cloud workspace is active).
    const QStringList &recentFiles() const { return m_recentFiles; }
    const QList<MkRecentDocument> &recentDocuments() const { return m_recentDocuments; }
    // Replaces one local workspace's recent files (the first ten); notifies on a change, also
    // for a workspace that is not active.
    void applyLocalWorkspaceRecentFiles(const QStringList &files, const QString &workspaceId);
    // Puts the entry first in the active cloud workspace's list.
    void addCloudRecentDocument(const MkCloudRecentDocument &entry);
    // Follows a remote rename, move, new id or deletion; true when the list changed.
    bool reconcileCloudRecentDocument(const QString &itemId,
                                      const std::optional<QString> &itemName,
                                      const std::optional<QString> &remotePath, bool removed,
                                      const std::optional<QString> &newItemId);
    void removeRecentDocument(const MkRecentDocument &entry);
    void removeRecentFile(const QString &path);
    void clearRecentDocuments();
    void clearRecentFiles();

    // Notifies the listeners.
    void notifyListeners() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    // The active entries in place; valid until the lists change.
    const MkWorkspaceConfig *findActiveLocalWorkspace() const;
    const MkCloudWorkspaceConfig *findActiveCloudWorkspace() const;
    void fixUpPanelTabs();
    void runRecallCheck();
    void requestRightTabFocus(MkRightPanelTab tab);
    void revealRightTab(MkRightPanelTab tab);
    bool setRecallSection(bool &field, bool visible);
    void recomputeFileSearchResults();
    void recomputeFullTextResults();
    void clearTodoData();
    void loadTodoData();

    void restoreActiveRecentDocuments();
    QList<MkRecentDocument> recentDocumentsForActiveWorkspace() const;
    void setActiveWorkspaceRecentFiles(const QStringList &paths);
    void setActiveCloudRecentDocuments(const QList<MkCloudRecentDocument> &entries);

    const MkClock &m_clock;

    bool m_leftPanelVisible = true;
    double m_leftPanelWidth = 240;
    bool m_rightPanelVisible = false;
    double m_rightPanelWidth = 280;
    // Indexed by the tab's position in declaration order; all enabled at first.
    std::array<bool, 4> m_enabledLeftPanelTabs = {true, true, true, true};
    std::array<bool, 3> m_enabledRightPanelTabs = {true, true, true};
    MkLeftPanelTab m_activeLeftPanelTab = MkLeftPanelTab::outline;
    MkRightPanelTab m_activeRightPanelTab = MkRightPanelTab::files;
    bool m_recallCurrentNoteSectionVisible = true;
    bool m_recallIncludedSectionVisible = false;
    bool m_recallExcludedSectionVisible = false;
    std::optional<QString> m_pendingKeyCommand;
    MkMobileTouchCoordinator m_touchCoordinator;
    MkFolderPanelModel m_folderPanelModel;

    QList<MkWorkspaceConfig> m_localWorkspaces;
    std::optional<QString> m_lastActiveLocalWorkspaceId;
    QList<MkCloudWorkspaceConfig> m_cloudWorkspaces;
    std::optional<QString> m_activeCloudWorkspaceId;

    std::shared_ptr<SearchIndex> m_fullTextSearchIndex;
    bool m_fullTextIndexing = false;
    std::optional<qint64> m_fullTextIndexScanCount;
    QString m_searchQuery;
    std::optional<FileModifiedDateRange> m_fileSearchModifiedDateRange;
    QList<FileSystemSearchResult> m_searchResults;
    QString m_fullTextQuery;
    std::optional<FileModifiedDateRange> m_fullTextSearchModifiedDateRange;
    QList<FullTextSearchResult> m_fullTextResults;
    bool m_fileSearchFolded = false;
    QHash<QString, bool> m_fileSearchExpandedNodes;
    bool m_folderListFocusRequest = false;
    bool m_fileSearchFocusRequest = false;
    bool m_fullTextSearchFocusRequest = false;
    bool m_fullTextSearchFolded = true;
    QHash<QString, bool> m_fullTextSearchExpandedNodes;

    QList<TodoItem> m_overdueTodos;
    QList<TodoItem> m_upcomingTodos;
    QList<TodoItem> m_unscheduledTodos;
    QList<TodoItem> m_doneTodos;
    QList<TodoItem> m_cancelledTodos;
    TodoStats m_todoStats;

    QStringList m_recentFiles;
    QList<MkRecentDocument> m_recentDocuments;
};
