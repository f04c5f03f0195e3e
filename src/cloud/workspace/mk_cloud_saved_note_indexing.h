#pragma once

#include "cloud/runtime/mk_cloud_provider_api.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_document_reference.h"
#include "editor/note_editor/pane/mk_document_save_attempt.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>

class MkCloudDocumentOpenController;
class MkDocumentPaneController;

// What follows a Markdown cloud note being written, by a save or a Save As: the cloud index
// learns its text, and card ids it shares with other notes are claimed. Every failure ends in
// the message the user sees; the note itself is already saved.
struct MkCloudSavedNoteIndexing
{
    using RecordUploadedMarkdown = std::function<QCoro::Task<bool>(
        MkCloudProviderItem item, QString text, MkCloudDocumentReference reference,
        MkCloudUploadIndexing indexing)>;
    using ClaimCardIds = std::function<QCoro::Task<SrsCardEditIdResult>(
        MkCloudIndexController::DocumentOpenTest isDocumentOpen, MkCloudDocumentReference reference)>;

    // Unset: the note is not indexed. Answers whether the note's card ids collide.
    RecordUploadedMarkdown recordUploadedMarkdown;
    // Unset: no claim.
    ClaimCardIds claimCardIdsForEditedDocument;
    // Tells which notes are open, for the claim; gone, none is.
    QPointer<MkCloudDocumentOpenController> openController;
    std::function<void(const QString &message)> showMessage;
    // When set, the failures are also logged under these messages (area "cloud index").
    QString indexFailureLog;
    QString claimFailureLog;

    // Indexes `item` as the note `reference` with the attempt's text and the pane's completed
    // semantics, then claims its card ids when they collide. The pane is read before the first
    // wait only.
    static QCoro::Task<void> indexSavedNote(MkCloudSavedNoteIndexing indexing, MkDocumentPaneController &pane,
                                            MkDocumentSaveAttempt attempt, MkCloudProviderItem item,
                                            MkCloudDocumentReference reference);
};
