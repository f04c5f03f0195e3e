#pragma once

#include "key_commands/mk_key_command_id.h"
#include "key_commands/mk_key_event_result.h"
#include "key_commands/mk_key_sequence_resolution.h"
#include "key_commands/mk_key_sequence_resolver.h"
#include "key_commands/mk_resolved_keymap.h"
#include "workspace/mk_workspace_side_panel.h"

#include <QObject>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ActiveEditorActions;
class MkSingleShotTimer;
class MkTimerFactory;
class DailyNoteActions;
class MkDocumentPaneController;
class MkKeyEventNormalizer;
class MkWorkspaceViewModel;
class QKeyEvent;
struct MkKeyEvent;
struct MkKeyEventModifiers;
class QWidget;
class WorkspacePanelActions;

// What the key actions are handed by the composition root. The objects must outlive the key
// actions; an empty callback does nothing (an empty test answers false, an empty getter none).
struct WorkspaceKeyActionsDependencies
{
    MkWorkspaceViewModel *viewModel = nullptr;
    ActiveEditorActions *activeEditorActions = nullptr;
    DailyNoteActions *dailyNoteActions = nullptr;
    WorkspacePanelActions *panelActions = nullptr;
    // A private one when none.
    MkKeyEventNormalizer *normalizer = nullptr;
    // The status text's timer comes from here (the event loop's when none).
    const MkTimerFactory *timers = nullptr;
    // The document session.
    std::function<QCoro::Task<void>()> createWorkspaceNote;
    std::function<void()> createNewTabInActivePane;
    std::function<QCoro::Task<void>()> closeActiveFile;
    // The opened-note actions' open dialog.
    std::function<QCoro::Task<void>()> openSourceFile;
    // The split view.
    std::function<void()> selectPreviousTab;
    std::function<void()> selectNextTab;
    std::function<QCoro::Task<void>()> toggleSplit;
    std::function<void(int index)> setActivePane;
    std::function<MkDocumentPaneController *()> activePane;
    std::function<MkDocumentPaneController *()> primaryDocument;
    // None while the view is not split.
    std::function<MkDocumentPaneController *()> secondaryDocument;
    std::function<int()> activePaneIndex;
    // The centre surface.
    std::function<bool()> isDocumentSurface;
    std::function<bool()> isStartPageVisible;
    // The review card's answer editor.
    std::function<bool()> isReviewAnswerEditing;
    std::function<void()> discardReviewAnswerChanges;
};

// The workspace page's keyboard dispatcher. The page frame hands it every key press that no
// focused control took and the panes' editors the workspace commands they resolved. It knows
// the new-file, open and save shortcuts, the Escape chain, and the key map's sequences in the
// workspace and document-view scopes; the sequences run only while no editor or text field
// would take the keys as typing. Pending and matched sequences show in the status bar for a
// moment.
class WorkspaceKeyActions : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPendingStatusDuration{1000};
    static constexpr std::chrono::milliseconds kMatchedStatusDuration{650};

    explicit WorkspaceKeyActions(WorkspaceKeyActionsDependencies dependencies = {},
                                 QObject *parent = nullptr);
    ~WorkspaceKeyActions() override;

    // Virtual so that tests can record what reaches the workspace.
    virtual MkKeyEventResult handleKeyEvent(const QKeyEvent &event);
    // Runs one workspace command; the asynchronous ones are started and left to finish.
    MkKeyEventResult dispatchWorkspaceCommand(MkKeyCommandId command);
    // The same for a command that a pane's editor resolved, named by its stored code; true when
    // it was handled.
    bool dispatchWorkspaceCommandCode(const QString &code);
    // Shows the text for a second; none or an empty text clears the status.
    void setPendingKeyCommand(const std::optional<QString> &text);
    // Installs the key map and forgets pending strokes.
    void setKeymap(const MkResolvedKeymap &keymap);
    const MkResolvedKeymap &keymap() const { return m_keymap; }
    // Forgets pending strokes and clears the status text.
    void reset();
    void dispose();

    bool isStatusTimerActive() const;

    // Whether the focused widget is, or lies inside, a control that takes typed text.
    static bool isTextInputWidget(const QWidget *widget);

private:
    static std::optional<MkKeyCommandId> standardGlobalCommand(const MkKeyEvent &event,
                                                               const MkKeyEventModifiers &held);
    std::optional<MkKeyEventResult> handleEscape();
    bool isFocusInTextField() const;
    bool isActivePaneEditing() const;
    bool isDocumentSurface() const;
    bool isStartPageVisible() const;
    bool isWorkspacePlainKeySafe() const;
    bool hasActiveWorkspace() const;
    MkKeyEventResult resolveDocumentView(const MkKeyEvent &event);
    MkKeyEventResult dispatchActiveEditorViewCommand(MkKeyCommandId command, double count);
    MkKeyEventResult focusNextSplitPane();
    MkKeyEventResult openLeftPanelOn(MkLeftPanelTab tab);
    MkKeyEventResult openRightPanelOn(MkRightPanelTab tab);
    void showStatus(const std::optional<QString> &text, std::chrono::milliseconds duration);
    void showPending(const MkKeySequenceResolution &resolution);
    void showMatched(const MkKeySequenceResolution &resolution);

    WorkspaceKeyActionsDependencies m_dependencies;
    std::unique_ptr<MkKeyEventNormalizer> m_ownNormalizer;
    MkKeySequenceResolver m_workspaceResolver{false};
    MkKeySequenceResolver m_documentViewResolver{true};
    MkResolvedKeymap m_keymap;
    std::unique_ptr<MkSingleShotTimer> m_statusTimer;
};
