/*
 * Drives a real review session over note files in a temporary folder and checks its state and
 * counters, the bytes on disk and the callbacks it fires. The usual path is to write a note, parse
 * it into cards as the index would, start the session with them, then await reveal, rate or
 * navigation steps. The parsed cards are a snapshot, so a note written after parsing plays the
 * part of an edit from elsewhere that the session must notice by reading again. Time stands still
 * at 2027-01-10 09:00 UTC unless a case moves the clock, which makes written dates exact.
 */
#include "srs/review_session/mk_review_session_view_model.h"

#include "coordination/mk_cross_process_lease_service.h"
#include "foundation/mk_exceptions.h"
#include "search/mk_search_log_capture.h"
#include "srs/review_session/mk_review_session_test_support.h"

#include <QDir>
#include <QRegularExpression>

namespace {

// These paths are relative to the workspace, the form that cards, events and log details carry.
// Custom recall, modified files and the source callbacks use the absolute form, so expectations on
// those wrap them in absolute().
const QString kNoteA = QStringLiteral("notes/a.md");
const QString kNoteB = QStringLiteral("notes/b.md");

// The id that the session's writer gave the first card link of a note.
QString writtenLinkId(const QByteArray &note)
{
    // The pattern needs "id=" right after "mk:card:", so a bare "mk:card" link gives no match. The
    // character class stops at the comma before the next field or at the closing bracket.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("mk:card:id=([0-9a-z.]+)")).match(QString::fromUtf8(note));
    // Group 1 leaves out the "mk:card:id=" prefix. The empty string means no id was found, which
    // the caller must check before building an expected note from it.
    return match.hasMatch() ? match.captured(1) : QString();
}

TEST_F(ReviewSessionTest, NewCardRatedGoodGainsItsScheduleAndReportsOneEvent)
{
    // The text around the link, including the two-byte UTF-8 letter at the end, is there to show
    // that the write changes the link and keeps the other bytes.
    writeNote(kNoteA, "Intro\n[Q](mk:card)\nAnswer\n\nTail \xc3\xa9\n");
    startScheduled(indexedCards(kNoteA));
    ASSERT_EQ(session.state(), ReviewSessionState::showingFront);
    mkWaitFor(session.revealBack());
    ASSERT_EQ(session.state(), ReviewSessionState::showingBack);
    mkWaitFor(session.rate(SrsRating::good));

    const QByteArray note = readNote(kNoteA);
    // The session makes up the id for a card that had none, so it is read back from the note and
    // put into the expected text.
    const QString id = writtenLinkId(note);
    ASSERT_FALSE(id.isEmpty()) << note.toStdString();
    // The due date is three days after the review: 10 January 09:00 becomes 13 January 09:00. The
    // three numbers in "state=3:0:3" must come back as the event's state list below.
    EXPECT_EQ(note, "Intro\n[Q](mk:card:id=" + id.toUtf8()
                        + ",model=1.3,due=2027-01-13T09:00:00.000Z,at=2027-01-10T09:00:00.000Z,"
                          "state=3:0:3)\nAnswer\n\nTail \xc3\xa9\n");
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].id(), id);
    EXPECT_EQ(events[0].path(), kNoteA);
    EXPECT_EQ(events[0].model(), QStringLiteral("1.3"));
    EXPECT_EQ(events[0].state(), (QList<double>{3, 0, 3}));
    EXPECT_EQ(events[0].at(), utcAt(2027, 1, 10, 9));
    // The event names the note by its relative path, while the set of modified files holds the
    // absolute one.
    EXPECT_EQ(session.modifiedFiles(), QSet<QString>{absolute(kNoteA)});
    EXPECT_EQ(session.state(), ReviewSessionState::finished);
    EXPECT_EQ(session.reviewedCount(), 1);
    EXPECT_EQ(session.remainingCount(), 0);
}

TEST_F(ReviewSessionTest, OldModelCardsAreDueSixtyDaysAfterTheirReviewAtTheLatest)
{
    struct Case
    {
        const char *model;
        MkDateTime now;
        bool due;
    };
    // The rows sit on both sides of local midnight, because a card is due from the start of its
    // local day. In Berlin, 00:05 on 2 March is still 23:05 on 1 March in UTC, and 00:05 on 11
    // April is 22:05 on 10 April, so a comparison of UTC days would fail here.
    const Case cases[] = {
        {"1.3", localAt(2027, 3, 1, 23, 30), false},
        {"1.3", localAt(2027, 3, 2, 0, 5), true},
        {"6.0", localAt(2027, 3, 2, 12), false},
        {"6.0", localAt(2027, 4, 10, 23, 30), false},
        {"6.0", localAt(2027, 4, 11, 0, 5), true},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(std::string(row.model) + " " + row.now.toIso8601String().toStdString());
        // The first operand has to be a QByteArray, since two plain character pointers cannot be
        // joined with +.
        writeNote(kNoteA, QByteArray("[Q](mk:card:id=lqu5m2o0,model=") + row.model
                              + ",due=2027-04-11T10:00:00.000Z,at=2027-01-01T10:00:00.000Z,"
                                "state=3:2.5:4)\nA\n");
        // The clock moves before the start because due cards are picked when the session starts.
        // Starting again on the same session replaces the previous row's queue.
        clock.setNow(row.now);
        startScheduled(indexedCards(kNoteA));
        EXPECT_EQ(session.totalCount(), row.due ? 1 : 0);
        EXPECT_EQ(session.state(), row.due ? ReviewSessionState::showingFront
                                           : ReviewSessionState::finished);
    }
    // The note still holds the last row, whose model is 6.0, so the effective due date is the
    // stored one with no limit applied.
    const SrsCard card = indexedCards(kNoteA).first();
    EXPECT_EQ(ReviewSessionViewModel::effectiveModelV13Due(card), utcAt(2027, 4, 11, 10));
}

TEST_F(ReviewSessionTest, LinkRewrittenBetweenReadAndWriteSkipsTheCard)
{
    writeNote(kNoteA, "[Q](mk:card:id=lqu5m2o0)\nA\n\n[R](mk:card:id=lqu5m2o1)\nB\n");
    startScheduled(indexedCards(kNoteA));
    mkWaitFor(session.revealBack());
    const QByteArray elsewhere =
        "[Q](mk:card:id=lqu5m2o0,model=1.3,due=2027-01-20T09:00:00.000Z,"
        "at=2027-01-10T08:00:00.000Z,state=3:0:10)\nA\n\n[R](mk:card:id=lqu5m2o1)\nB\n";
    // Armed after the reveal, because the step runs once and an earlier request for the time would
    // use it up. During the rating it replaces the note after the session has read it, so the link
    // no longer matches when the write is due.
    clock.runBeforeNextNow([&] { writeNote(kNoteA, elsewhere); });
    mkWaitFor(session.rate(SrsRating::good));

    EXPECT_EQ(session.statusMessage(),
              QStringLiteral("This card was already reviewed in another window and was skipped."));
    // A card lost to another writer counts as removed and not as reviewed. No event goes out, and
    // the other writer's schedule stays in the note byte for byte.
    EXPECT_EQ(session.removedCount(), 1);
    EXPECT_EQ(session.reviewedCount(), 0);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(readNote(kNoteA), elsewhere);
    ASSERT_TRUE(session.currentCard());
    EXPECT_EQ(session.currentCard()->id(), QStringLiteral("lqu5m2o1"));
    EXPECT_EQ(session.state(), ReviewSessionState::showingFront);
}

TEST_F(ReviewSessionTest, FailedWriteKeepsTheCardOnItsBackForAnotherTry)
{
    const QByteArray before = "[Q](mk:card:id=lqu5m2o0)\nA\n";
    writeNote(kNoteA, before);
    startScheduled(indexedCards(kNoteA));
    mkWaitFor(session.revealBack());
    // The note turns read-only after the reveal and stays readable, so what fails is the write of
    // the rating.
    setReadOnly(kNoteA, true);
    {
        // The capture ends with this block, before the second attempt, so the one expected error
        // belongs to the failed write.
        SearchLogCapture log;
        mkWaitFor(session.rate(SrsRating::good));
        const QList<ParsedLogEntry> errors = log.errors();
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0].message, QStringLiteral("Could not persist card review"));
        EXPECT_EQ(errors[0].area, QStringLiteral("review"));
        EXPECT_EQ(errors[0].details, QStringLiteral("file=notes/a.md"));
    }
    EXPECT_EQ(session.statusMessage(), QStringLiteral("Could not save this review. Please try again."));
    EXPECT_EQ(session.state(), ReviewSessionState::showingBack);
    EXPECT_EQ(readNote(kNoteA), before);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(session.modifiedFiles().isEmpty());
    // The running flag must be cleared on failure too, or the next rating would be dropped as a
    // second action.
    EXPECT_FALSE(session.isReviewActionRunning());

    setReadOnly(kNoteA, false);
    mkWaitFor(session.rate(SrsRating::good));
    // A rating that succeeds also clears the message left by the failed one.
    EXPECT_EQ(session.statusMessage(), std::nullopt);
    EXPECT_EQ(events.size(), 1);
    EXPECT_EQ(session.state(), ReviewSessionState::finished);
    EXPECT_TRUE(readNote(kNoteA).startsWith("[Q](mk:card:id=lqu5m2o0,model=1.3,"));
}

TEST_F(ReviewSessionTest, SecondRateWhileTheFirstIsWritingIsDropped)
{
    writeNote(kNoteA, "[Q](mk:card:id=lqu5m2o0)\nA\n\n[R](mk:card:id=lqu5m2o1)\nB\n");
    startScheduled(indexedCards(kNoteA));
    mkWaitFor(session.revealBack());
    // Another writer holds the note, so the first rating waits for it in its write.
    MkLeaseHandle otherWriter = MkLeaseHandle::open(
        MkCrossProcessLeaseService::instance().pathResources({absolute(kNoteA)}).first());
    // Without this lock the first rating could finish at once, and the second would no longer
    // arrive during a write.
    ASSERT_TRUE(otherWriter.tryLock());
    // A QCoro task starts running when it is called, so the first rating is already under way when
    // the next line looks at the flag. It is held back by the lease until the release below.
    QCoro::Task<void> first = session.rate(SrsRating::good);
    ASSERT_TRUE(session.isReviewActionRunning());
    QCoro::Task<void> second = session.rate(SrsRating::easy);
    // The release has to come before the waits, as the first rating cannot finish while this
    // handle holds the note.
    otherWriter.release();
    mkWaitFor(std::move(first));
    mkWaitFor(std::move(second));

    ASSERT_EQ(events.size(), 1);
    // The surviving event carries the first rating. The dropped one neither replaces it nor rates
    // the next card, which still shows its front.
    EXPECT_EQ(events[0].rating(), SrsRating::good);
    EXPECT_EQ(session.reviewedCount(), 1);
    EXPECT_EQ(session.currentCard()->id(), QStringLiteral("lqu5m2o1"));
    EXPECT_EQ(session.state(), ReviewSessionState::showingFront);
}

TEST_F(ReviewSessionTest, CustomRecallMovesOnWithoutWritingAndRetryLeavesTheQueue)
{
    const QByteArray note = "[A](mk:card)\n1\n\n[B](mk:card)\n2\n\n[C](mk:card)\n3\n";
    writeNote(kNoteA, note);
    // Custom recall takes an absolute path and parses the note itself, so no indexed cards are
    // passed in. All three cards count, whatever their schedule.
    mkWaitFor(session.startCustomRecall(absolute(kNoteA)));
    ASSERT_EQ(session.mode(), ReviewSessionMode::customRecall);
    ASSERT_EQ(session.totalCount(), 3);

    mkWaitFor(session.revealBack());
    // Even "again" moves on to the next card here and does not put the card back in the queue.
    mkWaitFor(session.rate(SrsRating::again));
    EXPECT_EQ(session.reviewedCount(), 1);
    EXPECT_EQ(session.currentCard()->front(), QStringLiteral("B"));
    mkWaitFor(session.skip());
    EXPECT_EQ(session.reviewedCount(), 2);
    mkWaitFor(session.revealBack());
    mkWaitFor(session.retry());
    EXPECT_EQ(session.reviewedCount(), 3);
    // Retrying C takes it out of the list, leaving two cards, yet it still raises the reviewed
    // count from 2 to 3.
    EXPECT_EQ(session.cards().size(), 2);
    EXPECT_EQ(session.localSnapshotParseCount(), 1); // read eight times, never changed
    EXPECT_EQ(session.state(), ReviewSessionState::finished);
    EXPECT_EQ(readNote(kNoteA), note);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(session.modifiedFiles().isEmpty());

    // Retrying in a scheduled review is no rating either.
    startScheduled(indexedCards(kNoteA));
    mkWaitFor(session.revealBack());
    mkWaitFor(session.retry());
    // The new start has reset the counters, so this 1 is the retried card A alone. B and C remain
    // in the queue.
    EXPECT_EQ(session.reviewedCount(), 1);
    EXPECT_EQ(session.cards().size(), 2);
    EXPECT_EQ(session.currentCard()->front(), QStringLiteral("B"));
    EXPECT_EQ(readNote(kNoteA), note);
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(ReviewSessionTest, FileNavigationFollowsRunsOfTheQueue)
{
    writeNote(kNoteA, "[A1](mk:card)\n1\n\n[A2](mk:card)\n2\n");
    writeNote(kNoteB, "[B1](mk:card)\n1\n");
    const QList<SrsCard> a = indexedCards(kNoteA);
    // Two files make three runs here: A1, then B1, then A2. Going to the next file from B1
    // therefore lands on A2, although the first note was visited before.
    startScheduled({a[0], indexedCards(kNoteB)[0], a[1]});
    // The lambda dereferences the current card, so it may be called only while the session shows
    // one.
    auto front = [this] { return session.currentCard()->front(); };

    EXPECT_FALSE(session.canGoToPreviousFile());
    EXPECT_TRUE(session.canGoToNextFile());
    mkWaitFor(session.goToFirstCardOfNextFile());
    EXPECT_EQ(front(), QStringLiteral("B1"));
    mkWaitFor(session.goToFirstCardOfNextFile());
    EXPECT_EQ(front(), QStringLiteral("A2"));
    EXPECT_FALSE(session.canGoToNextFile());
    mkWaitFor(session.goToFirstCardOfPreviousFile());
    EXPECT_EQ(front(), QStringLiteral("B1"));
    mkWaitFor(session.goToFirstCardOfPreviousFile());
    EXPECT_EQ(front(), QStringLiteral("A1"));
    EXPECT_EQ(session.state(), ReviewSessionState::showingFront);
}

TEST_F(ReviewSessionTest, AnsweredCardsShowAgainAndUnansweredOnesThatStoppedBeingDueDrop)
{
    writeNote(kNoteA, "[A1](mk:card:id=lqu5m2o0)\n1\n");
    writeNote(kNoteB, "[B1](mk:card:id=lqu5m2o1)\n1\n");
    startScheduled({indexedCards(kNoteA)[0], indexedCards(kNoteB)[0]});
    mkWaitFor(session.revealBack());
    mkWaitFor(session.rate(SrsRating::good));
    ASSERT_EQ(session.currentCard()->front(), QStringLiteral("B1"));

    mkWaitFor(session.goToPreviousCard());
    EXPECT_EQ(session.currentCard()->front(), QStringLiteral("A1"));
    // A1 now has a due date in the future and would fail the due check, but it was answered in
    // this session and so still shows, with its new schedule.
    EXPECT_TRUE(session.currentCard()->schedule().due().has_value());
    EXPECT_EQ(session.state(), ReviewSessionState::showingFront);

    // Another window reviews B1 meanwhile.
    writeNote(kNoteB, "[B1](mk:card:id=lqu5m2o1,model=1.3,due=2027-01-20T09:00:00.000Z,"
                      "at=2027-01-10T08:00:00.000Z,state=3:0:10)\n1\n");
    mkWaitFor(session.goToNextCard());
    // B1 was not answered here and is now due on 20 January, so it leaves the queue and the total
    // falls from 2 to 1. Unlike a card skipped during a rating, it does not count as removed.
    EXPECT_EQ(session.totalCount(), 1);
    EXPECT_EQ(session.removedCount(), 0);
    EXPECT_EQ(session.state(), ReviewSessionState::finished);
}

TEST_F(ReviewSessionTest, VanishedNoteLeavesTheQueueCardByCard)
{
    writeNote(kNoteA, "[A1](mk:card:id=lqu5m2o0)\n1\n\n[A2](mk:card:id=lqu5m2o2)\n2\n");
    writeNote(kNoteB, "[B1](mk:card:id=lqu5m2o1)\n1\n\n[B2](mk:card:id=lqu5m2o3)\n2\n");
    const QList<SrsCard> a = indexedCards(kNoteA);
    const QList<SrsCard> b = indexedCards(kNoteB);
    QStringList reindexed;
    // The path is taken by value because a coroutine keeps its own copy of such a parameter, while
    // a reference could dangle once the coroutine is suspended.
    session.setOnSourceFileChanged([&reindexed](QString path) -> QCoro::Task<void> {
        reindexed.append(path);
        co_return;
    });
    // The notes alternate so that, after two answers, each one has an answered card and a waiting
    // card.
    startScheduled({a[0], b[0], a[1], b[1]});
    for (int answered = 0; answered < 2; ++answered) {
        mkWaitFor(session.revealBack());
        mkWaitFor(session.rate(SrsRating::good));
    }
    ASSERT_EQ(session.currentCard()->front(), QStringLiteral("A2"));

    ASSERT_TRUE(QFile::remove(absolute(kNoteA)));
    mkWaitFor(session.revealBack());
    EXPECT_EQ(session.state(), ReviewSessionState::showingFront);
    EXPECT_EQ(session.currentCard()->front(), QStringLiteral("B2"));
    // Deleting the note drops A2, the card being revealed, and leaves the answer to A1 counted:
    // two reviewed, one removed, one remaining.
    EXPECT_EQ(session.removedCount(), 1);
    EXPECT_EQ(session.reviewedCount(), 2);
    EXPECT_EQ(session.remainingCount(), 1);
    // A single entry shows that the callback fired for the deleted note and not for the session's
    // own writes when it saved the two ratings.
    EXPECT_EQ(reindexed, QStringList{absolute(kNoteA)});

    mkWaitFor(session.revealBack());
    mkWaitFor(session.rate(SrsRating::good));
    EXPECT_EQ(session.state(), ReviewSessionState::finished);
    EXPECT_EQ(session.remainingCount(), 0);
}

TEST_F(ReviewSessionTest, StableReadThatDiffersFromTheIndexIsReportedOncePerSnapshot)
{
    writeNote(kNoteA, "[Now](mk:card:id=lqu5m2o0)\n1\n");
    // Parsed before the rewrite below, so this card still has the front "Now". The shared id lets
    // the session find it again under its changed text.
    SrsCard indexed = indexedCards(kNoteA)[0];
    writeNote(kNoteA, "[Changed](mk:card:id=lqu5m2o0)\n1\n");
    QList<ReviewStaleLocalSource> reports;
    QStringList missing;
    ReviewSessionStartCallbacks callbacks;
    callbacks.onStaleLocalSourceSnapshot = [&reports](const ReviewStaleLocalSource &report) {
        reports.append(report);
    };
    callbacks.onMissingLocalSource = [&missing](const QString &path) { missing.append(path); };
    startScheduled({indexed}, callbacks);
    mkWaitFor(session.revealBack());
    session.returnToFront();
    // Start, reveal and return to front have all read the same text by now, and it was reported
    // once.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].path, absolute(kNoteA));
    EXPECT_EQ(reports[0].source, QStringLiteral("[Changed](mk:card:id=lqu5m2o0)\n1\n"));
    EXPECT_EQ(reports[0].expectedStat.type, ReviewSourceFileStatus::Type::file);
    // The size is in bytes: 9 for "[Changed]", 21 for the bracketed link and 3 for the answer line
    // with its two line breaks.
    EXPECT_EQ(reports[0].expectedStat.size, 33);
    EXPECT_EQ(session.currentCard()->front(), QStringLiteral("Changed"));

    // A new text is a new snapshot, reported again; a matching one is not.
    writeNote(kNoteA, "[Again](mk:card:id=lqu5m2o0)\n1\n");
    mkWaitFor(session.revealBack());
    EXPECT_EQ(reports.size(), 2);
    EXPECT_TRUE(missing.isEmpty());

    writeNote(kNoteA, "[Fresh](mk:card:id=lqu5m2o0)\n1\n");
    // The cards are parsed from the text now on disk, so index and note agree and the count of
    // reports stays at 2.
    startScheduled(indexedCards(kNoteA), callbacks);
    mkWaitFor(session.revealBack());
    EXPECT_EQ(reports.size(), 2);

    ASSERT_TRUE(QFile::remove(absolute(kNoteA)));
    // Returning to the front reads the note as well, so the deletion is noticed here. The
    // session's one card goes and the session finishes.
    session.returnToFront();
    EXPECT_EQ(missing, QStringList{absolute(kNoteA)});
    EXPECT_EQ(session.state(), ReviewSessionState::finished);
    EXPECT_EQ(session.removedCount(), 1);
}

TEST_F(ReviewSessionTest, AReadDuringWhichTheNoteChangedIsNotReportedStale)
{
    writeNote(kNoteA, "[Now](mk:card:id=lqu5m2o0)\n1\n");
    const SrsCard indexed = indexedCards(kNoteA)[0];
    writeNote(kNoteA, "[Changed](mk:card:id=lqu5m2o0)\n1\n");
    // Every second status read sees a newer modification time: each read straddles a write.
    int statusReads = 0;
    // The counter adds 0 and 1 milliseconds in turn, so the status taken before a read differs
    // from the one taken after it, even though the file itself is at rest.
    session.setFileStatusReader([&statusReads](const QString &path) {
        const QFileInfo info(path);
        ReviewSourceFileStatus status;
        status.type = ReviewSourceFileStatus::Type::file;
        status.size = info.size();
        status.modifiedMs = info.lastModified().toMSecsSinceEpoch() + (statusReads++ % 2);
        return status;
    });
    QList<ReviewStaleLocalSource> reports;
    ReviewSessionStartCallbacks callbacks;
    callbacks.onStaleLocalSourceSnapshot = [&reports](const ReviewStaleLocalSource &report) {
        reports.append(report);
    };
    startScheduled({indexed}, callbacks);
    mkWaitFor(session.revealBack());
    // Four status reads make at least two such pairs, which shows that the replaced reader was
    // really used.
    EXPECT_GE(statusReads, 4);
    EXPECT_TRUE(reports.isEmpty());
    // A changing status holds back the report alone. The text that was read is still used, and the
    // card can be revealed.
    EXPECT_EQ(session.currentCard()->front(), QStringLiteral("Changed"));
    EXPECT_EQ(session.state(), ReviewSessionState::showingBack);

    // With reads that agree, the same indexed card is reported.
    session.setFileStatusReader(nullptr);
    startScheduled({indexed}, callbacks);
    EXPECT_EQ(reports.size(), 1);
}

TEST_F(ReviewSessionTest, EveryShowAndRevealReadsTheNoteAgain)
{
    writeNote(kNoteA, "[Q](mk:card:id=lqu5m2o0)\nfirst\n");
    startScheduled(indexedCards(kNoteA));
    mkWaitFor(session.revealBack());
    EXPECT_EQ(session.currentCard()->back(), QStringLiteral("first"));
    session.returnToFront();
    // The same size, other bytes.
    writeNote(kNoteA, "[Q](mk:card:id=lqu5m2o0)\nsecnd\n");
    mkWaitFor(session.revealBack());
    EXPECT_EQ(session.currentCard()->back(), QStringLiteral("secnd"));
    // One parse for each distinct text: the repeated reads of the first version share theirs.
    EXPECT_EQ(session.localSnapshotParseCount(), 2);
}

TEST_F(ReviewSessionTest, ALongNoteReadsWholeAndAFolderInItsPlaceIsMissing)
{
    // An answer far past any single read's size: the last card's back must come whole.
    const QByteArray tail(3 * 1024 * 1024, 'x');
    // The closing "end" sits after 3 MiB of filler, so an answer cut short at any point would lack
    // it.
    writeNote(kNoteA, "[A](mk:card:id=lqu5m2o0)\n1\n\n[B](mk:card:id=lqu5m2o2)\n" + tail + "end\n");
    const QList<SrsCard> cards = indexedCards(kNoteA);
    ASSERT_EQ(cards.size(), 2);
    QStringList reindexed;
    session.setOnSourceFileChanged([&reindexed](QString path) -> QCoro::Task<void> {
        reindexed.append(path);
        co_return;
    });
    // B goes first so that the long answer is checked before the note is replaced by a folder,
    // leaving A to meet the folder.
    startScheduled({cards[1], cards[0]});
    mkWaitFor(session.revealBack());
    ASSERT_EQ(session.currentCard()->front(), QStringLiteral("B"));
    EXPECT_EQ(session.currentCard()->back(), QString::fromLatin1(tail + "end"));
    mkWaitFor(session.rate(SrsRating::good));
    ASSERT_EQ(session.currentCard()->front(), QStringLiteral("A"));

    ASSERT_TRUE(QFile::remove(absolute(kNoteA)));
    // The path exists again but is no longer a file. The session must treat that as a missing
    // note.
    ASSERT_TRUE(QDir().mkpath(absolute(kNoteA)));
    mkWaitFor(session.revealBack());
    EXPECT_EQ(reindexed, QStringList{absolute(kNoteA)});
    EXPECT_EQ(session.state(), ReviewSessionState::finished);
    EXPECT_EQ(session.removedCount(), 1);
}

TEST_F(ReviewSessionTest, StopwatchRunsOnlyWhileACardShowsAndTheAppIsActive)
{
    session.setElapsedTimingActive(false);
    EXPECT_EQ(notifications, 0);
    writeNote(kNoteA, "[Q](mk:card)\nA\n");
    startScheduled(indexedCards(kNoteA));
    // The inactive setting made before the start is remembered, so showing a card does not start
    // the stopwatch by itself.
    EXPECT_FALSE(session.isElapsedTimingActive());

    session.setElapsedTimingActive(true);
    EXPECT_TRUE(session.isElapsedTimingActive());
    clock.advanceMilliseconds(4'000);
    // Taken after the stopwatch was switched on, so the difference below counts the notification
    // for the pause alone.
    const int before = notifications;
    session.setElapsedTimingActive(false);
    EXPECT_EQ(notifications, before + 1);
    EXPECT_FALSE(session.isElapsedTimingActive());
    clock.advanceMilliseconds(9'000);
    // The 4 seconds before the pause count and the 9 seconds after it do not. Setting the same
    // value again must not notify a second time.
    EXPECT_EQ(session.elapsed(), std::chrono::seconds(4));
    session.setElapsedTimingActive(false);
    EXPECT_EQ(notifications, before + 1);

    session.exit();
    EXPECT_EQ(session.elapsed(), std::chrono::microseconds(0));
    EXPECT_EQ(session.state(), ReviewSessionState::idle);
}

TEST_F(ReviewSessionTest, EmptyOrNothingDueFinishesAtOnce)
{
    writeNote(kNoteA, "[Q](mk:card:id=lqu5m2o0,model=1.3,due=2027-01-20T09:00:00.000Z,"
                      "at=2027-01-10T08:00:00.000Z,state=3:0:10)\nA\n");
    // The first list is empty. The second holds a card due on 20 January, ten days after the
    // clock's time, so both end with an empty queue and no current card.
    for (const QList<SrsCard> &cards : {QList<SrsCard>{}, indexedCards(kNoteA)}) {
        startScheduled(cards);
        EXPECT_EQ(session.state(), ReviewSessionState::finished);
        EXPECT_EQ(session.totalCount(), 0);
        EXPECT_FALSE(session.currentCard());
        EXPECT_FALSE(session.isElapsedTimingActive());
    }
}

TEST_F(ReviewSessionTest, UnparseableCustomRecallEndsInError)
{
    // The replacement parser throws without looking at the path, so no note has to be written. The
    // exception must end up in the session's state instead of reaching the caller.
    session.setCardFileParser([](const QString &) -> QList<SrsCard> {
        throw MkStateException(QStringLiteral("A parsed card tag could not be located in its source."));
    });
    mkWaitFor(session.startCustomRecall(absolute(kNoteA)));
    EXPECT_EQ(session.state(), ReviewSessionState::error);
    EXPECT_EQ(session.errorMessage(),
              QStringLiteral("Bad state: A parsed card tag could not be located in its source."));
    EXPECT_FALSE(session.isElapsedTimingActive());
}

TEST_F(ReviewSessionTest, QueueKeysNameTheIdOrThePlace)
{
    writeNote(kNoteA, "[A](mk:card:id=lqu5m2o0)\n1\n\n[B](mk:card)\n2\n");
    const QList<SrsCard> cards = indexedCards(kNoteA);
    EXPECT_EQ(ReviewSessionViewModel::cardQueueKey(cards[0]), QStringLiteral("id:lqu5m2o0"));
    EXPECT_EQ(ReviewSessionViewModel::cardQueueKey(cards[1]), QStringLiteral("path:notes/a.md:line:3"));
}

TEST_F(ReviewSessionTest, SourceLocationGettersDescribeTheCurrentCard)
{
    writeNote(QStringLiteral("top.md"), "[Q](mk:card)\nA\n");
    writeNote(kNoteA, "[Q](mk:card)\nA\n");
    startScheduled({indexedCards(QStringLiteral("top.md"))[0], indexedCards(kNoteA)[0]});
    EXPECT_EQ(session.sourceFileName(), QStringLiteral("top.md"));
    // A note directly in the workspace reports "/" as its folder, while a nested one reports the
    // relative folder name without a slash.
    EXPECT_EQ(session.sourceFolderPath(), QStringLiteral("/"));
    EXPECT_EQ(session.currentCardSourcePath(), absolute(QStringLiteral("top.md")));
    mkWaitFor(session.goToNextCard());
    EXPECT_EQ(session.sourceFolderPath(), QStringLiteral("notes"));
    EXPECT_EQ(session.ratingProjections(session.currentCard(), utcAt(2027, 1, 10)).size(), 4);
    // Having no current card is a valid input and gives an empty result.
    EXPECT_TRUE(session.ratingProjections(std::nullopt, utcAt(2027, 1, 10)).isEmpty());
}

TEST_F(ReviewSessionTest, NavigationWaitsForTheAnswerSaverAndStaysWhenItFails)
{
    writeNote(kNoteA, "[A](mk:card)\n1\n\n[B](mk:card)\n2\n");
    startScheduled(indexedCards(kNoteA));
    // This optional holds the value false and is not empty. False keeps the session on its card,
    // while an empty optional, set further down, lets it move on.
    std::optional<bool> answer = false;
    int saves = 0;
    // The saver captures by reference, so changing the answer between the two calls changes what
    // the next one returns. It ran for both moves, including the one that was held back.
    session.setPendingAnswerSaver([&]() -> QCoro::Task<std::optional<bool>> {
        ++saves;
        co_return answer;
    });
    mkWaitFor(session.goToNextCard());
    EXPECT_EQ(session.currentIndex(), 0);
    answer = std::nullopt;
    mkWaitFor(session.goToNextCard());
    EXPECT_EQ(session.currentIndex(), 1);
    EXPECT_EQ(saves, 2);
}

} // namespace
