/*
 * Drives the Dropbox adapter against an in-process HTTP fake and a hand-advanced clock. The
 * fixture starts with one root folder, "/Work", registered in the fake under the same id the
 * adapter is configured with, and with a session already attached. A test awaits an adapter call
 * and then compares two sides: the item, batch or error it returns, and the requests or stored
 * files the fake holds. Replies the fake would not produce by itself are queued first with
 * script(), which answers the next request to that path. The last lines run the shared provider
 * contract over the same adapter.
 */
#include "cloud/providers/dropbox/dropbox_cloud_provider_api.h"
#include "cloud/review_events/mk_cloud_review_event_layout.h"
#include "dropbox_test_support.h"
#include "foundation/mk_async.h"
#include "support/mk_cloud_provider_contract.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Serves both as the adapter's configured root and as the id of the root folder in the fake, so a
// parent id taken from either side compares equal.
const QString kDropboxRootId = QStringLiteral("id:root-work");

MkDateTime dropboxAdapterTestNow()
{
    return *MkDateTime::utc(2025, 3, 1, 9);
}

// The adapter over the fake, which lives as long as the adapter does.
struct DropboxFakeHolder
{
    std::unique_ptr<DropboxFakeServer> fake = std::make_unique<DropboxFakeServer>();
};

// The holder is the first base on purpose: bases are built in declaration order, so the fake
// exists before the adapter base is given a service over it, and it is destroyed after that base.
class DropboxOverFake : private DropboxFakeHolder, public DropboxCloudProviderApi
{
public:
    DropboxOverFake(const MkClock &clock, const QString &rootPath, bool signedIn = true)
        : DropboxFakeHolder(), DropboxCloudProviderApi(dropboxServiceOver(*fake, clock),
                                                       MkDropboxWorkspaceConfig {kDropboxRootId, rootPath},
                                                       clock)
    {
        // An empty root path means the whole account. The fake treats the empty path as a folder
        // without a stored node, so there is nothing to add.
        if (!rootPath.isEmpty()) {
            fake->addFolder(rootPath, kDropboxRootId);
        }
        if (signedIn) {
            // The session ends 3600 s after the clock's present time. With a manual clock it
            // therefore stays valid until a test advances that clock.
            attachSession({QStringLiteral("token-1"), clock.now().addSeconds(3600), std::nullopt});
        }
    }

    DropboxFakeServer &server() { return *fake; }
};

// The order of the two members matters: the constructor of m_dropbox already reads m_clock to set
// the session's end, so the clock has to be declared first.
class DropboxCloudProviderApiTest : public testing::Test
{
protected:
    DropboxCloudProviderApiTest() : m_clock(dropboxAdapterTestNow()), m_dropbox(m_clock, QStringLiteral("/Work")) {}

    DropboxFakeServer &fake() { return m_dropbox.server(); }
    // Turns the expected exception into a value. A call that does not throw yields the message
    // "none" with kind other, so a test that expects kind other must compare the message too, or a
    // success would pass for the failure.
    MkCloudProviderException failure(const std::function<void()> &call)
    {
        return dropboxFailureOf<MkCloudProviderException>(call).value_or(
            MkCloudProviderException(QStringLiteral("none"), MkCloudProviderErrorKind::other));
    }
    // Goes through the adapter and not through the fake's addFile(), so the returned item carries
    // a usable eTag, and the upload counts among the recorded requests.
    MkCloudProviderItem file(const char *name, const QByteArray &bytes = "x", const QString &parent = kDropboxRootId)
    {
        return mkWaitFor(m_dropbox.createFile(bytes, QStringLiteral("text/plain"), QString::fromUtf8(name), parent));
    }

    MkManualClock m_clock;
    DropboxOverFake m_dropbox;
};

TEST_F(DropboxCloudProviderApiTest, TheRootLoadsWithoutSessionOrRequest)
{
    // A second adapter with a fake of its own, so requests made by the fixture's adapter cannot
    // blur the check that nothing was sent.
    DropboxOverFake signedOut(m_clock, QStringLiteral("/Work"), false);
    const MkCloudProviderItem root = mkWaitFor(signedOut.loadItem(kDropboxRootId));
    EXPECT_EQ(root, (MkCloudProviderItem {kDropboxRootId, QString(), true}));
    EXPECT_TRUE(signedOut.server().requests().isEmpty());
    // Any other item needs the session.
    EXPECT_EQ(failure([&] { mkWaitFor(signedOut.loadItem(QStringLiteral("id:other"))); }).kind(),
              MkCloudProviderErrorKind::authenticationRequired);
}

TEST_F(DropboxCloudProviderApiTest, ANewFileCarriesItsPathAsAsciiAndItsTypeFromTheName)
{
    const MkCloudProviderItem created =
        mkWaitFor(m_dropbox.createFile("# hi", QStringLiteral("application/pdf"), QStringLiteral("ü Notes.md"),
                                       kDropboxRootId));
    // One request is enough because the parent is the root, whose path comes from the
    // configuration and needs no lookup.
    ASSERT_EQ(fake().requests().size(), 1);
    EXPECT_EQ(fake().requests()[0].header("Dropbox-API-Arg"),
              R"({"path":"/Work/\u00fc Notes.md","mode":"add","autorename":false,"mute":true,"strict_conflict":true})");
    EXPECT_EQ(fake().requests()[0].header("content-type"), "application/octet-stream");
    EXPECT_EQ(fake().content(QStringLiteral("/Work/ü Notes.md")), QByteArray("# hi"));
    EXPECT_EQ(created.name, QStringLiteral("ü Notes.md"));
    // The caller declared application/pdf, yet the item reports text/markdown: the type follows
    // the ".md" ending and the declared one is not kept.
    EXPECT_EQ(created.mimeType, QStringLiteral("text/markdown"));
    EXPECT_TRUE(created.eTag.has_value());
    EXPECT_EQ(created.size, 4);
}

TEST_F(DropboxCloudProviderApiTest, AReplaceRereadsTheRevAndUploadsInUpdateMode)
{
    const MkCloudProviderItem created = file("a.md", "one");
    const MkCloudProviderItem replaced = mkWaitFor(m_dropbox.replaceFileContent("two", created.eTag, created.id));
    const QList<MkLocalHttpRequest> &sent = fake().requests();
    // The three requests are the upload that created the file, the metadata read, and the upload
    // that replaced it.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[1].path, "/2/files/get_metadata");
    // The path is lower-case here because it comes from path_lower in the metadata reply, while a
    // create builds its path from the configured "/Work". The rev in the update mode is the one
    // the caller passed as eTag.
    EXPECT_EQ(sent[2].header("Dropbox-API-Arg"),
              QByteArray(R"({"path":"/work/a.md","mode":{".tag":"update","update":")")
                  + created.eTag->toLatin1() + R"("},"autorename":false,"mute":true,"strict_conflict":true})");
    EXPECT_NE(replaced.eTag, created.eTag);
    EXPECT_EQ(fake().content(QStringLiteral("/Work/a.md")), QByteArray("two"));

    // An empty eTag and an absent one are both refused as stale. The upload count below stays at
    // 2, the create and the one successful replace, so neither attempt overwrote the file.
    for (const std::optional<QString> &eTag : {std::optional<QString>(QString()), std::optional<QString>()}) {
        const MkCloudProviderException error = failure([&] { mkWaitFor(m_dropbox.replaceFileContent("three", eTag, created.id)); });
        EXPECT_EQ(error.message(), QStringLiteral("The Dropbox file changed before upload."));
        EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::staleRevision);
    }
    EXPECT_EQ(fake().count("/content/2/files/upload"), 2);
}

TEST_F(DropboxCloudProviderApiTest, AMoveOrDeleteOfAChangedItemWritesNothing)
{
    const MkCloudProviderItem created = file("a.md");
    // Two equal replies are queued since each is used up by one request: the move reads the first,
    // the delete the second. The rev b0000000 cannot match the created file, because revs made by
    // the fake start with "a".
    fake().script("/2/files/get_metadata", DropboxFakeServer::json(200, mkJsonParse(QByteArrayLiteral(
        R"({".tag":"file","id":"id:other","name":"a.md","path_lower":"/work/a.md","rev":"b0000000"})"))));
    fake().script("/2/files/get_metadata", DropboxFakeServer::json(200, mkJsonParse(QByteArrayLiteral(
        R"({".tag":"file","id":"id:other","name":"a.md","path_lower":"/work/a.md","rev":"b0000000"})"))));
    const QList<std::function<void()>> calls = {
        [&] { mkWaitFor(m_dropbox.moveItem(kDropboxRootId, created.eTag, created.id, QStringLiteral("b.md"))); },
        [&] { mkWaitFor(m_dropbox.deleteItem(created.eTag, created.id)); }};
    for (const auto &call : calls) {
        const MkCloudProviderException error = failure(call);
        EXPECT_EQ(error.message(), QStringLiteral("The Dropbox item changed before the operation."));
        EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::staleRevision);
    }
    EXPECT_EQ(fake().count("/2/files/move_v2"), 0);
    EXPECT_EQ(fake().count("/2/files/delete_v2"), 0);
}

TEST_F(DropboxCloudProviderApiTest, ADeleteSendsTheParentRevOnlyWithAnETag)
{
    const MkCloudProviderItem first = file("a.md");
    const MkCloudProviderItem second = file("b.md");
    // With an eTag the adapter sends it as parent_rev, which lets the server itself refuse the
    // delete if the file changes after the adapter's own check.
    mkWaitFor(m_dropbox.deleteItem(first.eTag, first.id));
    EXPECT_EQ(fake().requests().last().body,
              QByteArray(R"({"path":")") + first.id.toLatin1() + R"(","parent_rev":")" + first.eTag->toLatin1() + "\"}");
    // An empty eTag skips the comparison, so no metadata is read and the count must not move. This
    // differs from replacing content, where an empty eTag is an error.
    const int before = fake().count("/2/files/get_metadata");
    mkWaitFor(m_dropbox.deleteItem(QString(), second.id));
    EXPECT_EQ(fake().requests().last().body, QByteArray(R"({"path":")") + second.id.toLatin1() + "\"}");
    EXPECT_EQ(fake().count("/2/files/get_metadata"), before);
    EXPECT_FALSE(fake().content(QStringLiteral("/Work/b.md")));
}

TEST_F(DropboxCloudProviderApiTest, ANewChildOfAFolderCostsOneLookupOfItsPath)
{
    const MkCloudProviderItem folder = mkWaitFor(m_dropbox.createFolder(QStringLiteral("Sub"), kDropboxRootId));
    EXPECT_EQ(fake().requests().last().body, R"({"path":"/Work/Sub","autorename":false})");
    EXPECT_EQ(fake().count("/2/files/get_metadata"), 0);
    // The adapter knows the folder just by id and must ask once for its path. The reply gives
    // path_lower "/work/sub", which is why the upload goes to "/work/sub/a.md" in lower case.
    file("a.md", "x", folder.id);
    EXPECT_EQ(fake().count("/2/files/get_metadata"), 1);
    EXPECT_TRUE(fake().requests().last().header("Dropbox-API-Arg").startsWith(R"({"path":"/work/sub/a.md")"));
}

TEST_F(DropboxCloudProviderApiTest, ALargeUploadArrivesWhole)
{
    // The pattern repeats after 251 bytes, a prime, so no power-of-two offset is a multiple of it.
    // If a block of such a size were lost, doubled or swapped, the comparison would fail, which a
    // buffer of equal bytes would not show.
    QByteArray bytes(9 * 1024 * 1024, '\0');
    for (qsizetype index = 0; index < bytes.size(); ++index) {
        bytes[index] = char(index * 7 % 251);
    }
    const MkCloudProviderItem created = file("big.bin", bytes);
    EXPECT_EQ(created.size, bytes.size());
    EXPECT_EQ(fake().content(QStringLiteral("/Work/big.bin")), bytes);
    EXPECT_EQ(mkWaitFor(m_dropbox.downloadFile(created.id, bytes.size())), bytes);
}

TEST_F(DropboxCloudProviderApiTest, AnExpiredSessionFailsBeforeAnyRequest)
{
    // 3600 s plus one microsecond, just past the end of the session that the fixture attached.
    m_clock.advanceMicroseconds(3'600'000'001);
    const MkCloudProviderException error = failure([&] { mkWaitFor(m_dropbox.listChildren(kDropboxRootId)); });
    EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::authenticationRequired);
    EXPECT_EQ(error.message(), QStringLiteral("The Dropbox session has expired."));
    EXPECT_TRUE(fake().requests().isEmpty());
}

TEST_F(DropboxCloudProviderApiTest, AReviewBatchIsWrittenOnceBelowTheRootPath)
{
    const MkDateTime at = dropboxAdapterTestNow();
    const MkManualClock clock(at);
    const MkReviewEventBatch batch = MkReviewEventBatch::fromEvents(
        {SrsReviewEvent(QStringLiteral("card-1"), QStringLiteral("notes/cards.md"), at, at.addSeconds(86400), 0,
                        QStringLiteral("fsrs-6"), {3.0, 2.0, 5.0})},
        clock);
    const QString clientId = QStringLiteral("c1_0123456789abcdef0123456789abcdef");
    mkWaitFor(m_dropbox.writeReviewEventBatch(batch, clientId));
    // The same batch for the same client is written again on purpose. It holds one event, so a
    // single newline in the log proves that the repeated write added no second line.
    mkWaitFor(m_dropbox.writeReviewEventBatch(batch, clientId));
    const QString log = QStringLiteral("/Work/.mnemark/review-events/v2/")
        + MkCloudReviewEventLayout::dailyLogFileName(batch, clientId);
    const std::optional<QByteArray> content = fake().content(log);
    // On failure the stored paths are printed, which shows where the log went if its folder or
    // file name differs.
    ASSERT_TRUE(content) << fake().paths().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(content->count('\n'), 1);
}

// The change feed: each case scripts one reply of the feed and the workspace root "/Work".
QByteArray dropboxFeedPage(const char *entries, const char *cursor = "c9")
{
    // The entries argument must be the text of a JSON array. has_more is false, so one scripted
    // page completes a poll, and the cursor given here is the one the batch hands back.
    return DropboxFakeServer::json(
        200, mkJsonParse(QByteArrayLiteral(R"({"entries":)") + entries + R"(,"has_more":false,"cursor":")" + cursor
                         + "\"}"));
}

TEST_F(DropboxCloudProviderApiTest, TheFirstPollOnlyFetchesTheLatestCursor)
{
    // The file exists before the first poll and is still not reported: that poll sets a starting
    // point and does not list what is already there.
    fake().addFile(QStringLiteral("/Work/a.md"), "x");
    const MkCloudProviderChangeBatch first = mkWaitFor(m_dropbox.loadChanges(true, kDropboxRootId, std::nullopt));
    EXPECT_TRUE(first.changes.isEmpty());
    EXPECT_FALSE(first.cursor.isEmpty());
    EXPECT_EQ(fake().requests().last().path, "/2/files/list_folder/get_latest_cursor");
    EXPECT_EQ(fake().requests().last().body,
              R"({"path":"/Work","recursive":true,"include_deleted":true,"include_non_downloadable_files":false})");

    // A reply without a cursor must fail, since an empty one stored as the starting point would
    // make the next poll list the whole root.
    fake().script("/2/files/list_folder/get_latest_cursor", DropboxFakeServer::json(200, MkJson::object()));
    const MkCloudProviderException error = failure([&] { mkWaitFor(m_dropbox.loadChanges(true, kDropboxRootId, std::nullopt)); });
    EXPECT_EQ(error.message(), QStringLiteral("Dropbox did not return a change cursor."));
    EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::other);

    // A later poll drains the feed from the stored cursor.
    const QString id = fake().addFile(QStringLiteral("/Work/b.md"), "y");
    // The first cursor was taken when the fake's log held the root folder and a.md, so it points
    // at position 2. Just b.md was logged after that, hence exactly one change.
    const MkCloudProviderChangeBatch later = mkWaitFor(m_dropbox.loadChanges(false, kDropboxRootId, first.cursor));
    ASSERT_EQ(later.changes.size(), 1);
    EXPECT_EQ(later.changes[0].itemId, id);
    EXPECT_EQ(later.changes[0].parentItemId, kDropboxRootId);
    EXPECT_EQ(later.changes[0].path, QStringLiteral("b.md"));
    EXPECT_EQ(fake().requests().last().body, QByteArray(R"({"cursor":")") + first.cursor.toLatin1() + "\"}");
}

TEST_F(DropboxCloudProviderApiTest, WithoutACursorTheWholeRootIsListed)
{
    fake().addFolder(QStringLiteral("/Work/Sub"), QStringLiteral("id:sub"));
    fake().addFile(QStringLiteral("/Work/Sub/a.md"), "x");
    // An empty cursor counts as none. The listing returns three entries, the root itself, Sub and
    // Sub/a.md, and the adapter drops the root, which leaves two changes.
    const MkCloudProviderChangeBatch batch = mkWaitFor(m_dropbox.loadChanges(false, kDropboxRootId, QString()));
    EXPECT_EQ(fake().requests().last().body, R"({"path":"/Work","recursive":true,"include_deleted":true,)"
                                             R"("include_non_downloadable_files":false,"limit":2000})");
    ASSERT_EQ(batch.changes.size(), 2);
    EXPECT_EQ(batch.changes[0].path, QStringLiteral("Sub"));
    EXPECT_TRUE(batch.changes[0].isFolder);
    EXPECT_EQ(batch.changes[1].parentItemId, QStringLiteral("id:sub"));
    EXPECT_EQ(batch.changes[1].path, QStringLiteral("Sub/a.md"));
    // The id of Sub was learned from its own entry earlier in the same listing, so the parent of
    // a.md needs no lookup.
    EXPECT_EQ(fake().count("/2/files/get_metadata"), 0);
}

TEST_F(DropboxCloudProviderApiTest, FeedEntriesAreKeptByTheirPlaceBelowTheRoot)
{
    // Five entries give two changes. The root itself is dropped, "/workshop" merely begins with
    // the same letters as "/work", and "/other" lies elsewhere. The deleted note and c.md remain,
    // the latter although its display path spells the root "/WORK".
    fake().script("/2/files/list_folder/continue", dropboxFeedPage(
        R"([{".tag":"folder","id":"id:root-work","name":"Work","path_lower":"/work","path_display":"/Work"},)"
        R"({".tag":"file","id":"id:s","name":"x.md","path_lower":"/workshop/x.md","path_display":"/Workshop/x.md","rev":"a1"},)"
        R"({".tag":"file","id":"id:o","name":"y.md","path_lower":"/other/y.md","rev":"a2"},)"
        R"({".tag":"deleted","name":"Old Note.md","path_lower":"/work/notes/old note.md","path_display":"/Work/Notes/Old Note.md"},)"
        R"({".tag":"file","id":"id:c","name":"c.md","path_lower":"/work/c.md","path_display":"/WORK/c.md","rev":"a3","size":4,)"
        R"("server_modified":"2025-03-01T08:00:00Z"}])"));
    const MkCloudProviderChangeBatch batch = mkWaitFor(m_dropbox.loadChanges(false, kDropboxRootId, QStringLiteral("c1")));
    EXPECT_EQ(batch.cursor, QStringLiteral("c9"));
    ASSERT_EQ(batch.changes.size(), 2);
    // A deletion carries no id and no parent, just name and path. The whole value is compared, so
    // any field the adapter filled in beyond these would fail the test.
    MkCloudProviderChange deleted;
    deleted.name = QStringLiteral("Old Note.md");
    deleted.deleted = true;
    deleted.path = QStringLiteral("Notes/Old Note.md");
    EXPECT_EQ(batch.changes[0], deleted);
    MkCloudProviderChange present;
    present.itemId = QStringLiteral("id:c");
    present.parentItemId = kDropboxRootId;
    present.name = QStringLiteral("c.md");
    present.eTag = QStringLiteral("a3");
    present.size = 4;
    present.modifiedAt = MkDateTime::utc(2025, 3, 1, 8);
    present.path = QStringLiteral("c.md");
    EXPECT_EQ(batch.changes[1], present);
}

TEST_F(DropboxCloudProviderApiTest, AMissingParentIsLookedUpOnceAndAFailedLookupIsRetried)
{
    const char *siblings =
        R"([{".tag":"file","id":"id:1","name":"1.md","path_lower":"/work/sub/1.md","rev":"a1"},)"
        R"({".tag":"file","id":"id:2","name":"2.md","path_lower":"/work/sub/2.md","rev":"a2"}])";
    fake().addFolder(QStringLiteral("/Work/Sub"), QStringLiteral("id:sub"));
    // Neither entry comes with its folder, so the adapter must ask for "/work/sub". The first file
    // causes the lookup and the second reuses its answer, which keeps the count at 1.
    fake().script("/2/files/list_folder/continue", dropboxFeedPage(siblings));
    MkCloudProviderChangeBatch batch = mkWaitFor(m_dropbox.loadChanges(false, kDropboxRootId, QStringLiteral("c1")));
    ASSERT_EQ(batch.changes.size(), 2);
    EXPECT_EQ(batch.changes[0].parentItemId, QStringLiteral("id:sub"));
    EXPECT_EQ(batch.changes[1].parentItemId, QStringLiteral("id:sub"));
    EXPECT_EQ(fake().count("/2/files/get_metadata"), 1);
    EXPECT_EQ(fake().requests().last().body, R"({"path":"/work/sub","include_deleted":false})");

    fake().script("/2/files/list_folder/continue", dropboxFeedPage(siblings));
    // The lookup for the first file now fails, leaving that change without a parent instead of
    // failing the poll. The failure is not remembered: the second file asks again and the fake
    // answers normally. Together with the earlier lookup that makes 3, which also shows that the
    // id found in the first poll is not reused in the next.
    fake().script("/2/files/get_metadata", MkLocalHttpServer::response(500, {}));
    batch = mkWaitFor(m_dropbox.loadChanges(false, kDropboxRootId, QStringLiteral("c1")));
    ASSERT_EQ(batch.changes.size(), 2);
    EXPECT_EQ(batch.changes[0].parentItemId, std::nullopt);
    EXPECT_EQ(batch.changes[1].parentItemId, QStringLiteral("id:sub"));
    EXPECT_EQ(fake().count("/2/files/get_metadata"), 3);
}

TEST_F(DropboxCloudProviderApiTest, ARepeatingFeedCursorFails)
{
    // The reply promises more but hands back the very cursor it was asked with. Following it would
    // loop without end, so the adapter has to stop after this one request.
    const QByteArray again = DropboxFakeServer::json(
        200, mkJsonParse(QByteArrayLiteral(R"({"entries":[],"has_more":true,"cursor":"c1"})")));
    fake().script("/2/files/list_folder/continue", again);
    const MkCloudProviderException error =
        failure([&] { mkWaitFor(m_dropbox.loadChanges(false, kDropboxRootId, QStringLiteral("c1"))); });
    EXPECT_EQ(error.message(), QStringLiteral("Dropbox returned a repeating listing page."));
    EXPECT_EQ(fake().count("/2/files/list_folder/continue"), 1);
}

TEST(DropboxPathsTest, PathsAreNormalisedAndMadeRelativeToTheRoot)
{
    // Outer blanks and the trailing slash go, backslashes become slashes, and letters are lowered.
    // A lone "/" becomes the empty string, which is how Dropbox names its root.
    EXPECT_EQ(DropboxCloudProviderApi::normalizeDropboxPath(QStringLiteral(" \\Work\\Notes/ ")), QStringLiteral("/work/notes"));
    EXPECT_EQ(DropboxCloudProviderApi::normalizeDropboxPath(QStringLiteral("/")), QString());
    const DropboxFakeServer fake;
    const auto service = dropboxServiceOver(fake, MkClock::system());
    const DropboxCloudProviderApi rooted(service, {kDropboxRootId, QStringLiteral("/Work/Notes")});
    // The root is matched without regard to case, while the rest keeps its spelling, "Day/A.md".
    // An empty result means the root itself and nullopt means outside it, so callers must tell the
    // two apart. "Notes2" is outside because a match has to end at a slash.
    EXPECT_EQ(rooted.relativeWorkspacePath(QStringLiteral("/work/NOTES/Day/A.md")), QStringLiteral("Day/A.md"));
    EXPECT_EQ(rooted.relativeWorkspacePath(QStringLiteral("/Work/Notes")), QString());
    EXPECT_EQ(rooted.relativeWorkspacePath(QStringLiteral("/Work/Notes2/a.md")), std::nullopt);
    const DropboxCloudProviderApi whole(service, {kDropboxRootId, QString()});
    EXPECT_EQ(whole.relativeWorkspacePath(QStringLiteral("/Any/b.md")), QStringLiteral("Any/b.md"));
}

// Describes this adapter to the shared contract tests. The provider opened here brings its own
// fake, and the flags tell the contract where Dropbox differs, such as a delete without an eTag
// being allowed and deletions arriving without an id.
MkCloudProviderContractSubject dropboxContractSubject()
{
    return MkCloudProviderContractSubject {
        .name = "Dropbox",
        .open = [](MkManualClock &clock) -> std::unique_ptr<MkCloudProviderApi> {
            return std::make_unique<DropboxOverFake>(clock, QStringLiteral("/Work"));
        },
        .rootItemId = kDropboxRootId,
        .detachKeepsSession = true,
        .expireCursors = [](MkCloudProviderApi &provider) {
            // The cast holds because open() above creates exactly this type. With another provider
            // a reference cast would throw std::bad_cast.
            dynamic_cast<DropboxOverFake &>(provider).server().expireCursors();
        },
        .missingETagRefusesMoveAndDelete = false,
        .deletionsNameOnlyThePath = true,
    };
}

INSTANTIATE_TEST_SUITE_P(Dropbox, MkCloudProviderContractTest, testing::Values(dropboxContractSubject()),
                         mkCloudProviderContractName);

} // namespace
