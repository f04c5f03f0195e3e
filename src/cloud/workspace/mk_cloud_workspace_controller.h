#pragma once

#include "cloud/mk_cloud_workspace_config.h"
#include "cloud/runtime/mk_cloud_provider_api.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <utility>

class MkClock;

struct MkCloudFolderLocation
{
    QString itemId;
    QString name;

    bool operator==(const MkCloudFolderLocation &) const = default;
};

enum class MkCloudWorkspaceStatus { disconnected, loading, ready, error };

// The cloud folder panel's navigation: the workspace shown, the folder stack from its root, the
// current folder's items and the row remembered as selected. Only the newest load applies.
class MkCloudWorkspaceController : public QObject
{
    Q_OBJECT

public:
    static inline const QString kLoaderUnavailable =
        QStringLiteral("The cloud directory provider is unavailable.");
    static inline const QString kLoadFailed = QStringLiteral("Could not load this cloud folder.");

    // Lists a folder given by its path below the root and its item id; `force` reads the
    // provider instead of the cached snapshot.
    using DirectoryLoader = std::function<QCoro::Task<QList<MkCloudProviderItem>>(
        MkCloudWorkspaceConfig workspace, MkCloudProviderSession session, QString remotePath,
        QString itemId, bool force)>;

    explicit MkCloudWorkspaceController(const MkClock &clock, QObject *parent = nullptr);

    const std::optional<MkCloudWorkspaceConfig> &workspace() const { return m_workspace; }
    MkCloudWorkspaceStatus status() const { return m_status; }
    const QList<MkCloudProviderItem> &items() const { return m_items; }
    const QList<MkCloudFolderLocation> &locations() const { return m_locations; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool hasLoadedListing() const { return m_hasLoadedListing; }
    bool showDotFiles() const { return m_showDotFiles; }
    void setDirectoryLoader(DirectoryLoader loader) { m_directoryLoader = std::move(loader); }

    QCoro::Task<void> activate(MkCloudWorkspaceConfig workspace);
    QCoro::Task<void> attachSession(MkCloudProviderSession session, MkCloudWorkspaceConfig workspace);
    QCoro::Task<void> refresh(bool forceRemote = true);
    QCoro::Task<void> openFolder(MkCloudProviderItem item);
    QCoro::Task<void> goUp();
    QCoro::Task<void> goHome();
    QCoro::Task<void> openFolderPath(QList<MkCloudFolderLocation> locations);
    void forgetWorkspace(const MkCloudWorkspaceConfig &workspace, bool keepSession = false);

    bool canGoUp() const { return m_locations.size() > 1; }
    QString displayPath() const;
    // The names after the root joined with "/", empty at the root.
    static QString remotePathOf(const QList<MkCloudFolderLocation> &locations);

    // These do not notify: the panel redraws itself.
    void clearFolderSelection();
    void setFolderSelectedIndex(int index, const QString &folderPath);
    int folderSelectedIndexFor(const QString &folderPath) const;
    void toggleShowDotFiles() { m_showDotFiles = !m_showDotFiles; }

Q_SIGNALS:
    void changed();

private:
    using SessionKey = QPair<QString, QString>;
    static SessionKey sessionKeyOf(const MkCloudWorkspaceConfig &workspace);
    std::optional<MkCloudProviderSession> storedSession(const MkCloudWorkspaceConfig &workspace) const;
    bool isLive(const MkCloudProviderSession &session) const;
    void showWorkspace(const MkCloudWorkspaceConfig &workspace);
    QCoro::Task<void> loadLocation(QList<MkCloudFolderLocation> stack, MkCloudProviderSession session,
                                   MkCloudWorkspaceConfig workspace, bool forceRefresh = false);
    QCoro::Task<void> loadRoot(MkCloudWorkspaceConfig workspace, MkCloudProviderSession session);
    void disconnect(QList<MkCloudFolderLocation> locations);
    using NavigationTarget = std::pair<MkCloudWorkspaceConfig, MkCloudProviderSession>;
    // The shown workspace and its stored session; without a session the workspace is activated
    // (shown disconnected, or listed when it is live after all) and none is returned.
    QCoro::Task<std::optional<NavigationTarget>> sessionOrActivate();

    const MkClock &m_clock;
    QHash<SessionKey, MkCloudProviderSession> m_sessions;
    std::optional<MkCloudWorkspaceConfig> m_workspace;
    MkCloudWorkspaceStatus m_status = MkCloudWorkspaceStatus::disconnected;
    QList<MkCloudProviderItem> m_items;
    QList<MkCloudFolderLocation> m_locations;
    std::optional<QString> m_errorMessage;
    int m_loadGeneration = 0;
    bool m_hasLoadedListing = false;
    DirectoryLoader m_directoryLoader;
    bool m_showDotFiles = false;
    int m_folderSelectedIndex = -1;
    std::optional<QString> m_folderSelectionWorkspaceId;
    std::optional<QString> m_folderSelectionPath;
};
