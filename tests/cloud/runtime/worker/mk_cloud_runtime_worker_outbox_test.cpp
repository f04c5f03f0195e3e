/*
 * Follows local changes from the message that brings them to the upload: document saves, card
 * ratings and review-event batches are queued in the operation store with their bytes in snapshot
 * files, and runUntilIdle lets the passes send them to an in-memory cloud. A save from saveCommand
 * is first held; commitDocumentSave releases it and discardDocumentSave drops it. The cases
 * therefore compare the answer, the store, the working copy and the cloud at separate moments.
 * Those that play a crash give the cloud a state file before the first start, then drop the core
 * without closing it and start another.
 */
#include "cloud/runtime/worker/mk_cloud_runtime_worker_sync_test_support.h"

#include "cloud/runtime/mk_cloud_runtime_mailbox.h"
#include "cloud/runtime/protocol/mk_cloud_runtime_protocol.h"
#include "filesystem/mk_safe_file_operations.h"
#include "srs/cards/mk_card_parser.h"
#include "srs/cards/mk_srs_card_id.h"
#include "srs/review_events/mk_review_event_codec.h"
#include "srs/scheduling/mk_review_engine.h"

#include <QFile>
#include <QJsonDocument>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// One card with a written id, which the rating case keeps; the case with plan-1 covers an id that
// has to be replaced.
const QByteArray kNote("[Q](mk:card:id=lqu5m2o0,table=hide)\nAnswer\n");

// A full disk for this process: no file may grow past `bytes`, and a write that would fails
// (EFBIG) instead of raising SIGXFSZ. Both are put back on leaving.
class MkFileSizeLimit
{
public:
    // The order matters: the old limit is read first because its hard maximum is reused, and the
    // signal is ignored before the limit drops, so no oversized write can end the process in
    // between.
    explicit MkFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. An unprivileged process could not raise a lowered hard
        // limit again, and the destructor would then fail to restore it.
        const rlimit limit {bytes, m_previous.rlim_max};
        m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Undoes the constructor in reverse: the limit goes back up while the signal is still ignored,
    // then the old handler returns.
    ~MkFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    // Limit and handler belong to the whole process, so a copy would restore them at its own end
    // while the first object still relies on them.
    MkFileSizeLimit(const MkFileSizeLimit &) = delete;
    MkFileSizeLimit &operator=(const MkFileSizeLimit &) = delete;

    // False when the system refused the limit. A case must check this, since its writes would then
    // succeed and prove nothing about a full disk.
    bool active() const { return m_active; }

private:
    rlimit m_previous {};
    void (*m_previousHandler)(int) = nullptr;
    bool m_active = false;
};

class MkCloudRuntimeWorkerOutboxTest : public MkCloudRuntimeWorkerSyncTestBase
{
protected:
    // Gives an empty string when the reply has no error, so it can also be streamed into the
    // message of an assertion about a missing key.
    QString errorOf(const QVariantMap &reply) { return reply.value(QStringLiteral("error")).toString(); }

    // Builds a rating to be put straight into the store, past the worker's own checks. Only the id
    // varies with the index, so 7 gives rating-7, and all of them name the same file and item.
    MkCloudPendingCardMutation stagedRating(int index)
    {
        MkCloudPendingCardMutation rating;
        rating.id = QStringLiteral("rating-%1").arg(index);
        rating.workspaceId = QStringLiteral("w1");
        rating.remotePath = QStringLiteral("cards.md");
        rating.itemId = QStringLiteral("i-cards");
        rating.itemName = QStringLiteral("cards.md");
        rating.localSnapshotPath = QStringLiteral("/nowhere");
        rating.reviewedAt = startTime();
        // Resolved at once: only the staged events matter here.
        rating.status = MkCloudOperationStatus::synced;
        return rating;
    }
};

TEST_F(MkCloudRuntimeWorkerOutboxTest, ASaveUpToTheFileLimitIsQueuedHeldOnTheCachedRevision)
{
    QVariantMap values = withSession(configuration());
    values.insert(QStringLiteral("maximumFileBytes"), 16);
    startCore(values);
    const MkCloudProviderItem item = cloudFile(QStringLiteral("notes.md"), "old");

    // The limit is inclusive: 17 bytes are one too many for a limit of 16, and exactly 16 are
    // accepted below.
    const QVariantMap tooLarge = ask(saveCommand(item, QByteArray(17, 'x')));
    EXPECT_EQ(errorOf(tooLarge), "Bad state: The document is too large for the cloud cache.");
    const QVariantMap answer = ask(saveCommand(item, QByteArray(16, 'x'), QStringLiteral("other")));
    const QString id = answer.value(QStringLiteral("operationId")).toString();
    // Doubles as the success check: a refused save has no operationId, which reads as an empty
    // string of size 0.
    ASSERT_EQ(id.size(), 64) << errorOf(answer).toStdString();
    EXPECT_EQ(answer.value(QStringLiteral("snapshot")).toMap().value(QStringLiteral("cachePath")),
              workingCopy(QStringLiteral("notes.md")));

    const QList<MkCloudPendingContentMutation> queued = store().queuedMutations();
    ASSERT_EQ(queued.size(), 1);
    // The queue holds several kinds of mutation in one variant; std::get throws if the save was
    // stored as another kind.
    const auto &saved = std::get<MkCloudPendingDocumentMutation>(queued.first());
    // The text "other" handed to saveCommand does not become the base: the stored save carries the
    // revision of the cached file.
    EXPECT_EQ(saved.baseEtag, item.eTag);
    // The bytes lie in a snapshot file of the save's own, so the upload does not depend on later
    // edits to the working copy.
    EXPECT_EQ(readBytes(saved.localSnapshotPath), QByteArray(16, 'x'));
    EXPECT_EQ(store().heldDocumentMutations().size(), 1);
    // Held: no pass uploads it.
    runUntilIdle();
    EXPECT_EQ(callCount(QStringLiteral("replaceFileContent")), 0);
}

TEST_F(MkCloudRuntimeWorkerOutboxTest, ASaveOfANewPathMakesItsOwnFileTheWorkingCopy)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = cloudFile(QStringLiteral("fresh.md"), "cloud", false);
    const QVariantMap answer = ask(saveCommand(item, "local"));
    const QVariantMap snapshot = answer.value(QStringLiteral("snapshot")).toMap();
    ASSERT_FALSE(snapshot.isEmpty()) << errorOf(answer).toStdString();
    // The path is taken from the answer, not from workingCopy, because the save itself decides
    // which file now serves as the working copy.
    EXPECT_EQ(readBytes(snapshot.value(QStringLiteral("cachePath")).toString()), "local");
    EXPECT_TRUE(snapshot.value(QStringLiteral("cachePath")).toString().endsWith(QStringLiteral(".md")));
    // The same path under another item id is refused.
    QVariantMap other = saveCommand(item, "x");
    // The first save tied fresh.md to its item id, so a different id for that path would send one
    // document's text to another.
    other.insert(QStringLiteral("itemId"), QStringLiteral("someone-else"));
    EXPECT_EQ(errorOf(ask(other)), "Bad state: The cached cloud document identity changed.");
    QVariantMap notBytes = saveCommand(item, "x");
    // One element of the wrong type spoils the whole list; the text "2" is not converted to a
    // number.
    notBytes.insert(QStringLiteral("bytes"), QVariantList {1, QStringLiteral("2")});
    EXPECT_EQ(errorOf(ask(notBytes)), "Bad state: The document snapshot is invalid.");
}

TEST_F(MkCloudRuntimeWorkerOutboxTest, AnUncommittedSaveIsNeverUploadedAlsoAfterARestart)
{
    // Set before the start so that the second core meets the same cloud contents as the first.
    m_cloudStatePath = m_directory.filePath(QStringLiteral("cloud.sqlite"));
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = cloudFile(QStringLiteral("notes.md"), "old");
    const QVariantMap answer = ask(saveCommand(item, "never"));
    ASSERT_TRUE(answer.contains(QStringLiteral("operationId")));
    runUntilIdle();
    EXPECT_EQ(callCount(QStringLiteral("replaceFileContent")), 0);

    // The process died before its working copy was written: the repair discards the save.
    m_core.reset();
    // The new core finds the held save in the database, but the working copy does not contain
    // "never". Nothing was lost that the user could see on disk, so dropping the save is right and
    // the cloud keeps "old".
    startCore(withSession(configuration()));
    runUntilIdle();
    EXPECT_EQ(callCount(QStringLiteral("replaceFileContent")), 0);
    EXPECT_TRUE(store().queuedMutations().isEmpty());
    EXPECT_EQ(m_cloud->contentOf(item.id), "old");
}

TEST_F(MkCloudRuntimeWorkerOutboxTest, ACommittedSaveIsUploadedOnItsBaseRevision)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = cloudFile(QStringLiteral("notes.md"), "old");
    // Unlike a bare saveCommand, this helper leaves the save released, so the next pass may upload
    // it.
    const QString id = save(item, "new");
    runUntilIdle();
    EXPECT_EQ(m_cloud->contentOf(item.id), "new");
    const QList<MkInMemoryCloudWrite> writes = m_cloud->writeLog();
    ASSERT_FALSE(writes.isEmpty());
    // The write names the revision the edit started from, which is what lets a cloud refuse it if
    // the file has changed in the meantime.
    EXPECT_EQ(writes.last().baseETag, item.eTag);
    EXPECT_TRUE(store().queuedMutations().isEmpty());
    const QList<QVariantMap> synchronized = eventsOfKind(QStringLiteral("synchronized"));
    // Exactly one event reports the upload, and it carries the operation id, so a client can match
    // it to its save.
    ASSERT_EQ(synchronized.size(), 1);
    EXPECT_EQ(synchronized.first().value(QStringLiteral("operationId")), id);
}

TEST_F(MkCloudRuntimeWorkerOutboxTest, EachStepOfASavePublishesOneStatusThatTheMailboxHoldsAsWell)
{
    startCore(withSession(configuration()));
    // Without a network no pass uploads between the steps, so the pending counts below change only
    // through the commands.
    Probe::setNetworkAvailable(*m_core, false);
    settle();
    const MkCloudProviderItem item = cloudFile(QStringLiteral("notes.md"), "old");
    // A separate reader on the worker's database, so it sees what was stored there and not what
    // was sent to the client.
    std::unique_ptr<MkCloudRuntimeMailbox> mailbox =
        MkCloudRuntimeMailbox::open(QStringLiteral("reader:1"), databasePath(), m_clock);
    // Marks where the mailbox stands before the first step; the helper below moves it on, so each
    // call sees only the events of its own step.
    qint64 sequence = mailbox->latestEventSequence();
    // The status event of one step: sent to the client and kept in the mailbox, the same one.
    const auto publishedStatus = [&](qsizetype statusCountBefore) -> QVariantMap {
        const QList<QVariantMap> sent = statusEvents();
        const QList<MkCloudRuntimeMailboxEvent> kept = mailbox->eventsAfter(sequence);
        EXPECT_EQ(sent.size(), statusCountBefore + 1);
        EXPECT_EQ(kept.size(), 1);
        // EXPECT does not stop the lambda, so this guard keeps first and last from being called on
        // an empty list. The empty map returned then fails the caller's pendingCount check as
        // well.
        if (sent.size() != statusCountBefore + 1 || kept.size() != 1) {
            return {};
        }
        sequence = kept.first().sequence;
        EXPECT_EQ(kept.first().message.value(QStringLiteral("eventId")),
                  sent.last().value(QStringLiteral("eventId")));
        return sent.last();
    };

    // Taken before the command is sent, since the helper expects exactly one more status than
    // this.
    qsizetype statusCount = statusEvents().size();
    const QVariantMap answer = ask(saveCommand(item, "new"));
    const QString id = answer.value(QStringLiteral("operationId")).toString();
    ASSERT_FALSE(id.isEmpty()) << errorOf(answer).toStdString();
    EXPECT_EQ(publishedStatus(statusCount).value(QStringLiteral("pendingCount")), 1);
    const QString snapshot = answer.value(QStringLiteral("localSnapshotPath")).toString();
    const auto held = std::get<MkCloudPendingDocumentMutation>(store().queuedMutations().first());
    EXPECT_EQ(snapshot, held.localSnapshotPath);
    EXPECT_EQ(readBytes(snapshot), "new");

    statusCount = statusEvents().size();
    EXPECT_EQ(ask({{QStringLiteral("type"), QStringLiteral("commitDocumentSave")},
                   {QStringLiteral("operationId"), id}}),
              (QVariantMap {{QStringLiteral("ok"), true}}));
    // The count stays at 1 through the commit, because a held save already counts as pending; the
    // commit only ends the hold.
    EXPECT_EQ(publishedStatus(statusCount).value(QStringLiteral("pendingCount")), 1);
    EXPECT_TRUE(store().heldDocumentMutations().isEmpty());

    statusCount = statusEvents().size();
    const QString discarded = ask(saveCommand(item, "newer")).value(QStringLiteral("operationId")).toString();
    // A second save of the same file counts on its own: one committed and one held make 2, and the
    // discard below brings it back to 1.
    EXPECT_EQ(publishedStatus(statusCount).value(QStringLiteral("pendingCount")), 2);
    statusCount = statusEvents().size();
    ask({{QStringLiteral("type"), QStringLiteral("discardDocumentSave")},
         {QStringLiteral("operationId"), discarded}});
    EXPECT_EQ(publishedStatus(statusCount).value(QStringLiteral("pendingCount")), 1);
}

TEST_F(MkCloudRuntimeWorkerOutboxTest, AWorkingCopyLinkedToTheSnapshotReleasesTheSaveAfterACrash)
{
    m_cloudStatePath = m_directory.filePath(QStringLiteral("cloud.sqlite"));
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = cloudFile(QStringLiteral("notes.md"), "old");
    const QVariantMap answer = ask(saveCommand(item, "linked"));
    const QString snapshot = answer.value(QStringLiteral("localSnapshotPath")).toString();
    ASSERT_FALSE(snapshot.isEmpty()) << errorOf(answer).toStdString();
    const QString copy = workingCopy(QStringLiteral("notes.md"));
    // Plays the client's part of a save: the working copy is replaced in such a way that it shares
    // its file with the snapshot.
    ASSERT_TRUE(mkWaitFor(MkSafeFileOperations::instance().replaceBytesWithCopy(copy, "linked", snapshot)));
    struct stat copyStatus {};
    struct stat snapshotStatus {};
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &copyStatus), 0);
    ASSERT_EQ(::stat(QFile::encodeName(snapshot).constData(), &snapshotStatus), 0);
    // Equal inode numbers show one file under two names, which equal contents alone would not
    // prove.
    EXPECT_EQ(copyStatus.st_ino, snapshotStatus.st_ino);

    // The process died before its commit: the working copy holds the save, so it goes up.
    m_core.reset();
    // Differs from the uncommitted case in one point only: here the working copy already is the
    // saved snapshot, so discarding the save would leave the cloud behind what the user sees.
    startCore(withSession(configuration()));
    runUntilIdle();
    EXPECT_EQ(m_cloud->contentOf(item.id), "linked");
    EXPECT_EQ(readBytes(copy), "linked");
    EXPECT_TRUE(store().queuedMutations().isEmpty());
}

TEST_F(MkCloudRuntimeWorkerOutboxTest, ASaveOnAFullDiskAnswersTheFileErrorAndQueuesNothing)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = cloudFile(QStringLiteral("notes.md"), "old");
    const QVariantMap snapshot = store().sourceSnapshot(QStringLiteral("notes.md"))->toMessage();
    // Recorded before the failing saves, hidden files included, so the check at the end looks only
    // at files that those saves left behind.
    const QStringList cachedBefore = QDir(cacheDirectory()).entryList(QDir::Files | QDir::Hidden);
    // At 2 MiB this is twice the limit set below, so it can never be written whole, while files
    // that stay under 1 MiB can still grow.
    const QByteArray large(2 * 1024 * 1024, 'x');
    QVariantMap save = saveCommand(item, "x");
    save.insert(QStringLiteral("bytes"), large);
    const QVariantMap background {
        {QStringLiteral("type"), QStringLiteral("enqueueBackgroundDocumentSave")},
        {QStringLiteral("snapshot"), snapshot},
        {QStringLiteral("expectedBytes"), QByteArray("old")},
        {QStringLiteral("bytes"), large}};

    QVariantMap saveAnswer;
    QVariantMap backgroundAnswer;
    {
        // The limit holds for every write of the process, so the block ends it as soon as both
        // answers are in; the checks and the pass afterwards need normal writes.
        const MkFileSizeLimit fullDisk(1024 * 1024);
        ASSERT_TRUE(fullDisk.active());
        saveAnswer = ask(save);
        backgroundAnswer = ask(background);
    }
    // Both ways of saving must fail alike: the file error is passed on and no operation id is
    // given for a save that does not exist.
    for (const QVariantMap &answer : {saveAnswer, backgroundAnswer}) {
        EXPECT_FALSE(answer.contains(QStringLiteral("operationId")));
        EXPECT_EQ(errorOf(answer), "Could not write temporary file");
    }
    EXPECT_TRUE(store().queuedMutations().isEmpty());
    EXPECT_TRUE(store().heldDocumentMutations().isEmpty());
    EXPECT_EQ(readBytes(workingCopy(QStringLiteral("notes.md"))), "old");
    // The failed replacement leaves no half-written snapshot behind to be mistaken for a save.
    for (const QString &name : QDir(cacheDirectory()).entryList(QDir::Files | QDir::Hidden)) {
        if (!cachedBefore.contains(name)) {
            EXPECT_NE(QFileInfo(QDir(cacheDirectory()).filePath(name)).size(), large.size()) << name.toStdString();
        }
    }
    // With the disk usable again a pass still finds nothing to send, so the failed saves left no
    // trace in the queue.
    runUntilIdle();
    EXPECT_EQ(callCount(QStringLiteral("replaceFileContent")), 0);
    EXPECT_EQ(m_cloud->contentOf(item.id), "old");
}

TEST_F(MkCloudRuntimeWorkerOutboxTest, ABackgroundSaveOverAChangedWorkingCopyIsDiscarded)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = cloudFile(QStringLiteral("notes.md"), "old");
    const QVariantMap snapshot = store().sourceSnapshot(QStringLiteral("notes.md"))->toMessage();
    // The command states what the sender believes is on disk, next to the new bytes. The worker
    // compares the two before it writes, so an edit made meanwhile is not overwritten.
    const auto background = [&](const QByteArray &expected, bool hold) {
        QVariantMap command {{QStringLiteral("type"), QStringLiteral("enqueueBackgroundDocumentSave")},
                             {QStringLiteral("snapshot"), snapshot},
                             {QStringLiteral("expectedBytes"), byteList(expected)},
                             {QStringLiteral("bytes"), byteList("background")}};
        if (hold) {
            command.insert(QStringLiteral("holdAfterCommit"), true);
        }
        return ask(command);
    };
    // The working copy holds "old", so this expectation is wrong and the update is refused before
    // anything is queued.
    EXPECT_EQ(errorOf(background("not what is there", false)),
              "Bad state: The cached cloud document changed before updating.");
    EXPECT_TRUE(store().queuedMutations().isEmpty());

    const QVariantMap held = background("old", true);
    ASSERT_TRUE(held.contains(QStringLiteral("operationId"))) << errorOf(held).toStdString();
    // Here the worker writes the working copy itself; with saveCommand that step is left to the
    // sender, who commits afterwards.
    EXPECT_EQ(readBytes(workingCopy(QStringLiteral("notes.md"))), "background");
    EXPECT_EQ(store().heldDocumentMutations().size(), 1);
    runUntilIdle();
    // A held save is passed over entirely: the pass does not even ask the cloud for the item.
    EXPECT_EQ(callCount(QStringLiteral("loadItem")), 0);

    // The snapshot is a plain text where a map belongs, and both byte fields are absent.
    QVariantMap wrongTypes {{QStringLiteral("type"), QStringLiteral("enqueueBackgroundDocumentSave")},
                            {QStringLiteral("snapshot"), QStringLiteral("x")}};
    EXPECT_EQ(errorOf(ask(wrongTypes)), "Bad state: The background document update is invalid.");
}

TEST_F(MkCloudRuntimeWorkerOutboxTest, RatingsAnswerStaleCardsAndRefuseEventsWithoutSession)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = cloudFile(QStringLiteral("cards.md"), kNote);
    const SrsCard card = CardParser::parseMarkdown(QString::fromUtf8(kNote), QStringLiteral("cards.md")).first();
    const MkDateTime at = startTime();
    // Passing no id leaves the card's id as it is, so only the schedule differs between card and
    // rated.
    const SrsCard rated =
        card.copyWith(std::nullopt, ReviewEngine::builtIn().rate(card.schedule(), SrsRating::good, at).schedule);
    const QVariantMap snapshot = store().sourceSnapshot(QStringLiteral("cards.md"))->toMessage();
    // Only the expected card varies between the calls; the updated card and the review time stay
    // the same, so any difference in the answers comes from the expectation.
    const auto rating = [&](const SrsCard &expected) {
        return QVariantMap {{QStringLiteral("type"), QStringLiteral("enqueueCardRating")},
                            {QStringLiteral("snapshot"), snapshot},
                            {QStringLiteral("expected"), mkSrsCardToMessage(expected)},
                            {QStringLiteral("updated"), mkSrsCardToMessage(rated)},
                            {QStringLiteral("reviewedAt"), mkCloudUtcText(at)},
                            {QStringLiteral("rating"), mkCloudRatingToMessage(SrsRating::good)}};
    };
    // The event needs its session key; nothing is touched before that is checked.
    QVariantMap withEvent = rating(card);
    withEvent.insert(QStringLiteral("reviewEvent"), QVariantMap {{QStringLiteral("id"), QStringLiteral("x")}});
    // An empty key counts as a missing one. The event is only a stub with an id, yet the answer
    // names the key, so that is what gets checked first.
    withEvent.insert(QStringLiteral("reviewSessionKey"), QString());
    EXPECT_EQ(errorOf(ask(withEvent)), "Bad state: The portable review event has no session key.");
    EXPECT_EQ(readBytes(workingCopy(QStringLiteral("cards.md"))), kNote);

    // A card that no longer carries the schedule the rating started from.
    const SrsCard stale = card.copyWith(std::nullopt, rated.schedule());
    // The file still has the schedule from before the rating, while the request expects the one
    // from after it. That is answered as staleCard, not as an error, and neither file nor queue
    // changes.
    EXPECT_EQ(ask(rating(stale)), (QVariantMap {{QStringLiteral("staleCard"), true}}));
    EXPECT_EQ(readBytes(workingCopy(QStringLiteral("cards.md"))), kNote);
    EXPECT_TRUE(store().queuedMutations().isEmpty());

    const QVariantMap accepted = ask(rating(card));
    ASSERT_TRUE(accepted.contains(QStringLiteral("operationId"))) << errorOf(accepted).toStdString();
    // With a matching expectation the worker writes the new schedule into the note.
    EXPECT_NE(readBytes(workingCopy(QStringLiteral("cards.md"))), kNote);
    runUntilIdle();
    // Compared with the working copy and not with fixed text, so the case does not depend on how a
    // schedule is written out.
    EXPECT_EQ(m_cloud->contentOf(item.id), readBytes(workingCopy(QStringLiteral("cards.md"))));
}

TEST_F(MkCloudRuntimeWorkerOutboxTest, ACardWhoseWrittenIdIsNoValidIdIsRatedUnderAFreshOne)
{
    // The review session rates such a card under a new id, as one without an id.
    const QByteArray note("[Q](mk:card:id=plan-1)\nAnswer\n");
    startCore(withSession(configuration()));
    cloudFile(QStringLiteral("cards.md"), note);
    const SrsCard card = CardParser::parseMarkdown(QString::fromUtf8(note), QStringLiteral("cards.md")).first();
    // The parser hands the written id through unchanged, so its unfitness has to be noticed when
    // the card is rated.
    ASSERT_EQ(card.id(), QStringLiteral("plan-1"));
    const MkDateTime at = startTime();
    // The new id is derived from the review time, and the card, the event and the final checks all
    // use this one value.
    const QString freshId = SrsCardId::initialAt(at);
    const SrsCard rated =
        card.copyWith(freshId, ReviewEngine::builtIn().rate(card.schedule(), SrsRating::good, at).schedule);
    const ReviewSchedule &schedule = rated.schedule();
    // The event must describe the same review as the rated card, so its values are read from that
    // schedule. The optionals are dereferenced without a check, so the rating must have set the
    // review time, due date and model.
    const SrsReviewEvent event(freshId, QStringLiteral("cards.md"), *schedule.reviewedAt(), *schedule.due(),
                               schedule.offset(), *schedule.model(), schedule.state());
    // The expected card still has plan-1 and the updated one the fresh id, so the worker must
    // accept a change of id here. The event travels as a variant made from its codec's JSON.
    const QVariantMap reply = ask(QVariantMap {
        {QStringLiteral("type"), QStringLiteral("enqueueCardRating")},
        {QStringLiteral("snapshot"), store().sourceSnapshot(QStringLiteral("cards.md"))->toMessage()},
        {QStringLiteral("expected"), mkSrsCardToMessage(card)},
        {QStringLiteral("updated"), mkSrsCardToMessage(rated)},
        {QStringLiteral("reviewedAt"), mkCloudUtcText(at)},
        {QStringLiteral("rating"), mkCloudRatingToMessage(SrsRating::good)},
        {QStringLiteral("reviewEvent"),
         QJsonDocument::fromJson(QByteArray::fromStdString(MkReviewEventCodec::eventToJson(event).dump()))
             .toVariant()},
        {QStringLiteral("reviewSessionKey"), QStringLiteral("9:scheduled:1")}});

    ASSERT_TRUE(reply.contains(QStringLiteral("operationId"))) << errorOf(reply).toStdString();
    EXPECT_TRUE(readBytes(workingCopy(QStringLiteral("cards.md"))).contains("mk:card:id=" + freshId.toUtf8()));
    const QList<MkCloudStagedReviewEvent> staged = store().stagedReviewEvents();
    ASSERT_EQ(staged.size(), 1);
    // The event is staged under the id now written in the note; under another id it could not be
    // matched to its card.
    EXPECT_EQ(staged.first().event.id(), freshId);
}

TEST_F(MkCloudRuntimeWorkerOutboxTest, ABatchIsQueuedOnceAndTooLargeBatchesAreRefused)
{
    startCore(configuration());
    const MkReviewEventBatch batch =
        MkReviewEventBatch::fromEvents({reviewEvent(QStringLiteral("c1"), startTime())}, m_clock);
    const QVariantMap command {{QStringLiteral("type"), QStringLiteral("enqueueReviewEventBatch")},
                               {QStringLiteral("bytes"), byteList(batch.toJsonBytes())}};
    // Drops what the start sent, so the counts below cover only the two enqueue commands.
    m_received.clear();
    EXPECT_EQ(ask(command), (QVariantMap {{QStringLiteral("ok"), true}}));
    settle();
    // Without a session: "offline", and the pass it asked for finds no session either.
    ASSERT_FALSE(statusMessages().isEmpty());
    EXPECT_EQ(statusMessages().count(QStringLiteral("offline")), statusMessages().size());
    const qsizetype published = m_received.size();
    EXPECT_EQ(ask(command), (QVariantMap {{QStringLiteral("ok"), true}}));
    settle();
    // Sending the same batch again is answered with ok but publishes nothing new, so a sender may
    // repeat it after a lost answer.
    EXPECT_EQ(m_received.size(), published);
    const QList<MkCloudPendingReviewEventBatch> queued = store().queuedReviewEventBatches();
    ASSERT_EQ(queued.size(), 1);
    // The path is made of the batch's date and this worker's client id, so different clients do
    // not write to the same file.
    EXPECT_EQ(queued.first().remotePath, QStringLiteral(".mnemark/review-events/v2/")
                                             + batch.dailyFolderDate() + QLatin1Char('_')
                                             + Probe::reviewEventClientId(*m_core)
                                             + QStringLiteral(".jsonl"));
    // The stored bytes equal the ones sent; the batch is not written anew in another form.
    EXPECT_EQ(readBytes(queued.first().localSnapshotPath), batch.toJsonBytes());

    // One byte over 4 MiB (4 x 1024 x 1024 = 4,194,304). The content is only spaces and no batch,
    // yet the answer names the size, so the size is checked before the content.
    const QVariantMap tooLarge {{QStringLiteral("type"), QStringLiteral("enqueueReviewEventBatch")},
                                {QStringLiteral("bytes"), QByteArray(4'194'305, ' ')}};
    EXPECT_EQ(errorOf(ask(tooLarge)), "Bad state: The cloud review-event batch is too large.");
    const QVariantMap notBytes {{QStringLiteral("type"), QStringLiteral("enqueueReviewEventBatch")},
                                {QStringLiteral("bytes"), QStringLiteral("abc")}};
    EXPECT_EQ(errorOf(ask(notBytes)), "Bad state: The cloud review-event batch is invalid.");
}

TEST_F(MkCloudRuntimeWorkerOutboxTest, StagedEventsBecomeBatchesOfFiftyPerSession)
{
    startCore(configuration());
    for (int index = 0; index < 120; ++index) {
        // Put directly into the store, so the events stay staged until the flush command below;
        // each has its own card and a time one second after the last.
        store().enqueueCardMutation(stagedRating(index),
                                    reviewEvent(QStringLiteral("card-%1").arg(index),
                                                startTime().addSeconds(index)),
                                    QStringLiteral("s1"));
    }
    // A single event of a second session, dated like the first event of the other one, so that
    // only the session key can keep them apart.
    store().enqueueCardMutation(stagedRating(500), reviewEvent(QStringLiteral("other"), startTime()),
                                QStringLiteral("s2"));
    m_received.clear();
    EXPECT_EQ(ask({{QStringLiteral("type"), QStringLiteral("flushStagedReviewEventBatches")}}),
              (QVariantMap {{QStringLiteral("ok"), true}}));
    EXPECT_TRUE(store().stagedReviewEvents().isEmpty());
    QList<qsizetype> sizes;
    for (const MkCloudPendingReviewEventBatch &queued : store().queuedReviewEventBatches()) {
        const MkReviewEventBatch batch =
            MkReviewEventBatch::fromJsonBytes(readBytes(queued.localSnapshotPath));
        sizes.append(batch.events().size());
        // Finds the batch with the second session's event; the check below then demands that it
        // holds nothing else.
        const bool mixes = std::any_of(batch.events().cbegin(), batch.events().cend(),
                                       [](const SrsReviewEvent &event) {
                                           return event.id() == QLatin1String("other");
                                       });
        EXPECT_TRUE(!mixes || batch.events().size() == 1);
    }
    // The order of the queue is not part of the rule, so the sizes are sorted before they are
    // compared.
    std::sort(sizes.begin(), sizes.end());
    // The 120 events of s1 split into 50, 50 and a rest of 20, and the one of s2 stays alone: 121
    // in all, so none is lost or doubled.
    EXPECT_EQ(sizes, (QList<qsizetype> {1, 20, 50, 50}));
    ASSERT_FALSE(statusMessages().isEmpty());
    EXPECT_EQ(statusMessages().first(), QStringLiteral("offline"));

    // Nothing staged: nothing published.
    m_received.clear();
    // The first flush emptied the staging area, so this one still answers ok but has no change to
    // report.
    EXPECT_EQ(ask({{QStringLiteral("type"), QStringLiteral("flushStagedReviewEventBatches")}}),
              (QVariantMap {{QStringLiteral("ok"), true}}));
    EXPECT_TRUE(m_received.isEmpty());
}

} // namespace
