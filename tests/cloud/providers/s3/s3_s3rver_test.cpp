/*
 * Runs the S3 service and its adapter through real HTTP requests, so that signing, key encoding,
 * listing and revisions are judged by a server and not by a mock. A test opens a workspace with
 * openWorkspace(), which ties an adapter, a recording transport and a root ID to the shared server
 * process, and then blocks on the coroutines with mkWaitFor(). Workspaces share one bucket, so
 * tests that write take a prefix of their own from uniquePrefix(). The last part empties a fixed
 * prefix before each opening and hands the adapter to the provider contract suite.
 */
#include "cloud/providers/s3/s3_cloud_provider_api.h"
#include "cloud/providers/s3/s3_cloud_runtime_worker.h"
#include "foundation/mk_async.h"
#include "s3rver_process.h"
#include "support/mk_cloud_provider_contract.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

// The S3 service and adapter against s3rver, a real S3 server on the loopback interface, and
// the provider contract over it.

namespace {

// One server for the whole test program, started on first use.
class S3rverEnvironment : public testing::Environment
{
public:
    // Starts the process on the first call and gives the same one to later callers. Returns null
    // when the start failed, so callers have to check before they use it.
    static S3rverProcess *server()
    {
        // A failed start is remembered and not tried again, so the remaining tests don't each wait
        // for another attempt.
        if (!s_server && !s_failure) {
            auto process = std::make_unique<S3rverProcess>();
            const QString failure = process->start();
            if (failure.isEmpty()) {
                s_server = std::move(process);
            } else {
                s_failure = failure;
            }
        }
        // Repeated on each call, so every test that needs the server fails with the reason and not
        // just the first one.
        if (s_failure) {
            ADD_FAILURE() << s_failure->toStdString();
        }
        return s_server.get();
    }
    // Releases the process while the test framework is still running, and not as late as the
    // destruction of static objects.
    void TearDown() override { s_server.reset(); }

private:
    // At most one of these two is set: a started process or the reason why there is none. Both
    // empty means that no test has asked yet.
    static inline std::unique_ptr<S3rverProcess> s_server;
    static inline std::optional<QString> s_failure;
};

// The initialiser runs before main(), early enough for the environment to be registered.
// GoogleTest takes ownership of the object, so nothing here deletes it, and the pointer is kept
// only to give the call a place at namespace scope.
[[maybe_unused]] testing::Environment *const kS3rverEnvironment =
    testing::AddGlobalTestEnvironment(new S3rverEnvironment);

// A clock running `offset` ahead of the system's.
class ShiftedClock : public MkClock
{
public:
    explicit ShiftedClock(qint64 offsetSeconds) : m_offset(offsetSeconds) {}
    // Reads the system clock on every call, so the shifted time keeps running and is not frozen at
    // construction.
    MkDateTime now() const override { return MkClock::system().now().addSeconds(m_offset); }
    // Only the wall clock is shifted. Measured durations stay true, so a skewed clock doesn't
    // disturb whatever is timed with this one.
    qint64 monotonicMicroseconds() const override { return MkClock::system().monotonicMicroseconds(); }

private:
    qint64 m_offset;
};

// Passes every request on and records its method and path.
class RecordingS3Transport : public S3HttpTransport
{
public:
    QCoro::Task<S3HttpResponse> send(QUrl uri, QByteArray method, QMap<QString, QString> headers,
                                     qint64 maximumResponseBytes,
                                     std::optional<QByteArray> body) override
    {
        // Recorded before the request goes out, so failed requests are in the list too, and before
        // uri and method are moved from below. The path leaves out the query and keeps its percent
        // escapes: "a folder" is recorded as "a%20folder".
        sent.append(method + ' ' + uri.path(QUrl::FullyEncoded).toUtf8());
        // The coroutine may be suspended while this object goes away. The local copy keeps the
        // inner transport alive until the reply is there, and no member is touched after the
        // await.
        const std::shared_ptr<S3HttpTransport> inner = m_inner;
        co_return co_await inner->send(std::move(uri), std::move(method), std::move(headers),
                                       maximumResponseBytes, std::move(body));
    }

    // In sending order. Tests may clear it to look at the requests of a single operation.
    QList<QByteArray> sent;

private:
    std::shared_ptr<S3HttpTransport> m_inner =
        std::make_shared<S3IoHttpTransport>(mkNewProviderHttpClient());
};

// The counter separates the prefixes within one run, the time separates runs that meet the same
// stored objects. The first call with "markers" gives "markers1-" followed by the milliseconds.
QString uniquePrefix(const char *stem)
{
    static std::atomic<int> counter {0};
    return QString::fromLatin1(stem) + QString::number(++counter) + u'-'
        + QString::number(QDateTime::currentMSecsSinceEpoch());
}

// Builds the session from the server's own key pair without going through connect(), so a test can
// talk to the service directly.
S3Session s3rverSession()
{
    return S3Session::forCredential(s3EncodeCredential(
        S3Credential {S3rverProcess::accessKeyId(), S3rverProcess::secretAccessKey(), std::nullopt}));
}

struct S3rverWorkspace
{
    std::unique_ptr<S3CloudProviderApi> adapter;
    // Shared with the service inside the adapter, which is how a test sees the requests that the
    // adapter caused.
    std::shared_ptr<RecordingS3Transport> transport;
    QString root;
};

// The two clocks do different jobs: sessionClock serves the adapter and sets the session's expiry,
// signingClock goes to the service that signs the requests. A test can thus skew one without the
// other. The signing clock is passed on by address, so the caller must keep it alive as long as
// the workspace.
S3rverWorkspace openWorkspace(const QString &prefix, const MkClock &sessionClock = MkClock::system(),
                              const MkClock &signingClock = MkClock::system(),
                              const QString &credential = s3rverSession().accessToken)
{
    S3rverProcess *server = S3rverEnvironment::server();
    S3rverWorkspace workspace;
    workspace.transport = std::make_shared<RecordingS3Transport>();
    S3ApiServiceOptions options;
    options.clock = &signingClock;
    options.transport = workspace.transport;
    // Without a server the workspace is still built on a fallback address. The failure is already
    // recorded by server(), and the test goes on to failing requests and not to a null pointer.
    const QString endpoint = server ? server->endpoint() : QStringLiteral("http://127.0.0.1:9");
    auto service = std::make_unique<S3ApiService>(QStringLiteral("notes"), endpoint,
                                                  QStringLiteral("us-east-1"), prefix, options);
    // Has to be read here, since the service is moved into the adapter by the next statement.
    workspace.root = service->rootItemId();
    workspace.adapter = std::make_unique<S3CloudProviderApi>(
        std::move(service),
        MkS3WorkspaceConfig {endpoint, QStringLiteral("us-east-1"), QStringLiteral("notes"),
                             workspace.root},
        sessionClock);
    // The expiry is counted from the session clock and not from the system's, so the session has
    // an hour left in the adapter's own time, even with a manual clock.
    workspace.adapter->attachSession({credential, sessionClock.now().addSeconds(3600), std::nullopt});
    return workspace;
}

// Runs the call and gives the kind of its failure, and the message if asked for. Other exception
// types pass through and fail the test by themselves.
MkCloudProviderErrorKind s3rverFailureKind(const std::function<void()> &call,
                                           QString *message = nullptr)
{
    try {
        call();
    } catch (const MkCloudProviderException &error) {
        if (message) {
            *message = error.message();
        }
        return error.kind();
    }
    // Reached only when nothing was thrown. The returned kind is a filler; the recorded failure is
    // what makes the test fail, even if it expected that kind.
    ADD_FAILURE() << "the call did not fail";
    return MkCloudProviderErrorKind::other;
}

// Keeps the order of the listing and marks folders with a slash, so one comparison checks names,
// order and folder flags together.
QStringList namesOf(const QList<MkCloudProviderItem> &items)
{
    QStringList names;
    for (const MkCloudProviderItem &item : items) {
        names.append(item.name + (item.isFolder ? QStringLiteral("/") : QString()));
    }
    return names;
}

TEST(S3S3rverTest, ConnectsAndLoadsTheRootUnderAPrefixOrTheWholeBucket)
{
    S3rverProcess *server = S3rverEnvironment::server();
    ASSERT_NE(server, nullptr);
    // The prefix is given without its slash. The service adds it, so the root key expected below
    // is "ws/", while the root's name stays "ws".
    S3ApiService confined(QStringLiteral("notes"), server->endpoint(), QStringLiteral("us-east-1"),
                          QStringLiteral("ws"));
    // The service is called without the adapter here, so failures arrive as S3ApiException and not
    // as MkCloudProviderException.
    const S3Session session = mkWaitFor(
        confined.connect(S3rverProcess::accessKeyId(), S3rverProcess::secretAccessKey(), std::nullopt));
    const S3Item root = mkWaitFor(confined.loadRoot(session));
    EXPECT_EQ(root.key, QStringLiteral("ws/"));
    EXPECT_EQ(root.name, QStringLiteral("ws"));
    EXPECT_TRUE(root.isFolder);
    EXPECT_EQ(mkWaitFor(confined.loadItem(session, QStringLiteral("ws/"))), root);

    const S3Identity identity = mkWaitFor(confined.loadIdentity(session));
    EXPECT_EQ(identity.id.size(), 43);
    EXPECT_EQ(identity.displayName, QStringLiteral("S3RVER"));
    // A session restored from the access token alone must lead to the same identity, so nothing
    // that connect() learned may be needed later.
    EXPECT_EQ(mkWaitFor(confined.loadIdentity(mkWaitFor(confined.restoreSession(session.accessToken)))),
              identity);

    S3ApiService whole(QStringLiteral("notes"), server->endpoint() + u'/', QStringLiteral("us-east-1"),
                       QStringLiteral("/"));
    const S3Item bucketRoot = mkWaitFor(whole.loadRoot(session));
    EXPECT_EQ(bucketRoot.key, QStringLiteral("s3://notes/"));
    EXPECT_EQ(bucketRoot.name, QStringLiteral("notes"));
    // Another bucket, another identity.
    S3ApiService other(QStringLiteral("other"), server->endpoint(), QStringLiteral("us-east-1"),
                       QStringLiteral("ws"));
    EXPECT_NE(mkWaitFor(whole.loadIdentity(session)).id, QString());
    // The same key pair does not help with this bucket: the identity can't be loaded, and the call
    // throws.
    EXPECT_THROW(mkWaitFor(other.loadIdentity(session)), S3ApiException);
}

TEST(S3S3rverTest, FolderMarkersAreWrittenButNeverListedAndFilesComeBeforeFolders)
{
    S3rverWorkspace workspace = openWorkspace(uniquePrefix("markers"));
    S3CloudProviderApi &s3 = *workspace.adapter;
    const MkCloudProviderItem folder = mkWaitFor(s3.createFolder(QStringLiteral("a folder"), workspace.root));
    // A folder's ID is its parent's ID, its name and a closing slash. The parent ID already ends
    // in a slash, so plain joining is enough.
    EXPECT_EQ(folder.id, workspace.root + QStringLiteral("a folder/"));
    EXPECT_TRUE(folder.isFolder);
    // Its revision is the marker's, as a later read gives it.
    const MkCloudProviderItem loaded = mkWaitFor(s3.loadItem(folder.id));
    EXPECT_EQ(folder.eTag, loaded.eTag);
    EXPECT_EQ(folder.name, loaded.name);
    EXPECT_TRUE(loaded.isFolder);
    EXPECT_FALSE(loaded.mimeType.has_value());
    mkWaitFor(s3.createFile("z", QStringLiteral("text/plain"), QStringLiteral("z.md"), workspace.root));
    mkWaitFor(s3.createFile("in", QStringLiteral("text/plain"), QStringLiteral("in.md"), folder.id));

    // By name alone "a folder" would come before "z.md", so this order shows that files are put
    // ahead of folders.
    EXPECT_EQ(namesOf(mkWaitFor(s3.listChildren(workspace.root))),
              QStringList({QStringLiteral("z.md"), QStringLiteral("a folder/")}));
    // The folder's marker has the key of the folder itself and so falls into this listing's range.
    // It must be left out, or the folder would contain itself.
    EXPECT_EQ(namesOf(mkWaitFor(s3.listChildren(folder.id))), QStringList({QStringLiteral("in.md")}));

    S3ApiService &service = s3.service();
    // One level below the adapter the marker is an ordinary object: empty, and told apart by its
    // content type.
    const S3Item marker = mkWaitFor(service.loadItem(s3rverSession(), folder.id));
    EXPECT_EQ(marker.contentType, QStringLiteral("application/x-directory"));
    EXPECT_EQ(marker.size, 0);
    // Creating it again is a conflict on a server that honours the precondition; s3rver does not,
    // so only the request is checked here.
    EXPECT_EQ(workspace.transport->sent.first(),
              "PUT /notes/" + QUrl::toPercentEncoding(workspace.root.chopped(1)) + "/a%20folder/");
}

TEST(S3S3rverTest, AwkwardKeysAreCreatedListedReplacedAndDownloadedByteForByte)
{
    S3rverWorkspace workspace = openWorkspace(uniquePrefix("keys"));
    S3CloudProviderApi &s3 = *workspace.adapter;
    // A space, brackets, a plus sign and a letter outside ASCII each need the right escaping in
    // the URL and in the signed path. A mismatch between the two would make the server refuse the
    // request.
    const QStringList names = {QStringLiteral("a b.md"), QStringLiteral("(old) 1.md"),
                               QStringLiteral("c+d.md"), QStringLiteral("ü.md")};
    QList<MkCloudProviderItem> created;
    for (const QString &name : names) {
        // The explicit length is needed because the bytes begin with a zero, which would otherwise
        // end the string. Zero, 0xff and a line break would reveal any treatment of the content as
        // text.
        const QByteArray bytes = name.toUtf8() + QByteArray("\0\xff\r\n", 4);
        created.append(mkWaitFor(s3.createFile(bytes, QStringLiteral("text/markdown"), name, workspace.root)));
        EXPECT_EQ(created.last().id, workspace.root + name);
        // Counted in bytes and not in characters: "ü.md" has 5 bytes in UTF-8, and with the 4
        // added ones the size is 9.
        EXPECT_EQ(created.last().size, bytes.size());
    }
    QStringList listed = namesOf(mkWaitFor(s3.listChildren(workspace.root)));
    // Both lists are sorted because this test is about the spelling of the names, not about their
    // order.
    listed.sort();
    QStringList expected = names;
    expected.sort();
    EXPECT_EQ(listed, expected);
    for (qsizetype index = 0; index < names.size(); ++index) {
        SCOPED_TRACE(names[index].toStdString());
        const MkCloudProviderItem &item = created[index];
        EXPECT_EQ(mkWaitFor(s3.downloadFile(item.id, 100)),
                  names[index].toUtf8() + QByteArray("\0\xff\r\n", 4));
        const QByteArray replacement = QByteArray("new ") + names[index].toUtf8();
        const MkCloudProviderItem replaced = mkWaitFor(s3.replaceFileContent(replacement, item.eTag, item.id));
        EXPECT_NE(replaced.eTag, item.eTag);
        EXPECT_EQ(mkWaitFor(s3.downloadFile(item.id, 100)), replacement);
        // The first eTag was used up by the replacement above, so a second write with it must be
        // refused and not overwrite the newer content.
        EXPECT_EQ(s3rverFailureKind([&] { mkWaitFor(s3.replaceFileContent("x", item.eTag, item.id)); }),
                  MkCloudProviderErrorKind::staleRevision);
    }
}

TEST(S3S3rverTest, AFolderTreeIsCopiedAndMovedWithDeletionsInReverseListingOrder)
{
    S3rverWorkspace workspace = openWorkspace(uniquePrefix("tree"));
    S3CloudProviderApi &s3 = *workspace.adapter;
    // The tree ends up as five objects: the markers of "tree/" and "tree/sub/" and three files.
    // The count of copies further down rests on this.
    const MkCloudProviderItem tree = mkWaitFor(s3.createFolder(QStringLiteral("tree"), workspace.root));
    const MkCloudProviderItem sub = mkWaitFor(s3.createFolder(QStringLiteral("sub"), tree.id));
    mkWaitFor(s3.createFile("1", QStringLiteral("text/plain"), QStringLiteral("a b.md"), tree.id));
    mkWaitFor(s3.createFile("2", QStringLiteral("text/plain"), QStringLiteral("(old) 1.md"), sub.id));
    mkWaitFor(s3.createFile("3", QStringLiteral("text/plain"), QStringLiteral("ü.md"), sub.id));

    const MkCloudProviderItem copy = mkWaitFor(s3.copyItem(workspace.root, tree.id, QStringLiteral("copy")));
    EXPECT_EQ(copy.id, workspace.root + QStringLiteral("copy/"));
    EXPECT_EQ(mkWaitFor(s3.downloadFile(copy.id + QStringLiteral("sub/(old) 1.md"), 10)), QByteArray("2"));
    EXPECT_EQ(mkWaitFor(s3.downloadFile(copy.id + QStringLiteral("sub/ü.md"), 10)), QByteArray("3"));
    EXPECT_EQ(namesOf(mkWaitFor(s3.listChildren(copy.id))),
              QStringList({QStringLiteral("a b.md"), QStringLiteral("sub/")}));

    QString message;
    // The target lies below the source. Copying would keep adding keys to the very range that is
    // being copied, so it is refused, just like the move of the folder into itself.
    EXPECT_EQ(s3rverFailureKind([&] { mkWaitFor(s3.copyItem(sub.id, tree.id, QStringLiteral("again"))); },
                                &message),
              MkCloudProviderErrorKind::nameConflict);
    EXPECT_EQ(message, QStringLiteral("An S3 folder cannot be copied or moved inside itself."));
    EXPECT_EQ(s3rverFailureKind([&] { mkWaitFor(s3.moveItem(tree.id, std::nullopt, tree.id, QStringLiteral("x"))); }),
              MkCloudProviderErrorKind::nameConflict);

    // The move lists the source once; its deletions run from the last listed key to the first.
    const QList<MkCloudProviderItem> before = mkWaitFor(s3.listChildren(workspace.root));
    // Drops the requests of the setup and of the listing above, so that only those of the move are
    // compared.
    workspace.transport->sent.clear();
    const MkCloudProviderItem moved =
        mkWaitFor(s3.moveItem(workspace.root, copy.eTag, copy.id, QStringLiteral("moved")));
    EXPECT_EQ(moved.id, workspace.root + QStringLiteral("moved/"));
    QList<QByteArray> copies;
    QList<QByteArray> deletions;
    for (const QByteArray &request : workspace.transport->sent) {
        if (request.startsWith("PUT ")) {
            // Takes off "PUT " and turns the target path back into its source path, so
            // ".../moved/sub/" becomes ".../copy/sub/" and can be compared with a deletion.
            copies.append(request.mid(4).replace("/moved/", "/copy/"));
        } else if (request.startsWith("DELETE ")) {
            deletions.append(request.mid(7));
        }
    }
    // One copy for each of the two markers and three files. An assertion that stops the test, as
    // last() below needs a filled list.
    ASSERT_EQ(copies.size(), 5);
    std::reverse(copies.begin(), copies.end());
    EXPECT_EQ(deletions, copies);
    // The folder's own marker goes last, so a move that stops halfway still leaves the source
    // folder in place with what remains of it.
    EXPECT_TRUE(deletions.last().endsWith("/copy/"));
    EXPECT_EQ(s3rverFailureKind([&] { mkWaitFor(s3.loadItem(copy.id)); }), MkCloudProviderErrorKind::notFound);
    EXPECT_EQ(mkWaitFor(s3.downloadFile(moved.id + QStringLiteral("a b.md"), 10)), QByteArray("1"));
    // The root held "tree/" and "copy/" before and holds "tree/" and "moved/" now: two entries
    // either way.
    EXPECT_EQ(before.size(), mkWaitFor(s3.listChildren(workspace.root)).size());

    // Deleting the folder takes its content along. The original tree, from which it was copied,
    // must be untouched.
    mkWaitFor(s3.deleteItem(moved.eTag, moved.id));
    EXPECT_EQ(namesOf(mkWaitFor(s3.listChildren(workspace.root))), QStringList({QStringLiteral("tree/")}));
}

TEST(S3S3rverTest, AFolderWithoutMarkerExistsWhileObjectsLieBelowIt)
{
    S3rverWorkspace workspace = openWorkspace(uniquePrefix("implicit"));
    S3CloudProviderApi &s3 = *workspace.adapter;
    // The parent was never created. Its ID only serves as the start of the new key, so the upload
    // succeeds and the folder comes into being through its content.
    mkWaitFor(s3.createFile("x", QStringLiteral("text/plain"), QStringLiteral("x.md"),
                            workspace.root + QStringLiteral("implied/")));
    const MkCloudProviderItem implied = mkWaitFor(s3.loadItem(workspace.root + QStringLiteral("implied/")));
    EXPECT_TRUE(implied.isFolder);
    EXPECT_EQ(implied.name, QStringLiteral("implied"));
    // Without a marker there is no object whose eTag could be used, so a fixed text stands in for
    // the revision.
    EXPECT_EQ(implied.eTag, QStringLiteral("s3-folder"));
    EXPECT_EQ(namesOf(mkWaitFor(s3.listChildren(workspace.root))), QStringList({QStringLiteral("implied/")}));

    // Caught by hand because the status code is checked as well, which s3rverFailureKind() does
    // not hand out.
    try {
        mkWaitFor(s3.loadItem(workspace.root + QStringLiteral("nothing/")));
        ADD_FAILURE() << "an empty key range was found";
    } catch (const MkCloudProviderException &error) {
        EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::notFound);
        EXPECT_EQ(error.message(), QStringLiteral("The S3 folder was not found."));
        EXPECT_EQ(error.statusCode(), 404);
    }
}

TEST(S3S3rverTest, ADownloadOverItsCapIsTooLarge)
{
    S3rverWorkspace workspace = openWorkspace(uniquePrefix("cap"));
    const MkCloudProviderItem file = mkWaitFor(workspace.adapter->createFile(
        QByteArray(2048, 'x'), QStringLiteral("text/plain"), QStringLiteral("big.md"), workspace.root));
    // The cap is inclusive: 2048 bytes pass a cap of 2048 and fail one of 2047.
    EXPECT_EQ(mkWaitFor(workspace.adapter->downloadFile(file.id, 2048)).size(), 2048);
    EXPECT_EQ(s3rverFailureKind([&] { mkWaitFor(workspace.adapter->downloadFile(file.id, 2047)); }),
              MkCloudProviderErrorKind::responseTooLarge);
}

TEST(S3S3rverTest, AnUnknownKeyOrAClockTwentyMinutesOffRequiresAuthentication)
{
    const QString unknown = s3EncodeCredential(
        S3Credential {QStringLiteral("NOSUCHKEY"), QStringLiteral("secret"), std::nullopt});
    // A fixed prefix will do in this test, as it writes nothing.
    S3rverWorkspace stranger = openWorkspace(QStringLiteral("auth"), MkClock::system(),
                                             MkClock::system(), unknown);
    QString message;
    EXPECT_EQ(s3rverFailureKind([&] { mkWaitFor(stranger.adapter->listChildren(stranger.root)); }, &message),
              MkCloudProviderErrorKind::authenticationRequired);
    EXPECT_TRUE(message.startsWith(QStringLiteral("The S3 list request failed"))) << message.toStdString();
    // The message may be shown or logged, so the secret key must not appear in it.
    EXPECT_FALSE(message.contains(QStringLiteral("secret")));

    // Tried in both directions, since a signature from the future must be refused like an old one.
    // Only the signing clock is shifted; the session itself is still valid for the adapter, so the
    // refusal comes from the server.
    for (const qint64 offset : {20LL * 60, -20LL * 60}) {
        const ShiftedClock skewed(offset);
        S3rverWorkspace late = openWorkspace(QStringLiteral("auth"), MkClock::system(), skewed);
        EXPECT_EQ(s3rverFailureKind([&] { mkWaitFor(late.adapter->checkReachability()); }),
                  MkCloudProviderErrorKind::authenticationRequired);
    }
    // Ten minutes are still within what the server tolerates. This shows that the failures above
    // come from the size of the shift and not from the use of another clock.
    const ShiftedClock close(10 * 60);
    S3rverWorkspace near = openWorkspace(QStringLiteral("auth"), MkClock::system(), close);
    mkWaitFor(near.adapter->checkReachability());
}

TEST(S3S3rverTest, SnapshotPollsReportNewSyntheticFoldersBeforeTheirFileAndDeletionsAsGone)
{
    S3rverWorkspace workspace = openWorkspace(uniquePrefix("poll"));
    S3CloudProviderApi &s3 = *workspace.adapter;
    const QString root = workspace.root;
    // The first poll has no cursor and only takes the starting snapshot, against which the next
    // poll compares.
    const MkCloudProviderChangeBatch baseline = mkWaitFor(s3.loadChanges(true, root, std::nullopt));
    EXPECT_TRUE(baseline.cursor.startsWith(QStringLiteral("s3snapshot1:")));

    // No markers: the two folders exist only as key prefixes.
    const MkCloudProviderItem file = mkWaitFor(
        s3.createFile("n", QStringLiteral("text/markdown"), QStringLiteral("note.md"), root + QStringLiteral("upper/lower/")));
    const MkCloudProviderChangeBatch added = mkWaitFor(s3.loadChanges(false, root, baseline.cursor));
    // One file brings three changes, because both folders above it are new too. Parents come
    // before their content, so a reader can apply the list from front to back.
    ASSERT_EQ(added.changes.size(), 3);
    const MkCloudProviderChange &upper = added.changes[0];
    const MkCloudProviderChange &lower = added.changes[1];
    const MkCloudProviderChange &note = added.changes[2];
    EXPECT_EQ(upper.itemId, root + QStringLiteral("upper/"));
    EXPECT_EQ(upper.parentItemId, root);
    EXPECT_EQ(upper.name, QStringLiteral("upper"));
    EXPECT_TRUE(upper.isFolder);
    EXPECT_EQ(upper.eTag, QStringLiteral("s3-folder"));
    EXPECT_EQ(upper.path, QStringLiteral("upper"));
    EXPECT_EQ(lower.itemId, root + QStringLiteral("upper/lower/"));
    EXPECT_EQ(lower.parentItemId, root + QStringLiteral("upper/"));
    EXPECT_EQ(lower.eTag, QStringLiteral("s3-folder"));
    EXPECT_EQ(note.itemId, file.id);
    EXPECT_EQ(note.parentItemId, root + QStringLiteral("upper/lower/"));
    EXPECT_EQ(note.eTag, file.eTag);
    EXPECT_EQ(note.size, 1);
    EXPECT_EQ(note.path, QStringLiteral("upper/lower/note.md"));
    EXPECT_FALSE(note.deleted);

    // Polling from the newest cursor without any change in between must give nothing, or the
    // made-up folders would be reported again on every poll.
    EXPECT_TRUE(mkWaitFor(s3.loadChanges(false, root, added.cursor)).changes.isEmpty());

    mkWaitFor(s3.deleteItem(file.eTag, file.id));
    const MkCloudProviderChangeBatch gone = mkWaitFor(s3.loadChanges(false, root, added.cursor));
    // With the only file gone, nothing holds up the two prefixes any more, so both folders are
    // reported as deleted along with it.
    ASSERT_EQ(gone.changes.size(), 3);
    EXPECT_EQ(gone.changes[2].itemId, file.id);
    EXPECT_TRUE(gone.changes[2].deleted);
    EXPECT_FALSE(gone.changes[2].isFolder);
    EXPECT_EQ(gone.changes[2].name, QStringLiteral("note.md"));
    EXPECT_EQ(gone.changes[2].path, QStringLiteral("upper/lower/note.md"));
    // A deletion carries the name and the path from the snapshot but no parent, so a reader has to
    // find the item by its ID or path.
    EXPECT_FALSE(gone.changes[2].parentItemId.has_value());
    EXPECT_TRUE(gone.changes[0].deleted);
    EXPECT_TRUE(gone.changes[0].isFolder);
    EXPECT_EQ(gone.changes[0].name, QStringLiteral("upper"));

    // One cursor has a foreign start, the other the right start with unreadable content. Both must
    // end as an expired cursor, which is a failure of its own kind and not a general error.
    for (const QString &damaged : {QStringLiteral("webdav1:abc"), QStringLiteral("s3snapshot1:!!")}) {
        EXPECT_EQ(s3rverFailureKind([&] { mkWaitFor(s3.loadChanges(false, root, damaged)); }),
                  MkCloudProviderErrorKind::cursorExpired);
    }
}

TEST(S3S3rverTest, TheWorkerFactoryTakesTheBucketRootAsTheEmptyPrefix)
{
    const struct
    {
        const char *rootItemId;
        const char *prefix;
    } cases[] = {{"s3://notes/", ""}, {"ws/", "ws/"}, {"a/b/", "a/b/"}};
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.rootItemId);
        const MkCloudProviderFactory factory = s3CloudProviderFactory(MkS3WorkspaceConfig {
            QStringLiteral("https://s3.example.com"), QStringLiteral("us-east-1"),
            QStringLiteral("notes"), QString::fromLatin1(testCase.rootItemId)});
        const std::unique_ptr<MkCloudProviderApi> provider = factory(MkCloudProviderRequestRunner());
        // The prefix is visible only on the concrete type. The cast gives null if the factory
        // built another provider, and the assertion below stops the test then.
        const auto *s3 = dynamic_cast<const S3CloudProviderApi *>(provider.get());
        ASSERT_NE(s3, nullptr);
        EXPECT_EQ(s3->service().prefix(), QString::fromLatin1(testCase.prefix));
        EXPECT_EQ(s3->service().rootItemId(), QString::fromLatin1(testCase.rootItemId));
        EXPECT_EQ(s3->providerId(), QStringLiteral("s3"));
        EXPECT_EQ(s3->changeCursorStateKey(), QStringLiteral("s3.recursive-snapshot.v1"));
    }
    // A setting the service refuses fails inside the factory, where the worker reports it.
    const MkCloudProviderFactory insecure = s3CloudProviderFactory(MkS3WorkspaceConfig {
        QStringLiteral("http://s3.example.com"), QStringLiteral("us-east-1"), QStringLiteral("notes"),
        QStringLiteral("ws/")});
    // Making the factory succeeded above; the exception comes only when it is called. Plain http
    // is refused for this host, although the loopback endpoint of the other tests uses it.
    EXPECT_THROW(insecure(MkCloudProviderRequestRunner()), S3ApiException);
}

// Each opening starts on an empty workspace under one prefix.
std::unique_ptr<MkCloudProviderApi> openContractWorkspace(MkManualClock &clock)
{
    // The prefix is fixed because the subject has to name its root ID in advance. The manual clock
    // governs only the session; requests are still signed with the system's time, as the server
    // would refuse a clock that is far off.
    S3rverWorkspace workspace = openWorkspace(QStringLiteral("contract"), clock);
    S3ApiService &service = workspace.adapter->service();
    const S3Session session = s3rverSession();
    const QList<S3Item> objects = mkWaitFor(service.listObjects(session, service.prefix()));
    // Backwards, so that the keys below a folder go before the folder's own marker.
    for (auto object = objects.crbegin(); object != objects.crend(); ++object) {
        try {
            mkWaitFor(service.deleteItem(session, std::nullopt, object->key));
        } catch (const S3ApiException &) {
            // A folder's deletion took it along already.
        }
    }
    // The pointer is a member of a local object, which the language does not move by itself on
    // return.
    return std::move(workspace.adapter);
}

MkCloudProviderContractSubject s3ContractSubject()
{
    MkCloudProviderContractSubject subject;
    subject.name = "S3";
    subject.open = openContractWorkspace;
    // Must stay in step with the prefix in openContractWorkspace(), as the contract tests use it
    // as the parent of what they create.
    subject.rootItemId = QStringLiteral("contract/");
    subject.missingETagRefusesMoveAndDelete = false;
    subject.namesFoldCase = false;
    // s3rver's times have whole seconds.
    subject.settleWrites = [] { QThread::msleep(1050); };
    subject.foldersAreKeyPrefixes = true;
    subject.detachKeepsSession = true;
    return subject;
}

INSTANTIATE_TEST_SUITE_P(S3, MkCloudProviderContractTest, testing::Values(s3ContractSubject()),
                         mkCloudProviderContractName);

} // namespace
