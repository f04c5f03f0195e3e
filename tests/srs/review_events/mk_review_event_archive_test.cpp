/*
 * Checks that review-event archives keep a stable identity, read back, and refuse damaged or
 * oversized input. Most tests make an archive from events, unpack it into lines, change a line and
 * compress the result again, so that the reader sees one deliberate difference. Fixture files with
 * known ids tie the format to another writer. The last test feeds a very large inflation and
 * watches the peak memory of the process, so the input is built in small chunks and the first
 * reading is taken after it exists.
 */
#include "srs/review_events/mk_review_event_archive.h"

#include "foundation/mk_gzip.h"
#include "foundation/mk_json.h"
#include "srs/review_events/mk_review_event_codec.h"
#include "srs/review_events/mk_review_event_test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <zlib.h>

namespace {

std::string archiveReadError(const QByteArray &gzip)
{
    return raisedMessage<MkFormatException>([&] { MkReviewEventArchive::fromGzipBytes(gzip); });
}

// The text ends with a line feed, so the split leaves an empty last element. Joining the list with
// line feeds again therefore restores the exact bytes.
QList<QByteArray> archiveLines(const MkReviewEventArchive &archive)
{
    return mkGzipDecompress(archive.toGzipBytes(), 1 << 26).split('\n');
}

// Adds no line feed after the last line; callers pass an empty last element to get one.
QByteArray gzipOfLines(const QList<QByteArray> &lines)
{
    return mkGzipCompress(lines.join('\n'));
}

// A gzip stream of `size` zero bytes, compressed chunk by chunk so the whole never exists.
QByteArray gzipOfZeros(qint64 size)
{
    z_stream stream {};
    // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
    // own wrapper.
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray output;
    char chunk[1 << 16];
    // The input goes in whole chunks of 1 MiB, so a size that is no multiple of that is rounded
    // up. For 1 GiB the loop runs 1024 times, and only the last round asks deflate to finish the
    // stream.
    for (qint64 fed = 0; fed < size; fed += zeros.size()) {
        const bool last = fed + zeros.size() >= size;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        stream.avail_in = static_cast<uInt>(zeros.size());
        // A completely filled output buffer may mean that deflate has more to give, so it is
        // called again until some room is left over. Only then may `next_in` move to the next
        // chunk.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(chunk);
            stream.avail_out = sizeof(chunk);
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            output.append(chunk, static_cast<qsizetype>(sizeof(chunk) - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return output;
}

qint64 peakResidentKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // This is a high-water mark that does not fall when memory is freed, so a difference of two
    // readings shows only growth beyond the earlier peak. Linux reports it in kilobytes.
    return usage.ru_maxrss;
}

} // namespace

TEST(MkReviewEventArchiveTest, ReproducesTheIdsOfAnIndependentWriter)
{
    const MkJson ids = mkJsonParse(reviewEventFixture("ids.json"));
    const MkReviewEventArchive made =
        MkReviewEventArchive::fromEvents({exampleReviewEvent()}, QStringLiteral("2025-03"));
    EXPECT_EQ(made.archiveId(),
              QStringLiteral("6b4e3af49c56d5c9ff12860ecd0b282cd04ce07ce333b58bb44e7cb220d2eedb"));
    EXPECT_EQ(made.archiveId().toStdString(), ids["archive_v2.jsonl.gz"].get<std::string>());
    // The uncompressed content is the format; the gzip container may differ between writers.
    EXPECT_EQ(mkGzipDecompress(made.toGzipBytes(), 1 << 20),
              mkGzipDecompress(reviewEventFixture("archive_v2.jsonl.gz"), 1 << 20));

    const MkReviewEventArchive read =
        MkReviewEventArchive::fromGzipBytes(reviewEventFixture("archive_v2.jsonl.gz"));
    EXPECT_EQ(read.archiveId(), made.archiveId());
    EXPECT_EQ(read.uploadMonth(), QStringLiteral("2025-03"));
    ASSERT_EQ(read.events().size(), 1);
    EXPECT_EQ(mkJsonCompact(MkReviewEventCodec::eventToJson(read.events().first())),
              mkJsonCompact(MkReviewEventCodec::eventToJson(exampleReviewEvent())));

    // Version 1: spaced JSON lines, CR LF and a blank line, digested as they stand.
    const MkReviewEventArchive older =
        MkReviewEventArchive::fromGzipBytes(reviewEventFixture("archive_v1.jsonl.gz"));
    EXPECT_EQ(older.archiveId().toStdString(), ids["archive_v1.jsonl.gz"].get<std::string>());
    EXPECT_EQ(older.uploadMonth(), QStringLiteral("2024-12"));
    ASSERT_EQ(older.events().size(), 2);
    EXPECT_EQ(older.events().at(1).offset(), -1);
    EXPECT_EQ(older.events().at(1).model(), QStringLiteral("6.0"));
}

TEST(MkReviewEventArchiveTest, ReorderedLinesVerifyAndAnAlteredEventDoesNot)
{
    const MkReviewEventArchive archive = MkReviewEventArchive::fromEvents(
        {reviewEventAt(QStringLiteral("a"), utcAt(2025, 4, 1)),
         reviewEventAt(QStringLiteral("b"), utcAt(2025, 4, 2)),
         reviewEventAt(QStringLiteral("c"), utcAt(2025, 4, 3))},
        QStringLiteral("2025-04"));
    QList<QByteArray> lines = archiveLines(archive);
    ASSERT_EQ(lines.size(), 5); // header, three events, the empty text after the last line feed
    EXPECT_EQ(MkReviewEventArchive::fromGzipBytes(archive.toGzipBytes()).archiveId(),
              archive.archiveId());

    QList<QByteArray> reordered = lines;
    // Puts event c first and a last while the header keeps its place. The reader still returns a
    // first, so the event order does not come from the order of the lines.
    std::swap(reordered[1], reordered[3]);
    const MkReviewEventArchive read = MkReviewEventArchive::fromGzipBytes(gzipOfLines(reordered));
    EXPECT_EQ(read.archiveId(), archive.archiveId());
    EXPECT_EQ(read.events().first().id(), QStringLiteral("a"));

    QList<QByteArray> altered = lines;
    altered[2].replace("notes/a.md", "notes/z.md");
    EXPECT_EQ(archiveReadError(gzipOfLines(altered)), "Review-event archive identity is invalid.");
}

TEST(MkReviewEventArchiveTest, RefusesMalformedArchivesWithTheFirstProblem)
{
    const QList<QByteArray> lines = archiveLines(
        MkReviewEventArchive::fromEvents({exampleReviewEvent()}, QStringLiteral("2025-03")));
    const QByteArray header = lines.at(0);
    const QByteArray event = lines.at(1);
    // Changes the header text alone and keeps the archive id it carries, unless the replacement is
    // aimed at that id.
    const auto withHeader = [&](const char *from, const char *to) {
        QByteArray changed = header;
        changed.replace(from, to);
        return gzipOfLines({changed, event, ""});
    };
    const QList<std::pair<QByteArray, std::string>> cases {
        {QByteArray("not gzip"), "Invalid review-event archive gzip: incorrect header check"},
        {gzipOfLines({header, ""}), "Review-event archive must contain metadata and events."},
        {gzipOfLines({"[1]", event, ""}), "Review-event archive metadata must be a JSON object."},
        {withHeader("\"version\":2", "\"version\":3"), "Unsupported review-event archive schema."},
        {withHeader("archive\"", "\""), "Unsupported review-event archive schema."},
        {withHeader("\"archiveId\":\"", "\"archiveId\":\"\",\"x\":\""),
         "Review-event archive field \"archiveId\" is invalid."},
        {withHeader("\"uploadMonth\":\"2025-03\"", "\"uploadMonth\":3"),
         "Review-event archive field \"uploadMonth\" is invalid."},
        {withHeader("2025-03", "2025-13"), "Review-event archive upload month is invalid."},
        {withHeader("2025-03", "2025-00"), "Review-event archive upload month is invalid."},
        {gzipOfLines({header, event, "[]", ""}), "Review event on archive line 3 must be an object."},
        {gzipOfLines({header, "", ""}), "Review-event archive identity is invalid."},
    };
    for (const auto &[gzip, message] : cases) {
        EXPECT_EQ(archiveReadError(gzip), message) << message;
    }
    // Only the start is compared, because the rest of the message carries the detail of the parse
    // failure.
    EXPECT_TRUE(archiveReadError(gzipOfLines({"{", event, ""}))
                    .starts_with("Invalid review-event archive metadata: "));
    EXPECT_TRUE(archiveReadError(gzipOfLines({header, event, "{x", ""}))
                    .starts_with("Invalid review event on archive line 3: "));
}

TEST(MkReviewEventArchiveTest, MakingRefusesBadMonthsAndEmptyEventSets)
{
    // The two refusals differ in type: a bad month raises the format exception, an empty event
    // list the argument exception.
    EXPECT_EQ(raisedMessage<MkFormatException>([] {
                  MkReviewEventArchive::fromEvents({exampleReviewEvent()}, QStringLiteral("2025-3"));
              }),
              "Review-event archive upload month is invalid.");
    EXPECT_EQ(raisedMessage<MkArgumentException>([] {
                  MkReviewEventArchive::fromEvents({}, QStringLiteral("2025-03"));
              }),
              "Invalid argument (events): must not be empty");
}

TEST(MkReviewEventArchiveTest, AHugeInflationFailsAtTheLimitWithoutBeingHeld)
{
    const QByteArray bomb = gzipOfZeros(qint64(1) << 30);
    // Keeps the compressed input itself small, so that it cannot account for the memory measured
    // below.
    ASSERT_LT(bomb.size(), 8 << 20);
    // Read after the input is built, so that building it does not count as growth.
    const qint64 peakBefore = peakResidentKilobytes();
    EXPECT_EQ(archiveReadError(bomb), "Review-event archive exceeds the uncompressed size limit.");
    // Inflating it whole would have taken a gibibyte; the limit is 64 MiB.
    EXPECT_LT(peakResidentKilobytes() - peakBefore, 256 * 1024);
}
