/*
 * Turns key presses into workspace and editor commands. A press is first tried as a Ctrl or Meta
 * shortcut and, for Escape, as a way out of the current state. Otherwise it passes only while a
 * document surface shows, its pane is not being edited and no text field has the focus. It then
 * goes to the workspace key sequences and, if these claim nothing, may go on to those of the
 * document view. Each scope has its own resolver for half-typed sequences, and both share one
 * status text that a timer clears.
 */
#include "workspace/actions/mk_workspace_key_actions.h"

#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_single_shot_timer.h"
#include "key_commands/mk_key_command_registry.h"
#include "key_commands/mk_key_event.h"
#include "key_commands/mk_key_event_normalizer.h"
#include "logging/mk_detached_task.h"
#include "workspace/actions/mk_active_editor_actions.h"
#include "workspace/actions/mk_daily_note_actions.h"
#include "workspace/actions/mk_workspace_panel_actions.h"
#include "workspace/mk_workspace_view_model.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

const QString kKeyActionsLogArea = QStringLiteral("workspace");

// Does nothing when the callback is not set, and otherwise returns while the task may still be
// running. The dispatcher reports handled in both cases, so handled means that the key was
// consumed, not that the command worked.
void runKeyCommand(const std::function<QCoro::Task<void>()> &command, const char *failure)
{
    if (command) {
        mkRunDetached(command(), QString::fromLatin1(failure), kKeyActionsLogArea);
    }
}

bool keyActionTestHolds(const std::function<bool()> &test)
{
    return test && test();
}

// The workspace commands that a key sequence may also run on the start page.
bool isStartPageCommand(MkKeyCommandId command)
{
    switch (command) {
    case MkKeyCommandId::workspaceNewFile:
    case MkKeyCommandId::workspaceOpenFile:
    case MkKeyCommandId::workspaceNewTab:
    case MkKeyCommandId::workspacePreviousTab:
    case MkKeyCommandId::workspaceNextTab:
    case MkKeyCommandId::workspaceOpenTodayDailyNote:
    case MkKeyCommandId::workspaceFileSearch:
    case MkKeyCommandId::workspaceToggleLeftPanel:
    case MkKeyCommandId::workspaceToggleRightPanel:
    case MkKeyCommandId::workspaceOpenLeftPanel1:
    case MkKeyCommandId::workspaceOpenLeftPanel2:
    case MkKeyCommandId::workspaceOpenLeftPanel3:
    case MkKeyCommandId::workspaceOpenRightPanel8:
    case MkKeyCommandId::workspaceOpenRightPanel9:
    case MkKeyCommandId::workspaceOpenRightPanel0:
        return true;
    // A command missing from the list is refused, so a new one needs a case here to run from a key
    // sequence on the start page. Ctrl+S is dispatched there although workspaceSave is not listed,
    // because handleKeyEvent tries the standard shortcuts before this test.
    default:
        return false;
    }
}

} // namespace

WorkspaceKeyActions::WorkspaceKeyActions(WorkspaceKeyActionsDependencies dependencies,
                                         QObject *parent)
    : QObject(parent),
      m_dependencies(std::move(dependencies)),
      m_keymap(MkKeyCommandRegistry::defaultKeymap())
{
    // After this the normalizer is not null, and the key handling dereferences it without a test.
    // One passed in is only pointed to and must outlive its use here.
    if (m_dependencies.normalizer == nullptr) {
        m_ownNormalizer = std::make_unique<MkKeyEventNormalizer>();
        m_dependencies.normalizer = m_ownNormalizer.get();
    }
    const MkTimerFactory &timers =
        m_dependencies.timers != nullptr ? *m_dependencies.timers : MkTimerFactory::system();
    // The timer takes down the displayed text only. It does not touch the resolvers, so it does
    // not itself end a half-typed sequence.
    m_statusTimer = timers.createSingleShotTimer([this] {
        if (m_dependencies.viewModel != nullptr) {
            m_dependencies.viewModel->setPendingKeyCommand(std::nullopt);
        }
    });
}

WorkspaceKeyActions::~WorkspaceKeyActions() = default;

bool WorkspaceKeyActions::isStatusTimerActive() const
{
    return m_statusTimer->isActive();
}

// Walks from the widget up to its window, since the focus can sit on a child of an input, such as
// the line edit inside a spin box. The window itself is tested before the loop stops. A null
// widget gives false, and a combo box counts only when it is editable.
bool WorkspaceKeyActions::isTextInputWidget(const QWidget *widget)
{
    for (const QWidget *current = widget; current != nullptr; current = current->parentWidget()) {
        if (qobject_cast<const QLineEdit *>(current) != nullptr ||
            qobject_cast<const QTextEdit *>(current) != nullptr ||
            qobject_cast<const QPlainTextEdit *>(current) != nullptr ||
            qobject_cast<const QAbstractSpinBox *>(current) != nullptr) {
            return true;
        }
        if (const auto *combo = qobject_cast<const QComboBox *>(current);
            combo != nullptr && combo->isEditable()) {
            return true;
        }
        if (current->isWindow()) {
            break;
        }
    }
    return false;
}

std::optional<MkKeyCommandId>
WorkspaceKeyActions::standardGlobalCommand(const MkKeyEvent &event, const MkKeyEventModifiers &held)
{
    // Ctrl+S gives workspaceSave, while Ctrl+Shift+S gives nothing and goes on to the later steps
    // of handleKeyEvent.
    if (event.kind != MkKeyEventKind::down || !(held.control || held.meta) || held.shift ||
        held.alt) {
        return std::nullopt;
    }
    switch (event.logicalKey) {
    case Qt::Key_N:
        return MkKeyCommandId::workspaceNewFile;
    case Qt::Key_O:
        return MkKeyCommandId::workspaceOpenFile;
    case Qt::Key_S:
        return MkKeyCommandId::workspaceSave;
    default:
        return std::nullopt;
    }
}

bool WorkspaceKeyActions::isFocusInTextField() const
{
    return isTextInputWidget(QApplication::focusWidget());
}

bool WorkspaceKeyActions::isActivePaneEditing() const
{
    MkDocumentPaneController *pane =
        m_dependencies.activePane ? m_dependencies.activePane() : nullptr;
    return pane != nullptr && pane->isEditing();
}

bool WorkspaceKeyActions::isDocumentSurface() const
{
    return keyActionTestHolds(m_dependencies.isDocumentSurface);
}

bool WorkspaceKeyActions::isStartPageVisible() const
{
    return keyActionTestHolds(m_dependencies.isStartPageVisible);
}

// Plain keys are letters to a note being edited or a focused field, so they may act as commands
// only outside both. The panel openers ask this again, because dispatchWorkspaceCommandCode can
// reach them without passing handleKeyEvent. A missing isDocumentSurface callback makes it false.
bool WorkspaceKeyActions::isWorkspacePlainKeySafe() const
{
    return isDocumentSurface() && !isActivePaneEditing() && !isFocusInTextField();
}

bool WorkspaceKeyActions::hasActiveWorkspace() const
{
    const MkWorkspaceViewModel *viewModel = m_dependencies.viewModel;
    return viewModel != nullptr &&
           (viewModel->activeLocalWorkspace() || viewModel->activeCloudWorkspace());
}

MkKeyEventResult WorkspaceKeyActions::handleKeyEvent(const QKeyEvent &qtEvent)
{
    const std::optional<MkKeyEvent> converted = MkKeyEvent::fromQKeyEvent(qtEvent);
    if (!converted) {
        return MkKeyEventResult::ignored;
    }
    const MkKeyEvent &event = *converted;
    // Asked before other kinds of event are dropped, so the normalizer sees releases as well as
    // presses.
    const MkKeyEventModifiers held = m_dependencies.normalizer->modifiersFor(event);
    if (event.kind != MkKeyEventKind::down) {
        return MkKeyEventResult::ignored;
    }
    // Comes before the text field test, so Ctrl+N, Ctrl+O and Ctrl+S also work while a note is
    // being edited.
    if (const std::optional<MkKeyCommandId> global = standardGlobalCommand(event, held)) {
        return dispatchWorkspaceCommand(*global);
    }
    if (event.logicalKey == Qt::Key_Escape) {
        if (const std::optional<MkKeyEventResult> escaped = handleEscape()) {
            return *escaped;
        }
    }
    if (!isWorkspacePlainKeySafe()) {
        // Keys typed into text must not complete a sequence begun outside it, so both half-typed
        // sequences and the status are dropped.
        reset();
        return MkKeyEventResult::ignored;
    }
    // The workspace scope goes first, so a key that it holds pending or matches to a command does
    // not reach the document view resolver.
    const MkKeySequenceResolution workspace = m_workspaceResolver.resolve(
        m_keymap, MkKeyCommandScope::workspace, event, *m_dependencies.normalizer);
    if (workspace.type == MkKeySequenceResolutionType::pending) {
        showPending(workspace);
        return MkKeyEventResult::handled;
    }
    const std::optional<MkKeyCommandId> command =
        workspace.type == MkKeySequenceResolutionType::matched ? workspace.commandId : std::nullopt;
    if (command && isStartPageVisible()) {
        const bool allowed = isStartPageCommand(*command);
        if (!allowed) {
            showStatus(std::nullopt, kMatchedStatusDuration);
            return MkKeyEventResult::ignored;
        }
    }
    // Runs for a key that matched nothing too, so a pending text from earlier keys is replaced at
    // once instead of staying until its timer ends.
    showMatched(workspace);
    if (command) {
        return dispatchWorkspaceCommand(*command);
    }
    if (isStartPageVisible()) {
        return MkKeyEventResult::ignored;
    }
    return resolveDocumentView(event);
}

// Tries the ways out in order and stops at the first that applies: a focused text field, a
// selection, a review answer being edited, then edit mode. Escape in a focused field therefore
// only drops the focus, and leaving edit mode takes another press. With nullopt the key goes on to
// the key sequences.
std::optional<MkKeyEventResult> WorkspaceKeyActions::handleEscape()
{
    if (QWidget *focused = QApplication::focusWidget(); isTextInputWidget(focused)) {
        focused->clearFocus();
        reset();
        if (isDocumentSurface() && !isActivePaneEditing()) {
            if (MkDocumentPaneController *pane =
                    m_dependencies.activePane ? m_dependencies.activePane() : nullptr) {
                pane->requestFocus();
            }
        }
        return MkKeyEventResult::handled;
    }
    if (m_dependencies.activeEditorActions != nullptr &&
        m_dependencies.activeEditorActions->cancelSelection()) {
        return MkKeyEventResult::handled;
    }
    if (keyActionTestHolds(m_dependencies.isReviewAnswerEditing)) {
        if (m_dependencies.discardReviewAnswerChanges) {
            m_dependencies.discardReviewAnswerChanges();
        }
        return MkKeyEventResult::handled;
    }
    if (isDocumentSurface() && isActivePaneEditing()) {
        // The pane needs no null test here, because isActivePaneEditing is true only when the
        // callback is set and gave a pane.
        m_dependencies.activePane()->setInteractionMode(NoteInteractionMode::view);
        return MkKeyEventResult::handled;
    }
    return std::nullopt;
}

// An editor view sequence begun with one key waits in this resolver for the next, but that next
// key is offered to the workspace scope first, which can claim it.
MkKeyEventResult WorkspaceKeyActions::resolveDocumentView(const MkKeyEvent &event)
{
    const MkKeySequenceResolution resolution = m_documentViewResolver.resolve(
        m_keymap, MkKeyCommandScope::editorView, event, *m_dependencies.normalizer);
    switch (resolution.type) {
    case MkKeySequenceResolutionType::pending:
        showPending(resolution);
        return MkKeyEventResult::handled;
    case MkKeySequenceResolutionType::matched:
        showMatched(resolution);
        return resolution.commandId
                   ? dispatchActiveEditorViewCommand(*resolution.commandId,
                                                     double(resolution.repeatCount))
                   : MkKeyEventResult::ignored;
    case MkKeySequenceResolutionType::none:
        break;
    }
    return MkKeyEventResult::ignored;
}

MkKeyEventResult WorkspaceKeyActions::dispatchActiveEditorViewCommand(MkKeyCommandId command,
                                                                      double count)
{
    MkDocumentPaneController *pane =
        m_dependencies.activePane ? m_dependencies.activePane() : nullptr;
    if (!isWorkspacePlainKeySafe() || pane == nullptr) {
        return MkKeyEventResult::ignored;
    }
    // The sign carries the direction: a repeat count of 3 passes 3 for editorScrollDown and -3 for
    // editorScrollUp. The boundary jumps take -1 for the top and 1 for the bottom and leave the
    // count unused, as does entering edit mode.
    switch (command) {
    case MkKeyCommandId::editorEnterEditMode:
        pane->setInteractionMode(NoteInteractionMode::edit);
        pane->requestFocus();
        return MkKeyEventResult::handled;
    case MkKeyCommandId::editorScrollDown:
        pane->scrollEditorLine(count);
        return MkKeyEventResult::handled;
    case MkKeyCommandId::editorScrollUp:
        pane->scrollEditorLine(-count);
        return MkKeyEventResult::handled;
    case MkKeyCommandId::editorPageDown:
        pane->scrollEditorPage(count);
        return MkKeyEventResult::handled;
    case MkKeyCommandId::editorPageUp:
        pane->scrollEditorPage(-count);
        return MkKeyEventResult::handled;
    case MkKeyCommandId::editorScrollTop:
        pane->scrollEditorToBoundary(-1);
        return MkKeyEventResult::handled;
    case MkKeyCommandId::editorScrollBottom:
        pane->scrollEditorToBoundary(1);
        return MkKeyEventResult::handled;
    default:
        return MkKeyEventResult::ignored;
    }
}

// A missing callback, editor, view model or panel helper still gives handled for the simple
// commands. Ignored comes back for daily note commands without an active workspace or their
// helper, for a pane switch without a second document, for a panel tab that cannot be opened and
// for an id with no case here.
MkKeyEventResult WorkspaceKeyActions::dispatchWorkspaceCommand(MkKeyCommandId command)
{
    const WorkspaceKeyActionsDependencies &d = m_dependencies;
    switch (command) {
    case MkKeyCommandId::workspaceNewFile:
        runKeyCommand(d.createWorkspaceNote, "Could not create the note");
        return MkKeyEventResult::handled;
    case MkKeyCommandId::workspaceOpenFile:
        runKeyCommand(d.openSourceFile, "Could not open the file");
        return MkKeyEventResult::handled;
    case MkKeyCommandId::workspaceSave:
        if (ActiveEditorActions *editor = d.activeEditorActions) {
            mkRunDetached(editor->save(), QStringLiteral("Could not save the note"), kKeyActionsLogArea);
        }
        return MkKeyEventResult::handled;
    case MkKeyCommandId::workspaceCloseActiveNote:
        runKeyCommand(d.closeActiveFile, "Could not close the note");
        return MkKeyEventResult::handled;
    case MkKeyCommandId::workspaceNewTab:
        if (d.createNewTabInActivePane) {
            d.createNewTabInActivePane();
        }
        return MkKeyEventResult::handled;
    case MkKeyCommandId::workspacePreviousTab:
        if (d.selectPreviousTab) {
            d.selectPreviousTab();
        }
        return MkKeyEventResult::handled;
    case MkKeyCommandId::workspaceNextTab:
        if (d.selectNextTab) {
            d.selectNextTab();
        }
        return MkKeyEventResult::handled;
    case MkKeyCommandId::workspaceAppendUntitledToDailyNote:
        if (!hasActiveWorkspace() || d.dailyNoteActions == nullptr) {
            return MkKeyEventResult::ignored;
        }
        mkRunDetached(d.dailyNoteActions->saveActiveContentToTodayDailyNote(),
                      QStringLiteral("Could not update the daily note"), kKeyActionsLogArea);
        return MkKeyEventResult::handled;
    case MkKeyCommandId::workspaceOpenTodayDailyNote:
        if (!hasActiveWorkspace() || d.dailyNoteActions == nullptr) {
            return MkKeyEventResult::ignored;
        }
        mkRunDetached(d.dailyNoteActions->openTodayDailyNote(),
                      QStringLiteral("Could not open the daily note"), kKeyActionsLogArea);
        return MkKeyEventResult::handled;
    case MkKeyCommandId::workspaceFileSearch:
        if (d.viewModel != nullptr) {
            d.viewModel->revealFileSearch();
        }
        return MkKeyEventResult::handled;
    case MkKeyCommandId::workspaceToggleSplit:
        runKeyCommand(d.toggleSplit, "Could not split the editor");
        return MkKeyEventResult::handled;
    case MkKeyCommandId::workspaceFocusNextSplitPane:
        return focusNextSplitPane();
    case MkKeyCommandId::workspaceToggleLeftPanel:
        if (d.panelActions != nullptr) {
            d.panelActions->toggleLeftPanel();
        }
        return MkKeyEventResult::handled;
    case MkKeyCommandId::workspaceToggleRightPanel:
        if (d.panelActions != nullptr) {
            d.panelActions->toggleRightPanel();
        }
        return MkKeyEventResult::handled;
    case MkKeyCommandId::workspaceOpenLeftPanel1:
        return openLeftPanelOn(MkLeftPanelTab::outline);
    case MkKeyCommandId::workspaceOpenLeftPanel2:
        return openLeftPanelOn(MkLeftPanelTab::review);
    case MkKeyCommandId::workspaceOpenLeftPanel3:
        return openLeftPanelOn(MkLeftPanelTab::todo);
    case MkKeyCommandId::workspaceOpenRightPanel8:
        return openRightPanelOn(MkRightPanelTab::files);
    case MkKeyCommandId::workspaceOpenRightPanel9:
        return openRightPanelOn(MkRightPanelTab::search);
    case MkKeyCommandId::workspaceOpenRightPanel0:
        return openRightPanelOn(MkRightPanelTab::fullTextSearch);
    default:
        return MkKeyEventResult::ignored;
    }
}

// Only definitions of workspace scope are searched, so an unknown code or one of another scope
// gives false. The start page list is not consulted on this path.
bool WorkspaceKeyActions::dispatchWorkspaceCommandCode(const QString &code)
{
    for (const MkKeyCommandDefinition &definition : MkKeyCommandRegistry::definitions()) {
        if (definition.scope == MkKeyCommandScope::workspace && toCode(definition.id) == code) {
            return dispatchWorkspaceCommand(definition.id) == MkKeyEventResult::handled;
        }
    }
    return false;
}

MkKeyEventResult WorkspaceKeyActions::focusNextSplitPane()
{
    const WorkspaceKeyActionsDependencies &d = m_dependencies;
    if (!d.secondaryDocument || d.secondaryDocument() == nullptr) {
        return MkKeyEventResult::ignored;
    }
    // Index 0 leads to 1 and any other index to 0. Without activePaneIndex the target is 0.
    const int next = d.activePaneIndex && d.activePaneIndex() == 0 ? 1 : 0;
    if (d.setActivePane) {
        d.setActivePane(next);
    }
    MkDocumentPaneController *document =
        next == 1 ? d.secondaryDocument() : (d.primaryDocument ? d.primaryDocument() : nullptr);
    if (document != nullptr) {
        document->requestFocus();
    }
    return MkKeyEventResult::handled;
}

// The tests come before any change, so a refused tab leaves the panel as it was. Without panel
// actions the tab is still selected, but the panel's visibility is not touched.
MkKeyEventResult WorkspaceKeyActions::openLeftPanelOn(MkLeftPanelTab tab)
{
    MkWorkspaceViewModel *viewModel = m_dependencies.viewModel;
    if (!isWorkspacePlainKeySafe() || viewModel == nullptr ||
        !viewModel->isLeftPanelTabAvailable(tab)) {
        return MkKeyEventResult::ignored;
    }
    if (m_dependencies.panelActions != nullptr) {
        m_dependencies.panelActions->setLeftPanelVisible(true);
    }
    viewModel->setActiveLeftPanelTab(tab);
    return MkKeyEventResult::handled;
}

MkKeyEventResult WorkspaceKeyActions::openRightPanelOn(MkRightPanelTab tab)
{
    MkWorkspaceViewModel *viewModel = m_dependencies.viewModel;
    if (!isWorkspacePlainKeySafe() || viewModel == nullptr ||
        !viewModel->isRightPanelTabEnabled(tab)) {
        return MkKeyEventResult::ignored;
    }
    if (m_dependencies.panelActions != nullptr) {
        m_dependencies.panelActions->setRightPanelVisible(true);
    }
    viewModel->setActiveRightPanelTab(tab);
    return MkKeyEventResult::handled;
}

// An empty string counts as no text, so it clears the status instead of holding a blank one for
// the pending duration.
void WorkspaceKeyActions::setPendingKeyCommand(const std::optional<QString> &text)
{
    showStatus(text && !text->isEmpty() ? text : std::nullopt, kPendingStatusDuration);
}

void WorkspaceKeyActions::showPending(const MkKeySequenceResolution &resolution)
{
    showStatus(MkKeyCommandRegistry::pendingStatusText(resolution.pendingText),
               kPendingStatusDuration);
}

void WorkspaceKeyActions::showMatched(const MkKeySequenceResolution &resolution)
{
    showStatus(MkKeyCommandRegistry::matchedStatusText(resolution.commandId,
                                                       resolution.sequenceText),
               kMatchedStatusDuration);
}

// The old timer is cancelled first, otherwise the time left from an earlier text could run out and
// wipe the new one. With nullopt the status is cleared, no timer starts and the duration has no
// effect.
void WorkspaceKeyActions::showStatus(const std::optional<QString> &text,
                                     std::chrono::milliseconds duration)
{
    m_statusTimer->cancel();
    if (m_dependencies.viewModel != nullptr) {
        m_dependencies.viewModel->setPendingKeyCommand(text);
    }
    if (text) {
        m_statusTimer->start(duration);
    }
}

// A half-typed sequence was matched against the old keymap, so both resolvers start over. The
// status text is left to its timer.
void WorkspaceKeyActions::setKeymap(const MkResolvedKeymap &keymap)
{
    m_keymap = keymap;
    m_workspaceResolver.reset();
    m_documentViewResolver.reset();
}

void WorkspaceKeyActions::reset()
{
    m_workspaceResolver.reset();
    m_documentViewResolver.reset();
    showStatus(std::nullopt, kPendingStatusDuration);
}

// Keeps the timer's callback, which uses this object and the view model, from running later. The
// displayed text is not cleared, and a later status would start the timer again.
void WorkspaceKeyActions::dispose()
{
    m_statusTimer->cancel();
}
