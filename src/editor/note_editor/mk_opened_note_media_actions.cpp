// The media actions of OpenedNoteActions and the dispatch of the editor's workspace requests.
#include "editor/note_editor/mk_opened_note_actions.h"

#include "editor/mk_editor/mk_document_workspace_request.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_text.h"
#include "logging/mk_app_log_catch.h"

#include <QFile>
#include <QPointer>

namespace {

const QString kMediaActionLogArea = QStringLiteral("app");
// The "could not" texts serve twice, as the log line for a caught exception and as the message
// shown to the user, so rewording one changes both.
const QString kCouldNotInsertImage = QStringLiteral("Could not insert image");
const QString kCouldNotInsertImageFromUrl = QStringLiteral("Could not insert image from URL");
const QString kCouldNotInsertAudio = QStringLiteral("Could not insert audio");
const QString kSaveBeforeInsertingAudio = QStringLiteral("Save the note before inserting audio");
const QString kSaveBeforeRecordingAudio = QStringLiteral("Save the note before recording audio");
const QString kCouldNotInsertRecording = QStringLiteral("Could not insert recording");
const QString kCouldNotCapturePhoto = QStringLiteral("Could not capture photo");

// Tests docType() before calling through it, so a pane without a document type counts as having no
// media support. The actions that first prompt or record ask this up front.
bool hasMediaSupport(const MkDocumentPaneController &pane)
{
    return pane.docType() && pane.docType()->media();
}

} // namespace

QCoro::Task<void> OpenedNoteActions::insertImage(std::optional<DocumentPosition> anchor)
{
    // A plain pointer is enough here because the pane is not touched again once the awaited
    // insertion has returned.
    MkDocumentPaneController *pane = resolvePane(nullptr);
    if (!pane) {
        co_return;
    }
    // Starting at failed lets an exception, which leaves this unassigned, end in the same single
    // report as a failure the pane returns. Any other result stays silent.
    NoteImageInsertResult result = NoteImageInsertResult::failed;
    try {
        result = co_await pane->insertImageFromDisk(std::move(anchor));
    } catch (...) {
        mkLogCurrentException(kMediaActionLogArea, kCouldNotInsertImage);
    }
    if (result == NoteImageInsertResult::failed) {
        report(kCouldNotInsertImage);
    }
}

QCoro::Task<void> OpenedNoteActions::insertImageFromUrl(std::optional<DocumentPosition> anchor)
{
    // A guarded pointer, because the pane is used again after the wait for the address and may
    // have been destroyed by then.
    QPointer<MkDocumentPaneController> pane(resolvePane(nullptr));
    if (!pane) {
        co_return;
    }
    // Asking for an address that cannot be inserted would only waste the user's typing.
    if (!hasMediaSupport(*pane)) {
        report(kCouldNotInsertImageFromUrl);
        co_return;
    }
    if (!m_dependencies.askImageUrl) {
        co_return;
    }
    NoteImageInsertResult result = NoteImageInsertResult::failed;
    try {
        const std::optional<QString> url = co_await m_dependencies.askImageUrl();
        // A cancelled prompt, a blank address such as two spaces, and a pane that has gone all end
        // quietly. Returning from here matters: result is still failed, so falling through would
        // show the error message.
        if (!url || mkTrim(*url).isEmpty() || !pane) {
            co_return;
        }
        // The address is passed on as entered; the trim above only decides whether it is blank.
        result = co_await pane->insertImageFromUrl(*url, std::move(anchor));
    } catch (...) {
        mkLogCurrentException(kMediaActionLogArea, kCouldNotInsertImageFromUrl);
    }
    if (result == NoteImageInsertResult::failed) {
        report(kCouldNotInsertImageFromUrl);
    }
}

QCoro::Task<void> OpenedNoteActions::insertAudio(std::optional<DocumentPosition> anchor)
{
    MkDocumentPaneController *pane = resolvePane(nullptr);
    if (!pane) {
        co_return;
    }
    NoteMediaInsertResult result = NoteMediaInsertResult::failed;
    try {
        result = co_await pane->insertAudioFromDisk(std::move(anchor));
    } catch (...) {
        mkLogCurrentException(kMediaActionLogArea, kCouldNotInsertAudio);
    }
    // Two outcomes need a message: a failure, and a note that must be saved before it can take the
    // audio. An exception counts as a failure.
    if (result == NoteMediaInsertResult::failed) {
        report(kCouldNotInsertAudio);
    } else if (result == NoteMediaInsertResult::requiresSave) {
        report(kSaveBeforeInsertingAudio);
    }
}

// Checks whatever would rule out the insertion before the recorder appears, then records, then
// inserts the finished file at the position fixed beforehand.
QCoro::Task<void> OpenedNoteActions::recordAudio(std::optional<DocumentPosition> anchor)
{
    QPointer<MkDocumentPaneController> pane(resolvePane(nullptr));
    if (!pane) {
        co_return;
    }
    // With relative paths, a pane that has no opened directory gives the link nothing to be
    // relative to, so the user is told to save before speaking rather than after.
    if (pane->mediaStorageMode() == MkMediaStorageMode::relativePath && !pane->openedDirectory()) {
        report(kSaveBeforeRecordingAudio);
        co_return;
    }
    // A recording that no note of this type can take is not started at all.
    if (!hasMediaSupport(*pane)) {
        report(kCouldNotInsertRecording);
        co_return;
    }
    if (!m_dependencies.recordAudio) {
        co_return;
    }
    // Taken before the wait, so moving the caret while recording does not move the insertion
    // point. The recorder and the insertion both receive this same position.
    const std::optional<DocumentPosition> position = anchor ? anchor : pane->captureCaretAnchor();
    NoteMediaInsertResult result = NoteMediaInsertResult::failed;
    try {
        const std::optional<QString> path = co_await m_dependencies.recordAudio(*pane, position);
        // No path means the user discarded the recording; returning skips the failure report that
        // the initial value of result would cause.
        if (!path) {
            co_return;
        }
        // The pane can close while the recorder is open, so the guarded pointer is tested again
        // before use.
        if (!pane) {
            // The recording has nowhere to go; it must not stay behind in the temporary folder.
            QFile::remove(*path);
            co_return;
        }
        result = co_await pane->insertRecordedAudio(*path, position);
    } catch (...) {
        mkLogCurrentException(kMediaActionLogArea, kCouldNotInsertRecording);
    }
    if (result == NoteMediaInsertResult::failed) {
        report(kCouldNotInsertRecording);
    } else if (result == NoteMediaInsertResult::requiresSave) {
        // The insertion can still ask for a save although the check before recording passed, and
        // the user then gets the same message as there.
        report(kSaveBeforeRecordingAudio);
    }
}

QCoro::Task<void> OpenedNoteActions::insertPhoto(std::optional<DocumentPosition> anchor)
{
    MkDocumentPaneController *pane = resolvePane(nullptr);
    if (!pane) {
        co_return;
    }
    // As with the other insertions, this holds unless the camera call returns normally, so an
    // exception and a returned failure share one message.
    NoteImageInsertResult result = NoteImageInsertResult::failed;
    try {
        result = co_await pane->insertPhotoFromCamera(std::move(anchor));
    } catch (...) {
        mkLogCurrentException(kMediaActionLogArea, kCouldNotCapturePhoto);
    }
    if (result == NoteImageInsertResult::failed) {
        report(kCouldNotCapturePhoto);
    }
}

// Takes the request by value, so it lives in the coroutine's own frame across the waits. Each
// branch awaits its action, so the task finishes only when the paste or insertion has.
QCoro::Task<void> OpenedNoteActions::handleWorkspaceRequest(MkDocumentWorkspaceRequest request)
{
    const std::optional<DocumentPosition> position = request.position();
    switch (request.kind()) {
    case MkDocumentWorkspaceRequestKind::paste:
    case MkDocumentWorkspaceRequestKind::pastePlainText: {
        MkDocumentPaneController *pane = resolvePane(nullptr);
        if (!pane) {
            co_return;
        }
        // Both paste kinds share this branch and differ only in the mode: paste keeps the richest
        // form, pastePlainText takes text alone.
        const MkPasteMode mode = request.kind() == MkDocumentWorkspaceRequestKind::paste
                                     ? MkPasteMode::richest
                                     : MkPasteMode::plainText;
        try {
            co_await pane->paste(position, mode);
        } catch (...) {
            // A paste that throws is only logged; unlike the insertions, it shows the user no
            // message.
            mkLogCurrentException(kMediaActionLogArea, QStringLiteral("Could not paste"));
        }
        co_return;
    }
    case MkDocumentWorkspaceRequestKind::insertImage:
        // The insertion looks up the active pane itself, so no pane is resolved here, and it
        // reports its own failures. An empty position leaves the place to the pane.
        co_await insertImage(position);
        co_return;
    case MkDocumentWorkspaceRequestKind::insertImageFromUrl:
        co_await insertImageFromUrl(position);
        co_return;
    case MkDocumentWorkspaceRequestKind::insertAudio:
        co_await insertAudio(position);
        co_return;
    case MkDocumentWorkspaceRequestKind::recordAudio:
        co_await recordAudio(position);
        co_return;
    }
}
