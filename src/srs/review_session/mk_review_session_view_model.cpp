/*
 * Runs a review as a queue of cards walked by an index, looking the current card up in its note
 * before it is shown and normally again before its back is revealed. A start fills m_cards and the
 * parallel m_queuePositions; showCurrentQuestionOrSkipUnavailable() then settles on a card that
 * can be asked or finishes the queue, and navigation, rating and removal return to it. One local
 * note at a time is cached as parse, bytes and file status, so its cards are shown without parsing
 * it again. Code that resumes after an await checks that the object still exists before using it.
 */
#include "srs/review_session/mk_review_session_view_model.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"
#include "foundation/mk_text.h"
#include "srs/cards/mk_card_parser.h"
#include "srs/review_session/mk_review_session_source_adapter.h"
#include "srs/scheduling/mk_review_exceptions.h"

#include <QFile>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// For "1.1" to "1.3" a due date never lies more than this after the last review.
constexpr qint64 kModelV13LongestIntervalSeconds = 60LL * 86'400;

ReviewSourceFileStatus statusOf(const struct stat &buffer)
{
    ReviewSourceFileStatus status;
    status.type = S_ISREG(buffer.st_mode)   ? ReviewSourceFileStatus::Type::file
                  : S_ISDIR(buffer.st_mode) ? ReviewSourceFileStatus::Type::directory
                                            : ReviewSourceFileStatus::Type::other;
    status.size = static_cast<qint64>(buffer.st_size);
    // Whole milliseconds, the rest cut off: 5 s and 7,900,000 ns give 5007.
    status.modifiedMs = static_cast<qint64>(buffer.st_mtim.tv_sec) * 1000
                        + static_cast<qint64>(buffer.st_mtim.tv_nsec) / 1'000'000;
    return status;
}

// One stat call: QFileInfo would add an access() for exists() and a time-zone lookup for the
// modification time, which together cost more than reading a small note.
ReviewSourceFileStatus fileStatusOf(const QString &path)
{
    struct stat buffer {};
    // stat follows symbolic links, so a linked note has the type, size and time of its target. A
    // failed call gives the default status.
    if (::stat(QFile::encodeName(path).constData(), &buffer) != 0) {
        return {};
    }
    return statusOf(buffer);
}

// The whole of a regular file with its status when opened. Plain calls, since a card's note is
// read at every show and reveal: QFile spends three status calls and a second read on a small
// note, as much as the read itself.
std::optional<QByteArray> readRegularFile(const QString &path, ReviewSourceFileStatus &opened)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    const auto closing = qScopeGuard([descriptor] { ::close(descriptor); });
    struct stat buffer {};
    // Asking the open descriptor rather than the path describes the very file that is read, even
    // if the path is replaced meanwhile.
    if (::fstat(descriptor, &buffer) != 0) {
        return std::nullopt;
    }
    // Filled before the type test, so the caller learns the status of a folder too, although no
    // bytes are returned.
    opened = statusOf(buffer);
    if (opened.type != ReviewSourceFileStatus::Type::file) {
        return std::nullopt;
    }
    // One byte more than the size, so that a note read whole ends in one short read.
    const qint64 expected = std::max<qint64>(opened.size, 0);
    QByteArray bytes(static_cast<qsizetype>(expected + 1), Qt::Uninitialized);
    qsizetype filled = 0;
    while (true) {
        // The buffer fills up only when the file holds more than fstat said. A size of 100 gives
        // 101 bytes of room; if all 101 are filled, the room becomes 202 and reading goes on.
        if (filled == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t count = ::read(descriptor, bytes.data() + filled,
                                     static_cast<size_t>(bytes.size() - filled));
        if (count < 0) {
            // A signal interrupted the call before anything was read, so it is simply repeated.
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        // End of file, which also ends the read of a note that shrank below its earlier size.
        if (count == 0) {
            break;
        }
        filled += count;
        // A regular file reads short only at its end: once the size it had is read and a read
        // came back short, the file is whole.
        if (filled >= expected && filled < bytes.size()) {
            break;
        }
    }
    bytes.truncate(filled);
    return bytes;
}

// Two missing times count as equal; one missing time differs from any present one.
bool sameInstant(const std::optional<MkDateTime> &a, const std::optional<MkDateTime> &b)
{
    if (!a || !b) {
        return a.has_value() == b.has_value();
    }
    return a->isAtSameMomentAs(*b);
}

} // namespace

ReviewSessionViewModel::ReviewSessionViewModel(QObject *parent)
    : ReviewSessionViewModel(MkClock::system(), parent)
{
}

ReviewSessionViewModel::ReviewSessionViewModel(const MkClock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_reviewEngine(ReviewEngine::builtIn())
{
}

ReviewSessionViewModel::~ReviewSessionViewModel() = default;

qint64 ReviewSessionViewModel::remainingCount() const
{
    // Kept at zero or above. With 10 cards, 3 reviewed and 2 removed, 5 remain.
    return std::max<qint64>(0, m_totalCount - m_reviewedCount - m_removedCount);
}

std::optional<SrsCard> ReviewSessionViewModel::currentCard() const
{
    // After the last card the index equals the queue's size, so a finished session has no current
    // card.
    if (m_currentIndex < 0 || m_currentIndex >= m_cards.size()) {
        return std::nullopt;
    }
    return m_cards.at(m_currentIndex);
}

bool ReviewSessionViewModel::isCurrentCardDeleted() const
{
    const std::optional<SrsCard> card = currentCard();
    return card && m_deletedCardKeys.contains(cardQueueKey(*card));
}

bool ReviewSessionViewModel::canGoToNextCard() const
{
    // A deleted card can be left with "next" even at the end of the queue: leaving it removes it
    // and shows the card before it, or finishes an empty queue.
    return isShowingCard() && !m_isReviewActionRunning && (m_currentIndex + 1 < m_cards.size() || isCurrentCardDeleted());
}

bool ReviewSessionViewModel::canGoToPreviousCard() const
{
    return isShowingCard() && !m_isReviewActionRunning && m_currentIndex >= 1;
}

bool ReviewSessionViewModel::canGoToNextFile() const
{
    return isShowingCard() && !m_isReviewActionRunning && nextFileFirstIndex().has_value();
}

bool ReviewSessionViewModel::canGoToPreviousFile() const
{
    return isShowingCard() && !m_isReviewActionRunning && previousFileFirstIndex().has_value();
}

std::optional<QString> ReviewSessionViewModel::currentCardSourcePath() const
{
    const std::optional<SrsCard> card = currentCard();
    if (!card) {
        return std::nullopt;
    }
    if (m_sourceAdapter) {
        return m_sourceAdapter->sourcePath(*card);
    }
    return absolutePathFor(card->filePath());
}

std::optional<QString> ReviewSessionViewModel::sourceFileName() const
{
    const std::optional<SrsCard> card = currentCard();
    if (!card) {
        return std::nullopt;
    }
    return MkPathRules::host().fileName(card->filePath());
}

std::optional<QString> ReviewSessionViewModel::sourceFolderPath() const
{
    const std::optional<SrsCard> card = currentCard();
    if (!card) {
        return std::nullopt;
    }
    QString folder = MkPathRules::host().parent(card->filePath());
    folder.replace(u'\\', u'/');
    // A note at the top of the workspace has no folder of its own and is shown as lying in "/".
    if (folder.isEmpty() || folder == QStringLiteral(".")) {
        return QStringLiteral("/");
    }
    return folder;
}

std::chrono::microseconds ReviewSessionViewModel::elapsed() const
{
    // Finished stretches plus the running one: 5,000,000 stored and a start 2,000,000 microseconds
    // ago give 7 seconds.
    qint64 total = m_stopwatchAccumulated;
    if (m_stopwatchStartedAt) {
        total += m_clock.monotonicMicroseconds() - *m_stopwatchStartedAt;
    }
    return std::chrono::microseconds(total);
}

// A card without an id is known by its place, such as "path:a.md:line:4", so its key changes when
// it moves or gains an id. The prefixes keep the two kinds of key apart.
QString ReviewSessionViewModel::cardQueueKey(const SrsCard &card)
{
    if (card.id() && !card.id()->isEmpty()) {
        return QStringLiteral("id:") + *card.id();
    }
    return QStringLiteral("path:") + card.filePath() + QStringLiteral(":line:")
           + QString::number(card.lineIndex());
}

bool ReviewSessionViewModel::isSameQueuedCard(const SrsCard &a, const SrsCard &b)
{
    if (a.filePath() != b.filePath()) {
        return false;
    }
    // Ids decide only when both cards have one. A card that has just been given an id is thus
    // still matched with its older copy by line.
    if (a.id() && b.id()) {
        return *a.id() == *b.id();
    }
    return a.lineIndex() == b.lineIndex();
}

// Limits the due date to 60 days after the last review for models 1.1 to 1.3 and for schedules
// that name no model. A due date 90 days after the review counts as 60, one 10 days after stays at
// 10. Other models and cards without a review time keep the date they have.
std::optional<MkDateTime> ReviewSessionViewModel::effectiveModelV13Due(const SrsCard &card)
{
    const ReviewSchedule &schedule = card.schedule();
    if (!schedule.due()) {
        return std::nullopt;
    }
    if (!schedule.reviewedAt()) {
        return schedule.due();
    }
    static const QStringList kModelsWithLongestInterval = {
        QStringLiteral("1.1"), QStringLiteral("1.2"), QStringLiteral("1.3")};
    if (schedule.model() && !kModelsWithLongestInterval.contains(*schedule.model())) {
        return schedule.due();
    }
    const MkDateTime latest = schedule.reviewedAt()->addSeconds(kModelV13LongestIntervalSeconds);
    return std::min(*schedule.due(), latest);
}

// A card without a due date is due. Otherwise local calendar days are compared, so a card due at
// 23:00 today can be asked from the morning on.
bool ReviewSessionViewModel::isEffectivelyDue(const SrsCard &card) const
{
    const std::optional<MkDateTime> due = effectiveModelV13Due(card);
    return !due || due->toLocal().date() <= m_clock.now().toLocal().date();
}

bool ReviewSessionViewModel::indexedCardDiffers(const SrsCard &given, const SrsCard &found) const
{
    if (given.id() != found.id() || given.lineIndex() != found.lineIndex()
        || given.front() != found.front() || given.back() != found.back()
        || given.heading() != found.heading()
        || given.schedule().model() != found.schedule().model()
        || !CardParser::sameState(given.schedule().state(), found.schedule().state())) {
        return true;
    }
    // The limited dates are compared, so a difference beyond the limit does not count: 90 and 120
    // days after the same review both become 60 under model 1.2.
    if (!sameInstant(effectiveModelV13Due(given), effectiveModelV13Due(found))) {
        return true;
    }
    return !sameInstant(given.schedule().reviewedAt(), found.schedule().reviewedAt());
}

QString ReviewSessionViewModel::absolutePathFor(const QString &cardPath) const
{
    if (m_rootDirectory && !m_rootDirectory->isEmpty()) {
        return MkPathRules::host().join(*m_rootDirectory, cardPath);
    }
    return cardPath;
}

QString ReviewSessionViewModel::localSourceSnapshotKey(const QString &path)
{
    // Keys are built from the absolute path through the host's path rules, so the cache and the
    // missing-note set look notes up in one form.
    const MkPathRules &rules = MkPathRules::host();
    return rules.compareKey(rules.absolute(path));
}

std::optional<SrsCard>
ReviewSessionViewModel::cardFromSourceSnapshot(const SrsCardSourceSnapshot &snapshot,
                                               const SrsCard &card)
{
    std::optional<SrsCard> match;
    for (const SrsCard &candidate : snapshot.cards) {
        const bool matches = card.id() ? candidate.id() == card.id()
                                       : candidate.lineIndex() == card.lineIndex();
        if (!matches) {
            continue;
        }
        // A second match makes the answer none: with a duplicated id there is no telling which
        // copy is meant, and a rating could be written to the wrong one.
        if (match) {
            return std::nullopt;
        }
        match = candidate;
    }
    return match;
}

// Keeps one note at a time. The stale flag survives only if asked for and if this note was already
// the one cached; another note starts with a clear flag. Bytes and status described the former
// content and are dropped, so a caller that has the new bytes must store them after this call.
void ReviewSessionViewModel::rememberLocalSourceSnapshot(const QString &key,
                                                         SrsCardSourceSnapshot snapshot,
                                                         bool preserveReconciliationState)
{
    const bool keepStaleFlag = preserveReconciliationState && m_localSourceSnapshots.size() == 1
                               && m_localSourceSnapshots.contains(key);
    m_localSourceSnapshots.clear();
    m_localSourceSnapshots.insert(key, std::move(snapshot));
    m_localSourceBytes.clear();
    m_localSourceStatus.reset();
    if (!keepStaleFlag) {
        m_staleSnapshotReported = false;
    }
}

void ReviewSessionViewModel::clearSnapshotCache()
{
    m_localSourceSnapshots.clear();
    m_localSourceBytes.clear();
    m_localSourceStatus.reset();
    m_staleSnapshotReported = false;
}

void ReviewSessionViewModel::startWithCards(QList<SrsCard> cards, ReviewSessionMode mode,
                                            std::optional<QString> rootDirectory,
                                            ReviewSessionStartCallbacks callbacks)
{
    m_mode = mode;
    m_rootDirectory = std::move(rootDirectory);
    clearSnapshotCache();
    // The callbacks are set before the queue starts, because starting already reads the first
    // card's note and may report it.
    m_onStaleLocalSourceSnapshot = std::move(callbacks.onStaleLocalSourceSnapshot);
    m_onMissingLocalSource = std::move(callbacks.onMissingLocalSource);
    m_reportedMissingSources.clear();
    m_localSnapshotParseCount = 0;
    if (mode == ReviewSessionMode::scheduled) {
        // A first choice by the schedules passed in; the schedule in the note is tested again when
        // the card's turn comes.
        cards.removeIf([this](const SrsCard &card) { return !isEffectivelyDue(card); });
    }
    startLoadedQueue(std::move(cards));
}

QCoro::Task<void> ReviewSessionViewModel::startCustomRecall(QString path)
{
    m_mode = ReviewSessionMode::customRecall;
    clearSnapshotCache();
    m_reportedMissingSources.clear();
    m_onStaleLocalSourceSnapshot = nullptr;
    m_onMissingLocalSource = nullptr;
    m_localSnapshotParseCount = 0;
    QList<SrsCard> cards;
    try {
        // An injected parser replaces the built-in reading. If parsing throws, the session goes to
        // the error state with the message and no new queue is loaded.
        cards = m_cardFileParser ? m_cardFileParser(path) : parseRecallNote(path);
    } catch (...) {
        stopStopwatch();
        m_state = ReviewSessionState::error;
        m_errorMessage = mkShownExceptionText(std::current_exception());
        Q_EMIT changed();
        co_return;
    }
    startLoadedQueue(std::move(cards));
}

QList<SrsCard> ReviewSessionViewModel::parseRecallNote(const QString &path)
{
    // What CardParser::parseFile does, keeping the parse as the note's snapshot so that the
    // first card's read finds the note unchanged and does not parse it again.
    ReviewSourceFileStatus opened;
    std::optional<QByteArray> read = readRegularFile(path, opened);
    // An unreadable note and one that is not valid UTF-8 both give no cards, which makes the
    // session finish at once.
    if (!read) {
        return {};
    }
    QByteArray bytes = std::move(*read);
    const std::optional<QString> text = mkDecodeUtf8Strict(bytes);
    if (!text) {
        return {};
    }
    SrsCardSourceSnapshot snapshot = CardParser::parseSnapshot(*text, path);
    ++m_localSnapshotParseCount;
    // Copied out before the snapshot is moved into the cache.
    QList<SrsCard> cards = snapshot.cards;
    rememberLocalSourceSnapshot(localSourceSnapshotKey(absolutePathFor(path)), std::move(snapshot),
                                false);
    // Must follow rememberLocalSourceSnapshot(), which clears the stored bytes.
    m_localSourceBytes = std::move(bytes);
    return cards;
}

void ReviewSessionViewModel::startLoadedQueue(QList<SrsCard> cards)
{
    m_reconciliationGeneration = 0;
    m_pendingReconciliation.reset();
    m_cards = std::move(cards);
    m_currentIndex = 0;
    m_queuePositions.clear();
    m_queuePositions.reserve(m_cards.size());
    // A position is the card's lasting number in this session, while its index shifts with
    // removals: taking index 1 out of positions 0, 1, 2 leaves 0, 2. Counting by position keeps a
    // card from being counted twice.
    for (qsizetype position = 0; position < m_cards.size(); ++position) {
        m_queuePositions.append(position);
    }
    m_completedPositions.clear();
    m_totalCount = m_cards.size();
    m_reviewedCount = 0;
    m_removedCount = 0;
    m_deletedCardKeys.clear();
    m_modifiedFilePaths.clear();
    m_errorMessage.reset();
    m_statusMessage.reset();
    m_startedAt = m_clock.now().toLocal();
    // Stopped before the reset, because resetStopwatch() lets a running stopwatch run on from
    // zero.
    stopStopwatch();
    resetStopwatch();
    if (m_elapsedTimingActive) {
        startStopwatch();
    }
    showCurrentQuestionOrSkipUnavailable();
    Q_EMIT changed();
}

void ReviewSessionViewModel::showCurrentQuestionOrSkipUnavailable()
{
    // Each pass shows a card, finishes the queue or takes one card out, so the loop ends. The
    // index stays put after a removal because the next card slides into its place.
    while (true) {
        if (m_currentIndex < 0 || m_currentIndex >= m_cards.size()) {
            finishQueue();
            return;
        }
        const qint64 position = m_queuePositions.at(m_currentIndex);
        const std::optional<SrsCard> found = currentSourceCard(m_cards.at(m_currentIndex));
        if (!found) {
            takeCardAt(m_currentIndex);
            // A card already counted as reviewed is not counted as removed as well.
            if (!m_completedPositions.contains(position)) {
                m_completedPositions.insert(position);
                ++m_removedCount;
            }
            continue;
        }
        // A completed card is let through even when its rating has moved the due date on, so the
        // user can go back to it.
        if (m_mode == ReviewSessionMode::customRecall || isEffectivelyDue(*found)
            || m_completedPositions.contains(position)) {
            replaceCurrentCard(*found);
            m_state = ReviewSessionState::showingFront;
            return;
        }
        // Reviewed elsewhere since the queue was built: no longer part of this session.
        takeCardAt(m_currentIndex);
        // The total shrinks instead of the removed count growing: 10 cards with one such card
        // become a session of 9.
        --m_totalCount;
    }
}

void ReviewSessionViewModel::finishQueue()
{
    // One past the last card, so currentCard() gives none.
    m_currentIndex = m_cards.size();
    m_state = ReviewSessionState::finished;
    stopStopwatch();
    clearSnapshotCache();
    m_reconciliationGeneration = 0;
    m_pendingReconciliation.reset();
}

std::optional<SrsCard> ReviewSessionViewModel::currentSourceCard(const SrsCard &card)
{
    if (m_sourceAdapter) {
        return m_sourceAdapter->currentCard(card);
    }
    return readLocalSourceCard(card);
}

std::optional<ReviewSessionViewModel::LocalSourceRead>
ReviewSessionViewModel::readLocalSource(const QString &key, const QString &path,
                                        ReviewSourceFileStatus *openedStatus)
{
    ReviewSourceFileStatus opened;
    std::optional<QByteArray> read = readRegularFile(path, opened);
    if (openedStatus != nullptr) {
        *openedStatus = opened;
    }
    if (!read) {
        return std::nullopt;
    }
    QByteArray bytes = std::move(*read);
    const auto cached = m_localSourceSnapshots.constFind(key);
    const bool cachedHere = cached != m_localSourceSnapshots.cend();
    // Equal bytes give equal text, so decoding is skipped. Cleared bytes compare equal to an empty
    // note's, hence the test for null first.
    if (cachedHere && !m_localSourceBytes.isNull() && bytes == m_localSourceBytes) {
        return LocalSourceRead{cached->text, std::move(bytes)};
    }
    std::optional<QString> text = mkDecodeUtf8Strict(bytes);
    if (!text) {
        return std::nullopt;
    }
    // After a save the cache holds the text but no bytes. Storing them now lets the next read take
    // the short way above.
    if (cachedHere && cached->text == *text) {
        m_localSourceBytes = bytes;
    }
    return LocalSourceRead{std::move(*text), std::move(bytes)};
}

ReviewSourceFileStatus ReviewSessionViewModel::readFileStatus(const QString &path) const
{
    return m_fileStatusReader ? m_fileStatusReader(path) : fileStatusOf(path);
}

// Reads the note at each call but parses it only when its text differs from the cached parse.
// Along the way it reports a missing note and, once per cached note, one that no longer agrees
// with the card it was given.
std::optional<SrsCard> ReviewSessionViewModel::readLocalSourceCard(const SrsCard &card)
{
    const QString path = absolutePathFor(card.filePath());
    const QString key = localSourceSnapshotKey(path);
    // The cache belongs to another note and is dropped together with that note's stale flag.
    if (!m_localSourceSnapshots.isEmpty() && !m_localSourceSnapshots.contains(key)) {
        clearSnapshotCache();
    }
    // The note's status before the read is the open file's own, unless a reader is injected.
    ReviewSourceFileStatus before;
    if (m_fileStatusReader) {
        before = m_fileStatusReader(path);
        // Anything but a regular file counts as missing and is not opened.
        if (before.type != ReviewSourceFileStatus::Type::file) {
            markLocalSourceMissing(key, path);
            return std::nullopt;
        }
    }
    // A note that is not valid UTF-8 counts as unreadable, so no rating rewrites bytes it could
    // not keep.
    ReviewSourceFileStatus opened;
    const std::optional<LocalSourceRead> read = readLocalSource(key, path, &opened);
    if (!read) {
        markLocalSourceMissing(key, path);
        return std::nullopt;
    }
    if (!m_fileStatusReader) {
        before = opened;
    }
    // Taken after the read and compared with the status before it to notice a write that came in
    // between.
    const ReviewSourceFileStatus after = readFileStatus(path);
    const auto cached = m_localSourceSnapshots.constFind(key);
    // The path is compared too, because two spellings of it can share a key while the parse was
    // made for one of them.
    if (cached == m_localSourceSnapshots.cend() || cached->filePath != card.filePath()
        || cached->text != read->text) {
        rememberLocalSourceSnapshot(key, CardParser::parseSnapshot(read->text, card.filePath()),
                                    false);
        m_localSourceBytes = read->bytes;
        ++m_localSnapshotParseCount;
    }
    // A note that changed while it was read says nothing about the index.
    const bool stable = before == after;
    // Without a stable status unchangedLocalSourceSnapshot() has nothing to compare with and gives
    // none until a later read is stable.
    if (stable) {
        m_localSourceStatus = after;
    } else {
        m_localSourceStatus.reset();
    }
    const std::optional<SrsCard> found =
        cardFromSourceSnapshot(m_localSourceSnapshots.value(key), card);
    // A card that is not found, or found twice, counts as a difference too. The session still goes
    // on with what the note holds.
    if (m_onStaleLocalSourceSnapshot && !m_staleSnapshotReported && stable) {
        if (found && !indexedCardDiffers(card, *found)) {
            return found;
        }
        // Set before the call, so a callback that leads to another read of this note does not
        // report it again. The callback is copied because it may start a new session and so
        // replace the member.
        m_staleSnapshotReported = true;
        const auto report = m_onStaleLocalSourceSnapshot;
        report(ReviewStaleLocalSource{path, read->text, before});
    }
    return found;
}

// Spares its caller a read: the cached parse is handed out while the file's status equals the one
// stored at the last stable read. After a save the status is unset, so this gives none until the
// note is read again.
std::optional<SrsCardSourceSnapshot>
ReviewSessionViewModel::unchangedLocalSourceSnapshot(const QString &path) const
{
    if (m_sourceAdapter || !m_localSourceStatus) {
        return std::nullopt;
    }
    const auto cached = m_localSourceSnapshots.constFind(localSourceSnapshotKey(path));
    if (cached == m_localSourceSnapshots.cend() || readFileStatus(path) != *m_localSourceStatus) {
        return std::nullopt;
    }
    return *cached;
}

void ReviewSessionViewModel::markLocalSourceMissing(const QString &key, const QString &absolutePath)
{
    // The cached parse must go, or a note that comes back would be compared with what it held
    // before it vanished.
    if (m_localSourceSnapshots.remove(key) > 0) {
        m_staleSnapshotReported = false;
        m_localSourceBytes.clear();
        m_localSourceStatus.reset();
    }
    // A missing note is reported once; the set is emptied when a session starts or ends and when
    // the adapter changes.
    if (m_reportedMissingSources.contains(key)) {
        return;
    }
    m_reportedMissingSources.insert(key);
    if (m_onMissingLocalSource) {
        const auto report = m_onMissingLocalSource;
        report(absolutePath);
    }
}

// False has a side effect for local notes: the cards of the missing note have been taken out and
// another card may be showing. With an adapter the queue is left as it is.
QCoro::Task<bool> ReviewSessionViewModel::ensureCurrentCardSourceAvailable()
{
    QPointer<ReviewSessionViewModel> self(this);
    const std::optional<SrsCard> card = currentCard();
    if (!card) {
        co_return false;
    }
    if (m_sourceAdapter) {
        const std::shared_ptr<ReviewSessionSourceAdapter> adapter = m_sourceAdapter;
        QCoro::Task<bool> ensuring = adapter->ensureSourceAvailable(*card);
        const bool available = co_await std::move(ensuring);
        co_return self && available;
    }
    const QString path = absolutePathFor(card->filePath());
    // Reading proves the note there and readable; a folder or a missing file fails to read.
    if (readLocalSource(localSourceSnapshotKey(path), path)) {
        co_return true;
    }
    QCoro::Task<void> removal = removeMissingCurrentCardFile(path);
    co_await std::move(removal);
    co_return false;
}

QCoro::Task<void> ReviewSessionViewModel::removeMissingCurrentCardFile(QString path)
{
    QPointer<ReviewSessionViewModel> self(this);
    const std::optional<SrsCard> current = currentCard();
    if (!current) {
        co_return;
    }
    // The index update runs first, and the queue is changed only after that await. The path to
    // remove comes from the card taken before it, since another card may be current by then.
    if (m_onSourceFileChanged) {
        const SourceFileChanged reindex = m_onSourceFileChanged;
        QCoro::Task<void> reindexing = reindex(path);
        co_await std::move(reindexing);
        if (!self) {
            co_return;
        }
    }
    // One removal at a time with the usual accounting, so positions and the current index stay
    // right when the note's cards are spread over the queue.
    for (qsizetype index = m_cards.size() - 1; index >= 0; --index) {
        if (m_cards.at(index).filePath() != current->filePath()) {
            continue;
        }
        // Read before the removal, which takes the position away too. Going from the end to the
        // front keeps the indices still to visit valid.
        const qint64 position = m_queuePositions.at(index);
        takeCardAt(index);
        if (!m_completedPositions.contains(position)) {
            m_completedPositions.insert(position);
            ++m_removedCount;
        }
        // Removing a card before the current one shifts it down: with index 5 current and 2
        // removed, it becomes 4. Removing the current card itself leaves the index on its
        // successor.
        if (index < m_currentIndex) {
            --m_currentIndex;
        }
    }
    showCurrentQuestionOrSkipUnavailable();
    Q_EMIT changed();
}

void ReviewSessionViewModel::replaceCurrentCard(const SrsCard &card)
{
    if (m_currentIndex >= 0 && m_currentIndex < m_cards.size()) {
        m_cards[m_currentIndex] = card;
    }
}

// The two lists must change together, since they are read with the same index. The deleted mark
// goes first, because its key is made from the card. Counting is left to the caller.
void ReviewSessionViewModel::takeCardAt(qsizetype index)
{
    m_deletedCardKeys.remove(cardQueueKey(m_cards.at(index)));
    m_cards.removeAt(index);
    m_queuePositions.removeAt(index);
}

// Does the counting after takeCardAt(), which has dropped the position by then, so the caller must
// read it beforehand.
void ReviewSessionViewModel::settleAfterQueueRemoval(qint64 position, qsizetype removedIndex)
{
    if (!m_completedPositions.contains(position)) {
        m_completedPositions.insert(position);
        ++m_removedCount;
    }
    if (removedIndex < m_currentIndex) {
        --m_currentIndex;
    }
    showCurrentQuestionOrSkipUnavailable();
    Q_EMIT changed();
}

void ReviewSessionViewModel::removeCurrentCardFromQueue()
{
    const std::optional<SrsCard> current = currentCard();
    if (!current) {
        return;
    }
    for (qsizetype index = 0; index < m_cards.size(); ++index) {
        // Takes the first entry that is the same card. It can lie before the current index, which
        // settleAfterQueueRemoval() then corrects.
        if (isSameQueuedCard(m_cards.at(index), *current)) {
            const qint64 position = m_queuePositions.at(index);
            takeCardAt(index);
            settleAfterQueueRemoval(position, index);
            return;
        }
    }
}

// The target is an index into the queue as it was before the removal.
void ReviewSessionViewModel::removeDeletedCurrentCardAndShow(qint64 target)
{
    const qsizetype removedIndex = m_currentIndex;
    const qint64 position = m_queuePositions.at(removedIndex);
    takeCardAt(removedIndex);
    if (!m_completedPositions.contains(position)) {
        m_completedPositions.insert(position);
        ++m_removedCount;
    }
    // Handled apart because the clamp below needs at least one card: its upper bound would
    // otherwise be -1.
    if (m_cards.isEmpty()) {
        finishQueue();
    } else {
        // Cards after the removed one move down: with index 2 removed, target 4 becomes 3 and
        // target 1 stays 1.
        if (removedIndex < target) {
            --target;
        }
        m_currentIndex = std::clamp<qint64>(target, 0, m_cards.size() - 1);
        showCurrentQuestionOrSkipUnavailable();
    }
    Q_EMIT changed();
}

void ReviewSessionViewModel::advanceAfterReview()
{
    const qint64 position = m_queuePositions.at(m_currentIndex);
    // A card rated again after going back is not counted twice. It stays in the queue, so the user
    // can still return to it.
    if (!m_completedPositions.contains(position)) {
        m_completedPositions.insert(position);
        ++m_reviewedCount;
    }
    ++m_currentIndex;
    showCurrentQuestionOrSkipUnavailable();
    Q_EMIT changed();
}

QCoro::Task<void> ReviewSessionViewModel::revealBack()
{
    QPointer<ReviewSessionViewModel> self(this);
    const std::optional<SrsCard> card = currentCard();
    if (m_state != ReviewSessionState::showingFront || !card) {
        co_return;
    }
    // A deleted card is turned over as the queue holds it, since its note has no text for it any
    // more.
    if (!isCurrentCardDeleted()) {
        const std::optional<ReviewSourceReconciliation> &reconciliation = m_pendingReconciliation;
        if (reconciliation && reconciliation->generation == m_reconciliationGeneration
            && reconciliation->filePath == card->filePath() && reconciliation->card
            && isSameQueuedCard(*reconciliation->card, *card)) {
            // The note was just saved from this very text; no need to read it again.
            replaceCurrentCard(*reconciliation->card);
        } else {
            const bool available = co_await ensureCurrentCardSourceAvailable();
            if (!self || !available) {
                co_return;
            }
            const std::optional<SrsCard> current = currentCard();
            // While the note was made available, the user may have turned or left the card; the
            // reveal must not act on another one.
            if (m_state != ReviewSessionState::showingFront || !current
                || !isSameQueuedCard(*current, *card)) {
                co_return;
            }
            const std::optional<SrsCard> found = currentSourceCard(*current);
            // The note is there but the card is not, so only this card is dropped.
            if (!found) {
                removeCurrentCardFromQueue();
                co_return;
            }
            replaceCurrentCard(*found);
        }
    }
    m_state = ReviewSessionState::showingBack;
    Q_EMIT changed();
}

void ReviewSessionViewModel::returnToFront()
{
    if (m_state != ReviewSessionState::showingBack) {
        return;
    }
    // Opens a new generation. A saved text marked for an earlier one is dropped, and the note is
    // read again instead.
    ++m_reconciliationGeneration;
    if (m_pendingReconciliation
        && m_pendingReconciliation->generation != m_reconciliationGeneration) {
        m_pendingReconciliation.reset();
    }
    // Reading the note again may replace or remove the card. That is avoided for a deleted card,
    // which would vanish from the screen, and for a freshly saved one, whose text is at hand.
    if (!isCurrentCardDeleted() && !m_pendingReconciliation) {
        showCurrentQuestionOrSkipUnavailable();
    } else {
        m_state = ReviewSessionState::showingFront;
    }
    Q_EMIT changed();
}

// Only an explicit false from the saver blocks navigation; no saver and no answer both let it go
// on.
QCoro::Task<bool> ReviewSessionViewModel::saveBeforeNavigate()
{
    if (!m_pendingAnswerSaver) {
        co_return true;
    }
    // The local copy keeps the saver and its captures alive over the await, even if the member is
    // replaced meanwhile.
    const AnswerSaver saver = m_pendingAnswerSaver;
    const std::optional<bool> saved = co_await saver();
    co_return saved.value_or(true);
}

QCoro::Task<void> ReviewSessionViewModel::goToNextCard()
{
    QPointer<ReviewSessionViewModel> self(this);
    if (!canGoToNextCard()) {
        co_return;
    }
    const bool saved = co_await saveBeforeNavigate();
    // Tested again because saving takes time, in which the queue may change or a rating may begin.
    if (!self || !saved || !canGoToNextCard()) {
        co_return;
    }
    if (isCurrentCardDeleted()) {
        // The present index is the target, because the next card slides into it once the deleted
        // one is gone.
        removeDeletedCurrentCardAndShow(m_currentIndex);
        co_return;
    }
    ++m_currentIndex;
    showCurrentQuestionOrSkipUnavailable();
    Q_EMIT changed();
}

QCoro::Task<void> ReviewSessionViewModel::goToPreviousCard()
{
    QPointer<ReviewSessionViewModel> self(this);
    if (!canGoToPreviousCard()) {
        co_return;
    }
    const bool saved = co_await saveBeforeNavigate();
    if (!self || !saved || !canGoToPreviousCard()) {
        co_return;
    }
    if (isCurrentCardDeleted()) {
        // A deleted card is removed when left backwards too; the card before it keeps its index.
        removeDeletedCurrentCardAndShow(std::max<qint64>(0, m_currentIndex - 1));
        co_return;
    }
    --m_currentIndex;
    showCurrentQuestionOrSkipUnavailable();
    Q_EMIT changed();
}

std::optional<qsizetype> ReviewSessionViewModel::nextFileFirstIndex() const
{
    const std::optional<SrsCard> current = currentCard();
    if (!current) {
        return std::nullopt;
    }
    for (qsizetype index = m_currentIndex + 1; index < m_cards.size(); ++index) {
        if (m_cards.at(index).filePath() != current->filePath()) {
            return index;
        }
    }
    return std::nullopt;
}

// Walks back over neighbouring cards of the same note. Cards of that note elsewhere in the queue
// belong to other runs.
qsizetype ReviewSessionViewModel::runStart(qsizetype index) const
{
    while (index > 0 && m_cards.at(index - 1).filePath() == m_cards.at(index).filePath()) {
        --index;
    }
    return index;
}

std::optional<qsizetype> ReviewSessionViewModel::previousFileFirstIndex() const
{
    if (!currentCard()) {
        return std::nullopt;
    }
    // In a queue of notes a, a, b, b, b with index 4 current, this run starts at 2. The card
    // before it has index 1, whose run starts at 0, so the jump lands on the first card of a.
    const qsizetype start = runStart(m_currentIndex);
    if (start == 0) {
        return std::nullopt;
    }
    return runStart(start - 1);
}

QCoro::Task<void> ReviewSessionViewModel::goToFileTarget(bool next)
{
    QPointer<ReviewSessionViewModel> self(this);
    const auto target = [this, next] {
        return next ? nextFileFirstIndex() : previousFileFirstIndex();
    };
    if (!isShowingCard() || !target()) {
        co_return;
    }
    const bool saved = co_await saveBeforeNavigate();
    if (!self || !saved) {
        co_return;
    }
    // Looked up again after the save, since an index found before it may no longer fit the queue.
    const std::optional<qsizetype> index = target();
    if (!isShowingCard() || !index) {
        co_return;
    }
    if (isCurrentCardDeleted()) {
        removeDeletedCurrentCardAndShow(*index);
        co_return;
    }
    m_currentIndex = *index;
    showCurrentQuestionOrSkipUnavailable();
    Q_EMIT changed();
}

QCoro::Task<void> ReviewSessionViewModel::goToFirstCardOfNextFile()
{
    return goToFileTarget(true);
}

QCoro::Task<void> ReviewSessionViewModel::goToFirstCardOfPreviousFile()
{
    return goToFileTarget(false);
}

// Returns to idle without saving, so a pending answer must be saved first, as
// ReviewCoordinator::exit() does. The adapter, the answer saver and the set of modified files are
// kept.
void ReviewSessionViewModel::exit()
{
    m_state = ReviewSessionState::idle;
    m_mode = ReviewSessionMode::scheduled;
    m_errorMessage.reset();
    m_statusMessage.reset();
    m_rootDirectory.reset();
    m_startedAt.reset();
    stopStopwatch();
    resetStopwatch();
    m_cards.clear();
    m_queuePositions.clear();
    m_completedPositions.clear();
    clearSnapshotCache();
    m_onStaleLocalSourceSnapshot = nullptr;
    m_onMissingLocalSource = nullptr;
    m_reportedMissingSources.clear();
    m_reconciliationGeneration = 0;
    m_pendingReconciliation.reset();
    m_currentIndex = 0;
    m_totalCount = 0;
    m_deletedCardKeys.clear();
    Q_EMIT changed();
}

// Drops the local cache and both local callbacks, so it has to come before startWithCards(), which
// installs the callbacks and already looks up the first card.
void ReviewSessionViewModel::setSourceAdapter(std::shared_ptr<ReviewSessionSourceAdapter> adapter)
{
    m_sourceAdapter = std::move(adapter);
    clearSnapshotCache();
    m_reportedMissingSources.clear();
    m_onStaleLocalSourceSnapshot = nullptr;
    m_onMissingLocalSource = nullptr;
}

void ReviewSessionViewModel::setElapsedTimingActive(bool active)
{
    if (active == m_elapsedTimingActive) {
        return;
    }
    m_elapsedTimingActive = active;
    // Without a card on show the wish is only recorded; startLoadedQueue() starts the stopwatch by
    // it later.
    if (!isShowingCard()) {
        return;
    }
    const bool wasRunning = m_stopwatchStartedAt.has_value();
    if (active) {
        startStopwatch();
    } else {
        stopStopwatch();
    }
    // Observers are told only if the stopwatch really started or stopped.
    if (wasRunning != m_stopwatchStartedAt.has_value()) {
        Q_EMIT changed();
    }
}

QList<ReviewProjection> ReviewSessionViewModel::ratingProjections(const std::optional<SrsCard> &card,
                                                                  const MkDateTime &at) const
{
    if (!card) {
        return {};
    }
    // A schedule the engine cannot handle gives no projections instead of an error; rating the
    // card is what shows the message.
    try {
        return m_reviewEngine.project(card->schedule(), at);
    } catch (const UnsupportedReviewModelException &) {
        return {};
    } catch (const InvalidReviewStateException &) {
        return {};
    }
}

void ReviewSessionViewModel::startStopwatch()
{
    // A running stopwatch is left alone, as a new start time would lose the stretch measured so
    // far.
    if (!m_stopwatchStartedAt) {
        m_stopwatchStartedAt = m_clock.monotonicMicroseconds();
    }
}

void ReviewSessionViewModel::stopStopwatch()
{
    if (m_stopwatchStartedAt) {
        // Adds the running stretch to the stored time. The monotonic clock keeps a change of the
        // system time out of the result.
        m_stopwatchAccumulated += m_clock.monotonicMicroseconds() - *m_stopwatchStartedAt;
        m_stopwatchStartedAt.reset();
    }
}

void ReviewSessionViewModel::resetStopwatch()
{
    m_stopwatchAccumulated = 0;
    // A running stopwatch keeps running and counts from zero again.
    if (m_stopwatchStartedAt) {
        m_stopwatchStartedAt = m_clock.monotonicMicroseconds();
    }
}
