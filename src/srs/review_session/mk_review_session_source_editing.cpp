// Editing the current card's note during its review: the whole note, or the card's own text in
// place. Every write is made against the text the edit started from and is refused when the
// note holds anything else by then.
#include "srs/review_session/mk_review_session_view_model.h"

#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"
#include "foundation/mk_text.h"
#include "srs/cards/mk_card_parser.h"
#include "srs/review_session/mk_review_session_source_adapter.h"

#include <QFileInfo>
#include <QPointer>

namespace {

// Compared piece by piece: a huge note is neither read whole nor decoded into a second copy.
QCoro::Task<bool> noteStillHolds(QString path, QString expected)
{
    // The file test comes first, so a missing note or a folder counts as changed.
    co_return QFileInfo(path).isFile() && mkFileHoldsUtf8Of(path, expected);
}

} // namespace

QCoro::Task<ReviewSourceDocumentSnapshot> ReviewSessionViewModel::loadCurrentSourceDocument()
{
    QPointer<ReviewSessionViewModel> self(this);
    if (!currentCard()) {
        throw MkStateException(QStringLiteral("There is no editable review source document."));
    }
    // Ensuring the source can remove the cards of a missing note and make another card current, so
    // the card and its path are read anew after the await. A failure at any step from here ends in
    // the one exception below.
    const bool available = co_await ensureCurrentCardSourceAvailable();
    if (available && self) {
        const std::optional<SrsCard> card = currentCard();
        const std::optional<QString> path = currentCardSourcePath();
        if (card && path) {
            if (const std::optional<QString> text = CardParser::readUtf8File(*path)) {
                co_return ReviewSourceDocumentSnapshot{
                    *path, *text, MkPathRules::host().fileName(card->filePath()),
                    card->lineIndex()};
            }
        }
    }
    throw MkStateException(QStringLiteral("The review source document is unavailable."));
}

// With an adapter the save is queued there; otherwise the local file is replaced, provided that it
// still holds previousSource.
QCoro::Task<void> ReviewSessionViewModel::writeSourceText(SrsCard card, QString path,
                                                          QString previousSource,
                                                          QString newSource)
{
    if (m_sourceAdapter) {
        const std::shared_ptr<ReviewSessionSourceAdapter> adapter = m_sourceAdapter;
        QCoro::Task<void> queueing = adapter->persistSourceDocument(
            std::move(card), std::move(previousSource), std::move(newSource));
        co_await std::move(queueing);
        co_return;
    }
    // The check owns copies of the path and the old text, so it does not depend on this frame's
    // variables when the file operation calls it.
    QCoro::Task<bool> replacing = MkSafeFileOperations::instance().replaceString(
        path, std::move(newSource),
        [path, previousSource] { return noteStillHolds(path, previousSource); });
    const bool written = co_await std::move(replacing);
    // A refused replacement becomes an exception, so callers update the queue and the caches only
    // after a write.
    if (!written) {
        throw MkFileSystemException(
            QStringLiteral("The note changed in another window; reload it before saving"), path);
    }
}

QCoro::Task<void> ReviewSessionViewModel::saveCurrentSourceDocument(QString previousSource,
                                                                    QString newSource)
{
    QPointer<ReviewSessionViewModel> self(this);
    if (newSource == previousSource) {
        co_return;
    }
    const std::optional<SrsCard> card = currentCard();
    const std::optional<QString> path = currentCardSourcePath();
    if (!card || !path) {
        throw MkStateException(
            QStringLiteral("There is no current review source document to save."));
    }
    // Parsing and locating come before the write, so an exception from either leaves the note
    // untouched.
    SrsCardSourceSnapshot snapshot = CardParser::parseSnapshot(newSource, card->filePath());
    std::optional<SrsCard> found = cardFromSourceSnapshot(snapshot, *card);
    std::optional<CardReviewSourceRange> range;
    if (found) {
        range = CardParser::locateReviewSourceRange(newSource, found->lineIndex());
        // A card whose text range cannot be located is treated as deleted, even though the parse
        // found it.
        if (!range) {
            found.reset();
        }
    }
    // Decided before the await, since the adapter can be exchanged while the write runs.
    const bool local = !m_sourceAdapter;
    QCoro::Task<void> writing = writeSourceText(*card, *path, previousSource, newSource);
    co_await std::move(writing);
    if (!self) {
        co_return;
    }
    if (local) {
        rememberLocalSourceSnapshot(localSourceSnapshotKey(*path), std::move(snapshot), true);
    }
    m_modifiedFilePaths.insert(*path);
    // The next generation is used because returnToFront() raises the counter first. Saved at
    // generation 4, this is marked 5: the next return to the front makes 5 current and the reveal
    // takes the card from here; a further return makes 6 and drops it.
    m_pendingReconciliation = ReviewSourceReconciliation{
        m_reconciliationGeneration + 1, newSource, card->filePath(), found, range};
    const QString key = cardQueueKey(*card);
    // A deleted card is just marked and stays in the queue, so it remains on screen until the user
    // moves off it.
    if (!found) {
        m_deletedCardKeys.insert(key);
    } else {
        const std::optional<SrsCard> current = currentCard();
        // Another card may have become current during the write and must not be overwritten with
        // this one.
        if (current && isSameQueuedCard(*current, *card)) {
            replaceCurrentCard(*found);
        }
        m_deletedCardKeys.remove(key);
    }
    Q_EMIT changed();
}

QCoro::Task<SrsCardSourceEditResult>
ReviewSessionViewModel::saveCurrentCardSource(SrsCardSourceEdit edit)
{
    QPointer<ReviewSessionViewModel> self(this);
    const std::optional<SrsCard> card = currentCard();
    const std::optional<QString> path = currentCardSourcePath();
    if (!card || !path) {
        throw MkStateException(QStringLiteral("There is no current review card source to save."));
    }
    const CardReviewSourceRange &range = edit.range;
    // Requires 0 <= questionStart <= answerEnd <= source size. With a text of 40 characters an
    // answerEnd of 40 passes and 41 is refused.
    if (range.questionStart < 0 || range.answerEnd < range.questionStart
        || edit.source.size() < range.answerEnd) {
        throw MkStateException(QStringLiteral("The review-card source range is no longer valid."));
    }
    const SrsCardSourceEditResult result = CardParser::prepareReviewSourceEdit(*card, edit);
    const QList<SrsCard> queueBefore = m_cards;
    // Worked out before the write, so an exception here stops the edit while the note is still
    // untouched.
    const QList<SrsCard> queueAfter = CardParser::applyReviewSourceEditToCards(queueBefore, result);
    const bool local = !m_sourceAdapter;
    QCoro::Task<void> writing = writeSourceText(*card, *path, edit.source, result.text);
    co_await std::move(writing);
    if (!self) {
        // The note has been written by now, so the caller still gets the result although there is
        // no queue left to update.
        co_return result;
    }
    if (local) {
        rememberLocalSourceSnapshot(localSourceSnapshotKey(*path), result.snapshot, true);
    }
    m_modifiedFilePaths.insert(*path);
    // An unchanged queue can take the list prepared before the write.
    if (m_cards == queueBefore) {
        m_cards = queueAfter;
    } else {
        // The queue moved on while the note was written; move its cards of this note all the
        // same, unless the edited card has left it.
        try {
            m_cards = CardParser::applyReviewSourceEditToCards(m_cards, result);
        } catch (const MkStateException &) {
        }
    }
    const QString key = cardQueueKey(*card);
    // No card in the result means that the edit removed it from the note.
    if (!result.card) {
        m_deletedCardKeys.insert(key);
    } else {
        m_deletedCardKeys.remove(key);
    }
    Q_EMIT changed();
    co_return result;
}
