/*
 * Checks how a review gets its cards from cloud notes and sends ratings and edits back. putNotes
 * fills the fake remote, runs the index pass and only then builds the source, which knows just the
 * notes that were indexed. ensure and prefetch bring a note into the cache, sourcePath and
 * currentCard answer from what is there, and persistReview and persistSourceDocument queue changes
 * through the runtime. Each test reads the outcome from the fake's records, the messages shown and
 * the captured log.
 */
#include "cloud/workspace/mk_cloud_review_session_source.h"

#include "foundation/mk_exceptions.h"
#include "search/mk_search_log_capture.h"
#include "srs/cards/mk_card_parser.h"
#include "support/mk_cloud_index_test_fixture.h"

#include <QFile>

namespace {

class MkCloudReviewSessionSourceTest : public CloudIndexTest
{
protected:
    // Puts the notes into the remote tree, indexes them and makes the source, which names its
    // provider WebDAV.
    void putNotes(const QList<std::pair<QString, QByteArray>> &notes)
    {
        // Item id and revision are derived from the path, so A.md gets "item-A.md" and "e-A.md"
        // and no two notes share them.
        for (const auto &[path, bytes] : notes) {
            runtime->putFile(path, QStringLiteral("item-") + path, bytes, QStringLiteral("e-") + path);
        }
        // Has to run before the source is made, as a note missing from the index has no snapshot
        // to acquire.
        runPass();
        // The index pass acquires notes too. Its count is taken off later, so acquireCount starts
        // at zero for the new source.
        acquiresBeforeSource = runtime->requestCount(QStringLiteral("acquireFile"));
        const MkCloudWorkspaceConfig webDav(
            QStringLiteral("w1"), QStringLiteral("webdav"), QStringLiteral("w1"),
            QStringLiteral("someone"), QStringLiteral("account-w1"), QStringLiteral("root"),
            QStringLiteral("/Notes"));
        // The source receives the shared pointer itself and so holds the runtime on its own
        // account. Its messages land in the fixture's list.
        source = std::make_shared<MkCloudReviewSessionSource>(
            *controller, runtime, [this](const QString &message) { messages.append(message); },
            webDav);
    }
    static QList<SrsCard> cardsOf(const QByteArray &bytes, const QString &path)
    {
        return CardParser::parseMarkdown(QString::fromUtf8(bytes), path);
    }
    bool ensure(const SrsCard &card) { return mkWaitFor(source->ensureSourceAvailable(card)); }
    // Needs a card with an id, since the id is dereferenced unchecked. The due time is 86400
    // seconds, one day, after the review.
    static SrsReviewEvent eventFor(const SrsCard &card, const MkDateTime &at)
    {
        return SrsReviewEvent(*card.id(), card.filePath(), at, at.addSeconds(86400), 0,
                              QStringLiteral("fsrs-6"), {3.0, 2.0, 5.0});
    }
    // Uses the same algorithm name, due time and numbers as eventFor, so the updated card and its
    // event describe one and the same review.
    static SrsCard reviewedCopy(const SrsCard &card, const MkDateTime &at)
    {
        return card.copyWith(std::nullopt, ReviewSchedule(QStringLiteral("fsrs-6"), at.addSeconds(86400),
                                                          at, 0, {3.0, 2.0, 5.0}));
    }

    // Acquisitions of the source, not of the index pass.
    int acquireCount() const
    {
        return runtime->requestCount(QStringLiteral("acquireFile")) - acquiresBeforeSource;
    }

    std::shared_ptr<MkCloudReviewSessionSource> source;
    QStringList messages;
    int acquiresBeforeSource = 0;
};

const QByteArray kTwoCards = "[Alpha](mk:card:id=k1)\none\n\n[Beta](mk:card:id=k2)\ntwo\n";

TEST_F(MkCloudReviewSessionSourceTest, TwoCardsOfOneNoteAcquireItOnce)
{
    putNotes({{QStringLiteral("A.md"), kTwoCards}});
    const QList<SrsCard> cards = cardsOf(kTwoCards, QStringLiteral("A.md"));
    ASSERT_EQ(cards.size(), 2);

    // Prefetch acquires A.md once for both cards, and the two ensure calls find that copy instead
    // of asking again.
    mkWaitFor(source->prefetch(cards));
    EXPECT_TRUE(ensure(cards[0]));
    EXPECT_TRUE(ensure(cards[1]));

    EXPECT_EQ(acquireCount(), 1);
    EXPECT_EQ(source->sourcePath(cards[1]), runtime->cachePathFor(QStringLiteral("A.md")));
    EXPECT_EQ(source->currentCard(cards[1]), cards[1]);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MkCloudReviewSessionSourceTest, PrefetchSetsTheWorkingSetInOrderOfFirstAppearance)
{
    const QByteArray b = "[Gamma](mk:card:id=k3)\n";
    putNotes({{QStringLiteral("A.md"), kTwoCards}, {QStringLiteral("B.md"), b}});
    const QList<SrsCard> a = cardsOf(kTwoCards, QStringLiteral("A.md"));
    // B.md comes first although A.md sorts before it, so a sorted working set would fail. A.md
    // appears twice to show that repeats are merged.
    const QList<SrsCard> cards {cardsOf(b, QStringLiteral("B.md")).first(), a[0], a[1]};

    mkWaitFor(source->prefetch(cards));

    // The outer list has a single entry: the whole set is sent once, not once per note.
    EXPECT_EQ(runtime->reviewWorkingSets(),
              QList<QStringList> {(QStringList {QStringLiteral("B.md"), QStringLiteral("A.md")})});
    // Three cards from two notes lead to two acquisitions.
    EXPECT_EQ(acquireCount(), 2);
    EXPECT_TRUE(source->sourcePath(a[0]).has_value());
    EXPECT_TRUE(source->sourcePath(cards[0]).has_value());
}

TEST_F(MkCloudReviewSessionSourceTest, ACardWhoseNoteLeftTheIndexIsGoneWithoutAMessage)
{
    putNotes({{QStringLiteral("A.md"), kTwoCards}});
    // The same cards parsed under a path that was never indexed, which is how a card looks once
    // its note has left.
    const SrsCard gone = cardsOf(kTwoCards, QStringLiteral("Gone.md")).first();

    EXPECT_FALSE(ensure(gone));
    EXPECT_EQ(source->currentCard(gone), std::nullopt);
    EXPECT_EQ(source->sourcePath(gone), std::nullopt);
    EXPECT_TRUE(messages.isEmpty());
    // Without a snapshot the source does not even ask the server, and the absence counts as
    // normal, so nothing is shown.
    EXPECT_EQ(acquireCount(), 0);
}

TEST_F(MkCloudReviewSessionSourceTest, CurrentCardComesFromTheCachedNote)
{
    struct Case
    {
        const char *name;
        QByteArray cached;
        // The card as the session holds it: front, id, line.
        const char *front;
        std::optional<QString> id;
        // Counted from zero, like the expected line; an empty expectedLine means that no card may
        // be found.
        qsizetype line;
        std::optional<qsizetype> expectedLine;
    };
    const QList<Case> cases {
        {"an id finds its card on another line", "intro\n\n[Q](mk:card:id=k1)\n", "Q",
         QStringLiteral("k1"), 0, 2},
        {"without an id the line and front must match", "[Q](mk:card)\n", "Q", std::nullopt, 0, 0},
        {"without an id a moved line finds nothing", "intro\n\n[Q](mk:card)\n", "Q", std::nullopt,
         0, std::nullopt},
        {"two cards with the id find nothing", "[Q](mk:card:id=k1)\n[R](mk:card:id=k1)\n", "Q",
         QStringLiteral("k1"), 0, std::nullopt},
    };
    putNotes({{QStringLiteral("A.md"), "[Q](mk:card)\n"}});
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // The case name goes into the revision, so each case counts as a changed note and the
        // index pass takes it up again.
        runtime->putFile(QStringLiteral("A.md"), QStringLiteral("item-A.md"), test.cached,
                         QStringLiteral("e-") + QString::fromUtf8(test.name));
        // A new source per case: its snapshot is taken from this case's note.
        putNotes({});
        // Puts the case's text into the cache as well, the place currentCard reads from.
        runtime->writeCachedCopy(QStringLiteral("A.md"), test.cached);
        // Built by hand instead of parsed, so its id and line can differ from what the note now
        // holds.
        const SrsCard held(test.id, QStringLiteral("A.md"), QString::fromUtf8(test.front), {},
                           test.line, std::nullopt, 1, false, false, {});
        ASSERT_TRUE(ensure(held));
        const std::optional<SrsCard> current = source->currentCard(held);
        // Compares line numbers, or none with none, so one expectation covers both the found and
        // the lost cards.
        EXPECT_EQ(current ? std::optional(current->lineIndex()) : std::nullopt, test.expectedLine);
    }
}

TEST_F(MkCloudReviewSessionSourceTest, AnEvictedCacheFileIsAcquiredAgain)
{
    putNotes({{QStringLiteral("A.md"), kTwoCards}});
    const SrsCard card = cardsOf(kTwoCards, QStringLiteral("A.md")).first();
    ASSERT_TRUE(ensure(card));
    // The source has already acquired this note, so the second ensure shows that it checks for the
    // file and does not trust its memory.
    ASSERT_TRUE(QFile::remove(runtime->cachePathFor(QStringLiteral("A.md"))));

    EXPECT_TRUE(ensure(card));
    EXPECT_EQ(acquireCount(), 2);
    EXPECT_TRUE(QFile::exists(runtime->cachePathFor(QStringLiteral("A.md"))));
}

TEST_F(MkCloudReviewSessionSourceTest, AFailedAcquisitionIsLoggedAndShown)
{
    putNotes({{QStringLiteral("A.md"), kTwoCards}});
    const SrsCard card = cardsOf(kTwoCards, QStringLiteral("A.md")).first();
    runtime->failCall(QStringLiteral("acquireFile"), 1, QStringLiteral("The server went away."));

    QList<ParsedLogEntry> errors;
    // Starts as true, so the false expected below can only come from ensure.
    bool available = true;
    {
        // The log is captured in its own block, and its entries are copied out before the capture
        // ends.
        SearchLogCapture log;
        available = ensure(card);
        errors = log.errors();
    }

    EXPECT_FALSE(available);
    // The provider's name comes from the configuration handed to the source. The server's own
    // words stay out of the message and go to the log.
    EXPECT_EQ(messages, QStringList {QStringLiteral("Could not load this card from WebDAV.")});
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].message, QStringLiteral("Could not load cloud card source for recall"));
    EXPECT_EQ(errors[0].area, QStringLiteral("cloud review"));
    EXPECT_EQ(errors[0].details, QStringLiteral("workspace=w1 file=A.md"));
    EXPECT_TRUE(errors[0].error.value_or(QString()).contains(QStringLiteral("The server went away.")));
    // The failed acquisition is gone, so the next request tries again.
    EXPECT_TRUE(ensure(card));
    EXPECT_EQ(acquireCount(), 2);
}

TEST_F(MkCloudReviewSessionSourceTest, ARatingIsQueuedAndItsStoredCardBecomesCurrent)
{
    putNotes({{QStringLiteral("A.md"), kTwoCards}});
    const SrsCard expected = cardsOf(kTwoCards, QStringLiteral("A.md"))[1];
    // Deliberately local time, so that the conversion to UTC checked below has something to do.
    const MkDateTime at = cloudIndexTestTime(5).toLocal();
    const SrsCard updated = reviewedCopy(expected, at);
    const SrsReviewEvent event = eventFor(expected, at);

    // Nothing was ensured beforehand: persistReview fetches the note itself and compares the card
    // with expected before it queues the rating.
    const std::optional<SrsCard> stored = mkWaitFor(
        source->persistReview(updated, expected, event, QStringLiteral("9:scheduled:1")));

    ASSERT_EQ(runtime->cardRatings().size(), 1);
    const MkFakeCloudRuntimeClient::CardRating &rating = runtime->cardRatings().first();
    EXPECT_EQ(rating.snapshot.remotePath, QStringLiteral("A.md"));
    // The runtime receives both the old and the new card, so the rating can be applied to the very
    // card that was reviewed.
    EXPECT_EQ(rating.expected, expected);
    EXPECT_EQ(rating.updated, updated);
    EXPECT_EQ(rating.rating, event.rating());
    ASSERT_TRUE(rating.reviewEvent.has_value());
    EXPECT_EQ(rating.reviewEvent->id(), event.id());
    EXPECT_EQ(rating.reviewEvent->at(), event.at());
    EXPECT_EQ(rating.reviewSessionKey, QStringLiteral("9:scheduled:1"));
    // The same instant as the event's, but queued in UTC although the test passed local time.
    EXPECT_EQ(rating.reviewedAt, event.at());
    EXPECT_TRUE(rating.reviewedAt.isUtc());
    EXPECT_EQ(stored, updated);
    // Asked with the card from before the rating, the source answers with the stored one. The
    // other card of the note stays as it was.
    EXPECT_EQ(source->currentCard(expected), updated);
    EXPECT_EQ(source->currentCard(cardsOf(kTwoCards, QStringLiteral("A.md"))[0]),
              cardsOf(kTwoCards, QStringLiteral("A.md"))[0]);
}

// A new sync interval or a locked sign-in replaces the workspace's runtime while a rating
// waits for its note: the rating finishes through the runtime the review started with, which
// stays alive for the source, and never reaches the new one.
TEST_F(MkCloudReviewSessionSourceTest, ARuntimeReplacedDuringARatingStaysAliveForTheReview)
{
    putNotes({{QStringLiteral("A.md"), kTwoCards}});
    const SrsCard expected = cardsOf(kTwoCards, QStringLiteral("A.md"))[0];
    const MkDateTime at = cloudIndexTestTime(5).toLocal();
    // A weak pointer, so the test does not keep the old runtime alive itself. If lock succeeds
    // later, somebody else still owns it.
    const std::weak_ptr<MkFakeCloudRuntimeClient> started = runtime;
    // Swaps the fixture's runtime in the middle of the acquisition. That drops the fixture's own
    // reference while persistReview is still waiting on the old one.
    runtime->setOnAcquire([this](const QString &) {
        runtime = std::make_shared<MkFakeCloudRuntimeClient>(
            QStringLiteral("w1"), folder.filePath(QStringLiteral("cache-2")));
    });

    const std::optional<SrsCard> stored =
        mkWaitFor(source->persistReview(reviewedCopy(expected, at), expected,
                                        eventFor(expected, at), QStringLiteral("9:scheduled:1")));

    const std::shared_ptr<MkFakeCloudRuntimeClient> old = started.lock();
    ASSERT_TRUE(old);
    ASSERT_NE(old, runtime);
    EXPECT_EQ(old->cardRatings().size(), 1);
    EXPECT_TRUE(runtime->cardRatings().isEmpty());
    // The new runtime saw neither the rating nor an acquisition, so the review did not switch over
    // halfway.
    EXPECT_EQ(runtime->requestCount(QStringLiteral("acquireFile")), 0);
    EXPECT_EQ(stored, reviewedCopy(expected, at));
}

TEST_F(MkCloudReviewSessionSourceTest, AStaleCardAnswersNoneWithoutALogLine)
{
    putNotes({{QStringLiteral("A.md"), kTwoCards}});
    const SrsCard expected = cardsOf(kTwoCards, QStringLiteral("A.md"))[0];
    // Acquires the note first, so that persistReview finds a cached copy and reads the changed
    // text written next.
    ASSERT_TRUE(ensure(expected));
    // Another window renamed the card's question in the cached note.
    runtime->writeCachedCopy(QStringLiteral("A.md"), "[Changed](mk:card:id=k1)\none\n");
    const MkDateTime at = cloudIndexTestTime(5);

    QList<ParsedLogEntry> errors;
    // Filled in beforehand, so that none has to come from the call.
    std::optional<SrsCard> stored = expected;
    {
        SearchLogCapture log;
        stored = mkWaitFor(source->persistReview(reviewedCopy(expected, at), expected,
                                                 eventFor(expected, at), QStringLiteral("k")));
        errors = log.errors();
    }

    // The id k1 still matches, but the front differs from expected, so the rating is dropped. This
    // is an ordinary answer, not an error.
    EXPECT_EQ(stored, std::nullopt);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(runtime->cardRatings().isEmpty());
}

TEST_F(MkCloudReviewSessionSourceTest, ARatingWithoutASnapshotFailsAsUnavailable)
{
    putNotes({{QStringLiteral("A.md"), kTwoCards}});
    // Gone.md is not in the index, so the source has no snapshot to rate against.
    const SrsCard expected = cardsOf(kTwoCards, QStringLiteral("Gone.md"))[0];
    const MkDateTime at = cloudIndexTestTime(5);

    QList<ParsedLogEntry> errors;
    // Stays empty if nothing is thrown, which makes the comparison with the message fail.
    std::optional<QString> failure;
    {
        SearchLogCapture log;
        try {
            mkWaitFor(source->persistReview(reviewedCopy(expected, at), expected,
                                            eventFor(expected, at), QStringLiteral("k")));
        } catch (const MkStateException &error) {
            failure = error.message();
        }
        errors = log.errors();
    }

    // In contrast to a stale card, a missing source is both logged and thrown, so the caller can
    // tell a lost rating from an outdated one.
    EXPECT_EQ(failure, QStringLiteral("The cloud review source is unavailable."));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].message, QStringLiteral("Could not queue cloud card rating"));
    EXPECT_EQ(errors[0].details, QStringLiteral("workspace=w1 file=Gone.md"));
    // The failure comes before the runtime is asked to queue anything.
    EXPECT_EQ(runtime->requestCount(QStringLiteral("enqueueCardRating")), 0);
}

TEST_F(MkCloudReviewSessionSourceTest, AnEditedSourceIsQueuedAndIndexed)
{
    putNotes({{QStringLiteral("A.md"), kTwoCards}});
    const SrsCard card = cardsOf(kTwoCards, QStringLiteral("A.md"))[0];
    const QString edited = QString::fromUtf8(kTwoCards) + QStringLiteral("\n[Delta](mk:card:id=k4)\n");

    // Takes the text the editor loaded along with the new one; the loaded text is what the cached
    // note is checked against.
    mkWaitFor(source->persistSourceDocument(card, QString::fromUtf8(kTwoCards), edited));

    ASSERT_EQ(runtime->saves().size(), 1);
    const MkFakeCloudRuntimeClient::Save &save = runtime->saves().first();
    EXPECT_EQ(save.state, MkFakeCloudRuntimeClient::SaveState::background);
    EXPECT_EQ(save.remotePath, QStringLiteral("A.md"));
    // The loaded text travels with the save as the expected bytes, so the runtime can tell what
    // the edit was based on.
    EXPECT_EQ(save.expectedBytes, kTwoCards);
    EXPECT_EQ(save.bytes, edited.toUtf8());
    QStringList indexedFronts;
    // No index pass runs after the edit, so Delta can only be here because persisting the document
    // also indexed it.
    for (const SrsCard &indexed : index->loadAllSrsCards()) {
        indexedFronts.append(indexed.front());
    }
    EXPECT_TRUE(indexedFronts.contains(QStringLiteral("Delta")));
    // The card exists only in the edited text, so finding it shows that the source answers from
    // the new note.
    const SrsCard delta = cardsOf(edited.toUtf8(), QStringLiteral("A.md")).last();
    EXPECT_EQ(source->currentCard(delta), delta);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MkCloudReviewSessionSourceTest, AFailedSourceEditIsLoggedShownAndPassedOn)
{
    putNotes({{QStringLiteral("A.md"), kTwoCards}});
    const SrsCard card = cardsOf(kTwoCards, QStringLiteral("A.md"))[0];
    ASSERT_TRUE(ensure(card));
    // The cached note is no longer the text the editor loaded.
    runtime->writeCachedCopy(QStringLiteral("A.md"), "[Other](mk:card:id=k1)\n");

    QList<ParsedLogEntry> errors;
    bool failed = false;
    {
        SearchLogCapture log;
        try {
            mkWaitFor(source->persistSourceDocument(card, QString::fromUtf8(kTwoCards),
                                                    QStringLiteral("[New](mk:card:id=k1)\n")));
        } catch (const MkException &) {
            failed = true;
        }
        errors = log.errors();
    }

    EXPECT_TRUE(failed);
    EXPECT_EQ(messages,
              QStringList {QStringLiteral("Could not save this source to the local cloud update queue.")});
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].message, QStringLiteral("Could not queue a cloud review source edit"));
    EXPECT_EQ(errors[0].details, QStringLiteral("workspace=w1 file=A.md"));
    EXPECT_TRUE(runtime->saves().isEmpty());
    // The refused edit leaves the newer cached text untouched.
    EXPECT_EQ(runtime->cachedCopy(QStringLiteral("A.md")), QByteArray("[Other](mk:card:id=k1)\n"));
}

} // namespace
