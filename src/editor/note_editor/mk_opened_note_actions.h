#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/note_editor/pane/mk_document_save_attempt.h"
#include "foundation/mk_time.h"
#include "search/content/mk_markdown_semantic_snapshot.h"
#include "search/sync/mk_workspace_index_file_system.h"
#include "srs/cards/mk_srs_card.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

class MkDocumentPaneController;
class MkDocumentWorkspaceRequest;
class NoteSearchController;
enum class MkOpenSourceFileResult;

// What the user chose in the unsaved-changes confirmation.
enum class NoteCloseDecision {
    save,
    discard,
    cancel,
};

// The search index operations the save path uses. An empty operation acts as if there were no
// index: upserts complete, loads are empty, no collision is found.
struct OpenedNoteSearchOperations
{
    std::function<QCoro::Task<void>(QString path)> upsertMarkdownFile;
    std::function<QCoro::Task<void>(WorkspaceEntryStatus expectedStat, QString path,
                                    QString source,
                                    std::optional<MkMarkdownSemanticSnapshot> semanticSnapshot)>
        upsertMarkdownSnapshot;
    // True when one of the note's card ids is used by a card of another note too.
    std::function<QCoro::Task<bool>(WorkspaceEntryStatus expectedStat, QString path,
                                    std::optional<MkMarkdownSemanticSnapshot> semanticSnapshot,
                                    QString source)>
        upsertMarkdownSnapshotAndCheckSrsCardIdCollision;
    // May rewrite the colliding ids in the note on disk.
    std::function<QCoro::Task<void>(QString path)> claimSrsCardIdsForEditedFile;
    std::function<QList<SrsCard>()> loadAllSrsCards;
    std::function<QStringList()> loadSrsReviewEventCardIds;

    // The operations of a workspace's search controller, which must outlive the result.
    static OpenedNoteSearchOperations of(NoteSearchController &controller);
};

// What the opened-note actions need of the workspace, all given at construction. A callback left
// empty gives none (no pane, no folder, no hook, nothing recorded).
struct OpenedNoteActionsDependencies
{
    // The active pane of the editor split.
    std::function<MkDocumentPaneController *()> activePane;
    // The unsaved-changes confirmation; an empty one cancels.
    std::function<QCoro::Task<NoteCloseDecision>()> confirmUnsavedChanges;
    OpenedNoteSearchOperations search;
    // The folder the folder panel lists, and the active local workspace's root.
    std::function<std::optional<QString>()> folderPanelDirectory;
    std::function<std::optional<QString>()> workspaceRoot;
    // Reads the folder panel's listing again after a new file was written.
    std::function<void()> refreshAfterFileChange;
    // Shows one short message to the user.
    std::function<void(const QString &message)> showMessage;
    // Cloud saves: none when the pane is not a tracked cloud document, else the outcome.
    using TrackedSaveHook = std::function<QCoro::Task<std::optional<bool>>(
        MkDocumentPaneController &pane, MkDocumentSaveAttempt attempt)>;
    TrackedSaveHook trackedSave;
    TrackedSaveHook trackedSaveAs;
    std::function<void(const QString &path)> recordRecentFile;
    // Whether the pane's document belongs to the active workspace.
    std::function<bool(const MkDocumentPaneController &pane)> participatesInWorkspace;
    // Dates the new card ids.
    const MkClock *clock = nullptr;
    // Asks for the address of an image to insert; none when cancelled. Empty: never asked.
    std::function<QCoro::Task<std::optional<QString>>()> askImageUrl;
    // Shows the audio recorder over the pane and gives the finished recording's file; none when
    // the user discarded it. Empty: nothing is recorded.
    std::function<QCoro::Task<std::optional<QString>>(MkDocumentPaneController &pane,
                                                      std::optional<DocumentPosition> position)>
        recordAudio;
};

// The user-level face of the open document: opening a file into the active pane, saving it (card
// ids filled in first, the search index updated after), saving it under another name, and asking
// whether to save before a document is closed or replaced. Every failure that reaches the user is
// one fixed message through the message callback. One per workspace page; interface thread.
class OpenedNoteActions : public QObject
{
    Q_OBJECT

public:
    explicit OpenedNoteActions(OpenedNoteActionsDependencies dependencies,
                               QObject *parent = nullptr);

    // Without a target, the active pane. True when saved; a failed or refused save leaves the
    // document dirty and the file untouched.
    QCoro::Task<bool> saveSourceFile(bool refreshSearchIndex = true,
                                     MkDocumentPaneController *targetController = nullptr);
    QCoro::Task<bool> saveSourceFileAs(MkDocumentPaneController *pane);
    // True when the caller may close or replace the document.
    QCoro::Task<bool> confirmCloseIfDirty(bool refreshSearchIndexAfterSave = true,
                                          MkDocumentPaneController *targetController = nullptr);

    QCoro::Task<void> openSourceFile();
    // Whether the file opened, the user kept the current note, or it is not UTF-8 text, which is
    // reported unless the caller tells the user itself.
    QCoro::Task<MkOpenSourceFileResult> openSourceFileAtPath(QString path,
                                                             bool reportUnsupportedText = true);
    QCoro::Task<void> openMarkdownFileAtPath(QString path);
    // Zero-based source line.
    QCoro::Task<void> openMarkdownFileAtLine(QString path, int line);
    // `searchText`, when not empty, is marked in the note from the block on.
    QCoro::Task<void> openMarkdownFileAtSearchBlock(QString path, std::optional<int> blockIndex,
                                                    QString searchText = {});
    QCoro::Task<void> openMarkdownFileAtAnchor(QString path, std::optional<QString> anchor);

    // What the user reads when a file is not UTF-8 text.
    static const QString &onlyUtf8TextMessage();
    // A file that is not UTF-8 text: the strict decoder's error, or a file error that carries it.
    static bool isUndecodableTextError(const std::exception_ptr &error);

    // The media actions on the active pane; each failure shows one fixed message, an insertion or
    // a cancel shows nothing. `anchor` is where the medium goes (else the caret).
    QCoro::Task<void> insertImage(std::optional<DocumentPosition> anchor = std::nullopt);
    QCoro::Task<void> insertImageFromUrl(std::optional<DocumentPosition> anchor = std::nullopt);
    QCoro::Task<void> insertAudio(std::optional<DocumentPosition> anchor = std::nullopt);
    // Records at `anchor`, else where the caret was when recording began.
    QCoro::Task<void> recordAudio(std::optional<DocumentPosition> anchor = std::nullopt);
    QCoro::Task<void> insertPhoto(std::optional<DocumentPosition> anchor = std::nullopt);
    // Runs an editor's request (a paste, a media insertion) at the request's position.
    QCoro::Task<void> handleWorkspaceRequest(MkDocumentWorkspaceRequest request);

    // Backslashes become slashes and the text is lower-cased.
    static QString normalizeSearchPath(const QString &path);
    // The normalised full path, base name and (inside the root) root-relative path; none for an
    // empty path.
    static QStringList currentSearchPaths(const QString &path,
                                          const std::optional<QString> &workspaceRoot);
    // The file's modification time in whole milliseconds and its size; none when it is absent.
    static std::optional<WorkspaceEntryStatus> fileStat(const QString &path);

private:
    MkDocumentPaneController *resolvePane(MkDocumentPaneController *target) const;
    bool participates(const MkDocumentPaneController &pane) const;
    void report(const QString &message) const;
    std::optional<QString> saveInitialDirectory() const;
    // Fills in missing card ids as one undoable edit; gives whether the note has cards.
    bool ensureOpenCardIdsBeforeSave(MkDocumentPaneController &pane, bool participates);
    struct PreparedSave
    {
        MkDocumentSaveAttempt attempt;
        bool hasCards = false;
    };
    using TrackedSaveHook = OpenedNoteActionsDependencies::TrackedSaveHook;
    // Card ids first, then the attempt with the cards' semantics.
    PreparedSave prepareSave(MkDocumentPaneController &pane, bool inWorkspace);
    // None when there is no hook or it leaves the save to the pane.
    static QCoro::Task<std::optional<bool>>
    offerTrackedSave(TrackedSaveHook hook, MkDocumentPaneController *pane,
                     MkDocumentSaveAttempt attempt);
    void reportRefusedSave(const MkDocumentPaneController &pane, bool saveAs) const;
    QCoro::Task<void> updateIndexAfterSave(MkDocumentPaneController *pane,
                                           MkDocumentSaveAttempt attempt, bool hasCards);
    QCoro::Task<bool> confirmOn(MkDocumentPaneController *pane, bool refreshSearchIndexAfterSave);
    // Awaits the pane's opening: undecodable text is reported (when asked), other errors pass;
    // then focuses the pane and records `path` when the pane shows it.
    QCoro::Task<MkOpenSourceFileResult> openAndRecord(MkDocumentPaneController *pane, QString path,
                                                      QCoro::Task<void> opening,
                                                      bool reportUnsupportedText = true);
    QCoro::Task<void> openMarkdown(QString path, std::optional<int> line,
                                   std::optional<int> blockIndex, bool scrollToBlock);

    OpenedNoteActionsDependencies m_dependencies;
};
