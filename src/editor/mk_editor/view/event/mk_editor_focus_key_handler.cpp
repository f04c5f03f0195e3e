/*
 * Decides what a key does while the document has the focus. Qt events enter through handleEvent,
 * which sends shortcut overrides to the side-effect-free wouldHandle and real presses and releases
 * to handleKeyEvent. Both walk the same steps in the same order: search and replace, view mode,
 * the focus test, page keys, held-key repeats and last the key table. A step added to or moved in
 * one must follow in the other, or window shortcuts and the editor will disagree about who owns a
 * key.
 */
#include "editor/mk_editor/view/event/mk_editor_focus_key_handler.h"

#include "editor/mk_editor/mk_document_workspace_request.h"
#include "editor/mk_editor/view/event/mk_document_view_mode_keyboard_controller.h"
#include "editor/mk_editor/view/event/mk_editor_key_event.h"
#include "editor/mk_editor/view/event/mk_repeat_input_controller.h"
#include "editor/mk_editor/view/ime/mk_document_text_input_controller.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"

#include <QKeyEvent>

namespace {

bool isPageKey(int logicalKey)
{
    return logicalKey == Qt::Key_PageUp || logicalKey == Qt::Key_PageDown;
}

// Copies the handler but keeps a bare pointer to the view model, so the result must not outlive
// the view's document. The caret is read when the request is sent, not when the sender is built.
// The caller checks first that the handler is set, since calling an empty std::function throws.
std::function<void()> workspaceRequestSender(MkDocumentView &view,
                                             MkDocumentWorkspaceRequestKind kind)
{
    const MkWorkspaceRequestCallback handler = view.callbacks().workspaceRequestHandler;
    MkDocumentViewModel *viewModel = &view.documentViewModel();
    return [handler, viewModel, kind]() {
        handler(MkDocumentWorkspaceRequest(kind, viewModel->rootNodeViewModel().caretPosition()));
    };
}

} // namespace

MkEditorFocusKeyHandler::MkEditorFocusKeyHandler(MkEditorFocusKeyCallbacks callbacks,
                                                 MkRepeatInputController &repeatInputController)
    : m_callbacks(std::move(callbacks)), m_repeatInputController(repeatInputController)
{
}

// Built anew for each key, so it follows the callbacks the view has at that moment. The lambdas
// hold the view by reference and the clipboard is a plain pointer, so the result is for use while
// the view lives.
MkEditorKeyHandlers MkEditorFocusKeyHandler::keyHandlersFor(MkDocumentView &view) const
{
    MkEditorKeyHandlers handlers;
    if (m_callbacks.execute) {
        handlers.execute = m_callbacks.execute;
    } else {
        handlers.execute = [&view](const MkViewCommand &command) { view.execute(command); };
    }
    // Left empty without a workspace handler, which makes the key table paste the clipboard's text
    // itself.
    if (view.callbacks().workspaceRequestHandler) {
        handlers.pasteHandler = workspaceRequestSender(view, MkDocumentWorkspaceRequestKind::paste);
        handlers.plainTextPasteHandler =
            workspaceRequestSender(view, MkDocumentWorkspaceRequestKind::pastePlainText);
    }
    handlers.redo = [&view]() { return view.redo(); };
    handlers.undo = [&view]() { return view.undo(); };
    handlers.docActionResolver = view.docActionResolver();
    handlers.clipboard = &view.clipboard();
    return handlers;
}

MkKeyEventNormalizer &MkEditorFocusKeyHandler::normalizerFor(MkDocumentView &view)
{
    MkKeyEventNormalizer *normalizer = view.keyEventNormalizer();
    return normalizer != nullptr ? *normalizer : m_fallbackNormalizer;
}

void MkEditorFocusKeyHandler::clearProgrammaticScrollTarget() const
{
    if (m_callbacks.clearProgrammaticScrollTargetForUserInput) {
        m_callbacks.clearProgrammaticScrollTargetForUserInput();
    }
}

MkKeyEventResult MkEditorFocusKeyHandler::handleKeyEvent(const MkEditorKeyEvent &event)
{
    MkDocumentView *view = m_callbacks.currentView ? m_callbacks.currentView() : nullptr;
    if (view == nullptr) {
        return MkKeyEventResult::ignored;
    }
    MkKeyEventNormalizer &normalizer = normalizerFor(*view);
    // Asked ahead of the early returns below, so that the normaliser also sees releases, repeats
    // and keys that end up ignored.
    const MkKeyEventModifiers modifiers = normalizer.modifiersFor(event.key);
    const bool isDown = event.isDown();
    if (isDown) {
        clearProgrammaticScrollTarget();
    }
    // Search and replace stand before the view-mode and focus tests, so they also work in a
    // read-only note and from an overlay's field. Shift is excluded for F but not for H:
    // Ctrl+Shift+F passes on, Ctrl+Shift+H opens replace.
    if (isDown && event.logicalKey() == Qt::Key_F && modifiers.control && !modifiers.shift
        && m_callbacks.openSearch) {
        m_callbacks.openSearch();
        return MkKeyEventResult::handled;
    }
    if (isDown && event.logicalKey() == Qt::Key_H && modifiers.control
        && m_callbacks.openReplace) {
        m_callbacks.openReplace();
        return MkKeyEventResult::handled;
    }
    // The view-mode handler's answer is final; nothing below runs for a note that is not editable.
    if (!view->editable()) {
        return m_callbacks.handleViewModeKeyEvent ? m_callbacks.handleViewModeKeyEvent(event)
                                                  : MkKeyEventResult::ignored;
    }
    // Another field inside the document has the focus, so editing keys must not reach the
    // document's text.
    if (m_callbacks.hasPrimaryFocus && !m_callbacks.hasPrimaryFocus()) {
        return MkKeyEventResult::ignored;
    }
    if (isDown) {
        // Repeats still waiting for their turn go first, so a Backspace pressed after held
        // letters deletes one of them rather than a character before them.
        m_repeatInputController.flush();
    }
    // Page keys count as handled even with no scrollPage callback, so they do not move on to a
    // parent. PageUp sends -1.0 page, PageDown 1.0.
    if (isDown && isPageKey(event.logicalKey())) {
        if (m_callbacks.scrollPage) {
            m_callbacks.scrollPage(event.logicalKey() == Qt::Key_PageUp ? -1.0 : 1.0);
        }
        return MkKeyEventResult::handled;
    }
    if (m_repeatInputController.handleKeyEvent(event, normalizer)) {
        // The clearing at the top was for presses; this one covers the repeats the controller
        // takes.
        clearProgrammaticScrollTarget();
        return MkKeyEventResult::handled;
    }
    // Releases and leftover repeats come back ignored from here, as the key table acts on presses
    // alone.
    const MkKeyEventResult result = handleEditorKeyEvent(keyHandlersFor(*view), event, normalizer);
    if (result == MkKeyEventResult::handled && isDown
        && MkDocumentTextInputController::isAsciiPrintableText(event.text)
        && m_callbacks.setPendingKeyEventEcho) {
        // The same text may arrive from the platform's text input right after this press.
        m_callbacks.setPendingKeyEventEcho(event.text);
    }
    return result;
}

// Takes the modifiers as an argument and stays const, because asking the normaliser would change
// what it has recorded. An unset search or replace callback lets the key fall through, just as in
// handleKeyEvent.
bool MkEditorFocusKeyHandler::wouldHandle(const MkEditorKeyEvent &event,
                                          const MkKeyEventModifiers &modifiers) const
{
    MkDocumentView *view = m_callbacks.currentView ? m_callbacks.currentView() : nullptr;
    if (view == nullptr) {
        return false;
    }
    const bool isDown = event.isDown();
    if (isDown && event.logicalKey() == Qt::Key_F && modifiers.control && !modifiers.shift
        && m_callbacks.openSearch) {
        return true;
    }
    if (isDown && event.logicalKey() == Qt::Key_H && modifiers.control
        && m_callbacks.openReplace) {
        return true;
    }
    // In view mode the workspace's shortcuts keep their keys; the view-mode keyboard takes
    // plain keys, which reach it as presses.
    if (!view->editable()) {
        // Except the copy, which a window's Copy shortcut must not take from the document.
        return m_callbacks.handleViewModeKeyEvent
            && MkDocumentViewModeKeyboardController::takesShortcut(event, modifiers);
    }
    if (m_callbacks.hasPrimaryFocus && !m_callbacks.hasPrimaryFocus()) {
        return false;
    }
    if (isDown && isPageKey(event.logicalKey())) {
        return true;
    }
    // Asks whether the repeat controller would take the event without handing it over.
    if (m_repeatInputController.wouldTake(event, modifiers)) {
        return true;
    }
    return editorKeyEventWouldBeHandled(keyHandlersFor(*view), event, modifiers);
}

bool MkEditorFocusKeyHandler::handleEvent(QEvent &event)
{
    const QEvent::Type type = event.type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress
        && type != QEvent::KeyRelease) {
        return false;
    }
    // The type test above makes this cast valid: Qt delivers all three types as QKeyEvent.
    const auto &keyEvent = static_cast<const QKeyEvent &>(event);
    const std::optional<MkEditorKeyEvent> editorEvent = MkEditorKeyEvent::fromQKeyEvent(keyEvent);
    if (!editorEvent) {
        return false;
    }
    bool consumed = false;
    // Accepting an override makes Qt skip the matching shortcut and send the key as a normal
    // KeyPress, which then returns here and takes the other branch.
    if (type == QEvent::ShortcutOverride) {
        // Read from the event itself: asking the normaliser would record the override as the
        // press that follows it.
        consumed = wouldHandle(*editorEvent, MkKeyEventModifiers::fromQt(keyEvent.modifiers()));
    } else {
        consumed = handleKeyEvent(*editorEvent) == MkKeyEventResult::handled;
    }
    event.setAccepted(consumed);
    return consumed;
}
