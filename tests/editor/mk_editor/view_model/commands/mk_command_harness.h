#pragma once

#include "editor/mk_editor/view/mk_document_view_callbacks.h"
#include "editor/mk_editor/view_model/commands/mk_view_command.h"
#include "foundation/mk_time.h"
#include "l10n/mk_qstring_printer.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MkDocument;
class MkDocumentEditor;
class MkFakeClipboard;
class MkFakeUrlOpener;
class MkTableCellNode;

// Options of one command case.
struct MkCommandCaseOptions
{
    bool autoPairMarkdownSyntaxEnabled = true;
    std::optional<QSet<QString>> autoPairMarkdownSyntaxSymbols;
    bool autoCorrectTypingEnabled = true;
    // A plain-text note instead of a Markdown one.
    bool plainText = false;
    // When set, the case's text is the window of a fragment editor between these texts.
    std::optional<QString> leadingContext;
    std::optional<QString> trailingContext;
    // Columns after which the fake layout wraps a row (0: no wrapping).
    int wrapColumn = 0;
    // When set, the document runs on a manual clock advanced by this much before each command.
    std::optional<qint64> manualClockStepMicroseconds;
    // When set, the document runs on a manual clock that starts at this instant.
    std::optional<MkDateTime> manualClockStart;
    // What the editor services answer for the schedule of a new card.
    MkReviewScheduleProvider reviewScheduleProvider;
    // How many U+E000 characters each command's own text brings into the note (a pasted text
    // holding the character), beyond which the count must not change.
    qsizetype sentinelsAddedByEachCommand = 0;
    // The editor services' workspace-request handler and key-event normaliser (not owned).
    MkWorkspaceRequestCallback workspaceRequestHandler;
    MkKeyEventNormalizer *keyEventNormalizer = nullptr;
};

// The options of a case in a plain-text note, and of one in a fragment editor whose window
// stands between `leading` and `trailing`.
MkCommandCaseOptions mkPlainTextCaseOptions();
MkCommandCaseOptions mkFragmentCaseOptions(const QString &leading, const QString &trailing);

using MkCommandList = QList<std::shared_ptr<const MkViewCommand>>;

template <typename Command, typename... Arguments>
std::shared_ptr<const MkViewCommand> mkCommand(Arguments &&...arguments)
{
    return std::make_shared<const Command>(std::forward<Arguments>(arguments)...);
}

// A recorded command built from the id of the note's first table, which is drawn only when the
// case opens its note; with no table the id is empty.
std::shared_ptr<const MkViewCommand>
mkOnFirstTable(std::function<std::shared_ptr<const MkViewCommand>(const QString &tableId)> build);

// Reads Markdown with markers, opens it as the application does, runs the commands through the
// editor and compares the result, written back with markers, to `after`; then undoes every step
// back to `before` and redoes them to `after`. Markers: ‸ the caret, ⟦ the selection's base and ⟧
// its extent; a marker may be followed by ᵐ (Markdown space), ᵘ (upstream affinity) and ⁱ (the
// position lies on the inline node holding the point, not on its block). After every command it
// also checks the invariants every command keeps: the count of U+E000, unique node ids, an export
// that reads back to itself, a recorded command never clearing the history, a view-only one
// leaving the undo stack alone, and a command that changed nothing having changed nothing.
// Failures are reported through GoogleTest.
void runCase(const QString &before, const MkCommandList &commands, const QString &after,
             const MkCommandCaseOptions &options = {});

// The first table cell of the note whose text is `text`. Cells have no written span of their own,
// so a test places and reads a caret in a cell through it.
std::shared_ptr<MkTableCellNode> mkTableCellWithText(MkDocument &document, const QString &text);

// The harness's note opened from marked text, for tests that drive it step by step.
class MkCommandCase
{
public:
    MkCommandCase(const QString &marked, const MkCommandCaseOptions &options = {});
    ~MkCommandCase();

    MkDocument &document() const;
    MkDocumentEditor &editor() const;
    // Runs one command and checks the invariants.
    void run(const MkViewCommand &command);
    // The window's Markdown with the caret or selection markers.
    QString marked() const;
    // The window's Markdown without markers.
    QString text() const;
    // The clipboard and the address opener that the editor's services hand to its view.
    MkFakeClipboard &clipboard() const;
    MkFakeUrlOpener &urlOpener() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
