/*
 * Maps a pressed key to an editing action and carries it out. MkEditorKeyTable::actionFor is the
 * pure half: it turns key, modifiers and text into an MkEditorKeyAction and runs nothing.
 * handleEditorKeyEvent performs that action through the caller's handlers, while
 * editorKeyEventWouldBeHandled reads the same action to predict the result, so a new row in the
 * table serves both. Actions that carry a command own it by shared pointer, and document actions
 * use theirs as a fallback for when no resolver is set.
 */
#include "editor/mk_editor/view/event/mk_editor_key_table.h"

#include "editor/mk_editor/mk_doc_action_handle.h"
#include "editor/mk_editor/view/event/mk_editor_key_event.h"
#include "editor/mk_editor/view/layout/mk_caret_line_boundary.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_paragraph_command.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_paragraph_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_table_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_copy_selection_command.h"
#include "editor/mk_editor/view_model/commands/mk_cut_selection_command.h"
#include "editor/mk_editor/view_model/commands/mk_lookup_word_command.h"
#include "editor/mk_editor/view_model/commands/mk_paste_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_select_text_block_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_block_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_by_word_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_to_line_boundary_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_vertically_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_column_command.h"
#include "editor/mk_editor/view_model/commands/srs/mk_toggle_card_tag_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_handle_tab_key_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_set_heading_level_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_toggle_inline_style_command.h"
#include "foundation/mk_exceptions.h"
#include "key_commands/mk_key_event_normalizer.h"
#include "logging/mk_app_logger.h"
#include "platform/clipboard/mk_clipboard.h"

#include <Qt>

namespace {

using Kind = MkEditorKeyAction::Kind;

// For kinds that need no command. The command pointer stays unset, so Kind::command and
// Kind::docAction must come from the two helpers below.
MkEditorKeyAction keyAction(Kind kind)
{
    MkEditorKeyAction action;
    action.kind = kind;
    return action;
}

// The command must not be null: handleEditorKeyEvent dereferences it without a test.
MkEditorKeyAction commandAction(std::shared_ptr<const MkViewCommand> command)
{
    MkEditorKeyAction action;
    action.kind = Kind::command;
    action.command = std::move(command);
    return action;
}

// Sets both the id and the fallback, because the code that runs the action dereferences both. The
// fallback is for an editor with no resolver, not for an action the resolver turns down.
MkEditorKeyAction docAction(MkDocActionId id, std::shared_ptr<const MkViewCommand> fallback)
{
    MkEditorKeyAction action;
    action.kind = Kind::docAction;
    action.docActionId = id;
    action.command = std::move(fallback);
    return action;
}

// Rows that hold only while Ctrl is down; Shift and Alt are not looked at.
std::optional<MkEditorKeyAction> controlAction(int logicalKey)
{
    // Digits are tried before the letters: Ctrl+2 gives level 2, so heading2 with
    // SetHeadingLevelCommand(2) as its fallback, and Ctrl+0 gives paragraph.
    if (const std::optional<int> level = MkEditorKeyTable::digitKeyToHeadingLevel(logicalKey)) {
        return docAction(MkEditorKeyTable::headingActionId(*level),
                         std::make_shared<const SetHeadingLevelCommand>(*level));
    }
    switch (logicalKey) {
    case Qt::Key_A:
        return commandAction(std::make_shared<const SelectTextBlockCommand>());
    case Qt::Key_B:
        return docAction(MkDocActionId::bold, std::make_shared<const ToggleBoldCommand>());
    case Qt::Key_I:
        return docAction(MkDocActionId::italic, std::make_shared<const ToggleItalicCommand>());
    case Qt::Key_D:
        return commandAction(std::make_shared<const LookupWordCommand>());
    case Qt::Key_R:
        return docAction(MkDocActionId::toggleCard,
                         std::make_shared<const ToggleCardTagCommand>(nullptr, false));
    case Qt::Key_T:
        return docAction(MkDocActionId::insertTable, std::make_shared<const InsertTableCommand>());
    // No row here: actionFor goes on to decide between ignoring the key and inserting its text.
    default:
        return std::nullopt;
    }
}

} // namespace

// The first match wins, in this order: the switch, caret moves, the Ctrl rows, then the text of
// the key. A case that breaks instead of returning hands the key to those later steps, which is
// how a plain Z or C still ends up typed as a letter.
MkEditorKeyAction MkEditorKeyTable::actionFor(int logicalKey, const MkKeyEventModifiers &modifiers,
                                              const QString &text)
{
    const bool control = modifiers.control;
    const bool extend = modifiers.shift;
    switch (logicalKey) {
    case Qt::Key_Z:
        if (control) {
            return keyAction(modifiers.shift ? Kind::redo : Kind::undo);
        }
        break;
    case Qt::Key_Y:
        if (control) {
            return keyAction(Kind::redo);
        }
        break;
    case Qt::Key_C:
        if (control) {
            return commandAction(std::make_shared<const CopySelectionCommand>());
        }
        break;
    case Qt::Key_X:
        if (control) {
            return commandAction(std::make_shared<const CutSelectionCommand>());
        }
        break;
    case Qt::Key_V:
        if (control) {
            MkEditorKeyAction paste = keyAction(Kind::paste);
            // Ctrl+Shift+V asks for plain text; the choice of handler is left to paste().
            paste.plainText = modifiers.shift;
            return paste;
        }
        break;
    // Backspace, Delete, Return, Enter and Tab return under any modifiers, so control characters
    // in their text do not matter.
    case Qt::Key_Backspace:
        return commandAction(std::make_shared<const DeleteTextCommand>(
            control ? DeleteDirection::wordBackward : DeleteDirection::backward));
    case Qt::Key_Delete:
        if (control) {
            return commandAction(std::make_shared<const DeleteParagraphCommand>());
        }
        return commandAction(std::make_shared<const DeleteTextCommand>(DeleteDirection::forward));
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Ctrl+Enter opens an empty paragraph after the current top block.
        return commandAction(std::make_shared<const InsertParagraphCommand>(control));
    case Qt::Key_Comma:
    case Qt::Key_Period:
        // A comma or full stop without Ctrl breaks out and is inserted as text further down.
        if (control && !modifiers.shift) {
            return commandAction(std::make_shared<const MoveTableColumnCommand>(
                logicalKey == Qt::Key_Comma ? TableColumnMoveDirection::left
                                            : TableColumnMoveDirection::right));
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Ctrl with an arrow moves the block and returns here, so just the plain and Shift forms
        // go on to the caret moves.
        if (control) {
            return commandAction(std::make_shared<const MoveBlockCommand>(
                logicalKey == Qt::Key_Up ? BlockMoveDirection::up : BlockMoveDirection::down));
        }
        break;
    case Qt::Key_Tab:
        return commandAction(std::make_shared<const HandleTabKeyCommand>(modifiers.shift));
    default:
        break;
    }
    // Tested before the text step, so navigation keys give a move whatever text they carry.
    if (std::shared_ptr<const MkViewCommand> move =
            caretMoveCommandFor(logicalKey, control, extend)) {
        return commandAction(std::move(move));
    }
    if (control) {
        if (std::optional<MkEditorKeyAction> action = controlAction(logicalKey)) {
            return *action;
        }
    }
    // Stops shortcuts the table does not know from typing their letter. Ctrl+E is ignored here,
    // whereas Ctrl+Alt+Q with the text "@" passes, as AltGr, and inserts "@". Meta is ignored even
    // together with Alt.
    if ((control && !modifiers.alt) || modifiers.meta) {
        return keyAction(Kind::ignored);
    }
    // No modifier, Shift, Alt, or Ctrl with Alt as AltGr reports itself.
    if (!text.isEmpty() && isPrintableCharacter(text)) {
        // The text is used rather than the key code, so the keyboard layout and Shift are already
        // applied.
        return commandAction(std::make_shared<const InsertTextCommand>(text));
    }
    // Reached by keys with no text, such as a bare Shift, and by control characters such as
    // Escape's U+001B.
    return keyAction(Kind::ignored);
}

// Returns null when the key is no caret move, which callers take as "try the next step". Shift
// comes in as extend and is passed on to each command, so one row serves both moving and
// selecting.
std::shared_ptr<const MkViewCommand> MkEditorKeyTable::caretMoveCommandFor(int logicalKey,
                                                                           bool control,
                                                                           bool extend)
{
    switch (logicalKey) {
    case Qt::Key_Left:
        if (control) {
            return std::make_shared<const MoveCaretByWordCommand>(WordMoveDirection::backward,
                                                                  extend);
        }
        return std::make_shared<const MoveCaretCommand>(CaretMovementDirection::left, extend);
    case Qt::Key_Right:
        if (control) {
            return std::make_shared<const MoveCaretByWordCommand>(WordMoveDirection::forward,
                                                                  extend);
        }
        return std::make_shared<const MoveCaretCommand>(CaretMovementDirection::right, extend);
    case Qt::Key_Up:
        // Ctrl with Up or Down is not a caret move; actionFor gives it to the block move.
        if (control) {
            return nullptr;
        }
        return std::make_shared<const MoveCaretVerticallyCommand>(
            VerticalCaretMovementDirection::up, extend);
    case Qt::Key_Down:
        if (control) {
            return nullptr;
        }
        return std::make_shared<const MoveCaretVerticallyCommand>(
            VerticalCaretMovementDirection::down, extend);
    // Ctrl makes no difference for Home and End: both stay within the line.
    case Qt::Key_Home:
        return std::make_shared<const MoveCaretToLineBoundaryCommand>(CaretLineBoundary::start,
                                                                      extend);
    case Qt::Key_End:
        return std::make_shared<const MoveCaretToLineBoundaryCommand>(CaretLineBoundary::end,
                                                                      extend);
    default:
        return nullptr;
    }
}

// Accepts 0 to 6, where 0 stands for a plain paragraph, and throws for anything else.
// digitKeyToHeadingLevel yields that same range, so the throw is not reached from the key table;
// widening one range means widening the other.
MkDocActionId MkEditorKeyTable::headingActionId(int level)
{
    switch (level) {
    case 0:
        return MkDocActionId::paragraph;
    case 1:
        return MkDocActionId::heading1;
    case 2:
        return MkDocActionId::heading2;
    case 3:
        return MkDocActionId::heading3;
    case 4:
        return MkDocActionId::heading4;
    case 5:
        return MkDocActionId::heading5;
    case 6:
        return MkDocActionId::heading6;
    default:
        throw MkArgumentException::invalidValue(QStringLiteral("level"), QString::number(level),
                                                QStringLiteral("Unsupported heading level"));
    }
}

std::optional<int> MkEditorKeyTable::digitKeyToHeadingLevel(int logicalKey)
{
    // Qt numbers the digit keys consecutively, so Key_4 - Key_0 gives 4. Keys 7 to 9 give none,
    // and Ctrl+8 therefore ends as ignored.
    if (logicalKey >= Qt::Key_0 && logicalKey <= Qt::Key_6) {
        return logicalKey - Qt::Key_0;
    }
    return std::nullopt;
}

// Refuses a text as soon as one unit is a control character below U+0020 or is U+007F, so "a\n"
// fails as a whole. An empty text passes, which is why actionFor tests for that case separately.
bool MkEditorKeyTable::isPrintableCharacter(const QString &text)
{
    // Surrogates are never below U+0020, so testing each code unit gives the code-point answer.
    for (const QChar character : text) {
        if (character.unicode() < 0x20 || character.unicode() == 0x7F) {
            return false;
        }
    }
    return true;
}

// Has three outcomes. With no resolver the fallback runs and the key counts as handled, even if
// the fallback is empty. With a resolver that returns no action the key is ignored and the
// fallback does not run. Otherwise the action's invoke() decides, so an action that declines
// leaves the key to others.
MkKeyEventResult MkEditorKeyTable::handleDocAction(const std::function<void()> &fallback,
                                                   MkDocActionId actionId,
                                                   const MkDocActionResolver &resolver)
{
    if (!resolver) {
        if (fallback) {
            fallback();
        }
        return MkKeyEventResult::handled;
    }
    const std::shared_ptr<MkDocActionHandle> action = resolver(actionId, std::nullopt);
    if (!action) {
        return MkKeyEventResult::ignored;
    }
    return action->invoke() ? MkKeyEventResult::handled : MkKeyEventResult::ignored;
}

namespace {

// The command is passed by reference and may be a temporary, as in paste(), so an executor must
// not keep that reference after it returns.
void executeCommand(const MkEditorKeyHandlers &handlers, const MkViewCommand &command)
{
    if (handlers.execute) {
        handlers.execute(command);
    }
}

// Prefers the workspace's handlers and reads the clipboard itself when there is none. A plain-text
// paste without its own handler uses the ordinary paste handler.
MkKeyEventResult paste(const MkEditorKeyHandlers &handlers, bool plainText)
{
    const std::function<void()> &handler =
        plainText && handlers.plainTextPasteHandler ? handlers.plainTextPasteHandler
                                                    : handlers.pasteHandler;
    if (handler) {
        handler();
        return MkKeyEventResult::handled;
    }
    // Without a workspace, Ctrl+V and Ctrl+Shift+V both paste the clipboard's plain text.
    std::optional<QString> text;
    // A clipboard that fails to read must not let an exception escape into key handling: the
    // failure is logged and text stays unset, so nothing is pasted.
    try {
        MkClipboard &clipboard =
            handlers.clipboard != nullptr ? *handlers.clipboard : MkClipboard::system();
        text = clipboard.readText();
    } catch (const std::exception &error) {
        MkAppLogger::error(QStringLiteral("Could not read the clipboard: ") + mkExceptionText(error),
                           QStringLiteral("editor"));
    }
    // An empty clipboard runs no command, so the document is not touched.
    if (text && !text->isEmpty()) {
        executeCommand(handlers, PasteTextCommand(*text));
    }
    // Handled even when nothing was pasted, so the key does not trigger something else further up.
    return MkKeyEventResult::handled;
}

} // namespace

MkKeyEventResult handleEditorKeyEvent(const MkEditorKeyHandlers &handlers,
                                      const MkEditorKeyEvent &event,
                                      MkKeyEventNormalizer &normalizer)
{
    // Asked before the press test so that the normaliser sees releases and repeats as well.
    const MkKeyEventModifiers modifiers = normalizer.modifiersFor(event.key);
    if (!event.isDown()) {
        return MkKeyEventResult::ignored;
    }
    const MkEditorKeyAction action =
        MkEditorKeyTable::actionFor(event.logicalKey(), modifiers, event.text);
    switch (action.kind) {
    case Kind::ignored:
        return MkKeyEventResult::ignored;
    case Kind::undo:
        // A missing undo or redo handler still consumes the key, in step with
        // editorKeyEventWouldBeHandled, which answers true for both.
        if (handlers.undo) {
            handlers.undo();
        }
        return MkKeyEventResult::handled;
    case Kind::redo:
        if (handlers.redo) {
            handlers.redo();
        }
        return MkKeyEventResult::handled;
    case Kind::command:
        executeCommand(handlers, *action.command);
        return MkKeyEventResult::handled;
    case Kind::paste:
        return paste(handlers, action.plainText);
    case Kind::docAction: {
        // The lambda shares ownership of the command but refers to handlers by reference. That
        // holds because handleDocAction calls it before returning; storing it for later would not
        // work.
        const std::shared_ptr<const MkViewCommand> fallback = action.command;
        return MkEditorKeyTable::handleDocAction(
            [&handlers, fallback]() { executeCommand(handlers, *fallback); }, *action.docActionId,
            handlers.docActionResolver);
    }
    }
    // Each case above returns, so this is reached just by a kind that has no case yet.
    return MkKeyEventResult::ignored;
}

// Must agree with handleEditorKeyEvent on each kind of action. It takes the modifiers directly
// instead of a normaliser, so that a prediction records no key.
bool editorKeyEventWouldBeHandled(const MkEditorKeyHandlers &handlers,
                                  const MkEditorKeyEvent &event,
                                  const MkKeyEventModifiers &modifiers)
{
    if (!event.isDown()) {
        return false;
    }
    const MkEditorKeyAction action =
        MkEditorKeyTable::actionFor(event.logicalKey(), modifiers, event.text);
    switch (action.kind) {
    case Kind::ignored:
        return false;
    case Kind::docAction: {
        // Without a resolver the fallback path reports handled, so the answer here is true as
        // well.
        if (!handlers.docActionResolver) {
            return true;
        }
        const std::shared_ptr<MkDocActionHandle> handle =
            handlers.docActionResolver(*action.docActionId, std::nullopt);
        // Checks isEnabled() where the real run would call invoke(), since a prediction must not
        // carry the action out. A missing or disabled action leaves the key free for a window
        // shortcut.
        return handle && handle->isEnabled();
    }
    // Undo, redo, paste and plain commands all report handled when run, whatever their handlers
    // do.
    default:
        return true;
    }
}
