/*
 * Drives the Baidu Pan adapter against a local HTTPS fake and checks both the results it returns
 * and the requests that reached the server. The fixture builds a manual clock, then an adapter
 * that owns its fake, with the workspace folder already present and a session valid for an hour.
 * Tests seed files in the fake, call the adapter and wait for its asynchronous result; where the
 * service must answer oddly, they set the fake's hook, which takes precedence over its normal
 * handling. Separate plain tests cover how BaiduPanItem reads JSON and builds revision tokens. At
 * the end the same adapter is plugged into the shared provider contract suite.
 */
#include "baidu_pan_fake.h"
#include "cloud/providers/baidu_pan/baidu_pan_cloud_provider_api.h"
#include "cloud/providers/mk_cloud_snapshot_cursor.h"
#include "cloud/review_events/mk_cloud_review_event_layout.h"
#include "foundation/mk_async.h"
#include "foundation/mk_type_exception.h"
#include "support/mk_cloud_provider_contract.h"

#include <gtest/gtest.h>

#include <memory>

// The Baidu Pan adapter over the fake: root mapping, free names, unambiguous listings, revision
// checks, snapshot changes and the provider contract.

namespace {

// The id shares no text with the path, so an assertion that expects one of them fails if the
// adapter hands out the other.
const QString kBaiduAdapterRootId = QStringLiteral("baidu-root");
const QString kBaiduAdapterRootPath = QStringLiteral("/apps/Mnemark/Work");

MkJson baiduAdapterJson(const char *text)
{
    return mkJsonParse(QByteArray(text));
}

MkDateTime baiduAdapterTestNow()
{
    // MkDateTime::utc gives an optional; the dereference is valid because 1 March 2025, 09:00 is a
    // real date.
    return *MkDateTime::utc(2025, 3, 1, 9);
}

// The adapter over the fake, which lives as long as the adapter does.
struct BaiduPanFakeHolder
{
    explicit BaiduPanFakeHolder(const MkClock &clock) : fake(std::make_unique<BaiduPanFake>(clock)) {}
    std::unique_ptr<BaiduPanFake> fake;
};

// The holder has to be the first base: bases are built in the order they are listed, so the fake
// exists when the adapter's constructor asks it for a service. Destruction runs the other way
// round, which takes the adapter down before the server it talks to.
class BaiduPanOverFake : private BaiduPanFakeHolder, public BaiduPanCloudProviderApi
{
public:
    explicit BaiduPanOverFake(const MkClock &clock, bool signedIn = true)
        : BaiduPanFakeHolder(clock),
          BaiduPanCloudProviderApi(fake->service(), {kBaiduAdapterRootId, kBaiduAdapterRootPath}, clock)
    {
        // The fake answers errno -9 for a folder it doesn't hold, so without this the first
        // listing of the root would fail.
        fake->addFolder(kBaiduAdapterRootPath);
        if (signedIn) {
            // The expiry is counted from the injected clock. A test that moves its manual clock
            // forward by an hour or more would have to attach a new session.
            attachSession({QString::fromLatin1(BaiduPanFake::kToken), clock.now().addSeconds(3600),
                           std::nullopt});
        }
    }

    BaiduPanFake &server() { return *fake; }
};

class BaiduPanCloudProviderApiTest : public testing::Test
{
protected:
    // Members are built in declaration order, so m_clock must stay declared before m_baidu, whose
    // constructor reads the time from it.
    BaiduPanCloudProviderApiTest() : m_clock(baiduAdapterTestNow()), m_baidu(m_clock) {}

    BaiduPanFake &fake() { return m_baidu.server(); }
    // Runs the call, which is expected to throw, and hands back the exception so that a test can
    // look at its kind and message.
    static MkCloudProviderException failure(const std::function<void()> &call)
    {
        return baiduPanFailureOf<MkCloudProviderException>(call);
    }
    // Builds the absolute path of something in the workspace: "Day/a.md" becomes
    // "/apps/Mnemark/Work/Day/a.md", which is also its item id.
    static QString under(const QString &rest) { return kBaiduAdapterRootPath + QLatin1Char('/') + rest; }

    MkManualClock m_clock;
    BaiduPanOverFake m_baidu;
};

// The root item comes from the configured id and path alone, so it is available before sign-in.
// Listing it needs a session, and the adapter must notice the missing one before anything goes
// over the wire.
TEST_F(BaiduPanCloudProviderApiTest, TheRootLoadsWithoutASessionOrARequest)
{
    BaiduPanOverFake signedOut(m_clock, false);
    const MkCloudProviderItem root = mkWaitFor(signedOut.loadItem(kBaiduAdapterRootId));
    MkCloudProviderItem expected;
    expected.id = kBaiduAdapterRootId;
    expected.isFolder = true;
    // A folder's tag is made from its path, here the configured root path, so no service data is
    // needed for it.
    expected.eTag = QStringLiteral("folder:/apps/Mnemark/Work");
    EXPECT_EQ(root, expected);
    EXPECT_TRUE(signedOut.server().requests().isEmpty());
    // The message speaks of an expired session even though none was ever attached; both states
    // look alike to the caller.
    EXPECT_EQ(failure([&] { mkWaitFor(signedOut.listChildren(kBaiduAdapterRootId)); }).message(),
              QStringLiteral("The Baidu Pan session has expired."));
    EXPECT_TRUE(signedOut.server().requests().isEmpty());
}

TEST_F(BaiduPanCloudProviderApiTest, ItemsAreTheirPathsAndTheRootIdStandsForTheRootPath)
{
    fake().addFile(under(QStringLiteral("Day/a.md")), "hello");
    const QList<MkCloudProviderItem> top = mkWaitFor(m_baidu.listChildren(kBaiduAdapterRootId));
    // addFile creates missing parents, so seeding "Day/a.md" also makes "Day", and that folder is
    // the root's one direct child.
    ASSERT_EQ(top.size(), 1);
    EXPECT_EQ(top[0].id, under(QStringLiteral("Day")));
    EXPECT_TRUE(top[0].isFolder);
    EXPECT_FALSE(top[0].mimeType);
    // The service knows nothing of the root id, so the request has to carry the path in its place.
    EXPECT_EQ(BaiduPanFake::queryValue(fake().requests().last(), "dir"), kBaiduAdapterRootPath);

    const QList<MkCloudProviderItem> day = mkWaitFor(m_baidu.listChildren(top[0].id));
    ASSERT_EQ(day.size(), 1);
    const BaiduPanFake::Node *node = fake().node(under(QStringLiteral("Day/a.md")));
    EXPECT_EQ(day[0].id, under(QStringLiteral("Day/a.md")));
    // The tag is file id, MD5 and size joined by colons. The middle part is the MD5 of "hello" and
    // the last its 5 bytes; the id is read from the fake, which numbers its entries itself.
    EXPECT_EQ(day[0].eTag, QStringLiteral("%1:5d41402abc4b2a76b9719d911017c592:5").arg(node->fsId));
    EXPECT_EQ(day[0].mimeType, QStringLiteral("text/markdown"));
    EXPECT_FALSE(day[0].webUrl);
    EXPECT_EQ(m_baidu.destinationPath(kBaiduAdapterRootId, QStringLiteral("n.md")), under(QStringLiteral("n.md")));
    // A trailing slash on the parent id must not lead to a doubled slash in the destination.
    EXPECT_EQ(m_baidu.destinationPath(QStringLiteral("/apps/Mnemark/Work/Day/"), QStringLiteral("n.md")),
              under(QStringLiteral("Day/n.md")));
}

// Names are compared without regard to case, so "Notes.md" collides with the stored "notes.MD".
// The conflict has to surface from the listing made beforehand: the checks below show that no
// upload was announced and the old bytes are intact.
TEST_F(BaiduPanCloudProviderApiTest, ANameTakenInOtherLetterCaseFailsBeforeAnyUpload)
{
    fake().addFile(under(QStringLiteral("notes.MD")), "old");
    const MkCloudProviderException error = failure([&] {
        mkWaitFor(m_baidu.createFile("new", QStringLiteral("text/markdown"), QStringLiteral("Notes.md"),
                                     kBaiduAdapterRootId));
    });
    EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::nameConflict);
    EXPECT_EQ(error.message(), QStringLiteral("Baidu Pan already contains an item named \"Notes.md\"."));
    EXPECT_TRUE(fake().requestsTo("/rest/2.0/xpan/file", "precreate").isEmpty());
    EXPECT_EQ(fake().node(under(QStringLiteral("notes.MD")))->bytes, QByteArray("old"));

    // Renaming the item itself to another case of its name is free.
    const MkCloudProviderItem existing = mkWaitFor(m_baidu.loadItem(under(QStringLiteral("notes.MD"))));
    // The one entry that matches the new name is the item being moved, so the check must leave it
    // out. The fake agrees, since the entry in the way has the same file id as the source.
    const MkCloudProviderItem renamed = mkWaitFor(
        m_baidu.moveItem(kBaiduAdapterRootId, existing.eTag, existing.id, QStringLiteral("Notes.md")));
    EXPECT_EQ(renamed.id, under(QStringLiteral("Notes.md")));
    EXPECT_EQ(renamed.name, QStringLiteral("Notes.md"));
}

// Two siblings that differ only in case can't be told apart by a case-blind lookup, so the listing
// fails as a whole instead of returning one of them.
TEST_F(BaiduPanCloudProviderApiTest, SiblingsThatDifferOnlyInCaseFailTheListing)
{
    // The hook answers "list" alone; returning nullopt lets other requests through to the fake's
    // own handling.
    fake().hook = [](const MkLocalHttpRequest &request) -> std::optional<QByteArray> {
        if (BaiduPanFake::queryValue(request, "method") != QLatin1String("list")) {
            return std::nullopt;
        }
        // "A.md" and "a.md" are separated by "b.md", so comparing neighbours would not find the
        // pair. The message carries "a.md", the spelling that comes second.
        return BaiduPanFake::json(
            200, R"({"errno":0,"list":[{"fs_id":1,"path":"/apps/Mnemark/Work/A.md","isdir":0,"md5":"a"},)"
                 R"({"fs_id":2,"path":"/apps/Mnemark/Work/b.md","isdir":0,"md5":"b"},)"
                 R"({"fs_id":3,"path":"/apps/Mnemark/Work/a.md","isdir":0,"md5":"c"}]})");
    };
    const MkCloudProviderException error = failure([&] { mkWaitFor(m_baidu.listChildren(kBaiduAdapterRootId)); });
    EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::nameConflict);
    EXPECT_EQ(error.message(), QStringLiteral("Baidu Pan contains duplicate sibling names (a.md)."));
    // The free-name check lists the same way and fails alike.
    EXPECT_EQ(failure([&] {
                  // "c" clashes with nothing in the list; creating it still fails because the free
                  // name is looked up in an ambiguous listing.
                  mkWaitFor(m_baidu.createFolder(QStringLiteral("c"), kBaiduAdapterRootId));
              }).message(),
              error.message());
}

// The declared type is image/png, yet the item comes back as text/markdown, in keeping with the
// .md name. The loop makes sure that the declared type didn't leak into a request body or URL.
TEST_F(BaiduPanCloudProviderApiTest, CreateFileIgnoresTheContentType)
{
    const MkCloudProviderItem created = mkWaitFor(
        m_baidu.createFile("# hi", QStringLiteral("image/png"), QStringLiteral("x.md"), kBaiduAdapterRootId));
    EXPECT_EQ(created.mimeType, QStringLiteral("text/markdown"));
    for (const MkLocalHttpRequest &request : fake().requests()) {
        EXPECT_FALSE(request.body.contains("image")) << request.path.toStdString();
        EXPECT_FALSE(request.path.contains("image")) << request.path.toStdString();
    }
    EXPECT_EQ(fake().node(under(QStringLiteral("x.md")))->bytes, QByteArray("# hi"));
}

// Replacing content demands a matching tag, while a move or delete checks the tag only when one is
// given. So nullopt is stale for a replacement but lets the other two proceed.
TEST_F(BaiduPanCloudProviderApiTest, GuardedWritesCompareTheRevisionAndRefuseFolders)
{
    const MkCloudProviderItem file =
        mkWaitFor(m_baidu.createFile("one", QString(), QStringLiteral("a.md"), kBaiduAdapterRootId));
    const MkCloudProviderItem folder = mkWaitFor(m_baidu.createFolder(QStringLiteral("f"), kBaiduAdapterRootId));
    // An empty QString is still a given tag, unlike nullopt, and it never equals the file's real
    // revision. That is why the move with QString() belongs in this list and a move with nullopt
    // doesn't.
    const QList<std::pair<const char *, std::function<void()>>> stale = {
        {"replace", [&] { mkWaitFor(m_baidu.replaceFileContent("two", QStringLiteral("x"), file.id)); }},
        {"replace without", [&] { mkWaitFor(m_baidu.replaceFileContent("two", std::nullopt, file.id)); }},
        {"replace empty", [&] { mkWaitFor(m_baidu.replaceFileContent("two", QString(), file.id)); }},
        {"move", [&] { mkWaitFor(m_baidu.moveItem(kBaiduAdapterRootId, QString(), file.id, QStringLiteral("b.md"))); }},
        {"delete", [&] { mkWaitFor(m_baidu.deleteItem(QStringLiteral("x"), file.id)); }},
    };
    for (const auto &[name, call] : stale) {
        const MkCloudProviderException error = failure(call);
        EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::staleRevision) << name;
        EXPECT_EQ(error.message(), QStringLiteral("The Baidu Pan item changed before the operation.")) << name;
    }
    // The folder's own current tag is passed, so the revision check can't be what refuses the
    // call; the kind shows that the folder itself is the reason.
    const MkCloudProviderException folderError =
        failure([&] { mkWaitFor(m_baidu.replaceFileContent("two", folder.eTag, folder.id)); });
    EXPECT_EQ(folderError.kind(), MkCloudProviderErrorKind::unsupported);
    EXPECT_EQ(folderError.message(), QStringLiteral("A Baidu Pan folder cannot be replaced with file content."));
    // The bytes from the first createFile are still there, which shows that none of the refused
    // replacements or the delete reached the content.
    EXPECT_EQ(fake().node(file.id)->bytes, QByteArray("one"));

    // Without an eTag a move and a delete go ahead.
    const MkCloudProviderItem moved =
        mkWaitFor(m_baidu.moveItem(folder.id, std::nullopt, file.id, QStringLiteral("b.md")));
    // An item's id is its path, so the move gave it a new one. The delete below has to use
    // moved.id, as file.id no longer names anything.
    EXPECT_EQ(moved.id, under(QStringLiteral("f/b.md")));
    mkWaitFor(m_baidu.deleteItem(std::nullopt, moved.id));
    EXPECT_EQ(fake().node(moved.id), nullptr);
}

TEST_F(BaiduPanCloudProviderApiTest, ServiceFailuresArriveWithTheirKinds)
{
    using Kind = MkCloudProviderErrorKind;
    // The pairs show which signal wins. Errno -6 means authentication even under HTTP 500, whereas
    // 31024 is unsupported under HTTP 200 but transient under 502. The code may come as "errno" or
    // as "error_code".
    const QList<std::pair<QByteArray, Kind>> cases = {
        {BaiduPanFake::json(500, R"({"errno":-6})"), Kind::authenticationRequired},
        {BaiduPanFake::json(200, R"({"error_code":31066})"), Kind::notFound},
        {BaiduPanFake::json(200, R"({"errno":31024})"), Kind::unsupported},
        {BaiduPanFake::json(502, R"({"errno":31024})"), Kind::transient},
        {BaiduPanFake::json(200, R"({"errno":31034})"), Kind::rateLimited},
    };
    for (const auto &testCase : cases) {
        const QByteArray reply = testCase.first;
        // The reply is captured by value because the hook outlives this pass of the loop and is
        // called from the server's side.
        fake().hook = [reply](const MkLocalHttpRequest &) -> std::optional<QByteArray> { return reply; };
        EXPECT_EQ(failure([&] { mkWaitFor(m_baidu.checkReachability()); }).kind(), testCase.second)
            << reply.toStdString();
    }
}

// The batch goes through the adapter's ordinary file calls, so its folder and log must turn up in
// the fake below the workspace path, while the receipt names the path relative to the workspace.
TEST_F(BaiduPanCloudProviderApiTest, AReviewBatchIsWrittenBelowTheRootPath)
{
    const MkDateTime at = baiduAdapterTestNow();
    const MkReviewEventBatch batch = MkReviewEventBatch::fromEvents(
        {SrsReviewEvent(QStringLiteral("card-1"), QStringLiteral("notes/cards.md"), at, at.addSeconds(86400), 0,
                        QStringLiteral("fsrs-6"), {3.0, 2.0, 5.0})},
        m_clock);
    const QString clientId = QStringLiteral("c1_0123456789abcdef0123456789abcdef");
    const MkCloudReviewBatchWriteReceipt receipt = mkWaitFor(m_baidu.writeReviewEventBatch(batch, clientId));
    const QString folder = under(QStringLiteral(".mnemark/review-events/v2"));
    ASSERT_NE(fake().node(folder), nullptr);
    EXPECT_TRUE(fake().node(folder)->isFolder);
    const BaiduPanFake::Node *log =
        fake().node(folder + QLatin1Char('/') + MkCloudReviewEventLayout::dailyLogFileName(batch, clientId));
    ASSERT_NE(log, nullptr);
    // One event makes one line, and the line is closed by a newline.
    EXPECT_EQ(log->bytes.count('\n'), 1);
    EXPECT_TRUE(receipt.remotePath.startsWith(QLatin1String(".mnemark/review-events/v2/")));
}

// The token is the file's revision tag. With a checksum it is id:md5:size; without one the
// modification time in milliseconds is appended, since id and size alone would miss an edit that
// keeps the length.
TEST(BaiduPanRevisionTokenTest, TheTokenJoinsIdChecksumSizeAndWithoutChecksumTheTime)
{
    BaiduPanItem item;
    item.fsId = QStringLiteral("123456");
    item.size = 42;
    item.modifiedAt = MkDateTime::utc(2024, 1, 2, 3, 4, 5);
    // 2024-01-02 03:04:05 UTC is 1704164645 seconds after the epoch, hence 1704164645000. The
    // double colon marks the place of the missing checksum.
    EXPECT_EQ(item.revisionToken(), QStringLiteral("123456::42:1704164645000"));
    item.md5 = QStringLiteral("");
    EXPECT_EQ(item.revisionToken(), QStringLiteral("123456::42:1704164645000"));
    item.md5 = QStringLiteral("abc");
    EXPECT_EQ(item.revisionToken(), QStringLiteral("123456:abc:42"));
    // Another time leaves the token as it was, because the checksum already identifies the
    // content.
    item.modifiedAt = MkDateTime::utc(2025, 1, 1);
    EXPECT_EQ(item.revisionToken(), QStringLiteral("123456:abc:42"));
    const BaiduPanItem bare;
    // Missing parts are left blank but keep their separators, so four blank parts give three
    // colons.
    EXPECT_EQ(bare.revisionToken(), QStringLiteral(":::"));
    const BaiduPanItem before1970 = BaiduPanItem::fromJson(baiduAdapterJson(R"({"fs_id":1,"server_mtime":-1})"));
    // A server_mtime of -1 second becomes -1000 milliseconds, so a negative time is kept and not
    // taken for an absent one. Checksum and size are missing and stay blank.
    EXPECT_EQ(before1970.revisionToken(), QStringLiteral("1:::-1000"));
}

TEST(BaiduPanItemTest, EntriesAreReadWithTheirNumberFormsAndNamesFallBack)
{
    // The id is 2^53 + 1, which a double can't hold, so reading it as floating point would turn
    // the final 3 into a 2. The path has backslashes and stray spaces to be normalized, the size
    // 12.9 is cut to 12, and "mtime" is used although "local_mtime" is there too.
    const BaiduPanItem item = BaiduPanItem::fromJson(baiduAdapterJson(
        R"({"fs_id":9007199254740993,"path":" \\apps\\M\\ x.md ","filename":"y.md","isdir":"0","size":12.9,)"
        R"("mtime":"1704164645","local_mtime":1})"));
    EXPECT_EQ(item.fsId, QStringLiteral("9007199254740993"));
    EXPECT_EQ(item.path, QStringLiteral("/apps/M/x.md"));
    EXPECT_EQ(item.name, QStringLiteral("y.md"));
    EXPECT_FALSE(item.isFolder);
    EXPECT_EQ(item.size, 12);
    EXPECT_EQ(item.modifiedAt, MkDateTime::utc(2024, 1, 2, 3, 4, 5));
    // Without a "filename" the name is the last segment of the path, and a flag of 1.0 counts as
    // true just as 1 does.
    const BaiduPanItem folder = BaiduPanItem::fromJson(baiduAdapterJson(R"({"path":"/apps/M/d","isdir":1.0})"));
    EXPECT_EQ(folder.name, QStringLiteral("d"));
    EXPECT_TRUE(folder.isFolder);
    EXPECT_TRUE(folder.fsId.isEmpty());
    // Number forms are read leniently, but a number where text belongs is an error and isn't
    // converted.
    EXPECT_THROW(BaiduPanItem::fromJson(baiduAdapterJson(R"({"path":5})")), MkTypeException);
    EXPECT_THROW(BaiduPanItem::fromJson(baiduAdapterJson(R"({"md5":5})")), MkTypeException);
}

// Five files at two per page need three requests, starting at 0, 2 and 4. The second round leaves
// the cursor out of the replies, so the adapter has to derive the next start from the entries it
// has received.
TEST_F(BaiduPanCloudProviderApiTest, SnapshotPagesFollowHasMoreWithTheCursorOrTheCount)
{
    for (int index = 0; index < 5; ++index) {
        fake().addFile(under(QStringLiteral("n%1.md").arg(index)), "x");
    }
    fake().listallPageSize = 2;
    for (const bool cursors : {true, false}) {
        SCOPED_TRACE(cursors);
        fake().listallCursors = cursors;
        // The fake keeps its requests over both rounds; remembering the count lets mid() cut out
        // the pages of this round.
        const qsizetype before = fake().requestsTo("/rest/2.0/xpan/multimedia", "listall").size();
        const MkCloudProviderChangeBatch batch =
            mkWaitFor(m_baidu.loadChanges(true, kBaiduAdapterRootId, std::nullopt));
        // With no earlier cursor there is nothing to compare with, so the first load reports no
        // changes and returns a snapshot to start from.
        EXPECT_TRUE(batch.changes.isEmpty());
        EXPECT_TRUE(batch.cursor.startsWith(QLatin1String("bpan1:")));
        const QList<MkLocalHttpRequest> pages =
            fake().requestsTo("/rest/2.0/xpan/multimedia", "listall").mid(before);
        ASSERT_EQ(pages.size(), 3);
        QStringList starts;
        for (const MkLocalHttpRequest &page : pages) {
            starts.append(BaiduPanFake::queryValue(page, "start"));
        }
        EXPECT_EQ(starts, QStringList({QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("4")}));
        EXPECT_EQ(BaiduPanFake::keysOf(BaiduPanFake::rawQuery(pages.first())),
                  QStringList({QStringLiteral("method"), QStringLiteral("path"), QStringLiteral("recursion"),
                               QStringLiteral("order"), QStringLiteral("start"), QStringLiteral("limit"),
                               QStringLiteral("desc"), QStringLiteral("access_token")}));
        // The cursor holds the snapshot itself behind the "bpan1:" prefix. Decoding it shows that
        // the entries of the three pages were merged into one.
        const MkCloudSnapshot snapshot = mkDecodeCloudSnapshot(
            {QStringLiteral("bpan1:"), QStringLiteral("The Baidu Pan change cursor is invalid.")}, batch.cursor);
        EXPECT_EQ(snapshot.size(), 5);
    }
    EXPECT_EQ(m_baidu.changeCursorStateKey(), QStringLiteral("baidu-pan.recursive-snapshot.v1"));
}

// A server that keeps saying has_more without moving on would make the paging endless. Cursor 0
// repeats the very first start; cursor 3 is an advance once and a repeat on the second page, hence
// the limit of two requests.
TEST_F(BaiduPanCloudProviderApiTest, ARepeatingListallCursorFails)
{
    for (const char *cursor : {"0", "3"}) {
        fake().hook = [cursor](const MkLocalHttpRequest &request) -> std::optional<QByteArray> {
            if (BaiduPanFake::queryValue(request, "method") != QLatin1String("listall")) {
                return std::nullopt;
            }
            return BaiduPanFake::json(200, mkJsonParse(QByteArray(R"({"errno":0,"has_more":1,"cursor":)") + cursor
                                                       + R"(,"list":[]})"));
        };
        const qsizetype before = fake().requests().size();
        EXPECT_EQ(failure([&] { mkWaitFor(m_baidu.loadChanges(true, kBaiduAdapterRootId, std::nullopt)); }).message(),
                  QStringLiteral("Baidu Pan returned a repeating listing page."))
            << cursor;
        EXPECT_LE(fake().requests().size() - before, 2) << cursor;
    }
}

// Each load compares the current tree with the snapshot in the cursor it is given and returns a
// new cursor, so the steps here must pass the cursors on in turn.
TEST_F(BaiduPanCloudProviderApiTest, ChangesNameTheirParentsPathsAndRevisions)
{
    fake().addFile(under(QStringLiteral("keep.md")), "same");
    fake().addFile(under(QStringLiteral("gone.md")), "bye");
    const QString baseline = mkWaitFor(m_baidu.loadChanges(false, kBaiduAdapterRootId, std::nullopt)).cursor;

    // Only the time changes for a file with a checksum: no change.
    m_clock.advanceMilliseconds(5000);
    // The bytes and the file id stay the same, so the revision token does too, although the
    // listing now shows another time.
    fake().touch(under(QStringLiteral("keep.md")), 1'800'000'000);
    const MkCloudProviderChangeBatch unchanged =
        mkWaitFor(m_baidu.loadChanges(false, kBaiduAdapterRootId, baseline));
    EXPECT_TRUE(unchanged.changes.isEmpty());

    fake().addFile(under(QStringLiteral("Day/new.md")), "fresh");
    mkWaitFor(m_baidu.deleteItem(std::nullopt, under(QStringLiteral("gone.md"))));
    const MkCloudProviderChangeBatch batch =
        mkWaitFor(m_baidu.loadChanges(false, kBaiduAdapterRootId, unchanged.cursor));
    // Two entries are new, because adding "Day/new.md" also made "Day", and one is gone. The
    // parent folder comes before its file and the deletion comes last.
    ASSERT_EQ(batch.changes.size(), 3);
    const MkCloudProviderChange &folder = batch.changes[0];
    EXPECT_EQ(folder.itemId, under(QStringLiteral("Day")));
    // A direct child names the root by its id, not by its path; deeper items name their parent's
    // path.
    EXPECT_EQ(folder.parentItemId, kBaiduAdapterRootId);
    EXPECT_EQ(folder.path, QStringLiteral("Day"));
    EXPECT_TRUE(folder.isFolder);
    const MkCloudProviderChange &file = batch.changes[1];
    EXPECT_EQ(file.itemId, under(QStringLiteral("Day/new.md")));
    EXPECT_EQ(file.parentItemId, under(QStringLiteral("Day")));
    EXPECT_EQ(file.name, QStringLiteral("new.md"));
    EXPECT_EQ(file.path, QStringLiteral("Day/new.md"));
    EXPECT_EQ(file.size, 5);
    EXPECT_EQ(file.eTag, mkWaitFor(m_baidu.loadItem(file.itemId)).eTag);
    // The fake stamps new files with the shared clock, which was moved on by 5000 milliseconds
    // above.
    EXPECT_EQ(file.modifiedAt, baiduAdapterTestNow().addSeconds(5));
    const MkCloudProviderChange &deleted = batch.changes[2];
    EXPECT_TRUE(deleted.deleted);
    EXPECT_EQ(deleted.itemId, under(QStringLiteral("gone.md")));
    // The service no longer lists the file, so its name and path have to come from the earlier
    // snapshot. Parent and tag are left unset.
    EXPECT_EQ(deleted.name, QStringLiteral("gone.md"));
    EXPECT_EQ(deleted.path, QStringLiteral("gone.md"));
    EXPECT_FALSE(deleted.parentItemId);
    EXPECT_FALSE(deleted.eTag);

    EXPECT_EQ(m_baidu.relativeWorkspacePath(kBaiduAdapterRootPath), QString());
    // "Workshop" begins with the text "Work" but is another folder, so a plain prefix test would
    // cut it wrongly. A path outside the workspace comes back unchanged.
    EXPECT_EQ(m_baidu.relativeWorkspacePath(QStringLiteral("/apps/Mnemark/Workshop/a.md")),
              QStringLiteral("/apps/Mnemark/Workshop/a.md"));
    EXPECT_EQ(m_baidu.parentItemId(QStringLiteral("/top")), QStringLiteral("/"));
}

// The adapter filters what the service returns and doesn't rely on having asked for one folder. An
// entry let through would become an item id that later calls could move or delete.
TEST_F(BaiduPanCloudProviderApiTest, ListingsAndChangesStayInsideTheWorkspaceFolder)
{
    const QString baseline = mkWaitFor(m_baidu.loadChanges(false, kBaiduAdapterRootId, std::nullopt)).cursor;
    // A reply that names paths elsewhere beside one of the workspace's own.
    const QStringList named = {under(QStringLiteral("inside.md")), QStringLiteral("/apps/Mnemark/Other/a.md"),
                               under(QStringLiteral("../b.md")), QStringLiteral("/etc/c.md"),
                               QStringLiteral("/apps/Mnemark/Workshop/d.md"), kBaiduAdapterRootPath};
    // Both listing methods get the same six paths, so the direct listing and the snapshot are put
    // to the same test. Besides the one proper child there are a sibling folder, a path that
    // climbs out with "..", an unrelated tree, a folder sharing the text prefix, and the workspace
    // folder itself.
    fake().hook = [named](const MkLocalHttpRequest &request) -> std::optional<QByteArray> {
        const QString method = BaiduPanFake::queryValue(request, "method");
        if (method != QLatin1String("list") && method != QLatin1String("listall")) {
            return std::nullopt;
        }
        MkJson list = MkJson::array();
        int id = 0;
        for (const QString &path : named) {
            MkJson item = MkJson::object();
            // Distinct ids keep the entries from being taken for one another, so path is what sets
            // them apart.
            item["fs_id"] = ++id;
            item["isdir"] = 0;
            item["path"] = path.toStdString();
            item["size"] = 1;
            item["md5"] = "0123456789abcdef0123456789abcdef";
            list.push_back(item);
        }
        MkJson body = MkJson::object();
        body["errno"] = 0;
        body["has_more"] = 0;
        body["list"] = list;
        return BaiduPanFake::json(200, body);
    };
    const QList<MkCloudProviderItem> children = mkWaitFor(m_baidu.listChildren(kBaiduAdapterRootId));
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children.first().id, under(QStringLiteral("inside.md")));
    const MkCloudProviderChangeBatch batch = mkWaitFor(m_baidu.loadChanges(false, kBaiduAdapterRootId, baseline));
    // The baseline was taken from an empty workspace, so an entry that got past the filter would
    // appear here as an addition.
    ASSERT_EQ(batch.changes.size(), 1);
    EXPECT_EQ(batch.changes.first().path, QStringLiteral("inside.md"));
}

// Describes this provider to the shared suite. Each call of open makes an adapter with a fake of
// its own, so contract tests don't see each other's files. The last flag matches the guarded-write
// test above: without a tag, a move or delete goes ahead.
MkCloudProviderContractSubject baiduPanContractSubject()
{
    return MkCloudProviderContractSubject {
        .name = "BaiduPan",
        .open = [](MkManualClock &clock) -> std::unique_ptr<MkCloudProviderApi> {
            return std::make_unique<BaiduPanOverFake>(clock);
        },
        .rootItemId = kBaiduAdapterRootId,
        .detachKeepsSession = true,
        .missingETagRefusesMoveAndDelete = false,
    };
}

INSTANTIATE_TEST_SUITE_P(BaiduPan, MkCloudProviderContractTest, testing::Values(baiduPanContractSubject()),
                         mkCloudProviderContractName);

} // namespace
