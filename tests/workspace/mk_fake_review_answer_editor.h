/*
 * Stands in for a review card's answer editor in tests: its state queries return public flags that
 * a test can change at any time. undo and redo share step, which logs the request and answers from
 * undoable or redoable. The remaining actions do nothing or give a fixed answer, except
 * toggleInteractionMode, which flips editing.
 */
#pragma once

#include "srs/review_session/mk_review_card_back_editor_state.h"

#include <QStringList>

// An answer editor whose flags the test sets. It handles undo and redo only when told to, and
// records each one it was asked for.
class MkFakeReviewAnswerEditor : public ReviewCardBackEditorState
{
public:
    bool editing = false;
    bool dirty = false;
    bool selection = false;
    bool undoable = false;
    bool redoable = false;
    // When false, undo and redo return nullopt, which differs from false: that means handled with
    // nothing to do.
    bool handlesHistory = true;
    QStringList calls;

    bool isEditing() const override { return editing; }
    bool isDirty() const override { return dirty; }
    bool hasSelection() const override { return selection; }
    bool canUndo() const override { return undoable; }
    bool canRedo() const override { return redoable; }
    std::optional<bool> undo() override { return step(QStringLiteral("undo"), undoable); }
    std::optional<bool> redo() override { return step(QStringLiteral("redo"), redoable); }
    bool cancelSelection() override { return false; }
    void executeCommand(const MkViewCommand &) override {}
    QCoro::Task<void> paste() override { co_return; }
    // Reports success but leaves dirty as the test set it.
    QCoro::Task<bool> saveIfDirty() override { co_return true; }
    void toggleInteractionMode() override { editing = !editing; }
    std::optional<DocumentPosition> caretPosition() const override { return std::nullopt; }

private:
    std::optional<bool> step(const QString &name, bool possible)
    {
        // Logged before the decision, so a declined request shows up too.
        calls.append(name);
        return handlesHistory ? std::optional<bool>(possible) : std::nullopt;
    }
};
