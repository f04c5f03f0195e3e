/*
 * Checks the batch document, the line log that holds batches, and the window of days handled
 * automatically. Batch tests make a batch under a fixed clock, parse its bytes into JSON, alter
 * that document and read it again, which shows what the batch id covers and in which order faults
 * are reported. The id is a digest over the creation time, the folder date and the events in
 * canonical form. Log tests join batch lines by hand to show how unfinished, repeated, blank and
 * overlong lines are treated. Window tests fix both edges of the range in UTC.
 */
#include "srs/review_events/mk_review_event_automatic_window.h"
#include "srs/review_events/mk_review_event_batch.h"
#include "srs/review_events/mk_review_event_batch_layout.h"
#include "srs/review_events/mk_review_event_codec.h"
#include "srs/review_events/mk_review_event_log_codec.h"

#include "foundation/mk_json.h"
#include "srs/review_events/mk_review_event_test_support.h"

#include <QCryptographicHash>

#include <functional>

#include <gtest/gtest.h>

namespace {

// The creation time comes from the clock, so a manual one makes the batch, its id and its bytes
// repeatable.
MkReviewEventBatch batchAt(const MkDateTime &createdAt, const QList<SrsReviewEvent> &events)
{
    const MkManualClock clock(createdAt);
    return MkReviewEventBatch::fromEvents(events, clock);
}

// Has to match the fixture `batch_v2.json` in both its event and its time, 08:05:09.007123 UTC;
// any other microsecond gives another id.
MkReviewEventBatch exampleBatch()
{
    return batchAt(utcAt(2025, 3, 4, 8, 5, 9, 7, 123), {exampleReviewEvent()});
}

std::string batchReadError(const QByteArray &bytes)
{
    return raisedMessage<MkFormatException>([&] { MkReviewEventBatch::fromJsonBytes(bytes); });
}

// Hands out the written document for editing. It still carries the original `batchId`, so an edit
// is judged against the old identity unless the test replaces the id as well.
MkJson documentOf(const MkReviewEventBatch &batch)
{
    return mkJsonParse(batch.toJsonBytes());
}

} // namespace

TEST(MkReviewEventBatchTest, ReproducesTheIdsOfAnIndependentWriter)
{
    const MkJson ids = mkJsonParse(reviewEventFixture("ids.json"));
    const MkReviewEventBatch made = exampleBatch();
    EXPECT_EQ(made.batchId(),
              QStringLiteral("23fada0006c1a3bfa0ea567459081c698239e1ad60ea723fb275fddf89ac1e77"));
    EXPECT_EQ(made.batchId().toStdString(), ids["batch_v2.json"].get<std::string>());
    // Byte for byte the document the other writer produced.
    EXPECT_EQ(made.toJsonBytes(), reviewEventFixture("batch_v2.json"));
    // The name starts with the time of day to the millisecond: 08:05:09.007 becomes 080509007, and
    // the 123 microseconds are left out. The full id follows.
    EXPECT_TRUE(MkReviewEventBatchLayout::batchFileName(made).startsWith(
        QStringLiteral("080509007-23fada00")));
    EXPECT_EQ(MkReviewEventBatchLayout::batchFileName(made),
              QStringLiteral("080509007-") + made.batchId() + QStringLiteral(".json"));

    const MkReviewEventBatch read = MkReviewEventBatch::fromJsonBytes(reviewEventFixture("batch_v2.json"));
    EXPECT_EQ(read.batchId(), made.batchId());
    // The microseconds missing from the file name are kept in the document.
    EXPECT_EQ(read.createdAt(), utcAt(2025, 3, 4, 8, 5, 9, 7, 123));

    // Version 1: pretty-printed, an offset time, events in the generic and legacy forms.
    const MkReviewEventBatch older =
        MkReviewEventBatch::fromJsonBytes(reviewEventFixture("batch_v1.json"));
    EXPECT_EQ(older.batchId().toStdString(), ids["batch_v1.json"].get<std::string>());
    EXPECT_EQ(older.createdAt(), utcAt(2024, 11, 5, 9, 20, 30, 500));
    EXPECT_EQ(older.dailyFolderDate(), QStringLiteral("2024-11-05"));
    ASSERT_EQ(older.events().size(), 2);
    EXPECT_EQ(older.events().at(0).id(), QStringLiteral("k3p9"));
    EXPECT_EQ(older.events().at(0).path(), QStringLiteral("Zoologie/Käfer.md"));
    EXPECT_EQ(older.events().at(1).model(), QStringLiteral("1.1"));
    EXPECT_EQ(older.events().at(1).path(), QStringLiteral("Zoologie/Käfer.md"));
}

TEST(MkReviewEventBatchTest, WrittenBatchReadsBackWithItsIdTimeAndEvents)
{
    // Given as b, a, c to show the sorting. c is the earliest, and a and b share one time, so
    // their ids decide: the batch holds c, a, b.
    const QList<SrsReviewEvent> events {
        reviewEventAt(QStringLiteral("b"), utcAt(2025, 6, 1, 10)),
        reviewEventAt(QStringLiteral("a"), utcAt(2025, 6, 1, 10)),
        reviewEventAt(QStringLiteral("c"), utcAt(2025, 5, 31, 23, 59, 59, 999)),
    };
    const MkReviewEventBatch batch = batchAt(utcAt(2025, 6, 1, 23, 30, 0, 0, 1), events);
    // The folder date follows the creation time, not the events: c lies on May 31, yet the batch
    // belongs to June 1.
    EXPECT_EQ(batch.dailyFolderDate(), QStringLiteral("2025-06-01"));
    EXPECT_EQ(batch.batchId().size(), 64);

    const MkReviewEventBatch read = MkReviewEventBatch::fromJsonBytes(batch.toJsonBytes());
    EXPECT_EQ(read.batchId(), batch.batchId());
    EXPECT_EQ(read.createdAt(), utcAt(2025, 6, 1, 23, 30, 0, 0, 1));
    // The time ends in .000001, so the remainder below the millisecond is exactly 1; a time cut to
    // milliseconds would give 0.
    EXPECT_EQ(read.createdAt().microsecondsSinceEpoch() % 1000, 1);
    EXPECT_EQ(read.dailyFolderDate(), batch.dailyFolderDate());
    QStringList order;
    for (const SrsReviewEvent &event : read.events()) {
        order.append(event.id());
    }
    EXPECT_EQ(order, (QStringList {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}));
    // Writing the read batch again yields the same bytes, so reading loses nothing that the
    // document holds.
    EXPECT_EQ(read.toJsonBytes(), batch.toJsonBytes());
    EXPECT_TRUE(documentOf(batch)["createdAt"].get<std::string>().ends_with(".000001Z"));
}

TEST(MkReviewEventBatchTest, AnEventWrittenOutsideItsDigestedFormReadsAsDigested)
{
    // The identity covers each event's canonical form; an event written otherwise (here a
    // time finer than the millisecond and a backslashed path) is read from that form, one
    // written in it as it is.
    const MkReviewEventBatch batch =
        batchAt(utcAt(2025, 6, 1, 12), {reviewEventAt(QStringLiteral("a"), utcAt(2025, 6, 1, 10, 0, 0, 7)),
                                        reviewEventAt(QStringLiteral("b"), utcAt(2025, 6, 1, 11))});
    // The `batchId` stays as it was while event a is rewritten. Its time of 7.4 ms is read as 7 ms
    // and its backslash as a slash, which gives back the digested form, so the old id still
    // verifies.
    MkJson document = documentOf(batch);
    document["events"][0]["at"] = "2025-06-01T10:00:00.007400Z";
    document["events"][0]["path"] = "notes\\a.md";

    const MkReviewEventBatch read = MkReviewEventBatch::fromJsonBytes(mkJsonCompact(document));

    EXPECT_EQ(read.batchId(), batch.batchId());
    ASSERT_EQ(read.events().size(), 2);
    EXPECT_EQ(read.events().at(0).at(), utcAt(2025, 6, 1, 10, 0, 0, 7));
    EXPECT_EQ(read.events().at(0).path(), QStringLiteral("notes/a.md"));
    EXPECT_EQ(read.events().at(1).at(), utcAt(2025, 6, 1, 11));
    // The unusual spelling does not survive: what was read is written back in canonical form.
    EXPECT_EQ(read.toJsonBytes(), batch.toJsonBytes());
}

TEST(MkReviewEventBatchTest, OnlyTheCanonicalFormOfAnEventIsDigested)
{
    const MkReviewEventBatch batch =
        batchAt(utcAt(2025, 6, 1, 12), {reviewEventAt(QStringLiteral("a"), utcAt(2025, 6, 1, 9)),
                                        reviewEventAt(QStringLiteral("b"), utcAt(2025, 6, 1, 10))});
    // One way to spell an event differently; `what` names the case when an expectation fails.
    struct Writing
    {
        const char *what;
        std::function<void(MkJson &)> apply;
    };
    // Each reads as the same event, written otherwise than the digest reads it.
    const QList<Writing> writings {
        {"members in another order",
         [](MkJson &event) {
             // Erasing and adding the member again moves it to the end. That makes a difference
             // only because the JSON object keeps its members in insertion order.
             const MkJson id = event["id"];
             event.erase("id");
             event["id"] = id;
         }},
        {"one member more", [](MkJson &event) { event["note"] = "kept aside"; }},
        {"states as integers", [](MkJson &event) { event["state"] = MkJson::array({3, 0, 4}); }},
        {"a time in another zone", [](MkJson &event) { event["at"] = "2025-06-01T11:00:00.000+02:00"; }},
        {"a time without its milliseconds", [](MkJson &event) { event["at"] = "2025-06-01T09:00:00Z"; }},
        {"a path with a backslash", [](MkJson &event) { event["path"] = "notes\\a.md"; }},
    };
    for (const Writing &writing : writings) {
        // Parsed afresh for each case, so that one rewriting does not carry over into the next.
        MkJson document = documentOf(batch);
        writing.apply(document["events"][0]);
        // Under the id of the canonical form the batch reads as written by its maker.
        const MkReviewEventBatch read = MkReviewEventBatch::fromJsonBytes(mkJsonCompact(document));
        EXPECT_EQ(read.batchId(), batch.batchId()) << writing.what;
        EXPECT_EQ(read.toJsonBytes(), batch.toJsonBytes()) << writing.what;

        // Under an id digested from the bytes as written it does not verify.
        MkJson payload = MkJson::object();
        payload["createdAt"] = document["createdAt"];
        payload["dailyFolderDate"] = document["dailyFolderDate"];
        payload["events"] = document["events"];
        document["batchId"] = QCryptographicHash::hash(mkJsonCompact(payload),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .toStdString();
        EXPECT_EQ(batchReadError(mkJsonCompact(document)),
                  "Review-event batch identity is invalid.")
            << writing.what;
    }
}

TEST(MkReviewEventBatchTest, ACopiedEventCountsOnceAndNoEventsAreRefused)
{
    const SrsReviewEvent event = reviewEventAt(QStringLiteral("a"), utcAt(2025, 1, 2));
    // Passing the same event twice leaves one, so a repeated event does not make the batch longer.
    EXPECT_EQ(batchAt(utcAt(2025, 1, 2), {event, event}).events().size(), 1);
    // An empty list is refused when the batch is made, with an argument exception; reading a
    // document without events raises a format exception instead.
    EXPECT_EQ(raisedMessage<MkArgumentException>([] { MkReviewEventBatch::fromEvents({}); }),
              "Invalid argument (events): must not be empty");
}

TEST(MkReviewEventBatchTest, AnyChangeToTheDigestedContentBreaksTheIdentity)
{
    const MkReviewEventBatch batch =
        batchAt(utcAt(2025, 3, 4, 8), {reviewEventAt(QStringLiteral("a"), utcAt(2025, 3, 4, 7)),
                                       reviewEventAt(QStringLiteral("b"), utcAt(2025, 3, 4, 7, 30))});
    // One edit of the whole document, unlike the rewriting of a single event above.
    struct Change
    {
        const char *what;
        std::function<void(MkJson &)> apply;
    };
    // Each edit leaves a document that still reads, so the refusal comes from the identity and not
    // from an earlier check. The creation time moves by a single microsecond, which shows that the
    // digest covers it at full precision. Swapping two events also breaks the id, whereas an
    // archive accepts its lines in another order.
    const QList<Change> changes {
        {"an event's path", [](MkJson &d) { d["events"][0]["path"] = "notes/b.md"; }},
        {"an event's time", [](MkJson &d) { d["events"][0]["at"] = "2025-03-04T07:00:00.001Z"; }},
        {"an event's due", [](MkJson &d) { d["events"][1]["due"] = "2025-03-09T07:30:00.000Z"; }},
        {"an event's offset", [](MkJson &d) { d["events"][1]["offset"] = 1; }},
        {"an event's model", [](MkJson &d) { d["events"][0]["model"] = "6.0"; }},
        {"an event's state", [](MkJson &d) { d["events"][0]["state"][2] = 4.5; }},
        {"the creation time", [](MkJson &d) { d["createdAt"] = "2025-03-04T08:00:00.000001Z"; }},
        {"the folder date", [](MkJson &d) { d["dailyFolderDate"] = "2025-03-05"; }},
        {"the order of two events",
         [](MkJson &d) { std::swap(d["events"][0], d["events"][1]); }},
    };
    for (const Change &change : changes) {
        MkJson document = documentOf(batch);
        change.apply(document);
        EXPECT_EQ(batchReadError(mkJsonCompact(document)),
                  "Review-event batch identity is invalid.")
            << change.what;
    }
    // A writer that digests anything but the canonical text (here states as integers) does not
    // verify, even though its events read.
    MkJson loose = documentOf(batch);
    // The reference is needed: a copy would leave the document's own events untouched.
    for (MkJson &event : loose["events"]) {
        event["state"] = MkJson::array({3, 0, 4});
    }
    // Holds what the digest covers and nothing else; the id replaces the old one only after it has
    // been computed.
    MkJson loosePayload = MkJson::object();
    loosePayload["createdAt"] = loose["createdAt"];
    loosePayload["dailyFolderDate"] = loose["dailyFolderDate"];
    loosePayload["events"] = loose["events"];
    loose["batchId"] = QCryptographicHash::hash(mkJsonCompact(loosePayload),
                                                QCryptographicHash::Sha256)
                           .toHex()
                           .toStdString();
    EXPECT_EQ(batchReadError(mkJsonCompact(loose)), "Review-event batch identity is invalid.");

    // Schema, version and the id itself are outside the digest; white space is too.
    MkJson document = documentOf(batch);
    // An unknown member is ignored on reading and leaves the id as it is.
    document["extra"] = true;
    EXPECT_EQ(MkReviewEventBatch::fromJsonBytes(mkJsonDump(document)).batchId(), batch.batchId());
}

TEST(MkReviewEventBatchTest, RefusesMalformedDocumentsWithTheFirstProblem)
{
    // Starts from a document that reads, so each case brings in one fault only.
    const MkJson valid = documentOf(exampleBatch());
    // Pairs an edit with the exact message it must raise.
    struct Case
    {
        const char *what;
        std::function<void(MkJson &)> apply;
        const char *message;
    };
    // The old id stays in place, so a changed time or date would break the identity as well. The
    // messages show that the fields are checked first and the identity after them. A folder date
    // of the wrong type is a bad field, while a string that is no calendar date, such as February
    // 30, or that lacks a digit, has its own message.
    const QList<Case> cases {
        {"version 3", [](MkJson &d) { d["version"] = 3; }, "Unsupported review-event batch schema."},
        {"the archive's schema", [](MkJson &d) { d["schema"] = "mnemark.review-events.archive"; },
         "Unsupported review-event batch schema."},
        {"no version", [](MkJson &d) { d.erase("version"); },
         "Unsupported review-event batch schema."},
        {"empty id", [](MkJson &d) { d["batchId"] = ""; },
         "Review-event field \"batchId\" is invalid."},
        {"unparsable time", [](MkJson &d) { d["createdAt"] = "yesterday"; },
         "Review-event field \"createdAt\" is invalid."},
        {"numeric folder date", [](MkJson &d) { d["dailyFolderDate"] = 20250304; },
         "Review-event field \"dailyFolderDate\" is invalid."},
        {"February 30", [](MkJson &d) { d["dailyFolderDate"] = "2025-02-30"; },
         "Review-event daily folder date is invalid."},
        {"short date", [](MkJson &d) { d["dailyFolderDate"] = "2025-3-04"; },
         "Review-event daily folder date is invalid."},
        {"no events", [](MkJson &d) { d["events"] = MkJson::array(); },
         "Review-event batch must contain at least one event."},
        {"an event that is no object", [](MkJson &d) { d["events"].push_back(7); },
         "Review event must be a JSON object."},
        {"an invalid event", [](MkJson &d) { d["events"][0]["state"] = MkJson::array({0}); },
         "Invalid review event: must begin with a valid rating code."},
        {"too many events",
         [](MkJson &d) {
             // Counted before any element is read.
             d["events"] = MkJson::array();
             // Both ends are included, so 10,001 elements are added. Each is a bare 0, which would
             // raise "Review event must be a JSON object." if the elements were looked at before
             // the count.
             for (int index = 0; index <= 10'000; ++index) {
                 d["events"].push_back(0);
             }
         },
         "Review-event batch contains too many events."},
    };
    for (const Case &testCase : cases) {
        MkJson document = valid;
        testCase.apply(document);
        EXPECT_EQ(batchReadError(mkJsonCompact(document)), testCase.message) << testCase.what;
    }
    EXPECT_EQ(batchReadError("[1]"), "Review-event batch must be a JSON object.");
    // The parser's own detail follows the prefix, so only the prefix is compared. The first input
    // stops in mid-document; the second holds the byte 0xFF, which cannot occur in UTF-8.
    EXPECT_TRUE(batchReadError("{\"schema\":").starts_with("Invalid review-event JSON: "));
    EXPECT_TRUE(batchReadError("{\"schema\":\"\xff\"}").starts_with("Invalid review-event JSON: "));
}

TEST(MkReviewEventLogTest, AnUnfinishedLastLineIsIgnoredAndMergeDropsIt)
{
    const MkReviewEventBatch first = batchAt(utcAt(2025, 3, 4, 8), {exampleReviewEvent()});
    const MkReviewEventBatch second =
        batchAt(utcAt(2025, 3, 4, 9), {reviewEventAt(QStringLiteral("z"), utcAt(2025, 3, 4, 9))});
    const QByteArray complete = MkReviewEventLogCodec::batchLine(first);
    // The first 40 bytes of a line stand for an append that was cut off; they end before the line
    // feed.
    const QByteArray log = complete + MkReviewEventLogCodec::batchLine(second).left(40);

    const MkReviewEventLogSnapshot snapshot =
        MkReviewEventLogCodec::decode(log, kMkReviewEventMaxLineBytes);
    ASSERT_EQ(snapshot.batches.size(), 1);
    EXPECT_EQ(snapshot.batches.first().batchId(), first.batchId());
    // `completeBytes` stops after the last line feed, so bytes added to it start on a line of
    // their own.
    EXPECT_EQ(snapshot.completeBytes, complete);
    // The first batch is already in the snapshot and the second is offered twice, yet only one
    // line is added. Starting from the complete bytes keeps the new line from being joined to the
    // cut one.
    EXPECT_EQ(MkReviewEventLogCodec::merge(snapshot, {second, first, second}),
              complete + MkReviewEventLogCodec::batchLine(second));

    // No line feed at all: nothing counts.
    const MkReviewEventLogSnapshot fragment =
        MkReviewEventLogCodec::decode(first.toJsonBytes(), kMkReviewEventMaxLineBytes);
    EXPECT_TRUE(fragment.batches.isEmpty());
    EXPECT_TRUE(fragment.completeBytes.isEmpty());
}

TEST(MkReviewEventLogTest, ABatchOnTwoLinesReadsOnceAndLineEndsMayVary)
{
    const MkReviewEventBatch first = batchAt(utcAt(2025, 3, 4, 8), {exampleReviewEvent()});
    const MkReviewEventBatch second =
        batchAt(utcAt(2025, 3, 4, 9), {reviewEventAt(QStringLiteral("z"), utcAt(2025, 3, 4, 9))});
    // Three batch lines with three line ends: CR LF followed by a blank line, a lone CR, and LF.
    // The lone CR has to count as a line end, or the second and third documents would run together
    // and fail to parse.
    const QByteArray log = first.toJsonBytes() + "\r\n\n" + second.toJsonBytes() + "\r"
                         + first.toJsonBytes() + "\n";
    const MkReviewEventLogSnapshot snapshot =
        MkReviewEventLogCodec::decode(log, kMkReviewEventMaxLineBytes);
    // The second copy of the first batch is dropped, and the batches keep the order in which they
    // first appear.
    ASSERT_EQ(snapshot.batches.size(), 2);
    EXPECT_EQ(snapshot.batches.at(0).batchId(), first.batchId());
    EXPECT_EQ(snapshot.batches.at(1).batchId(), second.batchId());
    EXPECT_EQ(snapshot.batchIds(), (QSet<QString> {first.batchId(), second.batchId()}));
}

TEST(MkReviewEventLogTest, ALineOverTheLimitOrNotABatchFailsTheWholeLog)
{
    const QByteArray first = MkReviewEventLogCodec::batchLine(exampleBatch());
    // 4,194,305 is 4 MiB and one byte, without the line feed. The content is no JSON either, so
    // the size message shows that the length is checked before the line is parsed.
    const QByteArray overLong = QByteArray(4'194'305, 'x') + '\n';
    EXPECT_EQ(raisedMessage<MkFormatException>([&] {
                  MkReviewEventLogCodec::decode(first + overLong, kMkReviewEventMaxLineBytes);
              }),
              "Review-event log line 2 exceeds its size limit.");
    // Blank lines count in the numbering.
    EXPECT_EQ(raisedMessage<MkFormatException>([&] {
                  MkReviewEventLogCodec::decode(first + "\n" + overLong, kMkReviewEventMaxLineBytes);
              }),
              "Review-event log line 3 exceeds its size limit.");
    // The valid first line does not help: one bad line that is complete raises an error for the
    // whole log, while an unfinished last line is merely skipped.
    EXPECT_TRUE(raisedMessage<MkFormatException>([&] {
                    MkReviewEventLogCodec::decode(first + "{oops\n", kMkReviewEventMaxLineBytes);
                }).starts_with("Invalid review-event JSON: "));
    EXPECT_EQ(raisedMessage<MkFormatException>([&] {
                  // 0xC3 opens a two-byte sequence, but 0x28 is a plain parenthesis and cannot
                  // continue it. The fault is reported for the log, not as a JSON error.
                  MkReviewEventLogCodec::decode(first + "\xc3\x28\n", kMkReviewEventMaxLineBytes);
              }),
              "Review-event log is not valid UTF-8.");
}

TEST(MkReviewEventAutomaticWindowTest, HoldsTwentyUtcDaysTodayIncluded)
{
    const MkDateTime now = utcAt(2025, 3, 21, 23, 59, 59, 999);
    EXPECT_EQ(MkReviewEventAutomaticWindow::currentUtcDate(now), QStringLiteral("2025-03-21"));
    // Both ends count: from March 2 to March 21 is 21 - 2 + 1 = 20 days.
    EXPECT_EQ(MkReviewEventAutomaticWindow::oldestIncludedUtcDate(now), QStringLiteral("2025-03-02"));
    // Midnight and the last millisecond of a day give the same start, so the window moves with the
    // date and not with the hour.
    EXPECT_EQ(MkReviewEventAutomaticWindow::oldestIncludedUtcDate(utcAt(2025, 3, 21)),
              QStringLiteral("2025-03-02"));
    // Covers the days on both sides of each edge; tomorrow lies outside, just as the day before
    // the oldest one does.
    const QList<std::pair<const char *, bool>> dates {
        {"2025-03-01", false}, {"2025-03-02", true}, {"2025-03-15", true},
        {"2025-03-21", true},  {"2025-03-22", false}};
    for (const auto &[date, included] : dates) {
        EXPECT_EQ(MkReviewEventAutomaticWindow::includesUtcDate(QString::fromLatin1(date), now),
                  included)
            << date;
    }
    // The UTC date, whatever the local zone says.
    EXPECT_EQ(MkReviewEventAutomaticWindow::currentUtcDate(utcAt(2025, 3, 21, 23).toLocal()),
              QStringLiteral("2025-03-21"));
}
