#pragma once

#include "workspace/mk_workspace_view_model_subscription.h"

#include "cloud/mk_cloud_sync_status.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class EndAlignedScrollText;
class MkElidedLabel;
class MkWorkspaceViewModel;
class QLabel;
class QToolButton;

// The 28-pixel bar under the editor column of the desktop layout: buttons that show or hide the
// side panels, the current document's label (its end shows when it is too long), the document's
// cloud sync state, and the key sequence that is being typed. It holds no state: the label and
// the sync status are inputs, and it follows the view model's panel visibility and pending key
// command by itself.
class WorkspaceStatusBar final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        // Must outlive the bar's use of it.
        MkWorkspaceViewModel *viewModel = nullptr;
        QString documentLabel;
        // None unless the active document is a cloud document of the active cloud workspace.
        std::optional<MkCloudDocumentSyncStatus> syncStatus;
        std::function<void()> onToggleLeftPanel;
        std::function<void()> onToggleRightPanel;
    };

    static constexpr int kHeight = 28;
    static constexpr int kButtonWidth = 32;
    static constexpr int kButtonIconSize = 18;
    static constexpr int kSyncIconSize = 14;

    explicit WorkspaceStatusBar(QWidget *parent = nullptr);
    ~WorkspaceStatusBar() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    // The English label of a sync state, and its glyph.
    static QString syncStateLabel(MkCloudDocumentSyncState state);
    static QString syncStateIconName(MkCloudDocumentSyncState state);
    // "Cloud status: <label>" without a message, else "<label>: <message>".
    static QString syncToolTip(const MkCloudDocumentSyncStatus &status);

    QToolButton *leftPanelButton() const { return m_leftButton; }
    QToolButton *rightPanelButton() const { return m_rightButton; }
    EndAlignedScrollText *documentLabel() const { return m_documentLabel; }
    MkElidedLabel *pendingCommandLabel() const { return m_pendingCommand; }
    // The indicator is shown only with a sync status.
    QWidget *syncIndicator() const;
    MkElidedLabel *syncLabel() const;
    QLabel *syncIcon() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class CloudDocumentSyncIndicator;

    void refresh();

    Inputs m_inputs;
    MkWorkspaceViewModelSubscription m_viewModelSubscription;
    QToolButton *m_leftButton;
    QToolButton *m_rightButton;
    EndAlignedScrollText *m_documentLabel;
    CloudDocumentSyncIndicator *m_syncIndicator;
    MkElidedLabel *m_pendingCommand;
};
