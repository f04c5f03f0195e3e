#pragma once

#include "editor/doc_type/mk_doc_action.h"
#include "editor/mk_editor/mk_doc_action_id.h"
#include "editor/note_editor/mk_clipboard_payload.h"
#include "foundation/mk_time.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class MkDocActionHandle;
class MkDocActionSet;
class MkDocumentPaneController;
class MkViewCommand;
class ReviewCardBackEditorState;

// What the active-editor actions are handed by the composition root; an empty getter counts as
// none.
struct ActiveEditorActionsDependencies
{
    // The answer editor of a review card's back, while one is shown and no source is edited.
    std::function<ReviewCardBackEditorState *()> activeAnswerEditor;
    // The document page is shown, or a review card's source note is being edited.
    std::function<bool()> isDocumentInteractionVisible;
    // The source note's pane while one is edited, else the split view's active pane.
    std::function<MkDocumentPaneController *()> activeInteractionPane;
    // Saves the active document through its normal save path.
    std::function<QCoro::Task<void>()> saveActiveDocument;
    // The system clock when none; it must outlive the actions.
    const MkClock *clock = nullptr;
};

// Runs the editing requests of the menus, the action dial and the keyboard on the active
// editor: the review card's answer editor while it is shown, else the active document pane
// while documents can be interacted with; otherwise every request is dropped. Commands that
// change the text run only while the target is editing. It is also the context document actions
// such as bold or insert-table are bound to.
class ActiveEditorActions : public QObject, public MkDocActionContext
{
    Q_OBJECT

public:
    explicit ActiveEditorActions(ActiveEditorActionsDependencies dependencies,
                                 QObject *parent = nullptr);

    bool isEditing() const override;
    // Runs in either mode; document actions test isEditing themselves.
    void executeCommand(const MkViewCommand &command) override;

    bool cancelSelection();
    void copySelection();
    void selectWord();
    void selectAll();
    void cutSelection();
    void deleteSelection();
    void moveCaretLeft();
    void moveCaretRight();
    void insertSymbol(const QString &text);
    // Today as YYYY-MM-DD, local time.
    void insertDate();
    // Now as HH:MM, 24-hour local time.
    void insertTime();
    bool insertTable();
    // The answer editor always pastes plain text.
    QCoro::Task<void> paste(MkPasteMode mode = MkPasteMode::richest);
    QCoro::Task<void> pastePlainText();
    QCoro::Task<void> save();
    void toggleInteractionMode();
    // -1 up, 1 down, by 0.85 viewport heights; never on the answer editor.
    void scrollPage(double direction);

    // The Markdown set for the answer editor, the pane's type's set, or none.
    const MkDocActionSet *activeDocActions() const;
    std::shared_ptr<MkDocActionHandle>
    resolveDocAction(MkDocActionId id,
                     const std::optional<DocumentPosition> &position = std::nullopt);
    bool invokeDocAction(MkDocActionId id);

private:
    ReviewCardBackEditorState *answerEditor() const;
    // The pane only while document interaction is visible.
    MkDocumentPaneController *pane() const;
    // Runs a command that changes the text, only on an editing target.
    void executeEditingCommand(const MkViewCommand &command);
    const MkClock &clock() const;

    ActiveEditorActionsDependencies m_dependencies;
};
