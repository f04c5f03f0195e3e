#pragma once

#include "cloud/mk_cloud_workspace_config.h"
#include "config/mk_workspace_config.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

class MkWorkspaceViewModel;
class QDialogButtonBox;
class QLabel;
class QListWidget;

// One entry of the workspace switcher: a local or a cloud workspace, exactly one of them set.
struct MkWorkspaceChoice
{
    std::optional<MkWorkspaceConfig> localWorkspace;
    std::optional<MkCloudWorkspaceConfig> cloudWorkspace;

    // A local entry only while no cloud workspace is active.
    bool isActive(const MkWorkspaceViewModel &viewModel) const;
    // The folder of a local entry; "<account> · <root path>" of a cloud one.
    QString subtitle() const;
    QString name() const;
};

enum class MkWorkspaceEntryAction { activate, remove };

struct MkWorkspaceDialogResult
{
    MkWorkspaceChoice choice;
    MkWorkspaceEntryAction action = MkWorkspaceEntryAction::activate;
};

// "Switch workspace": the local and the cloud workspaces with the active one marked, local
// workspaces whose folder is gone shown as unavailable, and "Remove workspace" on cloud rows.
class MkWorkspaceSwitcherDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kListWidth = 440;
    static constexpr int kRowHeight = 88;

    // `screenHeight`: none for the height of the screen the dialog opens on.
    MkWorkspaceSwitcherDialog(QList<MkWorkspaceChoice> choices, const MkWorkspaceViewModel &viewModel,
                              QWidget *parent, std::optional<int> screenHeight = std::nullopt);

    // count × 88, at most 60 % of the screen, at least 88.
    static int listHeight(qsizetype count, int screenHeight);

    const std::optional<MkWorkspaceDialogResult> &chosen() const { return m_result; }

    // None while no workspace is listed.
    QListWidget *list() const { return m_list; }
    QLabel *emptyLabel() const { return m_empty; }
    QDialogButtonBox *buttons() const { return m_buttons; }

    // Closes with the row's choice, as a tap does; nothing for an unavailable row.
    void chooseRow(int row);
    // Closes with the row's choice to be removed, as its menu item does; cloud rows only.
    void removeRow(int row);

private:
    QWidget *rowWidget(int row, bool active, bool available);

    QList<MkWorkspaceChoice> m_choices;
    QList<bool> m_available;
    QListWidget *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    std::optional<MkWorkspaceDialogResult> m_result;
};

enum class MkAddWorkspaceKind { localFolder, oneDrive, googleDrive, dropbox, baiduPan, webDav, s3 };

// "Add workspace": a local folder or a folder at one of the six cloud providers.
class MkAddWorkspaceDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit MkAddWorkspaceDialog(QWidget *parent);

    const std::optional<MkAddWorkspaceKind> &chosenKind() const { return m_result; }
    QListWidget *options() const { return m_options; }
    // Closes with the option of the row.
    void chooseRow(int row);

private:
    QListWidget *m_options = nullptr;
    QList<MkAddWorkspaceKind> m_kinds;
    std::optional<MkAddWorkspaceKind> m_result;
};
