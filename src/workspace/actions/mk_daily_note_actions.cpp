/*
 * Finds or creates today's note, adds text to it and opens it with the caret at its end. With a
 * workspace root the work is done on local files, starting from ensureTodayDailyNotePath; without
 * one it is handed to the cloud callbacks. Local writes go through replaceString with a check that
 * the file is still as expected, and a successful write refreshes the folder listing and starts a
 * detached index update. The member coroutines can outlive this object, so they hold a QPointer to
 * it and test that after a wait before using members again.
 */
#include "workspace/actions/mk_daily_note_actions.h"

#include "coordination/mk_cross_process_lease_service.h"
#include "editor/mk_editor/document/daily_notes/mk_daily_note_merge.h"
#include "editor/mk_editor/document/daily_notes/mk_daily_note_names.h"
#include "editor/mk_editor/document/markdown/mk_markdown_asset_codec.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_node_traversal.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/mk_view_only_command.h"
#include "editor/mk_editor/view_model/helpers/mk_caret_position.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"
#include "foundation/mk_text.h"
#include "foundation/mk_time.h"
#include "logging/mk_detached_task.h"
#include "workspace/actions/mk_daily_note_files.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace {

// Puts the caret after the last character of the note without changing its text or its history.
class MoveCaretToDocumentEndCommand : public MkViewOnlyCommand
{
public:
    // Looks only inside the last top-level block. When that block has no text node even after
    // parsing, the caret stays where it was instead of going to an earlier block.
    void execute(MkDocumentView &view) const override
    {
        const MkNode::Ptr block = lastTopBlockNodeIn(*view.document().root());
        if (!block) {
            return;
        }
        // A list or code block read lazily has no text nodes until it is parsed.
        view.document().ensureNodeMaterialized(*block);
        std::shared_ptr<MkTextNode> last;
        // The nodes come in document order, so each later text node replaces the one before and
        // the final one remains.
        for (const MkNode::Ptr &node : nodesInDocumentOrder(*block)) {
            if (auto text = std::dynamic_pointer_cast<MkTextNode>(node)) {
                last = std::move(text);
            }
        }
        // The offset is the length of the text, one past its last character: for "abc" it is 3.
        if (last) {
            view.documentViewModel().setCaretPositionAtPositionSilently(
                positionAtTextNodeBoundary(last, last->text().size()));
        }
    }
};

} // namespace

DailyNoteActions::DailyNoteActions(DailyNoteActionsDependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
}

// The local date decides the day, so the key changes at local midnight and can differ from the UTC
// date. It is worked out anew on each call.
QString DailyNoteActions::todayDateKey() const
{
    const MkClock &clock = m_dependencies.clock ? *m_dependencies.clock : MkClock::system();
    return mkDailyNoteDateKey(clock.now().toLocal().date());
}

MkDocumentPaneController *DailyNoteActions::activeController() const
{
    return m_dependencies.activeController ? m_dependencies.activeController() : nullptr;
}

// Paths are compared by the host's rules, not as plain strings, so spellings those rules hold
// equal count as one file. A pane without a path cannot match.
bool DailyNoteActions::hasUnsavedTab(const QString &path) const
{
    const MkPathRules &rules = MkPathRules::host();
    QList<MkDocumentPaneController *> panes =
        m_dependencies.openControllers ? m_dependencies.openControllers()
                                       : QList<MkDocumentPaneController *>();
    // The active pane is added when the list lacks it, which also covers an empty openControllers
    // callback.
    if (MkDocumentPaneController *active = activeController(); active && !panes.contains(active)) {
        panes.append(active);
    }
    return std::any_of(panes.cbegin(), panes.cend(), [&](const MkDocumentPaneController *pane) {
        return pane != nullptr && pane->isDirty() && pane->filePath()
               && rules.equals(*pane->filePath(), path);
    });
}

void DailyNoteActions::showMessage(const QString &message) const
{
    if (m_dependencies.showMessage) {
        m_dependencies.showMessage(message);
    }
}

// The caller goes on without the result, so a slow or failed index update does not hold up or undo
// the write of the note.
void DailyNoteActions::upsertInBackground(const QString &path) const
{
    if (m_dependencies.upsertIndexedPath) {
        mkRunDetached(m_dependencies.upsertIndexedPath(path),
                      QStringLiteral("Could not update text search index"), QStringLiteral("search"));
    }
}

// The coroutine lambda captures nothing and takes the callbacks and paths by value, so its own
// frame owns them. It can then finish after this call has returned, when captures of the local
// lambda would be dead.
void DailyNoteActions::moveInIndexInBackground(const QString &from, const QString &to) const
{
    // The new path is indexed only once the old one is gone, so the note never shows twice.
    auto move = [](std::function<QCoro::Task<void>(QString, bool)> remove,
                   std::function<QCoro::Task<void>(QString)> upsert, QString from,
                   QString to) -> QCoro::Task<void> {
        if (remove) {
            // False is the recursive flag: the entry moved is a single note, not a folder.
            co_await remove(from, false);
        }
        if (upsert) {
            co_await upsert(to);
        }
    };
    mkRunDetached(move(m_dependencies.removeIndexedPath, m_dependencies.upsertIndexedPath, from, to),
                  QStringLiteral("Could not update text search index"), QStringLiteral("search"));
}

const MkSafeFileOperations &DailyNoteActions::safeFiles() const
{
    return m_dependencies.safeFiles ? *m_dependencies.safeFiles : MkSafeFileOperations::instance();
}

const MkCrossProcessLeaseService &DailyNoteActions::leases() const
{
    return m_dependencies.leases ? *m_dependencies.leases : MkCrossProcessLeaseService::instance();
}

// Gives the path whether the note already existed, was created here or was created by another
// process meanwhile. An empty result means that a message was shown or that this object is gone,
// so callers just stop.
QCoro::Task<std::optional<QString>> DailyNoteActions::ensureTodayDailyNotePath()
{
    const QPointer<DailyNoteActions> self(this);
    const std::optional<QString> root =
        m_dependencies.workspaceRoot ? m_dependencies.workspaceRoot() : std::nullopt;
    // An empty root is refused like a missing one, since a path built on it would not lie in any
    // chosen folder.
    if (!root || root->isEmpty()) {
        showMessage(kChooseFolderFirst);
        co_return std::nullopt;
    }
    const MkPathRules &rules = MkPathRules::host();
    const QString folder = rules.join(*root, kMkDailyNoteFolderName);
    const QString path = rules.join(folder, mkDailyNoteFileName(todayDateKey()));
    try {
        // mkpath also creates missing parent folders. Throwing here sends this failure to the same
        // handler as a failed write.
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
            throw MkFileSystemException(QStringLiteral("Could not create folder"), folder);
        }
        if (!QFileInfo::exists(path)) {
            // Another process may create the note meanwhile: its note is kept.
            auto stillMissing = [path]() -> QCoro::Task<bool> {
                // The exists test above may be out of date by the time the file is put in place,
                // so the question is asked again here.
                co_return !mkDailyNoteEntryExists(path);
            };
            // The empty string makes an empty note. False is not a failure: the note found
            // meanwhile is used, and the path is returned without a refresh from here.
            const bool created = co_await safeFiles().replaceString(path, QString(), stillMissing);
            if (!self) {
                co_return std::nullopt;
            }
            if (created) {
                noteChanged(path);
            }
        }
    } catch (const MkFileSystemException &) {
        // The exception can arrive after the wait, when this object may be gone, so the message
        // needs the test too.
        if (self) {
            showMessage(kCreateFailed);
        }
        co_return std::nullopt;
    }
    co_return path;
}

void DailyNoteActions::noteChanged(const QString &path) const
{
    if (m_dependencies.refreshFolderListing) {
        m_dependencies.refreshFolderListing();
    }
    upsertInBackground(path);
}

// The path is taken by value because the coroutine still needs it after waiting, when a caller's
// string might no longer exist.
QCoro::Task<void> DailyNoteActions::openForWriting(QString path)
{
    const QPointer<DailyNoteActions> self(this);
    if (m_dependencies.openPath) {
        co_await m_dependencies.openPath(path);
        if (!self) {
            co_return;
        }
    }
    // The open may have been refused (a draft kept in the tab): then the caret stays.
    MkDocumentPaneController *pane = activeController();
    if (pane != nullptr && pane->filePath() && MkPathRules::host().equals(*pane->filePath(), path)) {
        prepareActiveControllerForDailyNote();
    }
}

// The order matters: the document surface is shown before the active pane is looked up, edit mode
// is set before the caret moves, and focus comes last.
void DailyNoteActions::prepareActiveControllerForDailyNote()
{
    if (m_dependencies.ensureDocumentSurface) {
        m_dependencies.ensureDocumentSurface();
    }
    MkDocumentPaneController *pane = activeController();
    if (pane == nullptr) {
        return;
    }
    pane->setInteractionMode(NoteInteractionMode::edit);
    pane->executeCommand(MoveCaretToDocumentEndCommand());
    pane->requestFocus();
}

QCoro::Task<void> DailyNoteActions::openTodayDailyNote()
{
    const QPointer<DailyNoteActions> self(this);
    const std::optional<QString> root =
        m_dependencies.workspaceRoot ? m_dependencies.workspaceRoot() : std::nullopt;
    // Only a missing root means the cloud. A root that is set but empty takes the local way and
    // ends in the request to choose a folder.
    if (!root) {
        // Stays false when there is no callback, so the active pane keeps its mode and caret
        // unless the cloud note was opened.
        bool opened = false;
        if (m_dependencies.openCloudTodayDailyNote) {
            opened = co_await m_dependencies.openCloudTodayDailyNote();
        }
        if (self && opened) {
            prepareActiveControllerForDailyNote();
        }
        co_return;
    }
    const std::optional<QString> path = co_await ensureTodayDailyNotePath();
    if (self && path) {
        co_await openForWriting(*path);
    }
}

QCoro::Task<void> DailyNoteActions::saveActiveContentToTodayDailyNote()
{
    const QPointer<DailyNoteActions> self(this);
    MkDocumentPaneController *pane = activeController();
    if (pane == nullptr) {
        co_return;
    }
    // Everything needed from the pane is read before the first wait, and the pointer is not used
    // after it, since the tab may close meanwhile.
    const std::optional<QString> selection = pane->selectedSource();
    const QString source = pane->exportSource();
    // A selection is added from any pane. Without one, a pane with no opened file gives its whole
    // note, while a pane with a file only gets the hint to select text.
    const bool wholeUntitledNote = !selection && !pane->hasOpenedFile();
    if (!selection && !wholeUntitledNote) {
        showMessage(kSelectText);
        co_return;
    }
    // A whole note brings its own asset block; the text added is its body, and the media its
    // text references come from that block, as they do for a selection.
    const MkExtractedAssets note = MkMarkdownAssetCodec::extractAssetBlock(source);
    // Only the right end is trimmed, because indentation at the start can carry meaning in
    // Markdown, as in a code block.
    const QString content = mkTrimRight(selection ? *selection : note.body);
    // This also stops a whole note that consists of nothing but an asset block, as its body is
    // blank.
    if (mkIsBlank(content)) {
        showMessage(kNothingToAdd);
        co_return;
    }

    if (!m_dependencies.workspaceRoot || !m_dependencies.workspaceRoot()) {
        if (!m_dependencies.appendToCloudTodayDailyNote) {
            co_return;
        }
        // The cloud note gets the whole note's text as it is, asset block included.
        const QString markdown = selection ? content : mkTrimRight(source);
        const bool added = co_await m_dependencies.appendToCloudTodayDailyNote(markdown);
        // A false answer ends here without a message, and an untitled note stays open in its pane.
        if (!self || !added) {
            co_return;
        }
        showMessage(kAdded);
        if (wholeUntitledNote && m_dependencies.openCloudTodayDailyNote) {
            const bool opened = co_await m_dependencies.openCloudTodayDailyNote();
            if (self && opened) {
                prepareActiveControllerForDailyNote();
            }
        }
        co_return;
    }

    const std::optional<QString> path = co_await ensureTodayDailyNotePath();
    if (!self || !path) {
        co_return;
    }
    try {
        const QString old = mkReadDailyNoteText(*path);
        // The merge happens in memory, and the file is not touched until replaceString. If the
        // note was only just created, the old text is empty.
        const QString text = mkAppendMarkdownWithAssets(old, content, note.assets, todayDateKey());
        const QString target = *path;
        // Compares the file with the text the merge started from. If that was A and another
        // process has since made it A plus B, writing A plus the new content would lose B, so the
        // check answers false.
        auto unchanged = [target, old]() -> QCoro::Task<bool> {
            co_return mkDailyNoteStillReads(target, old);
        };
        const bool written = co_await safeFiles().replaceString(target, text, unchanged);
        if (!self) {
            co_return;
        }
        // The merged text is dropped here; running the action again starts from the newer note.
        if (!written) {
            showMessage(kChangedMeanwhile);
            co_return;
        }
        // A note created by this call was already sent to the index while empty, so it is sent
        // again now that it holds the text.
        noteChanged(target);
    } catch (const MkFileSystemException &) {
        if (self) {
            showMessage(kSaveFailed);
        }
        // Without this return the success message below would follow the failure message.
        co_return;
    }
    showMessage(kAdded);
    // After adding a selection the user stays in the source note; a whole untitled note moves on
    // to the daily note that now holds its text.
    if (wholeUntitledNote) {
        co_await openForWriting(*path);
    }
}
