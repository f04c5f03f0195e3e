#pragma once

#include "editor/mk_editor/view/event/mk_editor_key_table.h"
#include "key_commands/mk_key_event_normalizer.h"
#include "key_commands/mk_key_event_result.h"

#include <QString>

#include <functional>

class MkDocumentView;
class MkRepeatInputController;
class MkViewCommand;
class QEvent;
struct MkEditorKeyEvent;

// What the editing surface owns and its key handler calls. An empty callback is a step the
// surface does not offer yet: its key is left to the later steps.
struct MkEditorFocusKeyCallbacks
{
    // The view the surface shows now; none while it shows none.
    std::function<MkDocumentView *()> currentView;
    // Runs one command through the editor facade; the view's own executor when empty.
    std::function<void(const MkViewCommand &)> execute;
    // Moves the viewport by that many pages.
    std::function<void(double pages)> scrollPage;
    std::function<void()> openSearch;
    std::function<void()> openReplace;
    // The view-mode keyboard; ignored when empty.
    std::function<MkKeyEventResult(const MkEditorKeyEvent &)> handleViewModeKeyEvent;
    // Whether the document itself, not an overlay's field inside it, has the keyboard focus;
    // true when empty.
    std::function<bool()> hasPrimaryFocus;
    std::function<void(const QString &)> setPendingKeyEventEcho;
    std::function<void()> clearProgrammaticScrollTargetForUserInput;
};

// The key handler of the document's focus: find and replace, the view-mode keys, paging, the
// key repeats and then the key table. Ignored keys go on to the workspace's key handling.
class MkEditorFocusKeyHandler
{
public:
    // The repeat controller belongs to the surface and must outlive the handler.
    MkEditorFocusKeyHandler(MkEditorFocusKeyCallbacks callbacks,
                            MkRepeatInputController &repeatInputController);

    MkEditorFocusKeyHandler(const MkEditorFocusKeyHandler &) = delete;
    MkEditorFocusKeyHandler &operator=(const MkEditorFocusKeyHandler &) = delete;

    MkKeyEventResult handleKeyEvent(const MkEditorKeyEvent &event);
    // Whether handleKeyEvent would handle the event under these modifiers, without running
    // anything.
    bool wouldHandle(const MkEditorKeyEvent &event, const MkKeyEventModifiers &modifiers) const;
    // For a widget's event(): takes a shortcut override exactly for the keys the handler would
    // handle (so window shortcuts never take Ctrl+Z or Ctrl+B from the editor), and handles key
    // presses and releases. True when the event was consumed (it is then accepted); otherwise
    // it is left ignored for the parent widget.
    bool handleEvent(QEvent &event);

    // The key table's handlers over the view: its undo and redo, its resolver, its clipboard,
    // and paste requests with the caret to its workspace-request handler when it has one.
    MkEditorKeyHandlers keyHandlersFor(MkDocumentView &view) const;

private:
    MkKeyEventNormalizer &normalizerFor(MkDocumentView &view);
    void clearProgrammaticScrollTarget() const;

    MkEditorFocusKeyCallbacks m_callbacks;
    MkRepeatInputController &m_repeatInputController;
    // Asked only when the view has no normaliser of its own.
    MkKeyEventNormalizer m_fallbackNormalizer;
};
