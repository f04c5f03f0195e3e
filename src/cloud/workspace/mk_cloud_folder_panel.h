#pragma once

#include "cloud/mk_cloud_workspace_config.h"
#include "cloud/runtime/mk_cloud_provider_api.h"
#include "cloud/runtime/protocol/mk_cloud_source_records.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPersistentModelIndex>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class CloudFolderRowsModel;
class CloudSyncStatusBar;
class MkCloudWorkspaceActions;
class MkFolderPanelHeader;
class MkFolderPanelPlaceholder;
class MkFolderPanelRow;
class MkPopupMenu;
class QKeyEvent;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

// The view shown while the workspace is not signed in here (a padlock and "Sign in") or its
// worker is disconnected (a crossed-out cloud and "Reconnect <provider>").
class CloudReconnect final : public QWidget
{
    Q_OBJECT

public:
    explicit CloudReconnect(QWidget *parent = nullptr);

    // `onReconnect` none: no button.
    void setContent(const MkCloudWorkspaceConfig &workspace, bool signedOut,
                    const QString &providerName, std::function<void()> onReconnect);

    bool isSignedOut() const { return m_signedOut; }
    QLabel *icon() const { return m_icon; }
    QLabel *name() const { return m_name; }
    QLabel *account() const { return m_account; }
    QPushButton *button() const { return m_button; }

private:
    bool m_signedOut = true;
    std::function<void()> m_onReconnect;
    QLabel *m_icon;
    QLabel *m_name;
    QLabel *m_account;
    QPushButton *m_button;
};

// A folder that could not be loaded: the message and "Try again".
class CloudError final : public QWidget
{
    Q_OBJECT

public:
    explicit CloudError(QWidget *parent = nullptr);

    void setContent(const QString &message, std::function<void()> onRetry);

    QLabel *message() const { return m_message; }
    QPushButton *retryButton() const { return m_retry; }

private:
    std::function<void()> m_onRetry;
    QLabel *m_icon;
    QLabel *m_message;
    QPushButton *m_retry;
};

// The files tab of the right side panel while a cloud workspace is active: the folder that the
// workspace controller loaded, or, while the controller has nothing to show (disconnected,
// failed, never listed), the folders that the sync worker listed before ("cached browsing").
// Rows are selected with the pointer or the arrow keys and activated by a click or Enter; the
// selection lives in the controller. Under the list a bar sums up the worker's sync state.
class MkCloudFolderPanel final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 36;
    static constexpr int kListPadding = 6;

    struct Inputs
    {
        std::optional<MkCloudWorkspaceConfig> workspace;
        MkCloudWorkspaceActions *actions = nullptr;
        // The remote path of the open document, to mark its row.
        std::optional<QString> currentRemotePath;
        // Workspace-relative path, and whether it is a folder.
        std::function<QCoro::Task<void>(QString path, bool isFolder)> recallPath;
        // Opens the help menu at the anchor.
        std::function<QCoro::Task<void>(QWidget *anchor)> openHelp;
    };

    // How a row is shown.
    struct RowLook
    {
        QString iconName;
        // A file that cannot be opened, or a text file not downloaded yet.
        bool muted = false;
        // A file that is not a Markdown note.
        bool secondary = false;
        bool loading = false;
        // Whether a click or Enter does something.
        bool activatable = false;
    };

    explicit MkCloudFolderPanel(QWidget *parent = nullptr);
    ~MkCloudFolderPanel() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }
    // Stops following the cloud actions, so what they report while the window is taken apart
    // rebuilds nothing.
    void stopFollowing() { follow(nullptr); }

    MkFolderPanelHeader *header() const { return m_header; }
    QListView *list() const { return m_list; }
    MkFolderPanelPlaceholder *placeholder() const { return m_placeholder; }
    CloudReconnect *reconnectView() const { return m_reconnect; }
    CloudError *errorView() const { return m_error; }
    QWidget *progressView() const { return m_progress; }
    CloudSyncStatusBar *statusBar() const { return m_statusBar; }
    // The body's shown part: the list, the placeholder, the reconnect, error or progress view.
    QWidget *currentBody() const;

    const QList<MkCloudProviderItem> &visibleItems() const { return m_visibleItems; }
    QStringList rowNames() const;
    RowLook rowLook(int row) const;
    // Where the row with that name lies in the list's viewport (an empty rectangle when none).
    QRect rowRect(const QString &name) const;

    bool isAuthorized() const;
    bool usingCachedDirectory() const;
    bool isWritable() const;
    // The folder whose rows are shown, below the root.
    QString selectionRemotePath() const;
    int selectedIndex() const;
    const QList<MkCloudFolderLocation> &cachedLocations() const { return m_cachedLocations; }

    void activateItem(const MkCloudProviderItem &item);
    void setSelectedIndex(int index);
    // Scrolls so that the row is fully visible, without animation.
    void ensureVisible(int index);
    // The scroll offset that shows row `index` of rows 36 px high under 6 px of list space;
    // none when it is visible at `offset` already.
    static std::optional<int> ensureVisibleOffset(int index, int offset, int viewportHeight,
                                                  int maximumOffset);
    void cachedGoUp();
    void cachedGoHome();

    void populateItemContextMenu(MkPopupMenu &menu, int row) const;
    void runItemMenuChoice(const QString &value, int row);
    void populateCurrentFolderContextMenu(MkPopupMenu &menu) const;
    void runCurrentFolderMenuChoice(const QString &value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct CurrentFolder
    {
        QString itemId;
        QString remotePath;
    };

    MkCloudWorkspaceController *controller() const;
    std::optional<MkCloudDirectoryEntry> cachedEntryForItem(const MkCloudProviderItem &item) const;
    CurrentFolder currentFolder() const;
    QString cachedParentRemotePath() const;
    QString cachedDisplayPath() const;
    bool isDailyFolder() const;
    QString workspaceProviderName() const;
    RowLook lookFor(const MkCloudProviderItem &item) const;

    void follow(MkCloudWorkspaceActions *actions);
    void onControllerChanged();
    void rebuild();
    void refreshHeader();
    void refreshStatusBar();
    // Runs the actions' reconnect of the active workspace.
    std::function<void()> reconnectAction();
    void setCachedSnapshot(std::optional<MkCloudDirectorySnapshot> snapshot);
    void resetCachedBrowsing();
    void scheduleWorkspaceStart();
    void schedulePostMountWork();
    void refreshCachedDirectory(bool resetFromController = false);
    QCoro::Task<void> loadCachedDirectory(bool resetFromController);
    void cachedNavigate(QList<MkCloudFolderLocation> locations);
    bool handleKey(QKeyEvent *event);
    void onFocusIn();
    void requestListFocus();
    // The row under a point of the list's viewport, outside the list space; -1 when none.
    int rowAt(const QPoint &point) const;
    void showItemContextMenu(const QPoint &globalPosition, int row);
    void showCurrentFolderContextMenu(const QPoint &globalPosition);
    void launch(QCoro::Task<void> task, const QString &failureMessage);

    Inputs m_inputs;
    QPointer<MkCloudWorkspaceActions> m_actions;
    QList<QMetaObject::Connection> m_connections;
    std::optional<QString> m_workspaceId;

    MkFolderPanelHeader *m_header;
    QStackedWidget *m_body;
    QListView *m_list;
    CloudFolderRowsModel *m_model;
    MkFolderPanelRow *m_rowPainter;
    MkFolderPanelPlaceholder *m_placeholder;
    CloudReconnect *m_reconnect;
    CloudError *m_error;
    QWidget *m_progress;
    CloudSyncStatusBar *m_statusBar;

    QList<MkCloudProviderItem> m_visibleItems;
    // What the rows were last built from.
    QList<MkCloudProviderItem> m_rowsSource;
    bool m_rowsFromCache = true;
    bool m_rowsShowDotFiles = false;
    QSet<QPair<QString, QString>> m_rowsOpening;
    QList<MkCloudFolderLocation> m_cachedLocations;
    std::optional<MkCloudDirectorySnapshot> m_cachedSnapshot;
    // Row of each item id in the cached snapshot.
    QHash<QString, qsizetype> m_cachedEntryRows;
    bool m_cachedDirectoryLoading = false;
    int m_cachedDirectoryGeneration = 0;
    MkCloudWorkspaceStatus m_lastControllerStatus = MkCloudWorkspaceStatus::disconnected;
    int m_pressedRow = -1;
    bool m_postMountWorkScheduled = false;
};
