/*
 * Exercises the cursor that carries a whole snapshot as text: a prefix, then unpadded base64url
 * over gzip over compact JSON. The tests encode snapshots and decode them again, and also build
 * cursors by hand from JSON that the encoder would not write. Damage at any layer must surface as
 * a format failure that the S3 translation reports as an expired cursor, while a mistyped token
 * stays a type error. The last test compares two snapshots and fixes the order in which the
 * changes are listed.
 */
#include "cloud/providers/mk_cloud_snapshot_cursor.h"

#include "cloud/providers/mk_cloud_provider_error_translation.h"
#include "foundation/mk_async.h"
#include "foundation/mk_gzip.h"
#include "foundation/mk_json.h"
#include "foundation/mk_type_exception.h"

#include <gtest/gtest.h>

namespace {

// The format pairs the prefix written in front of a cursor with the message that a decoding
// failure carries, so both must be handed to the encoder and the decoder alike.
const MkCloudSnapshotFormat kS3SnapshotFormat {QStringLiteral("s3snapshot1:"),
                                               QStringLiteral("The S3 change cursor is invalid.")};

// The insertion order matters: the encoding test spells out the JSON with these entries in the
// same sequence.
MkCloudSnapshot threeEntrySnapshot()
{
    MkCloudSnapshot snapshot;
    snapshot.insert(QStringLiteral("/a"), {QStringLiteral("1"), false});
    snapshot.insert(QStringLiteral("/b/"), {QStringLiteral("s3-folder"), true});
    snapshot.insert(QStringLiteral("/c"), {QStringLiteral("x"), false});
    return snapshot;
}

// Copying the entries into a list makes a comparison cover their order as well as their content.
QList<std::pair<QString, MkCloudSnapshotEntry>> snapshotEntries(const MkCloudSnapshot &snapshot)
{
    return {snapshot.begin(), snapshot.end()};
}

// Applies the cursor's outer layers to arbitrary JSON, so that a test can hand the decoder
// documents that mkEncodeCloudSnapshot would not produce.
QString cursorOfJson(const QByteArray &json)
{
    return kS3SnapshotFormat.prefix
           + QString::fromLatin1(mkGzipCompress(json).toBase64(QByteArray::Base64UrlEncoding
                                                               | QByteArray::OmitTrailingEquals));
}

// What the S3 adapter's translation makes of decoding `cursor`.
std::optional<MkCloudProviderErrorKind> decodedCursorKind(const QString &cursor)
{
    // The body holds its own copy of the cursor, and the entry count serves merely as a result to
    // return.
    std::function<QCoro::Task<int>()> body = [cursor]() -> QCoro::Task<int> {
        co_return int(mkDecodeCloudSnapshot(kS3SnapshotFormat, cursor).size());
    };
    // Only provider exceptions become a result. Nullopt therefore means that decoding succeeded,
    // and an exception of another type leaves this helper and fails the calling test.
    try {
        mkWaitFor(mkTranslateCloudErrors<int>(mkS3ErrorTranslation(), body));
    } catch (const MkCloudProviderException &error) {
        return error.kind();
    }
    return std::nullopt;
}

TEST(MkCloudSnapshotCursorTest, ASnapshotEncodesToThePrefixedCompressedJsonAndBack)
{
    const MkCloudSnapshot snapshot = threeEntrySnapshot();
    const QString cursor = mkEncodeCloudSnapshot(kS3SnapshotFormat, snapshot);
    const QByteArray json = R"({"v":1,"items":{"/a":{"r":"1","d":false},"/b/":{"r":"s3-folder","d":true},"/c":{"r":"x","d":false}}})";
    // Comparing the full text fixes the member order and the absence of whitespace, and it relies
    // on mkGzipCompress giving equal bytes for equal input.
    EXPECT_EQ(cursor, cursorOfJson(json));
    EXPECT_FALSE(cursor.contains(QLatin1Char('=')));
    const QByteArray encoded = cursor.mid(kS3SnapshotFormat.prefix.size()).toLatin1();
    // With AbortOnBase64DecodingErrors a character outside the URL alphabet makes the result
    // false; by default Qt would skip it and go on.
    const auto compressed = QByteArray::fromBase64Encoding(
        encoded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(compressed);
    EXPECT_EQ(mkGzipDecompress(*compressed, 1 << 20), json);

    EXPECT_EQ(snapshotEntries(mkDecodeCloudSnapshot(kS3SnapshotFormat, cursor)),
              snapshotEntries(snapshot));
    // An empty snapshot is a valid state with a cursor of its own, and must not be mistaken for a
    // damaged one.
    EXPECT_EQ(mkDecodeCloudSnapshot(kS3SnapshotFormat,
                                    mkEncodeCloudSnapshot(kS3SnapshotFormat, MkCloudSnapshot()))
                  .size(),
              0);

    // Ids and tokens with characters JSON escapes are written as the foundation writes them.
    MkCloudSnapshot awkward;
    const QString id = QStringLiteral("/q\"uote\\back\nline\ttab\x01ctl/ü.md");
    awkward.insert(id, {QStringLiteral("\"W/\\\"e\\\"\""), false});
    // Building the expected document with MkJson takes the escapes from the foundation's writer
    // instead of spelling them out here.
    const MkJson document {{"v", 1},
                           {"items", {{id.toStdString(), {{"r", "\"W/\\\"e\\\"\""}, {"d", false}}}}}};
    EXPECT_EQ(mkEncodeCloudSnapshot(kS3SnapshotFormat, awkward),
              cursorOfJson(mkJsonCompact(document)));
    EXPECT_EQ(snapshotEntries(mkDecodeCloudSnapshot(
                  kS3SnapshotFormat, mkEncodeCloudSnapshot(kS3SnapshotFormat, awkward))),
              snapshotEntries(awkward));
}

TEST(MkCloudSnapshotCursorTest, ADamagedCursorExpiresAndAMistypedOnePassesAsATypeError)
{
    const QString good = mkEncodeCloudSnapshot(kS3SnapshotFormat, threeEntrySnapshot());
    QByteArray badGzip = mkGzipCompress("{\"items\":{}}");
    // XOR with a non-zero value is certain to change the byte, so the gzip data is damaged while
    // the base64url around it stays valid.
    badGzip[badGzip.size() / 2] = char(badGzip[badGzip.size() / 2] ^ 0x5a);
    // The cases go through the decoder's layers from the outside in: prefix, base64url, gzip,
    // UTF-8, JSON, then the shape of the document. In "ab+c" the plus sign belongs to the standard
    // alphabet and not to the URL one. "abcde" leaves one character after a group of four, and its
    // 6 bits cannot make a byte.
    const QList<std::pair<const char *, QString>> damaged {
        {"missing prefix", good.mid(kS3SnapshotFormat.prefix.size())},
        {"other prefix", QStringLiteral("webdav1:") + good.mid(kS3SnapshotFormat.prefix.size())},
        {"bad base64url", kS3SnapshotFormat.prefix + QStringLiteral("ab+c")},
        {"impossible length", kS3SnapshotFormat.prefix + QStringLiteral("abcde")},
        {"not gzip", kS3SnapshotFormat.prefix + QStringLiteral("aGVsbG8")},
        {"bad gzip", kS3SnapshotFormat.prefix
                         + QString::fromLatin1(badGzip.toBase64(QByteArray::Base64UrlEncoding
                                                                | QByteArray::OmitTrailingEquals))},
        {"invalid UTF-8", cursorOfJson("{\"items\":{\"\xff\":{}}}")},
        {"invalid JSON", cursorOfJson("{\"items\":")},
        {"no items", cursorOfJson(R"({"v":1})")},
        {"items not an object", cursorOfJson(R"({"v":1,"items":[]})")},
        {"not an object", cursorOfJson(R"([1])")},
    };
    for (const auto &[what, cursor] : damaged) {
        EXPECT_EQ(decodedCursorKind(cursor), MkCloudProviderErrorKind::cursorExpired) << what;
    }
    // Decoded without the translation, the same damage shows the message taken from the format
    // record.
    try {
        mkDecodeCloudSnapshot(kS3SnapshotFormat, damaged.at(0).second);
        ADD_FAILURE();
    } catch (const MkFormatException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("The S3 change cursor is invalid."));
    }

    // A later version reads like the first; members that are no objects are skipped, a missing
    // "r" is empty and only the value true makes a folder.
    const MkCloudSnapshot later = mkDecodeCloudSnapshot(
        kS3SnapshotFormat,
        cursorOfJson(R"({"v":2,"items":{"/a":{"r":"1","d":true},"/skip":3,"/b":{"d":"true"}}})"));
    const QList<std::pair<QString, MkCloudSnapshotEntry>> expected {
        {QStringLiteral("/a"), {QStringLiteral("1"), true}}, {QStringLiteral("/b"), {QString(), false}}};
    EXPECT_EQ(snapshotEntries(later), expected);
    // Nested values outside "r" and "d" are passed over, whatever they hold; a repeated id
    // keeps its first place and its last entry.
    const MkCloudSnapshot nested = mkDecodeCloudSnapshot(
        kS3SnapshotFormat,
        cursorOfJson(R"({"items":{"/a":{"x":[{"r":5}],"r":"1","d":true},"/s":[{"r":5}],)"
                     R"("/b":{"r":"2"},"/a":{"r":"3"}},"other":{"r":7}})"));
    // The second "/a" replaces the first as a whole: its token is "3", and since it has no "d" the
    // earlier true is not carried over. It still comes before "/b", where the first one stood.
    const QList<std::pair<QString, MkCloudSnapshotEntry>> nestedExpected {
        {QStringLiteral("/a"), {QStringLiteral("3"), false}},
        {QStringLiteral("/b"), {QStringLiteral("2"), false}}};
    EXPECT_EQ(snapshotEntries(nested), nestedExpected);

    const QString mistyped = cursorOfJson(R"({"v":1,"items":{"/a":{"r":5,"d":false}}})");
    EXPECT_THROW(mkDecodeCloudSnapshot(kS3SnapshotFormat, mistyped), MkTypeException);
    // A missing "r" reads as empty, but one that is present must be text. Even null counts as
    // mistyped here, unlike in mkCloudJsonText, which takes null for absent.
    for (const QByteArray &other : {QByteArray(R"({"items":{"/a":{"r":{"x":"1"}}}})"),
                                    QByteArray(R"({"items":{"/a":{"r":null}}})"),
                                    QByteArray(R"({"items":{"/a":{"r":["1"]}}})")}) {
        EXPECT_THROW(mkDecodeCloudSnapshot(kS3SnapshotFormat, cursorOfJson(other)),
                     MkTypeException)
            << other.constData();
    }
    std::function<QCoro::Task<int>()> body = [mistyped]() -> QCoro::Task<int> {
        co_return int(mkDecodeCloudSnapshot(kS3SnapshotFormat, mistyped).size());
    };
    // The translation must not turn this into cursorExpired, as it does for the damaged cursors
    // above.
    EXPECT_THROW(mkWaitFor(mkTranslateCloudErrors<int>(mkS3ErrorTranslation(), body)),
                 MkTypeException);
}

TEST(MkCloudSnapshotCursorTest, CursorsInTheWrittenFormAndInAnyOtherValidFormReadAlike)
{
    // Ids and tokens that the writer must escape come back unchanged.
    MkCloudSnapshot awkward;
    awkward.insert(QStringLiteral("/quote\"back\\slash"), {QStringLiteral("\"etag\""), false});
    awkward.insert(QStringLiteral("/line\nfeed\x01"), {QString(), true});
    awkward.insert(QStringLiteral("/grüße/"), {QStringLiteral("\t"), true});
    EXPECT_EQ(snapshotEntries(mkDecodeCloudSnapshot(
                  kS3SnapshotFormat, mkEncodeCloudSnapshot(kS3SnapshotFormat, awkward))),
              snapshotEntries(awkward));

    using Entries = QList<std::pair<QString, MkCloudSnapshotEntry>>;
    const Entries one {{QStringLiteral("/a"), {QStringLiteral("1"), false}}};
    const QList<std::pair<QByteArray, std::optional<Entries>>> cases {
        {R"({"v":1,"items":{"/a":{"r":"1","d":false}}} )", one},
        {R"({ "v": 1, "items": { "/a": { "r": "1", "d": false } } })", one},
        {R"({"v":1,"items":{"/a":{"r":"1","d":false}},"other":1})", one},
        {R"({"v":1,"items":{"/a":{"d":false,"r":"1"}}})", one},
        {R"({"v":10,"items":{"/\u0061":{"r":"\u0031","d":false}}})", one},
        {R"({"v":1,"items":{"/a":{"r":"0","d":true},"/a":{"r":"1","d":false}}})", one},
        {R"({"v":1,"items":{}})", Entries {}},
        // Not JSON, though close to the written form.
        {R"({"v":01,"items":{}})", std::nullopt},
        {R"({"v":1,"items":{"/a":{"r":"1","d":false}}}x)", std::nullopt},
        {R"({"v":1,"items":{"/a":{"r":"1","d":false}}}})", std::nullopt},
        {R"({"v":1,"items":{"/a":{"r":"1","d":false},}})", std::nullopt},
        {"{\"v\":1,\"items\":{\"/a\":{\"r\":\"1\t\",\"d\":false}}}", std::nullopt},
    };
    for (const auto &[json, expected] : cases) {
        SCOPED_TRACE(json.constData());
        if (!expected) {
            EXPECT_THROW(mkDecodeCloudSnapshot(kS3SnapshotFormat, cursorOfJson(json)),
                         MkFormatException);
            continue;
        }
        EXPECT_EQ(snapshotEntries(mkDecodeCloudSnapshot(kS3SnapshotFormat, cursorOfJson(json))),
                  *expected);
    }
}

TEST(MkCloudSnapshotCursorTest, ACursorInflatingPastTheLimitIsDamaged)
{
    // gzip members concatenate: 257 copies of one MiB of zeros inflate past 256 MiB from a few
    // hundred KiB, and the reader stops at the limit instead of inflating them whole.
    const QByteArray member = mkGzipCompress(QByteArray(1 << 20, '0'));
    QByteArray bomb;
    for (int copy = 0; copy < 257; ++copy) {
        bomb += member;
    }
    const QString cursor =
        kS3SnapshotFormat.prefix
        + QString::fromLatin1(
            bomb.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    EXPECT_EQ(decodedCursorKind(cursor), MkCloudProviderErrorKind::cursorExpired);
    // Called directly, the decoder lets the size limit exception out; the check above shows that
    // the translation reports it as an expired cursor like other damage.
    EXPECT_THROW(mkDecodeCloudSnapshot(kS3SnapshotFormat, cursor), MkGzipSizeLimitException);
}

TEST(MkCloudSnapshotCursorTest, TheComparisonListsPresentChangesThenGoneItems)
{
    MkCloudSnapshot before;
    before.insert(QStringLiteral("/same"), {QStringLiteral("1"), false});
    // "/gone2" goes in ahead of "/gone1", so the expected result can tell insertion order from
    // sorting by name.
    before.insert(QStringLiteral("/gone2"), {QStringLiteral("g"), true});
    before.insert(QStringLiteral("/token"), {QStringLiteral("1"), false});
    before.insert(QStringLiteral("/flag"), {QStringLiteral("1"), false});
    before.insert(QStringLiteral("/gone1"), {QStringLiteral("h"), false});
    MkCloudSnapshot after;
    after.insert(QStringLiteral("/new"), {QStringLiteral("n"), false});
    after.insert(QStringLiteral("/flag"), {QStringLiteral("1"), true});
    after.insert(QStringLiteral("/same"), {QStringLiteral("1"), false});
    after.insert(QStringLiteral("/token"), {QStringLiteral("2"), false});

    // Present changes follow the order of `after`, and gone items follow the order of `before`,
    // whose last entry they carry with the final flag set to true. "/flag" keeps its token "1" and
    // is listed only because its folder flag changed; "/same" differs in nothing but position and
    // is left out.
    const QList<MkCloudSnapshotChange> expected {
        {QStringLiteral("/new"), {QStringLiteral("n"), false}, false},
        {QStringLiteral("/flag"), {QStringLiteral("1"), true}, false},
        {QStringLiteral("/token"), {QStringLiteral("2"), false}, false},
        {QStringLiteral("/gone2"), {QStringLiteral("g"), true}, true},
        {QStringLiteral("/gone1"), {QStringLiteral("h"), false}, true},
    };
    EXPECT_EQ(mkCompareCloudSnapshots(before, after), expected);
    EXPECT_TRUE(mkCompareCloudSnapshots(after, after).isEmpty());
}

} // namespace
