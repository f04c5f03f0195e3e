#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"

#include <QCoroTask>

#include <optional>

class MkViewCommand;

// The answer editor on the back of a review card, as the workspace's editing commands reach it.
class ReviewCardBackEditorState
{
public:
    virtual ~ReviewCardBackEditorState() = default;

    virtual bool isEditing() const = 0;
    virtual bool isDirty() const = 0;
    virtual bool hasSelection() const = 0;
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    // None when the editor does not handle the command.
    virtual std::optional<bool> undo() = 0;
    virtual std::optional<bool> redo() = 0;
    virtual bool cancelSelection() = 0;
    virtual void executeCommand(const MkViewCommand &command) = 0;
    // Always as plain text.
    virtual QCoro::Task<void> paste() = 0;
    // True when nothing stands in the way of going on: saved, clean, or nothing to save.
    virtual QCoro::Task<bool> saveIfDirty() = 0;
    // Leaving edit mode discards unsaved answer changes.
    virtual void toggleInteractionMode() = 0;
    virtual std::optional<DocumentPosition> caretPosition() const = 0;
};
