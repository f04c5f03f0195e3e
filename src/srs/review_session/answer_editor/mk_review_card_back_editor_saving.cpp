/*
 * Saves the edited answer of a review card back into its note, and brings the working document in
 * line again when the note changed elsewhere. A save runs from saveIfDirtyImpl() through the
 * autosave controller, which calls back into saveWorkingDocument(); that step gives cards without
 * an id one before the text is written. The outcome is read from the backing and becomes the
 * presented card and the source cache. m_saving keeps saves from overlapping, and after each
 * suspension the code checks that the widget, pane and backing are still the ones it started with.
 */
#include "srs/review_session/answer_editor/mk_review_card_back_editor_widget.h"

#include "editor/mk_editor/view_model/commands/srs/mk_assign_card_ids_command.h"
#include "editor/note_editor/pane/mk_document_autosave_controller.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"
#include "logging/mk_app_log_catch.h"
#include "srs/cards/mk_card_parser.h"
#include "srs/cards/mk_srs_card_id.h"
#include "srs/cards/mk_srs_card_replacement_ids.h"
#include "srs/cards/mk_srs_card_tag_codec.h"
#include "srs/review_session/answer_editor/mk_review_answer_document_backing.h"

#include <QFile>

namespace {

const QString kSavingLogArea = QStringLiteral("review");
const QString kSaveFailureLog = QStringLiteral("Could not save edited review-card answer");
const QString kUnresolved = QStringLiteral("The original review card could not be resolved safely.");

// The note's whole text for a reconciliation; none when it cannot be read as UTF-8 text.
std::optional<QString> readNoteIfReadable(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before a failure, so the error is checked afterwards; a
    // partly read note must not pass for the whole text.
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return mkDecodeUtf8Strict(bytes);
}

} // namespace

QCoro::Task<bool> ReviewCardBackEditorWidget::saveIfDirty()
{
    co_return co_await saveIfDirtyImpl(false);
}

QCoro::Task<bool> ReviewCardBackEditorWidget::saveForTransition()
{
    co_return co_await saveIfDirtyImpl(true);
}

// Returns true when nothing is left to save, including when there is no document or the answer is
// not editable. False means that the edits may still be unsaved, so a caller must not move on.
QCoro::Task<bool> ReviewCardBackEditorWidget::saveIfDirtyImpl(bool forTransition)
{
    // Cleared before the early returns, so that saveAndLeaveEditMode() does not act on the outcome
    // of an earlier save.
    m_cardLostAfterSave = false;
    if (!m_pane || !m_autosave || !m_backing) {
        co_return true;
    }
    if (m_saving) {
        co_return false;
    }
    if (!m_configuration.editable || !m_configuration.showsAnswer) {
        co_return true;
    }
    if (!m_pane->isDirty()) {
        co_return true;
    }
    // Set before the first suspension: a second call is then refused above, and setConfiguration()
    // keeps the working document for as long as the path stays the same.
    m_saving = true;
    m_inputBlocked = forTransition;
    m_errorMessage.reset();
    m_autosaveError = nullptr;
    rebuild();
    notifyControls();

    const QPointer<ReviewCardBackEditorWidget> self(this);
    const QPointer<MkDocumentPaneController> pane = m_pane;
    // Held for comparison and not dereferenced; a different address after the save shows that
    // load() has built another document.
    const ReviewAnswerDocumentBacking *backing = m_backing.get();
    // Copied because the handler below logs it even when the widget is already gone.
    const QString sourcePath = m_configuration.sourcePath;
    try {
        for (;;) {
            const QPointer<MkDocumentAutosaveController> autosave = m_autosave.get();
            if (!autosave || !pane) {
                break;
            }
            const bool saved = co_await autosave->saveNow(pane.data());
            if (!self) {
                co_return false;
            }
            if (!pane || m_pane != pane || m_backing.get() != backing) {
                break; // replaced meanwhile: nothing of this save is shown
            }
            if (!saved) {
                // The error callback installed by load() fills m_autosaveError during saveNow().
                // Without an exception the text is chosen from the state of the file.
                m_errorMessage = m_autosaveError ? mkShownExceptionText(m_autosaveError)
                                                 : saveFailureMessage(pane->openFileState());
                finishSave();
                co_return false;
            }
            const std::optional<SrsCardSourceEditResult> &result = m_backing->lastSaveResult();
            if (!result) {
                throw MkStateException(QStringLiteral("The review save result is unavailable."));
            }
            // The text was written but the card was not found in it again. The save still counts
            // as done, while saveAndLeaveEditMode() stays in edit mode.
            m_cardLostAfterSave = !result->card;
            if (result->card) {
                m_presentedCard = *result->card;
            }
            m_presentedSourcePath = m_configuration.sourcePath;
            const SrsCard &card = result->card ? *result->card : m_configuration.card;
            // The cache takes the text and range just saved, so a later load() of this card needs
            // no new read. The line and id come from the saved card, since the edit may have
            // changed them.
            m_sourceCache = SourceCache{m_configuration.sourcePath, card.lineIndex(), card.id(),
                                        m_backing->hostSource(), m_backing->range()};
            // Before a transition, edits made while the note was written are saved too.
            if (!forTransition || pane->contentRevision() == pane->savedContentRevision()) {
                // With content revision 8 and saved revision 7, a transition goes round the loop
                // again; a plain save returns here and leaves revision 8 for later.
                finishSave();
                co_return true;
            }
        }
    } catch (...) {
        mkLogCurrentException(kSavingLogArea, kSaveFailureLog, QStringLiteral("source=") + sourcePath);
        if (self) {
            m_errorMessage = mkShownExceptionText(std::current_exception());
            finishSave();
        }
        co_return false;
    }
    // Reached by the breaks, when the document was replaced or closed. load() does not reset
    // m_saving, so it has to be cleared here.
    finishSave();
    co_return false;
}

// Both flags are lowered before rebuild(), because updateInputBlocking() runs inside it and
// enables the editor again only when m_inputBlocked is false.
void ReviewCardBackEditorWidget::finishSave()
{
    m_saving = false;
    m_inputBlocked = false;
    rebuild();
    notifyControls();
}

// Does the writing for the autosave controller. The full parse of the note is costly, so it is
// made only when the quick look at the slice finds a card line without a valid id.
QCoro::Task<bool> ReviewCardBackEditorWidget::saveWorkingDocument(MkDocumentPaneController &pane)
{
    MkDocumentSaveAttempt attempt = pane.captureSaveAttempt(std::nullopt);
    if (sliceMayLackCardIds(attempt.source)) {
        std::optional<MkMarkdownSemanticSnapshot> semantics = ensureWorkingCardIds(pane);
        if (!semantics || semantics->revision() != pane.contentRevision()) {
            // Taken after the ids went in, so that it matches the pane's current revision.
            semantics = pane.completeMarkdownSemantics(std::nullopt, true);
        }
        // Captured again because inserting ids changes the document; the first attempt would write
        // the text without them.
        attempt = pane.captureSaveAttempt(std::move(semantics));
    }
    co_return co_await pane.saveSourceFile(std::move(attempt));
}

bool ReviewCardBackEditorWidget::sliceMayLackCardIds(const QString &text) const
{
    if (!m_backing) {
        // Without a backing the slice is unknown, so the caller takes the way through the full
        // parse.
        return true;
    }
    // The lines ensureWorkingCardIds looks at, whole: a line the parser could take for a card
    // line either names an id of its own or sends the save through the full parse.
    const qsizetype start = std::min(m_backing->range().questionStart, text.size());
    const qsizetype end = std::max(start, text.size() - m_backing->rawSuffix().size());
    const qsizetype from = start == 0 ? 0 : text.lastIndexOf(u'\n', start - 1) + 1;
    const qsizetype lineEnd = text.indexOf(u'\n', end);
    const qsizetype to = lineEnd < 0 ? text.size() : lineEnd;
    // The slice is widened to whole lines. In "aa\nbb\ncc" with a start of 4 and a suffix of
    // "\ncc", the end is 5, from is 3 and to is 5, which gives "bb".
    const QStringView slice = QStringView(text).sliced(from, to - from);
    for (const QStringView line : slice.tokenize(u'\n')) {
        if (!SrsCardTagCodec::mayHoldCardLink(line)) {
            continue;
        }
        const std::optional<SrsCardTagMatch> match =
            SrsCardTagCodec::matchQuestionLine(line.toString());
        if (match && !SrsCardId::isValid(SrsCardTagCodec::parseMetadata(*match).id)) {
            return true;
        }
    }
    return false;
}

// Returns the parsed snapshot while it still matches the pane. Once ids have been inserted it
// returns none, which makes the caller parse again.
std::optional<MkMarkdownSemanticSnapshot>
ReviewCardBackEditorWidget::ensureWorkingCardIds(MkDocumentPaneController &pane)
{
    if (!m_backing) {
        return std::nullopt;
    }
    std::optional<MkMarkdownSemanticSnapshot> semantics =
        pane.completeMarkdownSemantics(std::nullopt, true);
    const QList<SrsCard> cards = semantics && semantics->cards() ? *semantics->cards() : QList<SrsCard>();
    if (cards.isEmpty()) {
        return semantics;
    }
    // The snapshot's text is the pane's export at this revision.
    const QString &text = semantics->source();
    // The suffix is measured from the end of the text because edits move the end of the slice.
    // Both bounds are clamped in case the document became shorter than the old range.
    const qsizetype start = std::min(m_backing->range().questionStart, text.size());
    const qsizetype end = std::max(start, text.size() - m_backing->rawSuffix().size());
    const qsizetype first = QStringView(text).first(start).count(u'\n');
    const qsizetype last = first + QStringView(text).sliced(start, end - start).count(u'\n');
    // Collected from the cards of the whole note, not just from those in the slice.
    QStringList used;
    for (const SrsCard &card : cards) {
        if (card.id() && !card.id()->isEmpty()) {
            used.append(*card.id());
        }
    }
    const QMap<qsizetype, QString> ids =
        replacementSrsCardIds(cards, used, [first, last](const SrsCard &card) {
            return (!card.id() || card.id()->isEmpty()) && card.lineIndex() >= first
                   && card.lineIndex() <= last;
        });
    if (ids.isEmpty()) {
        return semantics;
    }
    // The pane's document carries the text around the slice as verbatim blocks, so its lines
    // are the note's own.
    QMap<qsizetype, QString> idsByLine;
    // The keys are positions in the card list, whereas the command needs line numbers.
    for (auto it = ids.begin(); it != ids.end(); ++it) {
        idsByLine.insert(cards.at(it.key()).lineIndex(), it.value());
    }
    pane.executeCommand(AssignCardIdsCommand(idsByLine));
    return std::nullopt;
}

QCoro::Task<void> ReviewCardBackEditorWidget::savePendingViewModeChanges()
{
    if (m_editing || m_saving || !m_pendingViewModeSave) {
        co_return;
    }
    // Lowered before the save, so that a change made while it runs can raise it again; the check
    // below then starts another round.
    m_pendingViewModeSave = false;
    const QPointer<ReviewCardBackEditorWidget> self(this);
    const bool ok = co_await saveIfDirty();
    if (ok && self && !m_editing && m_pendingViewModeSave && m_pane && m_pane->isDirty()) {
        mkAwaitAndLog(kSavingLogArea, kSaveFailureLog, savePendingViewModeChanges());
    }
}

QCoro::Task<void> ReviewCardBackEditorWidget::saveAndLeaveEditMode()
{
    const QPointer<ReviewCardBackEditorWidget> self(this);
    const bool ok = co_await saveForTransition();
    // Edit mode is kept when the save failed, so that the user's text stays open for editing.
    if (!ok || !self || m_cardLostAfterSave || !m_editing) {
        co_return;
    }
    leaveEditMode();
}

// Returns true when the case is settled, be it by a reload or by a message; setConfiguration()
// then stops. False lets it go on with its ordinary comparison.
bool ReviewCardBackEditorWidget::reconcileWorkingDocumentAfterSourceReturn()
{
    if (!m_backing || !m_pane) {
        return false;
    }
    const ReviewCardBackEditor &configuration = m_configuration;
    const SrsCard &card = configuration.card;
    QString text;
    std::optional<CardReviewSourceRange> range;
    const std::optional<ReviewSourceReconciliation> &pending = configuration.pendingReconciliation;
    // A result prepared for another generation or file is passed over, and the note is read from
    // disk instead.
    if (pending && pending->generation == configuration.reconciliationGeneration
        && pending->filePath == card.filePath()) {
        if (!pending->card || !pending->range || !hasSameReviewContent(*pending->card, card)) {
            m_errorMessage = kUnresolved;
            return true;
        }
        text = pending->source;
        range = pending->range;
    } else {
        if (!configuration.cardExists) {
            m_errorMessage = kUnresolved;
            return true;
        }
        const std::optional<QString> read = readNoteIfReadable(configuration.sourcePath);
        if (!read) {
            return false;
        }
        text = *read;
    }
    const bool unchanged = text == m_backing->hostSource();
    if (!unchanged && !m_pane->isDirty() && !range) {
        range = locateCurrentCard(text); // parsed only when the note is re-based
    }
    if (unchanged) {
        m_presentedCard = card;
        m_sourceCache = SourceCache{configuration.sourcePath, card.lineIndex(), card.id(), text,
                                    m_backing->range()};
        return true;
    }
    // The edits win over the changed note: nothing is re-based, and the message tells the user
    // why.
    if (m_pane->isDirty()) {
        m_errorMessage = QStringLiteral("The review source changed while this answer still has edits.");
        return true;
    }
    if (!range) {
        m_errorMessage = QStringLiteral("The card answer could not be located in its file.");
        return true;
    }
    const qsizetype end = configuration.showsAnswer ? range->answerEnd : range->questionEnd;
    const CardReviewSourceRange rebased{range->questionStart, range->questionEnd,
                                        range->answerStart, end};
    // The offsets handed to the reload below count in the new text, so the backing has to hold
    // that text first.
    m_backing->replaceHostSource(rebased, text);
    m_presentedCard = card;
    m_presentedSourcePath = configuration.sourcePath;
    m_sourceCache = SourceCache{configuration.sourcePath, card.lineIndex(), card.id(), text, rebased};
    if (m_editing) {
        // Cell visibility depends on m_editing, so the reveal revision is raised once the flag has
        // changed.
        m_editing = false;
        raiseRevealRevision();
    }
    m_pane->setInteractionMode(NoteInteractionMode::view, false);
    mkAwaitAndLog(kSavingLogArea, QStringLiteral("Could not reload the review card answer"),
                  reloadAfterReconciliation(m_pane, rebased.questionStart, end));
    return true;
}

// The pane is passed by value, as a reference could dangle once the coroutine suspends.
QCoro::Task<void>
ReviewCardBackEditorWidget::reloadAfterReconciliation(QPointer<MkDocumentPaneController> pane,
                                                      qsizetype start, qsizetype end)
{
    const QPointer<ReviewCardBackEditorWidget> self(this);
    co_await pane->reloadOpenedSourceFile(std::nullopt, start, end);
    if (!self || !pane || m_pane != pane) {
        co_return;
    }
    m_errorMessage.reset();
    watchInlineMeasurements(); // the reload may have made a new document view
    scheduleInitialAnswerLayoutCheck();
    rebuild();
    notifyControls();
}
