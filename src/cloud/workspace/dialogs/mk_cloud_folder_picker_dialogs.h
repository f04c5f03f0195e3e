#pragma once

#include "cloud/mk_cloud_workspace_config.h"
#include "cloud/providers/onedrive/onedrive_graph_service.h"
#include "cloud/runtime/mk_cloud_provider_api.h"
#include "cloud/runtime/protocol/mk_cloud_source_records.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

class MkCloudRuntimeClient;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;

// The folder chosen for a new workspace: its id, its name (the root's label for the root) and
// the names from the picker's root down to it, joined by " / ".
struct MkCloudFolderSelection
{
    QString itemId;
    QString name;
    QString displayPath;

    bool operator==(const MkCloudFolderSelection &) const = default;
};

// A folder of the active cloud workspace chosen for Save As, with the names of everything in it.
struct MkCloudSaveFolderSelection
{
    // Below the workspace root, "/"-joined; empty for the root.
    QString remotePath;
    QString itemId;
    QStringList existingNames;

    bool operator==(const MkCloudSaveFolderSelection &) const = default;
};

// The layout and navigation shared by the folder pickers: a "Parent folder" button with the
// path, then a spinner, an error, "No folders here" or the folder rows, and "Cancel" and "Use
// this folder". The first listing starts when the dialog is first shown; results that arrive
// after it closed are dropped.
class MkFolderPickerDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kContentWidth = 480;
    static constexpr int kContentHeight = 420;

    const QList<MkCloudFolderLocation> &locations() const { return m_locations; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }

    QToolButton *parentFolderButton() const { return m_up; }
    QPushButton *useThisFolderButton() const { return m_use; }
    QPushButton *cancelButton() const { return m_cancel; }
    QListWidget *folderList() const { return m_list; }
    // The centred error or "No folders here" text.
    QLabel *messageLabel() const { return m_message; }
    QLabel *pathLabel() const { return m_path; }

    // Appends the folder to the path and lists it.
    void openFolder(const QString &itemId, const QString &name);
    // Lists the parent; nothing at the root.
    void goUp();

protected:
    MkFolderPickerDialog(MkCloudFolderLocation root, QWidget *parent);

    struct ShownFolder
    {
        QString itemId;
        QString name;
    };

    virtual QList<ShownFolder> shownFolders() const = 0;
    virtual bool canGoUp() const;
    virtual bool canSelect() const;
    virtual QCoro::Task<void> load() = 0;
    virtual void select() = 0;

    // Whether a listing may still change the dialog.
    bool acceptsResults() const { return isVisible(); }
    void beginLoad();
    void finishLoad(std::optional<QString> error);
    void render();
    void startLoad();
    QString joinedPath(const QString &separator, qsizetype from) const;

    void showEvent(QShowEvent *event) override;

private:
    QList<MkCloudFolderLocation> m_locations;
    bool m_loading = true;
    std::optional<QString> m_error;
    bool m_started = false;

    QToolButton *m_up = nullptr;
    QLabel *m_path = nullptr;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_message = nullptr;
    QListWidget *m_list = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_use = nullptr;
};

// Chooses the root of a new Dropbox, Google Drive, Baidu Pan, WebDAV or S3 workspace through the
// folder listing that the add flow hands in. Any failure shows its text; the folder of the
// current path can still be chosen.
class MkProviderFolderPickerDialog final : public MkFolderPickerDialog
{
    Q_OBJECT

public:
    using LoadChildren = std::function<QCoro::Task<QList<MkCloudProviderItem>>(QString itemId)>;

    MkProviderFolderPickerDialog(QString rootItemId, QString rootName, LoadChildren loadChildren,
                                 QWidget *parent);

    const std::optional<MkCloudFolderSelection> &selection() const { return m_selection; }

protected:
    QList<ShownFolder> shownFolders() const override;
    QCoro::Task<void> load() override;
    void select() override;

private:
    LoadChildren m_loadChildren;
    QList<MkCloudProviderItem> m_entries;
    std::optional<MkCloudFolderSelection> m_selection;
};

// Chooses the root of a new OneDrive workspace, listing the drive's folders through Graph.
// "Parent folder" stays enabled while a listing loads, so only the latest listing is applied.
class MkOneDriveFolderPickerDialog final : public MkFolderPickerDialog
{
    Q_OBJECT

public:
    MkOneDriveFolderPickerDialog(const OneDriveGraphService &graphService,
                                 MkCloudProviderSession session, OneDriveIdentity identity,
                                 QWidget *parent);

    const std::optional<MkCloudFolderSelection> &selection() const { return m_selection; }

protected:
    QList<ShownFolder> shownFolders() const override;
    bool canGoUp() const override;
    QCoro::Task<void> load() override;
    void select() override;

private:
    const OneDriveGraphService &m_graph;
    MkCloudProviderSession m_session;
    OneDriveIdentity m_identity;
    QList<MkCloudProviderItem> m_entries;
    qint64 m_loadGeneration = 0;
    std::optional<MkCloudFolderSelection> m_selection;
};

// Chooses a folder of the active cloud workspace for Save As, from the worker's cache and, when
// signed in or nothing is cached, the provider. Lists files too, shows only folders, and gives
// the names of everything in the chosen folder.
class MkCloudFolderPickerDialog final : public MkFolderPickerDialog
{
    Q_OBJECT

public:
    MkCloudFolderPickerDialog(MkCloudWorkspaceConfig workspace, QString providerName,
                              MkCloudRuntimeClient &runtime, bool refreshFromProvider,
                              QWidget *parent);

    const std::optional<MkCloudSaveFolderSelection> &selection() const { return m_selection; }
    // Below the workspace root, "/"-joined.
    QString remotePath() const;

protected:
    QList<ShownFolder> shownFolders() const override;
    bool canSelect() const override;
    QCoro::Task<void> load() override;
    void select() override;

private:
    MkCloudWorkspaceConfig m_workspace;
    QString m_providerName;
    MkCloudRuntimeClient &m_runtime;
    bool m_refreshFromProvider = false;
    QList<MkCloudDirectoryEntry> m_entries;
    bool m_loaded = false;
    qint64 m_loadGeneration = 0;
    std::optional<MkCloudSaveFolderSelection> m_selection;
};
