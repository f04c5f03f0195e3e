/*
 * Turns key presses in a note shown for reading into copying, workspace commands and scrolling. A
 * press passes the copy test, then the workspace scope of the key map, then the editor-view scope,
 * and the first to claim it ends the walk. The two resolvers are members because a multi-stroke
 * sequence spans several calls. Pending and matched texts share one status timer, so a new text
 * also replaces the old one's time-out. The view is looked up again for each key and each status
 * report rather than kept.
 */
#include "editor/mk_editor/view/event/mk_document_view_mode_keyboard_controller.h"

#include "editor/mk_editor/view/mk_document_focus_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/mk_copy_selection_command.h"
#include "foundation/mk_single_shot_timer.h"
#include "foundation/mk_time.h"
#include "key_commands/mk_key_command_registry.h"

MkDocumentViewModeKeyboardController::MkDocumentViewModeKeyboardController(
    Callbacks callbacks, const MkTimerFactory *timers, const MkClock *clock)
    : m_callbacks(std::move(callbacks)),
      m_timers(timers ? timers : &MkTimerFactory::system()),
      m_workspaceResolver(false, clock ? *clock : MkClock::system()),
      m_editorViewResolver(true, clock ? *clock : MkClock::system())
{
}

// Defined here because deleting the unique_ptr's timer needs the complete type, which the header
// only forward-declares. The timer's callback holds a bare this, so it must not fire after the
// controller is gone.
MkDocumentViewModeKeyboardController::~MkDocumentViewModeKeyboardController()
{
    dispose();
}

// Keeps the timer object, so a later status can start it again. A text already on screen is not
// cleared.
void MkDocumentViewModeKeyboardController::dispose()
{
    if (m_statusTimer) {
        m_statusTimer->cancel();
    }
}

void MkDocumentViewModeKeyboardController::setTimers(const MkTimerFactory *timers)
{
    m_statusTimer.reset();
    m_timers = timers ? timers : &MkTimerFactory::system();
}

bool MkDocumentViewModeKeyboardController::isStatusTimerActive() const
{
    return m_statusTimer && m_statusTimer->isActive();
}

// Repeats the copy test of handleKeyEvent, so the two must change together. Shift and Alt are not
// looked at: Ctrl+Shift+C counts as well.
bool MkDocumentViewModeKeyboardController::takesShortcut(const MkEditorKeyEvent &event,
                                                         const MkKeyEventModifiers &modifiers)
{
    return event.isDown() && event.logicalKey() == Qt::Key_C && modifiers.control;
}

MkKeyEventResult MkDocumentViewModeKeyboardController::handleKeyEvent(const MkEditorKeyEvent &event)
{
    // Repeats and releases end here, before the normaliser or a resolver sees them.
    if (!event.isDown()) {
        return MkKeyEventResult::ignored;
    }
    MkDocumentView *view = m_callbacks.currentView ? m_callbacks.currentView() : nullptr;
    if (view == nullptr) {
        return MkKeyEventResult::ignored;
    }
    MkKeyEventNormalizer *own = view->keyEventNormalizer();
    MkKeyEventNormalizer &normalizer = own ? *own : m_fallbackNormalizer;
    const MkKeyEventModifiers modifiers = normalizer.modifiersFor(event.key);
    // Copy works from wherever the key came: a focused child that ignored it passed it on.
    if (event.logicalKey() == Qt::Key_C && modifiers.control) {
        const CopySelectionCommand copy;
        if (m_callbacks.execute) {
            m_callbacks.execute(copy);
        } else {
            view->execute(copy);
        }
        return MkKeyEventResult::handled;
    }
    // Sequences need the document's own focus, unlike the copy above, so that typing in a focused
    // child does not feed the resolvers.
    if (!view->focusNode().hasFocus()) {
        return MkKeyEventResult::ignored;
    }
    // The workspace scope comes first: a key it matches or holds as pending does not reach the
    // editor-view resolver.
    const MkKeySequenceResolution workspace = m_workspaceResolver.resolve(
        view->keymap(), MkKeyCommandScope::workspace, event.key, normalizer);
    if (workspace.type == MkKeySequenceResolutionType::pending) {
        setPending(MkKeyCommandRegistry::pendingStatusText(workspace.pendingText));
        return MkKeyEventResult::handled;
    }
    if (workspace.type == MkKeySequenceResolutionType::matched && workspace.commandId) {
        setMatched(MkKeyCommandRegistry::matchedStatusText(workspace.commandId,
                                                           workspace.sequenceText));
        // The status is already showing at this point; a missing or refusing handler changes just
        // the result, which lets the key travel on.
        const std::function<bool(const QString &)> &handler = view->workspaceKeyCommandHandler();
        if (!handler) {
            return MkKeyEventResult::ignored;
        }
        return handler(toCode(*workspace.commandId)) ? MkKeyEventResult::handled
                                                      : MkKeyEventResult::ignored;
    }
    const MkKeySequenceResolution editorView = m_editorViewResolver.resolve(
        view->keymap(), MkKeyCommandScope::editorView, event.key, normalizer);
    if (editorView.type == MkKeySequenceResolutionType::pending) {
        setPending(MkKeyCommandRegistry::pendingStatusText(editorView.pendingText));
        return MkKeyEventResult::handled;
    }
    // A key that matched nothing gets here too, so a status timer still running is cancelled for
    // it as well.
    setMatched(MkKeyCommandRegistry::matchedStatusText(editorView.commandId,
                                                       editorView.sequenceText));
    return runEditorViewCommand(editorView, *view);
}

MkKeyEventResult
MkDocumentViewModeKeyboardController::runEditorViewCommand(const MkKeySequenceResolution &resolution,
                                                          MkDocumentView &view)
{
    // Guards the dereference of commandId in the switch below.
    if (resolution.type != MkKeySequenceResolutionType::matched || !resolution.commandId) {
        return MkKeyEventResult::ignored;
    }
    // The sign gives the direction: a repeat count of 3 calls scrollLine(3) for down and
    // scrollLine(-3) for up.
    const double count = double(resolution.repeatCount);
    const auto run = [](const Scroll &scroll, double amount) {
        if (scroll) {
            scroll(amount);
        }
    };
    switch (*resolution.commandId) {
    case MkKeyCommandId::editorEnterEditMode:
        if (view.editModeRequestHandler()) {
            view.editModeRequestHandler()();
        }
        return MkKeyEventResult::handled;
    case MkKeyCommandId::editorScrollDown:
        run(m_callbacks.scrollLine, count);
        return MkKeyEventResult::handled;
    case MkKeyCommandId::editorScrollUp:
        run(m_callbacks.scrollLine, -count);
        return MkKeyEventResult::handled;
    case MkKeyCommandId::editorPageDown:
        run(m_callbacks.scrollPage, count);
        return MkKeyEventResult::handled;
    case MkKeyCommandId::editorPageUp:
        run(m_callbacks.scrollPage, -count);
        return MkKeyEventResult::handled;
    // The repeat count is left out, since a boundary can be reached just once: a count of 5 still
    // sends -1.
    case MkKeyCommandId::editorScrollTop:
        run(m_callbacks.scrollToBoundary, -1);
        return MkKeyEventResult::handled;
    case MkKeyCommandId::editorScrollBottom:
        run(m_callbacks.scrollToBoundary, 1);
        return MkKeyEventResult::handled;
    default:
        return MkKeyEventResult::ignored;
    }
}

void MkDocumentViewModeKeyboardController::setPending(const std::optional<QString> &text)
{
    showStatus(text, kPendingStatusDuration);
}

void MkDocumentViewModeKeyboardController::setMatched(const std::optional<QString> &text)
{
    showStatus(text, kMatchedStatusDuration);
}

// Replaces the status and restarts its time-out. With a pending text at 0 ms and a matched one at
// 400 ms, the first timer is cancelled and the text clears at 400 + 650 = 1050 ms.
void MkDocumentViewModeKeyboardController::showStatus(const std::optional<QString> &text,
                                                      std::chrono::milliseconds duration)
{
    // Without this the previous text's timer could clear the new text too early.
    if (m_statusTimer) {
        m_statusTimer->cancel();
    }
    reportStatus(text);
    if (!text) {
        return;
    }
    // Made on first use and reused afterwards. The callback goes through reportStatus, so it
    // clears the status of the view shown when it fires.
    if (!m_statusTimer) {
        m_statusTimer = m_timers->createSingleShotTimer([this] { reportStatus(std::nullopt); });
    }
    m_statusTimer->start(duration);
}

void MkDocumentViewModeKeyboardController::reportStatus(const std::optional<QString> &text) const
{
    MkDocumentView *view = m_callbacks.currentView ? m_callbacks.currentView() : nullptr;
    if (view == nullptr || !view->keyCommandPendingHandler()) {
        return;
    }
    // The status callback takes a plain text; an empty one clears the status.
    view->keyCommandPendingHandler()(text.value_or(QString()));
}
