#pragma once

#include "foundation/mk_time.h"
#include "srs/cards/mk_card_review_source_edit.h"
#include "srs/cards/mk_srs_card.h"
#include "srs/cards/mk_srs_card_source_snapshot.h"
#include "srs/review_events/mk_srs_review_event.h"
#include "srs/review_session/mk_review_source_reconciliation.h"
#include "srs/scheduling/mk_review_engine.h"
#include "srs/scheduling/mk_srs_rating.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ReviewSessionSourceAdapter;

enum class ReviewSessionState {
    idle,
    loading,
    showingFront,
    showingBack,
    finished,
    error,
};

enum class ReviewSessionMode {
    scheduled,
    customRecall,
};

// What a note's status read gave: its kind, size and modification time to the millisecond.
struct ReviewSourceFileStatus
{
    enum class Type { missing, file, directory, other };
    Type type = Type::missing;
    qint64 size = 0;
    qint64 modifiedMs = 0;

    bool operator==(const ReviewSourceFileStatus &) const = default;
};

// A note that was read stably but no longer holds the card as the index gave it.
struct ReviewStaleLocalSource
{
    QString path;
    QString source;
    ReviewSourceFileStatus expectedStat;
};

struct ReviewSessionStartCallbacks
{
    std::function<void(const ReviewStaleLocalSource &)> onStaleLocalSourceSnapshot;
    std::function<void(const QString &absolutePath)> onMissingLocalSource;
};

// The state machine of one review session: the queue of cards, which one is current and
// whether its question or its answer shows. Every card is read again from its note before it
// is shown, rated, skipped, retried or revealed, since the note's link is the card's truth and
// the index only points at it. Ratings of a scheduled review go through the engine, into the
// card's link and out as review events; a custom recall only moves on. One per workspace page;
// `changed` follows every operation that alters what the review screens show.
class ReviewSessionViewModel : public QObject
{
    Q_OBJECT

public:
    using ReviewEventSink = std::function<void(const SrsReviewEvent &)>;
    using SourceFileChanged = std::function<QCoro::Task<void>(QString path)>;
    // None counts as saved.
    using AnswerSaver = std::function<QCoro::Task<std::optional<bool>>()>;
    using CardFileParser = std::function<QList<SrsCard>(const QString &path)>;
    using FileStatusReader = std::function<ReviewSourceFileStatus(const QString &path)>;

    explicit ReviewSessionViewModel(QObject *parent = nullptr);
    // `clock` gives now and the stopwatch's monotonic time, and must outlive the view model.
    explicit ReviewSessionViewModel(const MkClock &clock, QObject *parent = nullptr);
    ~ReviewSessionViewModel() override;

    // The state, the stopwatch and the projections are virtual so the review screens can be
    // shown over a scripted session in states no operation reaches on its own (loading).
    virtual ReviewSessionState state() const { return m_state; }
    ReviewSessionMode mode() const { return m_mode; }
    // A front or a back is shown.
    bool isShowingCard() const
    {
        return m_state == ReviewSessionState::showingFront
               || m_state == ReviewSessionState::showingBack;
    }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &statusMessage() const { return m_statusMessage; }
    const QList<SrsCard> &cards() const { return m_cards; }
    qint64 currentIndex() const { return m_currentIndex; }
    // Cards queued at the start, less those dropped because they were no longer due.
    qint64 totalCount() const { return m_totalCount; }
    qint64 reviewedCount() const { return m_reviewedCount; }
    qint64 removedCount() const { return m_removedCount; }
    // What the summary shows as remaining; never below zero.
    qint64 remainingCount() const;
    const std::optional<MkDateTime> &startedAt() const { return m_startedAt; }
    const std::optional<QString> &rootDirectory() const { return m_rootDirectory; }
    bool isReviewActionRunning() const { return m_isReviewActionRunning; }
    qint64 reconciliationGeneration() const { return m_reconciliationGeneration; }
    const std::optional<ReviewSourceReconciliation> &pendingReconciliation() const
    {
        return m_pendingReconciliation;
    }

    std::optional<SrsCard> currentCard() const;
    bool isCurrentCardDeleted() const;
    bool canGoToNextCard() const;
    bool canGoToPreviousCard() const;
    bool canGoToNextFile() const;
    bool canGoToPreviousFile() const;
    // Absolute paths of the notes written during the session.
    QSet<QString> modifiedFiles() const { return m_modifiedFilePaths; }
    std::optional<QString> currentCardSourcePath() const;
    std::optional<QString> sourceFileName() const;
    std::optional<QString> sourceFolderPath() const;
    bool canEditCurrentCardSource() const { return true; }
    // Whether the stopwatch runs now.
    virtual bool isElapsedTimingActive() const { return m_stopwatchStartedAt.has_value(); }
    virtual std::chrono::microseconds elapsed() const;
    // Notes parsed since the session started; a note read again unchanged is not parsed again.
    qint64 localSnapshotParseCount() const { return m_localSnapshotParseCount; }

    // Where the session's events and written notes go: the local coordinator's, or a cloud
    // session's while one runs.
    const ReviewEventSink &onReviewEvent() const { return m_onReviewEvent; }
    const SourceFileChanged &onSourceFileChanged() const { return m_onSourceFileChanged; }
    const std::shared_ptr<ReviewSessionSourceAdapter> &sourceAdapter() const
    {
        return m_sourceAdapter;
    }
    void setOnReviewEvent(ReviewEventSink sink) { m_onReviewEvent = std::move(sink); }
    void setOnSourceFileChanged(SourceFileChanged callback)
    {
        m_onSourceFileChanged = std::move(callback);
    }
    void setPendingAnswerSaver(AnswerSaver saver) { m_pendingAnswerSaver = std::move(saver); }
    // How a custom recall reads its note; CardParser::parseFile unless replaced.
    void setCardFileParser(CardFileParser parser) { m_cardFileParser = std::move(parser); }
    // How a note's status is read before and after its text; the file system's unless replaced.
    void setFileStatusReader(FileStatusReader reader) { m_fileStatusReader = std::move(reader); }

    void startWithCards(QList<SrsCard> cards, ReviewSessionMode mode,
                        std::optional<QString> rootDirectory,
                        ReviewSessionStartCallbacks callbacks = {});
    QCoro::Task<void> startCustomRecall(QString path);
    QCoro::Task<void> revealBack();
    void returnToFront();
    QCoro::Task<void> rate(SrsRating rating);
    QCoro::Task<void> skip();
    QCoro::Task<void> retry();
    QCoro::Task<void> goToNextCard();
    QCoro::Task<void> goToPreviousCard();
    QCoro::Task<void> goToFirstCardOfNextFile();
    QCoro::Task<void> goToFirstCardOfPreviousFile();
    // False when an unsaved answer edit could not be saved; the caller must then stay.
    QCoro::Task<bool> saveBeforeNavigate();
    void exit();
    void setSourceAdapter(std::shared_ptr<ReviewSessionSourceAdapter> adapter);
    void setElapsedTimingActive(bool active);
    // Whether the program is in front, so that a shown card's stopwatch may run.
    bool isElapsedTimingPermitted() const { return m_elapsedTimingActive; }
    // The four ratings' outcomes, again to easy; empty for no card or a schedule the engine
    // cannot rate.
    virtual QList<ReviewProjection> ratingProjections(const std::optional<SrsCard> &card,
                                                      const MkDateTime &at) const;

    // Editing the current card's note during its review. Failures are thrown: MkStateException,
    // or MkFileSystemException with the note's path when the note changed since it was read.
    QCoro::Task<ReviewSourceDocumentSnapshot> loadCurrentSourceDocument();
    QCoro::Task<void> saveCurrentSourceDocument(QString previousSource, QString newSource);
    QCoro::Task<SrsCardSourceEditResult> saveCurrentCardSource(SrsCardSourceEdit edit);
    // The note at `path` (text and cards) as the session last read it, while the file still has
    // the status it had then: the answer editor need not read a huge note a second time. None
    // when the session holds no such read: never read, written since, changed while it was
    // read, or a cloud session's note.
    std::optional<SrsCardSourceSnapshot> unchangedLocalSourceSnapshot(const QString &path) const;

    static QString cardQueueKey(const SrsCard &card);
    static bool isSameQueuedCard(const SrsCard &a, const SrsCard &b);
    // The due date that counts: "1.1" to "1.3" cards (and those naming no model) are due at
    // most 60 days after their last review.
    static std::optional<MkDateTime> effectiveModelV13Due(const SrsCard &card);

Q_SIGNALS:
    void changed();

private:
    struct PersistOutcome
    {
        std::optional<SrsCard> written;
        bool failed = false;
    };

    bool isEffectivelyDue(const SrsCard &card) const;
    bool indexedCardDiffers(const SrsCard &given, const SrsCard &found) const;
    QString absolutePathFor(const QString &cardPath) const;
    static QString localSourceSnapshotKey(const QString &path);
    static std::optional<SrsCard> cardFromSourceSnapshot(const SrsCardSourceSnapshot &snapshot,
                                                         const SrsCard &card);
    void rememberLocalSourceSnapshot(const QString &key, SrsCardSourceSnapshot snapshot,
                                     bool preserveReconciliationState);
    void clearSnapshotCache();
    struct LocalSourceRead
    {
        QString text;
        QByteArray bytes;
    };
    // The note's text, the cached one when its bytes are the ones that gave it; none when the
    // note cannot be read or is not valid UTF-8.
    // `openedStatus`, when given, gets the status of the file as opened.
    std::optional<LocalSourceRead> readLocalSource(const QString &key, const QString &path,
                                                   ReviewSourceFileStatus *openedStatus = nullptr);
    ReviewSourceFileStatus readFileStatus(const QString &path) const;

    QList<SrsCard> parseRecallNote(const QString &path);
    void startLoadedQueue(QList<SrsCard> cards);
    void showCurrentQuestionOrSkipUnavailable();
    void finishQueue();
    std::optional<SrsCard> currentSourceCard(const SrsCard &card);
    std::optional<SrsCard> readLocalSourceCard(const SrsCard &card);
    void markLocalSourceMissing(const QString &key, const QString &absolutePath);
    QCoro::Task<bool> ensureCurrentCardSourceAvailable();
    QCoro::Task<void> removeMissingCurrentCardFile(QString path);
    void replaceCurrentCard(const SrsCard &card);
    void takeCardAt(qsizetype index);
    void settleAfterQueueRemoval(qint64 position, qsizetype removedIndex);
    void removeCurrentCardFromQueue();
    void removeDeletedCurrentCardAndShow(qint64 target);
    void advanceAfterReview();
    std::optional<qsizetype> nextFileFirstIndex() const;
    std::optional<qsizetype> previousFileFirstIndex() const;
    qsizetype runStart(qsizetype index) const;
    QCoro::Task<void> goToFileTarget(bool next);

    template <typename Action>
    QCoro::Task<void> runReviewAction(Action action);
    QCoro::Task<void> rateCurrentCard(SrsRating rating);
    QCoro::Task<void> skipCurrentCard();
    QCoro::Task<void> retryCurrentCard();
    QCoro::Task<void> rateFoundCard(SrsRating rating);
    QCoro::Task<PersistOutcome> persistReview(SrsCard reviewed, SrsCard found,
                                              std::optional<SrsReviewEvent> event);
    std::optional<SrsReviewEvent> scheduledReviewEvent(const SrsCard &found,
                                                       const SrsCard &reviewed) const;
    QString sessionKey(const MkDateTime &eventTime) const;
    void handleStaleReviewAction();

    QCoro::Task<void> writeSourceText(SrsCard card, QString path, QString previousSource,
                                      QString newSource);

    void startStopwatch();
    void stopStopwatch();
    void resetStopwatch();

    const MkClock &m_clock;
    ReviewEngine m_reviewEngine;
    QList<SrsCard> m_cards;
    QList<qint64> m_queuePositions;
    QSet<qint64> m_completedPositions;
    qint64 m_currentIndex = 0;
    ReviewSessionState m_state = ReviewSessionState::idle;
    ReviewSessionMode m_mode = ReviewSessionMode::scheduled;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_statusMessage;
    std::optional<QString> m_rootDirectory;
    std::optional<MkDateTime> m_startedAt;
    std::optional<qint64> m_stopwatchStartedAt; // monotonic microseconds while running
    qint64 m_stopwatchAccumulated = 0;
    bool m_elapsedTimingActive = true;
    qint64 m_totalCount = 0;
    qint64 m_reviewedCount = 0;
    qint64 m_removedCount = 0;
    QSet<QString> m_modifiedFilePaths;
    QSet<QString> m_deletedCardKeys;
    bool m_isReviewActionRunning = false;
    ReviewEventSink m_onReviewEvent;
    SourceFileChanged m_onSourceFileChanged;
    std::shared_ptr<ReviewSessionSourceAdapter> m_sourceAdapter;
    QHash<QString, SrsCardSourceSnapshot> m_localSourceSnapshots;
    std::function<void(const ReviewStaleLocalSource &)> m_onStaleLocalSourceSnapshot;
    std::function<void(const QString &)> m_onMissingLocalSource;
    QSet<QString> m_reportedMissingSources;
    bool m_staleSnapshotReported = false;
    // The bytes whose text the cached snapshot holds, once a read has shown them; comparing them
    // spares decoding an unchanged note at every read.
    QByteArray m_localSourceBytes;
    // The status the cached snapshot's note had, once a read between two equal statuses gave it.
    std::optional<ReviewSourceFileStatus> m_localSourceStatus;
    qint64 m_localSnapshotParseCount = 0;
    qint64 m_reconciliationGeneration = 0;
    std::optional<ReviewSourceReconciliation> m_pendingReconciliation;
    AnswerSaver m_pendingAnswerSaver;
    CardFileParser m_cardFileParser;
    FileStatusReader m_fileStatusReader;
};
