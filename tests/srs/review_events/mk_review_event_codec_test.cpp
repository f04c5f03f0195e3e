/*
 * Tests a codec that turns JSON into review events and back, normalises their note paths and
 * merges lists of them. Text goes through mkJsonParse into eventFromJson, which picks one of three
 * forms by the keys it finds: the compact one when "id" is there, else one with the result nested
 * under "next", else a flat legacy one. Events go back through eventToJson to compact bytes, so
 * one comparison covers field order and number format. The tests share small helpers but no state;
 * two of them pin the time zone because their results hang on local time.
 */
#include "srs/review_events/mk_review_event_codec.h"

#include "srs/mk_srs_test_support.h"
#include "support/mk_scoped_time_zone.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

SrsReviewEvent event(const QString &id, const MkDateTime &at, const QString &path = QStringLiteral("a.md"))
{
    return SrsReviewEvent(id, path, at, plusDays(at, 3), 0, QStringLiteral("1.3"), {3, 0, 3});
}

SrsReviewEvent read(const char *json)
{
    return MkReviewEventCodec::eventFromJson(mkJsonParse(QByteArray(json)));
}

QByteArray text(const SrsReviewEvent &value)
{
    return mkJsonCompact(MkReviewEventCodec::eventToJson(value));
}

} // namespace

TEST(MkReviewEventCodecTest, WritesTheCompactTextForm)
{
    // The inputs differ from the text they should give: the 999 microseconds are cut off, not
    // rounded up to .251, and the local due time is written in UTC. Whole state numbers gain a
    // decimal point, while the offset stays the integer 0.
    const SrsReviewEvent example(QStringLiteral("lx2k9a1b"), QStringLiteral("notes/Biology.md"),
                                 utcAt(2025, 3, 4, 8, 15, 30, 250, 999),
                                 utcAt(2025, 3, 8, 8, 15, 30, 250).toLocal(), 0,
                                 QStringLiteral("1.3"), {3, 0, 4});
    const QByteArray expected =
        R"({"id":"lx2k9a1b","path":"notes/Biology.md","at":"2025-03-04T08:15:30.250Z","due":"2025-03-08T08:15:30.250Z","offset":0,"model":"1.3","state":[3.0,0.0,4.0]})";
    EXPECT_EQ(text(example), expected);
    EXPECT_EQ(text(read(expected.constData())), expected);

    const SrsReviewEvent unusual(QStringLiteral("i\x01\"d"), QStringLiteral("Ä/ü\\x.md"),
                                 utcAt(2025, 1, 1), utcAt(2025, 1, 2), std::nullopt,
                                 QStringLiteral("6.0"), {3, 0.9, 10.96433194, 2.11121424});
    EXPECT_EQ(QString::fromUtf8(text(unusual)),
              QStringLiteral(R"({"id":"i\u0001\"d","path":"Ä/ü/x.md","at":"2025-01-01T00:00:00.000Z",)"
                             R"("due":"2025-01-02T00:00:00.000Z","offset":null,"model":"6.0",)"
                             R"("state":[3.0,0.9,10.96433194,2.11121424]})"));
}

TEST(MkReviewEventCodecTest, IdentityPrefixesTheIdLength)
{
    // The id "ab:c" contains the separator itself, so its length 4 comes first and tells where the
    // id ends. The last number is the instant in microseconds: 1704067200 seconds for 2024-01-01
    // UTC, times a million.
    EXPECT_EQ(MkReviewEventCodec::eventIdentity(event(QStringLiteral("ab:c"), utcAt(2024, 1, 1))),
              QStringLiteral("4:ab:c:1704067200000000"));
}

TEST(MkReviewEventCodecTest, ReadsCompactEventsToCanonicalInstants)
{
    // The fraction .123456 is cut to 123 milliseconds, a due value may be a bare date, and a
    // missing "offset" reads as std::nullopt. The rating has no key of its own here; the 3 at the
    // start of the state gives good.
    const SrsReviewEvent micro = read(
        R"({"id":"a","path":"a.md","at":"2024-05-01T10:00:00.123456Z","due":"2024-05-02","model":"1.3","state":[3,0,1]})");
    EXPECT_EQ(micro.at(), utcAt(2024, 5, 1, 10, 0, 0, 123));
    EXPECT_TRUE(micro.at().isUtc());
    EXPECT_EQ(micro.offset(), std::nullopt);
    EXPECT_EQ(micro.rating(), SrsRating::good);

    // A time without a zone is taken as local. Berlin is two hours ahead of UTC on 1 May, so 10:00
    // becomes 08:00 UTC; without the pinned zone the result would depend on the machine.
    const MkScopedTimeZone zone("Europe/Berlin");
    const SrsReviewEvent local = read(
        R"({"id":"a","path":"a.md","at":"2024-05-01T10:00:00","due":"2024-05-02T10:00:00Z","offset":null,"model":"1.3","state":[3,0,1]})");
    EXPECT_EQ(local.at(), utcAt(2024, 5, 1, 8));
    // "id" decides the form even when "next" is there too.
    EXPECT_EQ(read(R"({"id":"a","next":{},"path":"a.md","at":"2024-05-01","due":"2024-05-02","model":"1.3","state":[1]})")
                  .model(),
              QStringLiteral("1.3"));
}

TEST(MkReviewEventCodecTest, NormalisesWorkspaceRelativePaths)
{
    EXPECT_EQ(MkReviewEventCodec::normalizeWorkspaceRelativePath(QStringLiteral("notes//a\\b.md/")),
              QStringLiteral("notes/a/b.md"));
    EXPECT_EQ(MkReviewEventCodec::normalizeWorkspaceRelativePath(QStringLiteral("a\\b.md")),
              QStringLiteral("a/b.md"));
    // Refused are drive letters, even without a slash after them, a leading slash or backslash,
    // and "." or ".." as a segment. An empty path fails too, and so does "//", which has no
    // segment to keep.
    for (const QString &path :
         {QStringLiteral("C:/notes/a.md"), QStringLiteral("c:a.md"), QStringLiteral("/notes/a.md"),
          QStringLiteral("\\notes\\a.md"), QStringLiteral("../a.md"), QStringLiteral("a/./b.md"),
          QStringLiteral("a/.."), QString(), QStringLiteral("//")}) {
        try {
            MkReviewEventCodec::normalizeWorkspaceRelativePath(path);
            ADD_FAILURE() << "accepted " << path.toStdString();
        } catch (const MkFormatException &error) {
            EXPECT_EQ(error.message(),
                      QStringLiteral("Review-event path must be workspace-relative."));
        }
    }
    EXPECT_THROW(text(event(QStringLiteral("a"), utcAt(2024, 1, 1), QStringLiteral("../x.md"))),
                 MkFormatException);
}

TEST(MkReviewEventCodecTest, ReadingFailsWithTheFirstProblem)
{
    // The expected message is that of the first check that fails, so the rows fix the order of the
    // checks too. With a bad path and a state of [0] the path is reported; with [0] alone, the
    // rating code. A rating of 3 against a state starting with 2 is reported although the dates
    // and the card are missing.
    const struct {
        const char *json;
        // Numbers of the flat form fail in two ways. A value of the wrong kind, such as an
        // interval of 1.0 or a quoted ease factor, names its field; a whole interval out of range,
        // such as -1, the largest signed 64-bit integer or 100000000 days, gives the message about
        // numeric values.
        const char *message;
    } cases[] = {
        {R"({})", "Unknown review rating \"null\"."},
        {R"({"rating":5})", "Unknown review rating \"5\"."},
        {R"({"rating":"Good"})", "Unknown review rating \"Good\"."},
        {R"({"id":"","path":"a.md"})", "Review-event field \"id\" is invalid."},
        {R"({"id":"a","path":7})", "Review-event field \"path\" is invalid."},
        {R"({"id":"a","path":"a.md","at":"soon"})", "Review-event field \"at\" is invalid."},
        {R"({"id":"a","path":"a.md","at":"2024-01-01","due":"2024-01-02","offset":1.5})",
         "Review-event field \"offset\" is invalid."},
        {R"({"id":"a","path":"a.md","at":"2024-01-01","due":"2024-01-02","offset":"1"})",
         "Review-event field \"offset\" is invalid."},
        {R"({"id":"a","path":"a.md","at":"2024-01-01","due":"2024-01-02","model":""})",
         "Review-event field \"model\" is invalid."},
        {R"({"id":"a","path":"a.md","at":"2024-01-01","due":"2024-01-02","model":"1.3","state":[]})",
         "Review-event field \"state\" is invalid."},
        {R"({"id":"a","path":"a.md","at":"2024-01-01","due":"2024-01-02","model":"1.3","state":[3,"0"]})",
         "Review-event field \"state\" is invalid."},
        {R"({"id":"a","path":"a.md","at":"2024-01-01","due":"2024-01-02","model":"1.3","state":[0]})",
         "Invalid review event: must begin with a valid rating code."},
        {R"({"id":"a","path":"/a.md","at":"2024-01-01","due":"2024-01-02","model":"1.3","state":[0]})",
         "Review-event path must be workspace-relative."},
        {R"({"rating":3,"next":{"state":[2,0,1]}})",
         "Review-event rating does not match its resulting state."},
        {R"({"rating":3,"next":{"state":[3,0,1]},"previous":null})",
         "Review-event field \"previous\" is invalid."},
        {R"({"rating":3,"next":{"state":[3,0,1]},"previous":{"due":5},"reviewedAt":"2024-01-01","cardId":"a","filePath":"a.md","due":"x"})",
         "Review-event field \"due\" is invalid."},
        {R"({"rating":"good","reviewedAt":"2024-01-01T00:00:00Z","nextInterval":1.0})",
         "Review-event field \"nextInterval\" is invalid."},
        {R"({"rating":"good","reviewedAt":"2024-01-01T00:00:00Z","nextInterval":-1})",
         "Review-event numeric values are invalid."},
        {R"({"rating":"good","reviewedAt":"2024-01-01T00:00:00Z","nextInterval":9223372036854775807,"nextEaseFactor":2.5})",
         "Review-event numeric values are invalid."},
        {R"({"rating":"good","reviewedAt":"2024-01-01T00:00:00Z","nextInterval":100000000,"nextEaseFactor":2.5})",
         "Review-event numeric values are invalid."},
        {R"({"rating":"good","reviewedAt":"2024-01-01T00:00:00Z","nextInterval":1,"nextEaseFactor":"2.5"})",
         "Review-event field \"nextEaseFactor\" is invalid."},
        {R"({"rating":"good","reviewedAt":"2024-01-01T00:00:00Z","nextInterval":1,"nextEaseFactor":2.5})",
         "Review-event field \"cardId\" is invalid."},
    };
    for (const auto &testCase : cases) {
        try {
            read(testCase.json);
            ADD_FAILURE() << "accepted " << testCase.json;
        } catch (const MkFormatException &error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(testCase.message)) << testCase.json;
        }
    }
}

TEST(MkReviewEventCodecTest, ReadsTheGenericVersionOneForm)
{
    const MkScopedTimeZone zone("Europe/Berlin");
    const SrsReviewEvent read1 = read(
        R"({"rating":3,"cardId":"k1","filePath":"n\\a.md","reviewedAt":"2024-03-31T00:10:00+01:00",
            "previous":{"due":"2024-03-30T23:30:00+01:00"},
            "next":{"due":"2024-04-03T00:10:00Z","model":"1.3","state":[3,0,3]}})");
    EXPECT_EQ(read1.id(), QStringLiteral("k1"));
    EXPECT_EQ(read1.path(), QStringLiteral("n/a.md"));
    EXPECT_EQ(read1.at(), utcAt(2024, 3, 30, 23, 10));
    EXPECT_EQ(read1.due(), utcAt(2024, 4, 3, 0, 10));
    // The offset counts local calendar days, not hours. The review comes 40 minutes after the
    // previous due time, but in Berlin that is 23:30 on 30 March to 00:10 on 31 March, hence 1. In
    // UTC both fall on 30 March, at 22:30 and 23:10, so the pinned zone matters.
    EXPECT_EQ(read1.offset(), 1);
    EXPECT_EQ(read1.state(), (QList<double>{3, 0, 3}));

    // An empty "previous" is accepted and leaves the offset unknown, whereas a null one is refused
    // in the failure table above.
    const SrsReviewEvent noPrevious = read(
        R"({"rating":1,"cardId":"k1","filePath":"a.md","reviewedAt":"2024-03-01T00:00:00Z",
            "previous":{},"next":{"due":"2024-03-02T00:00:00Z","model":"6.0","state":[1,0.9,0.2,6]}})");
    EXPECT_EQ(noPrevious.offset(), std::nullopt);
    EXPECT_EQ(noPrevious.rating(), SrsRating::again);
}

TEST(MkReviewEventCodecTest, ReadsTheLegacyVersionOneForm)
{
    // This form carries no model or state, so the reader builds them: model 1.1, and the rating
    // code followed by the ease factor. Without a due date the interval is added in days, 1
    // January 10:00 plus 4 giving 5 January 10:00.
    const SrsReviewEvent legacy = read(
        R"({"rating":"good","reviewedAt":"2024-01-01T10:00:00Z","nextInterval":4,"nextEaseFactor":2.5,"cardId":"k","filePath":"a.md"})");
    EXPECT_EQ(legacy.model(), QStringLiteral("1.1"));
    EXPECT_EQ(legacy.state(), (QList<double>{3.0, 2.5}));
    EXPECT_EQ(legacy.due(), utcAt(2024, 1, 5, 10));
    EXPECT_EQ(legacy.offset(), std::nullopt);

    // "nextDueDate" wins over the interval, which would have given 5 January. The offset runs from
    // the scheduled date to the review, 30 December to 1 January, hence 2. The rating may be a
    // number as well as a word.
    const SrsReviewEvent withDates = read(
        R"({"rating":2,"reviewedAt":"2024-01-01T10:00:00Z","nextInterval":4,"nextEaseFactor":2.1,"nextDueDate":"2024-01-09T00:00:00Z","cardId":"k","filePath":"a.md","scheduledDueDate":"2023-12-30T10:00:00Z"})");
    EXPECT_EQ(withDates.due(), utcAt(2024, 1, 9));
    EXPECT_EQ(withDates.offset(), 2);
}

TEST(MkReviewEventCodecTest, ConstructionRefusesIncompleteEvents)
{
    // Each row breaks one rule and leaves the other fields valid. In the last one 2.5 is finite,
    // so it passes the check on the vector and fails as a rating code.
    const MkDateTime at = utcAt(2024, 1, 1);
    const struct {
        QString id;
        QString path;
        QString model;
        QList<double> state;
        const char *field;
        const char *detail;
    } cases[] = {
        {"", "a.md", "1.3", {3}, "id", "must not be empty"},
        {"a", "", "1.3", {3}, "path", "must not be empty"},
        {"a", "a.md", "", {3}, "model", "must not be empty"},
        {"a", "a.md", "1.3", {}, "state", "must be a non-empty vector of finite numbers"},
        {"a", "a.md", "1.3", {3, std::numeric_limits<double>::infinity()}, "state",
         "must be a non-empty vector of finite numbers"},
        {"a", "a.md", "1.3", {2.5}, "state", "must begin with a valid rating code"},
    };
    for (const auto &testCase : cases) {
        try {
            SrsReviewEvent(testCase.id, testCase.path, at, at, std::nullopt, testCase.model,
                           testCase.state);
            ADD_FAILURE() << testCase.detail;
        } catch (const SrsReviewEventFieldException &error) {
            EXPECT_EQ(error.field(), QString::fromUtf8(testCase.field));
            EXPECT_EQ(error.detail(), QString::fromUtf8(testCase.detail));
        }
    }
}

TEST(MkReviewEventCodecTest, CanonicalUnionKeepsTheLastCopyAndSortsByTimeThenId)
{
    const MkDateTime at = utcAt(2024, 1, 1);
    // Both copies of "9" fall into the same millisecond, as the extra 400 microseconds are cut
    // off. They therefore share id and instant, and the later one in the list replaces the first.
    const QList<SrsReviewEvent> merged = MkReviewEventCodec::canonicalUnion({
        event(QStringLiteral("9"), at, QStringLiteral("first.md")),
        event(QStringLiteral("x"), plusDays(at, -1)),
        event(QStringLiteral("10"), at),
        event(QStringLiteral("9"), at.addMicroseconds(400), QStringLiteral("again\\last.md")),
    });
    ASSERT_EQ(merged.size(), 3);
    // "x" leads because it is a day older. At the same instant ids are compared as text, not as
    // numbers, so "10" comes before "9".
    EXPECT_EQ(merged[0].id(), QStringLiteral("x"));
    EXPECT_EQ(merged[1].id(), QStringLiteral("10"));
    EXPECT_EQ(merged[2].id(), QStringLiteral("9"));
    EXPECT_EQ(merged[2].path(), QStringLiteral("again/last.md"));
    EXPECT_TRUE(MkReviewEventCodec::canonicalUnion({}).isEmpty());
}

TEST(MkReviewEventCodecTest, UnionOfEventsInOrderStillDropsAnAdjacentCopy)
{
    const MkDateTime at = utcAt(2024, 1, 1);
    // Ascending but for one copy next to its original: the later copy wins.
    const QList<SrsReviewEvent> merged = MkReviewEventCodec::unionOfReRead({
        event(QStringLiteral("a"), at),
        event(QStringLiteral("b"), at, QStringLiteral("first.md")),
        event(QStringLiteral("b"), at, QStringLiteral("second.md")),
        event(QStringLiteral("a"), plusDays(at, 1)),
    });
    // Four events less one copy of "b". Both "a" events stay, since their times differ and an
    // equal id alone does not make a copy.
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged[1].id(), QStringLiteral("b"));
    EXPECT_EQ(merged[1].path(), QStringLiteral("second.md"));
    EXPECT_EQ(merged[2].at(), plusDays(at, 1));

    // Strictly ascending events come back as they are, in their order.
    const QList<SrsReviewEvent> ordered {event(QStringLiteral("10"), at),
                                         event(QStringLiteral("9"), at),
                                         event(QStringLiteral("1"), plusDays(at, 1))};
    const QList<SrsReviewEvent> same = MkReviewEventCodec::unionOfReRead(ordered);
    ASSERT_EQ(same.size(), 3);
    for (qsizetype index = 0; index < same.size(); ++index) {
        EXPECT_EQ(same[index].id(), ordered[index].id());
        EXPECT_EQ(same[index].at(), ordered[index].at());
    }
}
