#pragma once

#include "editor/mk_editor/mk_doc_action_id.h"
#include "editor/mk_editor/view/mk_document_view_callbacks.h"
#include "key_commands/mk_key_event_result.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MkClipboard;
class MkKeyEventNormalizer;
class MkViewCommand;
struct MkEditorKeyEvent;
struct MkKeyEventModifiers;

// What the editor's key table makes of one key down, before anything runs.
struct MkEditorKeyAction
{
    enum class Kind
    {
        ignored,
        undo,
        redo,
        command,
        paste,
        docAction,
    };

    Kind kind = Kind::ignored;
    // The command to execute, or the document action's fallback when the view has no resolver.
    std::shared_ptr<const MkViewCommand> command;
    std::optional<MkDocActionId> docActionId;
    // A paste with Shift down: the plain-text paste handler when there is one.
    bool plainText = false;
};

// What the key table runs its actions with; the view's own operations in the editor.
struct MkEditorKeyHandlers
{
    std::function<void(const MkViewCommand &)> execute;
    // Both exist exactly when the view has a workspace-request handler.
    std::function<void()> pasteHandler;
    std::function<void()> plainTextPasteHandler;
    std::function<bool()> redo;
    std::function<bool()> undo;
    // Empty when the view has none: the document actions then run their fallback commands.
    MkDocActionResolver docActionResolver;
    // Read by a paste without a handler; the system's when none is given.
    MkClipboard *clipboard = nullptr;
};

// The editor's keyboard: maps one key down to an editing command, undo or redo, a paste or a
// document action. Keys match on the logical key; modifiers are the normaliser's.
class MkEditorKeyTable
{
public:
    // The table's row for a key down. Pure: resolves no action and runs nothing.
    static MkEditorKeyAction actionFor(int logicalKey, const MkKeyEventModifiers &modifiers,
                                       const QString &text);

    // The caret move that a navigation key makes: arrows left and right (by word with Ctrl),
    // up and down without Ctrl, Home and End; none for any other key.
    static std::shared_ptr<const MkViewCommand> caretMoveCommandFor(int logicalKey, bool control,
                                                                    bool extend);

    // The heading action of a level: 0 is `paragraph`, 1 to 6 are `heading1` to `heading6`.
    // Raises MkArgumentException ("level", "Unsupported heading level") for any other level.
    static MkDocActionId headingActionId(int level);
    // Digits 0 to 6 of the main row or of the keypad (Qt gives both the same key codes).
    static std::optional<int> digitKeyToHeadingLevel(int logicalKey);
    // True unless a code point is below U+0020 or is U+007F; true for an empty text.
    static bool isPrintableCharacter(const QString &text);

    // Runs a document action through the resolver, or its fallback without one. With a resolver
    // that lacks the action, or whose action is disabled, the key is ignored.
    static MkKeyEventResult handleDocAction(const std::function<void()> &fallback,
                                            MkDocActionId actionId,
                                            const MkDocActionResolver &resolver);
};

// Handles one key event: anything but a key down is ignored; a key down runs its row of the
// table and is handled unless the row ignores it. The normaliser is asked for every event.
MkKeyEventResult handleEditorKeyEvent(const MkEditorKeyHandlers &handlers,
                                      const MkEditorKeyEvent &event,
                                      MkKeyEventNormalizer &normalizer);

// Whether handleEditorKeyEvent would handle the event under these modifiers, without running
// anything; a shortcut override is accepted exactly then.
bool editorKeyEventWouldBeHandled(const MkEditorKeyHandlers &handlers,
                                  const MkEditorKeyEvent &event,
                                  const MkKeyEventModifiers &modifiers);
