#pragma once

#include "workspace/mk_workspace_view_model_subscription.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class EndAlignedScrollText;
class MkWorkspaceViewModel;
class PanelHeader;
class QListWidget;
class QListWidgetItem;

// The folder listing of the right side panel: the view model's entries of the listed folder,
// folders first. Activating a file opens it, a middle click opens it in a new tab, activating a
// folder lists that folder. The open document's entry is marked. It follows the view model's
// notifications; the host hands it the actions.
class FolderPanel final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        // Must outlive the panel's use of it.
        MkWorkspaceViewModel *viewModel = nullptr;
        // The entry to mark as the open document.
        std::optional<QString> localDocumentPath;
        std::function<QCoro::Task<void>()> openFile;
        std::function<QCoro::Task<void>()> combineDailyNotes;
        // An absolute path, and whether it is a folder.
        std::function<QCoro::Task<void>(QString path, bool isFolder)> recallPath;
        // Opens the help menu at the anchor.
        std::function<QCoro::Task<void>(QWidget *anchor)> openHelp;
    };

    // The item data role that holds an entry's path.
    static constexpr int kPathRole = Qt::UserRole;
    // True for folders.
    static constexpr int kFolderRole = Qt::UserRole + 1;
    // True for the open document's entry.
    static constexpr int kCurrentRole = Qt::UserRole + 2;

    explicit FolderPanel(QWidget *parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    PanelHeader *header() const { return m_header; }
    EndAlignedScrollText *locationLabel() const { return m_location; }
    QListWidget *list() const { return m_list; }
    // Opens a file, or lists a folder.
    void activate(const QListWidgetItem &item);
    // Opens a file in a new tab; nothing for a folder.
    void openInNewTab(const QListWidgetItem &item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    Inputs m_inputs;
    MkWorkspaceViewModelSubscription m_viewModelSubscription;
    PanelHeader *m_header;
    EndAlignedScrollText *m_location;
    QListWidget *m_list;
};
