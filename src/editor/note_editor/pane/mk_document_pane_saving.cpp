// The pane's saves: a capture, then a write that goes ahead only while the pane still shows what
// was captured, then the adoption of the saved state.

#include "editor/note_editor/pane/mk_document_pane_controller.h"

#include "editor/doc_type/mk_doc_type_registry.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/note_editor/backing/mk_open_document_backing.h"
#include "editor/note_editor/backing/mk_open_file_monitor.h"
#include "foundation/mk_exceptions.h"
#include "platform/file_dialogs/mk_file_dialogs.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QFileInfo>

// Services handed to the editor take precedence over the process-wide instance, which only fills
// in when none was given.
MkPluginRegistrationController &MkDocumentPaneController::pluginRegistration() const
{
    return m_editorServices.pluginRegistrationController
               ? *m_editorServices.pluginRegistrationController
               : MkPluginRegistrationController::instance();
}

bool MkDocumentPaneController::isPlainTextDocument() const
{
    return m_docType && m_docType->id() == MkDocTypes::text()->id();
}

// Takes text, revision, open token and identity in one go without suspending, so they all describe
// the same moment. The later steps of a save work from this copy and not from the live editor.
MkDocumentSaveAttempt MkDocumentPaneController::captureSaveAttempt(
    std::optional<MkMarkdownSemanticSnapshot> semanticSnapshot) const
{
    const int revision = contentRevision();
    // A snapshot of another revision would pair its text with the wrong revision number, and the
    // pane would then record a state as saved that was never written.
    if (semanticSnapshot && semanticSnapshot->revision() != revision) {
        throw MkStateException(
            QStringLiteral("The semantic snapshot does not match the current document revision."));
    }
    MkDocumentSaveAttempt attempt;
    // The snapshot already holds the text of this very revision, so the editor is asked to export
    // only when there is none.
    attempt.source = semanticSnapshot ? semanticSnapshot->source() : exportSource();
    attempt.revision = revision;
    attempt.semanticSnapshot = std::move(semanticSnapshot);
    attempt.openToken = m_openToken;
    attempt.documentIdentity = openedDocumentIdentity();
    return attempt;
}

// The revision is left out deliberately of the comparison: typing during a save does not make the
// attempt stale. Closing the pane, or a change of open token or document identity, does. Tokens
// are compared by address, so two openings differ even if they show the same path.
bool MkDocumentPaneController::isCurrentSaveAttempt(const MkDocumentSaveAttempt &attempt) const
{
    return !m_disposed && attempt.openToken == m_openToken
        && attempt.documentIdentity == openedDocumentIdentity();
}

// Entry point for a plain save: it writes in place where the pane can, and otherwise asks for a
// file. A document without unsaved changes counts as saved and is not written again, but only in
// the in-place case.
QCoro::Task<bool> MkDocumentPaneController::saveSourceFile(MkDocumentSaveAttempt attempt,
                                                           std::optional<QString> initialDirectory)
{
    if (!isResponsive()) {
        co_return false;
    }
    if (canSaveInPlace()) {
        if (!isDirty()) {
            co_return true;
        }
        // Copied out before the call, because the order in which arguments are evaluated is not
        // fixed: reading `attempt` in the same call that moves from it could find it already
        // emptied.
        const int revision = attempt.revision;
        const QString source = attempt.source;
        co_return co_await saveSourceSnapshot(std::move(attempt), revision, source);
    }
    co_return co_await saveSourceFileAs(std::move(attempt), std::move(initialDirectory));
}

// Writes to the file the pane already has. The separate revision and source must agree with the
// attempt, and an encoded text must come from that same source; any mismatch gives false before
// the file is touched.
QCoro::Task<bool> MkDocumentPaneController::saveSourceSnapshot(
    MkDocumentSaveAttempt attempt, int revision, QString source,
    std::optional<MkEncodedDocumentText> encoded)
{
    if (!isResponsive() || !canSaveInPlace() || source != attempt.source
        || revision != attempt.revision || !isCurrentSaveAttempt(attempt)
        || (encoded && encoded->text != source)) {
        co_return false;
    }
    QPointer<MkDocumentPaneController> self(this);
    // A named operation: GCC 12 mishandles temporaries inside a co_await expression.
    std::function<QCoro::Task<bool>()> write = [self, attempt, revision, source,
                                                encoded]() -> QCoro::Task<bool> {
        // Checked again inside the operation, so that the condition holds when the write begins
        // and not only when it was requested.
        if (!self || !self->isCurrentSaveAttempt(attempt)) {
            co_return false;
        }
        bool written = false;
        if (encoded) {
            written = co_await self->m_openFileMonitor->writeEncodedIfUnchanged(*encoded);
        } else {
            written = co_await self->m_openFileMonitor->writeIfUnchanged(source);
        }
        if (!self) {
            co_return false;
        }
        if (!written) {
            // The status now shows why: changed, deleted or unavailable.
            self->notifyListeners();
            co_return false;
        }
        // The pane may have moved to another document during the write. The file then keeps the
        // new text, but this pane's saved state belongs to something else and must stay as it is.
        if (!self->isCurrentSaveAttempt(attempt)) {
            co_return false;
        }
        self->m_preloadedSource = source;
        // This is the captured revision, not the current one. If revision 7 was captured and
        // typing led to 8 during the write, 7 is recorded, so the newer edit is not taken for
        // saved.
        self->m_savedContentRevision = revision;
        self->notifyListeners();
        co_return true;
    };
    co_return co_await runDurableOperation<bool>(std::move(write));
}

// Runs the whole dialogue, write and adoption as one durable operation. The lambda holds copies of
// its arguments, as it must not depend on this function's parameters.
QCoro::Task<bool>
MkDocumentPaneController::saveSourceFileAs(MkDocumentSaveAttempt attempt,
                                           std::optional<QString> initialDirectory)
{
    if (!isResponsive() || !isCurrentSaveAttempt(attempt)) {
        co_return false;
    }
    QPointer<MkDocumentPaneController> self(this);
    std::function<QCoro::Task<bool>()> saveAs = [self, attempt,
                                                 initialDirectory]() -> QCoro::Task<bool> {
        if (!self) {
            co_return false;
        }
        co_return co_await self->saveAsDurably(attempt, initialDirectory);
    };
    co_return co_await runDurableOperation<bool>(std::move(saveAs));
}

// Asks for a path, writes the captured text there and lets the pane adopt the file. Every wait is
// followed by a check that the pane still exists, and the attempt is checked again before the file
// is written and before it is adopted. Leaving a dialog gives false, just as a failed write does.
QCoro::Task<bool> MkDocumentPaneController::saveAsDurably(MkDocumentSaveAttempt attempt,
                                                          std::optional<QString> initialDirectory)
{
    MkFileDialogs *dialogs = m_editorServices.fileDialogs;
    if (!dialogs) {
        co_return false;
    }
    QPointer<MkDocumentPaneController> self(this);
    const std::shared_ptr<const MkDocType> docType = m_docType;
    // Extensions of a document type carry their dot, so ".md" gives the suggestion "untitled.md".
    // The dialog's filters and default suffix take them without it, hence the mid(1) further down.
    const QString firstExtension =
        docType->extensions().isEmpty() ? QString() : docType->extensions().first();
    const bool plainText = isPlainTextDocument();

    MkSaveFileRequest request;
    request.title = QStringLiteral("Save File");
    request.suggestedName = QStringLiteral("untitled") + firstExtension;
    request.initialDirectory = initialDirectory;
    // Plain text gets neither filter nor default suffix, which leaves the user free to choose a
    // name such as "Makefile".
    if (!plainText) {
        QStringList extensions;
        for (const QString &extension : docType->extensions()) {
            extensions.append(extension.mid(1));
        }
        const bool markdown = docType->id() == MkDocTypes::markdown()->id();
        const QString label = markdown ? QStringLiteral("Markdown") : docType->id();
        request.filters = {MkFileDialogFilter{label, extensions}};
        request.defaultSuffix = firstExtension.mid(1);
    }
    co_await pluginRegistration().ensureRegistered(MkNativePlugin::fileDialogs);
    if (!self || !isCurrentSaveAttempt(attempt)) {
        co_return false;
    }
    const std::optional<QString> chosen = co_await dialogs->saveFile(request);
    if (!self || !chosen || chosen->isEmpty() || !isCurrentSaveAttempt(attempt)) {
        co_return false;
    }
    QString path = *chosen;

    if (plainText) {
        const std::shared_ptr<const MkDocType> claimed =
            MkDocTypes::registry().resolveFileName(path);
        // Only a name that another type claims is extended. One that no type claims, or that the
        // plain-text type itself matches, stays as chosen.
        if (claimed && !docType->matchesFileName(path)) {
            // "notes.md" would reopen as Markdown; the plain-text note keeps its own type.
            path += firstExtension;
            // The dialog asked about the name without the extension, so ask about this one.
            if (QFileInfo::exists(path) && !m_openFileMonitor->monitorsPath(path)) {
                // Not asked for the file the pane already monitors: that one is not a foreign
                // file, and its write below goes through the monitor's own check.
                const bool replace = co_await dialogs->confirmReplace(path);
                if (!self || !replace || !isCurrentSaveAttempt(attempt)) {
                    co_return false;
                }
            }
        }
    }

    // Choosing the file that is already open must not bypass the monitor, which refuses the write
    // when the file no longer is as it knew it. Any other path is simply replaced, the user having
    // chosen it in the dialog.
    if (m_openFileMonitor->monitorsPath(path)) {
        const bool written = co_await m_openFileMonitor->writeIfUnchanged(attempt.source);
        if (!self) {
            co_return false;
        }
        if (!written) {
            notifyListeners();
            co_return false;
        }
    } else {
        co_await m_safeFiles.replaceString(path, attempt.source);
        if (!self) {
            co_return false;
        }
    }
    // The file stays written, but a pane that moved on does not take it over.
    if (!isCurrentSaveAttempt(attempt)) {
        co_return false;
    }
    // From here the pane belongs to the new path. Adoption suspends too, so the result is true
    // only if the pane outlived it.
    co_await adoptSavedSourceFileNow(attempt.revision, path, attempt.source);
    co_return static_cast<bool>(self);
}

// Makes a written file the pane's own. It does not check the attempt, so callers do that just
// before. The monitor is switched first, as that is the only wait; path, saved source and revision
// then change without a suspension in between, and listeners are told last, when they agree.
QCoro::Task<void> MkDocumentPaneController::adoptSavedSourceFileNow(int revision, QString path,
                                                                    QString source)
{
    QPointer<MkDocumentPaneController> self(this);
    co_await openLocalFileInMonitor(path, source);
    if (!self || m_disposed) {
        co_return;
    }
    // Saving to the same path keeps the display name; under a new path the old one would no longer
    // fit.
    if (m_filePath != path) {
        m_displayName.reset();
    }
    m_filePath = path;
    m_resourceSourcePath = path;
    m_preloadedSource = source;
    m_savedContentRevision = revision;
    refreshMoveEmbeddedMediaHandler();
    if (MkDocumentEditor *current = editor()) {
        current->rebindSourcePath(path);
    }
    notifyListeners();
}

// For a file that the caller has already written: nothing is written here, only the pane's state
// changes. The checks match those of saveSourceSnapshot, and the attempt is tested again inside
// the durable operation.
QCoro::Task<bool> MkDocumentPaneController::adoptSavedSourceFile(MkDocumentSaveAttempt attempt,
                                                                 int revision, QString path,
                                                                 QString source)
{
    if (!isResponsive() || source != attempt.source || revision != attempt.revision
        || !isCurrentSaveAttempt(attempt)) {
        co_return false;
    }
    QPointer<MkDocumentPaneController> self(this);
    std::function<QCoro::Task<bool>()> adopt = [self, attempt, revision, path,
                                                source]() -> QCoro::Task<bool> {
        if (!self || !self->isCurrentSaveAttempt(attempt)) {
            co_return false;
        }
        co_await self->adoptSavedSourceFileNow(revision, path, source);
        co_return static_cast<bool>(self);
    };
    co_return co_await runDurableOperation<bool>(std::move(adopt));
}

// Gives none for documents that are not Markdown. With a snapshot at hand that one is completed
// and the two flags play no part; without one the current text and revision are used, and the
// flags are passed on.
std::optional<MkMarkdownSemanticSnapshot> MkDocumentPaneController::completeMarkdownSemantics(
    const std::optional<MkMarkdownSemanticSnapshot> &from, bool includeCards, bool includeTodos)
{
    if (!m_docType || m_docType->id() != MkDocTypes::markdown()->id()) {
        return std::nullopt;
    }
    if (from) {
        return m_semanticProjection.completeSnapshot(*from);
    }
    return m_semanticProjection.complete(contentRevision(), includeCards, includeTodos,
                                         exportSource());
}
