/*
 * Drives the adapter with blocking waits against an in-process HTTP fake and checks the returned
 * items, the kind and text of thrown exceptions, and the log of requests that reached the fake.
 * The fixture builds fake and adapter on one manual clock, so session expiry is under the test's
 * control. A test either fills the fake with files and lets it answer, or sets its hook to script
 * replies the fake would not give by itself. The last part wraps a fake and an adapter into one
 * object and runs the shared provider contract suite on it.
 */
#include "cloud/providers/google_drive/google_drive_cloud_provider_api.h"
#include "foundation/mk_async.h"
#include "google_drive_fake.h"
#include "support/mk_cloud_provider_contract.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The Google Drive adapter over the loopback Drive fake: hidden native files, free names,
// confirmed replaces, the translation of Drive's errors and the changes feed.

namespace {

// Some scripted JSON bodies below spell this id out as "root-folder", so they hold only while the
// fake's constant keeps that value.
const QString kDriveRoot = QString::fromLatin1(GoogleDriveFake::kRoot);
const char *const kDriveDocumentType = "application/vnd.google-apps.document";

MkDateTime driveAdapterStart()
{
    return *MkDateTime::utc(2025, 3, 1, 9);
}

// Runs the call and hands back the provider exception by value, so a test can check kind, message
// and retry delay together. A call that returns normally records a non-fatal failure and yields a
// placeholder of kind `other`, which lets the test run on. Exceptions of another type pass
// through.
MkCloudProviderException driveAdapterFailure(const std::function<void()> &call)
{
    try {
        call();
    } catch (const MkCloudProviderException &error) {
        return error;
    }
    ADD_FAILURE() << "the call did not fail";
    return MkCloudProviderException(QString(), MkCloudProviderErrorKind::other);
}

// Extra headers are appended behind the content type, so each one passed in has to end with its
// own "\r\n".
QByteArray driveAdapterJson(int status, const std::string &body, const QByteArray &headers = {})
{
    return MkLocalHttpServer::response(status, QByteArray::fromStdString(body),
                                       "Content-Type: application/json\r\n" + headers);
}

// The members are initialised in declaration order: the clock has to exist before the fake and the
// adapter that are built on it, and the adapter is destroyed first.
class GoogleDriveAdapterTest : public testing::Test
{
protected:
    GoogleDriveAdapterTest() : clock(driveAdapterStart()), fake(clock), adapter(fake.adapter(clock)) {}

    // A file starts at version 1 with the single byte "x". That is why the tests pass "1" as the
    // matching revision and compare with "x" to show that the content was left alone.
    GoogleDriveFake::File file(const char *id, const char *name, const QString &parent = kDriveRoot,
                               const char *type = "text/markdown")
    {
        return GoogleDriveFake::File {QString::fromLatin1(id), QString::fromLatin1(name),
                                      QString::fromLatin1(type), {parent}, 1, "x"};
    }

    MkManualClock clock;
    GoogleDriveFake fake;
    std::unique_ptr<GoogleDriveCloudProviderApi> adapter;
};

// "Plan" (native) and "plan" (Markdown) differ only in case. The listing still succeeds, because
// the hidden document does not count as a duplicate sibling, yet creating "Plan" is refused.
TEST_F(GoogleDriveAdapterTest, NativeFilesAreHiddenButTheirNamesStayTaken)
{
    fake.put(file("doc", "Plan", kDriveRoot, kDriveDocumentType));
    fake.put(file("up", "plan"));
    fake.put(file("cut", "link", kDriveRoot, "application/vnd.google-apps.shortcut"));
    const QList<MkCloudProviderItem> listed = mkWaitFor(adapter->listChildren(kDriveRoot));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].id, QStringLiteral("up"));

    // The log keeps growing over the whole test, so the count is taken here to isolate what the
    // create call sends.
    const qsizetype before = fake.requests().size();
    const MkCloudProviderException conflict = driveAdapterFailure([&] {
        mkWaitFor(adapter->createFile("y", QStringLiteral("text/markdown"), QStringLiteral("Plan"),
                                      kDriveRoot));
    });
    EXPECT_EQ(conflict.kind(), MkCloudProviderErrorKind::nameConflict);
    EXPECT_EQ(conflict.message(), QStringLiteral("Google Drive already contains an item named \"Plan\"."));
    EXPECT_TRUE(fake.requestsTo("POST", "/upload/").isEmpty());
    // One lookup is the whole cost of the refusal: the name is checked before content is sent,
    // since the fake itself would accept a second file of the same name.
    EXPECT_EQ(fake.requests().size(), before + 1);
}

// Two supported files clash without regard to case even though their ids differ, and the listing
// then fails as a whole instead of dropping one of them.
TEST_F(GoogleDriveAdapterTest, SupportedNamesThatDifferOnlyInCaseFailTheListing)
{
    fake.put(file("A", "A.md"));
    fake.put(file("a", "a.md"));
    const MkCloudProviderException error =
        driveAdapterFailure([&] { mkWaitFor(adapter->listChildren(kDriveRoot)); });
    EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::nameConflict);
    EXPECT_EQ(error.message(), QStringLiteral("Google Drive contains duplicate sibling names (a.md)."));
}

// The sibling that matches "A.md" without regard to case is the moved item itself, so the conflict
// check has to leave that item out.
TEST_F(GoogleDriveAdapterTest, RenamingInPlaceToAnotherCaseIsNoConflict)
{
    fake.put(file("a", "a.md"));
    const MkCloudProviderItem loaded = mkWaitFor(adapter->loadItem(QStringLiteral("a")));
    const MkCloudProviderItem renamed =
        mkWaitFor(adapter->moveItem(kDriveRoot, loaded.eTag, QStringLiteral("a"), QStringLiteral("A.md")));
    EXPECT_EQ(renamed.name, QStringLiteral("A.md"));
    // Exactly one parent must remain. The fake drops removeParents and then appends addParents, so
    // sending just the addition would give the root twice, and just the removal would leave no
    // parent.
    EXPECT_EQ(fake.file(QStringLiteral("a"))->parents, QStringList({kDriveRoot}));
}

TEST_F(GoogleDriveAdapterTest, ANativeDocumentCanOnlyBeDeleted)
{
    fake.put(file("doc", "Plan", kDriveRoot, kDriveDocumentType));
    const QString doc = QStringLiteral("doc");
    // The calls are stored as lambdas and run in the loop below; they capture `doc` by reference,
    // which outlives them. The replace passes the current revision "1" and the move passes none,
    // so a stale revision cannot be the reason for the refusal.
    const QList<std::pair<const char *, std::function<void()>>> refused = {
        {"load", [&] { mkWaitFor(adapter->loadItem(doc)); }},
        {"download", [&] { mkWaitFor(adapter->downloadFile(doc, 100)); }},
        {"copy", [&] { mkWaitFor(adapter->copyItem(kDriveRoot, doc, QStringLiteral("P2"))); }},
        {"move", [&] { mkWaitFor(adapter->moveItem(kDriveRoot, std::nullopt, doc, QStringLiteral("P2"))); }},
        {"replace", [&] { mkWaitFor(adapter->replaceFileContent("z", QStringLiteral("1"), doc)); }},
    };
    for (const auto &[name, call] : refused) {
        const MkCloudProviderException error = driveAdapterFailure(call);
        EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::unsupported) << name;
        EXPECT_EQ(error.message(),
                  QStringLiteral("Google-native files and shortcuts are not supported in a Mnemark "
                                 "workspace."))
            << name;
    }
    // Reading metadata is allowed, as the adapter has to learn the type. What must be absent from
    // the log is a content download and a PATCH.
    EXPECT_TRUE(fake.requestsTo("GET", "/drive/v3/files/doc?alt").isEmpty());
    EXPECT_TRUE(fake.requestsTo("PATCH", "/").isEmpty());
    // Deleting works with the current revision, and the fake then returns null for the id.
    mkWaitFor(adapter->deleteItem(QStringLiteral("1"), doc));
    EXPECT_EQ(fake.file(doc), nullptr);
}

// Covers both sides of an upload: the revision is compared before it, and the reply has to name a
// different version after it.
TEST_F(GoogleDriveAdapterTest, AReplaceMustBeConfirmedByANewRevision)
{
    fake.put(file("a", "a.md"));
    fake.hook = [](const MkLocalHttpRequest &request) -> std::optional<QByteArray> {
        // Only the PATCH is scripted. The metadata read still reaches the fake, which reports
        // version 1, so the given "1" passes the check ahead of the upload and the failure comes
        // from the reply.
        if (request.method == "PATCH") {
            // The upload "succeeded" but names the version it replaced.
            return driveAdapterJson(200, R"({"id":"a","name":"a.md","mimeType":"text/markdown","version":"1"})");
        }
        return std::nullopt;
    };
    const MkCloudProviderException error = driveAdapterFailure(
        [&] { mkWaitFor(adapter->replaceFileContent("new", QStringLiteral("1"), QStringLiteral("a"))); });
    // The kind is transient and not staleRevision: the given revision did match, and it is the
    // outcome of the upload that stays unknown.
    EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::transient);
    EXPECT_EQ(error.message(), QStringLiteral("Google Drive did not confirm a new file version after upload."));
    // The upload keeps the file's own type.
    EXPECT_EQ(fake.requestsTo("PATCH", "/upload/").last().header("content-type"),
              QByteArray("text/markdown"));

    // A stale revision stops before the upload.
    fake.hook = {};
    // The log still holds the scripted upload from above, so the test compares counts instead of
    // expecting an empty list.
    const qsizetype uploads = fake.requestsTo("PATCH", "/upload/").size();
    // The hook answered in place of the fake, so the stored file is still at version 1. Revision
    // "0" therefore differs from it and is refused.
    EXPECT_EQ(driveAdapterFailure([&] {
                  mkWaitFor(adapter->replaceFileContent("new", QStringLiteral("0"), QStringLiteral("a")));
              }).kind(),
              MkCloudProviderErrorKind::staleRevision);
    EXPECT_EQ(fake.requestsTo("PATCH", "/upload/").size(), uploads);
}

// The fake serves and changes trashed files like others and merely reports the flag, so each
// refusal here has to come from the adapter reading `trashed` in the metadata.
TEST_F(GoogleDriveAdapterTest, ATrashedFileIsGoneAndNothingIsWrittenIntoTheTrash)
{
    fake.put(file("t", "trashed.md"));
    // Set directly on the stored file, without raising its version. The revision "1" used below
    // still matches, which leaves the trash as the reason for the failure.
    fake.file(QStringLiteral("t"))->trashed = true;
    const std::optional<QString> eTag = QStringLiteral("1");
    const QList<std::pair<const char *, std::function<void()>>> calls = {
        {"loadItem", [&] { mkWaitFor(adapter->loadItem(QStringLiteral("t"))); }},
        {"downloadFile", [&] { mkWaitFor(adapter->downloadFile(QStringLiteral("t"), 100)); }},
        {"replaceFileContent",
         [&] { mkWaitFor(adapter->replaceFileContent("edit", eTag, QStringLiteral("t"))); }},
        {"moveItem",
         [&] { mkWaitFor(adapter->moveItem(kDriveRoot, eTag, QStringLiteral("t"), QStringLiteral("b.md"))); }},
        {"copyItem", [&] { mkWaitFor(adapter->copyItem(kDriveRoot, QStringLiteral("t"), QStringLiteral("c.md"))); }},
    };
    for (const auto &[name, call] : calls) {
        const MkCloudProviderException error = driveAdapterFailure(call);
        EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::notFound) << name;
        EXPECT_EQ(error.message(), QStringLiteral("The Google Drive item is in the trash.")) << name;
    }
    // Walks the complete log after the five calls: metadata reads are fine, while a write or a
    // content download would show that the trash check came too late.
    for (const MkLocalHttpRequest &request : fake.requests()) {
        EXPECT_EQ(request.method, QByteArray("GET")) << request.path.toStdString();
        EXPECT_FALSE(request.path.contains("alt=media")) << request.path.toStdString();
    }
    EXPECT_EQ(fake.file(QStringLiteral("t"))->bytes, QByteArray("x"));
}

// The revision comes from the body's version when there is one. Without it the HTTP ETag header is
// used, with its quotes kept, and with neither the item has no revision.
TEST_F(GoogleDriveAdapterTest, ItemsMapTheirDriveRevision)
{
    // Answers for two ids that the fake does not hold; the root load at the end falls through to
    // the fake's own answer.
    fake.hook = [](const MkLocalHttpRequest &request) -> std::optional<QByteArray> {
        if (request.path.startsWith("/drive/v3/files/bare")) {
            return driveAdapterJson(200, R"({"id":"bare","name":"b.pdf","mimeType":"application/pdf"})");
        }
        if (request.path.startsWith("/drive/v3/files/tagged")) {
            return driveAdapterJson(200, R"({"id":"tagged","name":"t.pdf","mimeType":"application/pdf","size":"3"})",
                                    "ETag: \"e1\"\r\n");
        }
        return std::nullopt;
    };
    const MkCloudProviderItem bare = mkWaitFor(adapter->loadItem(QStringLiteral("bare")));
    EXPECT_EQ(bare.eTag, std::nullopt);
    EXPECT_EQ(bare.mimeType, QStringLiteral("application/pdf"));
    const MkCloudProviderItem tagged = mkWaitFor(adapter->loadItem(QStringLiteral("tagged")));
    EXPECT_EQ(tagged.eTag, QStringLiteral("\"e1\""));
    // Drive sends sizes as JSON strings, so "3" has to arrive as the number 3.
    EXPECT_EQ(tagged.size, 3);
    const MkCloudProviderItem root = mkWaitFor(adapter->loadItem(kDriveRoot));
    EXPECT_TRUE(root.isFolder);
    EXPECT_EQ(root.mimeType, QString::fromLatin1(kGoogleDriveFolderMimeType));
}

TEST_F(GoogleDriveAdapterTest, TheRootIsLoadedWithItsResourceKeyAndListedInItsDrive)
{
    // Replaces the fixture's adapter by one whose workspace also names a shared drive and a
    // resource key.
    adapter = fake.adapter(clock, {kDriveRoot, QStringLiteral("shared-1"), QStringLiteral("rk-1")});
    mkWaitFor(adapter->loadItem(kDriveRoot));
    // Each check looks at the last logged request, so it has to follow its own call directly.
    // Filling the fake with `put` sends no request and does not disturb this.
    EXPECT_EQ(GoogleDriveFake::queryValue(fake.requests().last(), "resourceKey"), QStringLiteral("rk-1"));
    fake.put(file("a", "a.md"));
    mkWaitFor(adapter->loadItem(QStringLiteral("a")));
    // The key belongs to the root alone and must not be sent along with another item's id.
    EXPECT_FALSE(GoogleDriveFake::hasQuery(fake.requests().last(), "resourceKey"));
    mkWaitFor(adapter->listChildren(kDriveRoot));
    EXPECT_EQ(GoogleDriveFake::queryValue(fake.requests().last(), "driveId"), QStringLiteral("shared-1"));
}

// The status alone does not decide: the three 403 replies differ only in their reason and retry
// header, and become rateLimited, unsupported and, for an unknown reason, other.
TEST_F(GoogleDriveAdapterTest, DriveErrorsBecomeTheKindsTheWorkerActsOn)
{
    struct Case
    {
        QByteArray response;
        MkCloudProviderErrorKind kind;
        // Left empty in a case, it demands that the exception carries no delay at all.
        std::optional<std::chrono::milliseconds> retryAfter {};
    };
    // Builds an error body in Drive's form. A call with 404 and "notFound" gives
    // {"error":{"code":404,"message":"m","errors":[{"reason":"notFound"}]}}.
    const auto reasoned = [](int status, const char *reason, const QByteArray &headers = {}) {
        return driveAdapterJson(status,
                                std::string(R"({"error":{"code":)") + std::to_string(status)
                                    + R"(,"message":"m","errors":[{"reason":")" + reason + R"("}]}})",
                                headers);
    };
    const QList<Case> cases = {
        {reasoned(403, "userRateLimitExceeded", "Retry-After: 12\r\n"), MkCloudProviderErrorKind::rateLimited,
         std::chrono::seconds(12)},
        {reasoned(403, "insufficientFilePermissions"), MkCloudProviderErrorKind::unsupported},
        {reasoned(403, "somethingElse"), MkCloudProviderErrorKind::other},
        {reasoned(503, "backendError"), MkCloudProviderErrorKind::transient},
        {reasoned(429, "rateLimitExceeded", "Retry-After: 3\r\n"), MkCloudProviderErrorKind::rateLimited,
         std::chrono::seconds(3)},
        {reasoned(401, "authError"), MkCloudProviderErrorKind::authenticationRequired},
        {reasoned(404, "notFound"), MkCloudProviderErrorKind::notFound},
    };
    for (const Case &testCase : cases) {
        // The hook answers whatever request comes with the same error. It refers to the case by
        // reference, so it is set anew for each case before the call is made.
        fake.hook = [&](const MkLocalHttpRequest &) -> std::optional<QByteArray> {
            return testCase.response;
        };
        const MkCloudProviderException error =
            driveAdapterFailure([&] { mkWaitFor(adapter->listChildren(kDriveRoot)); });
        EXPECT_EQ(error.kind(), testCase.kind) << testCase.response.toStdString();
        // The header counts seconds while the field holds milliseconds: "Retry-After: 12" compares
        // equal to 12 seconds, that is 12000 ms.
        EXPECT_EQ(error.retryAfter(), testCase.retryAfter) << testCase.response.toStdString();
    }
}

TEST_F(GoogleDriveAdapterTest, AnExpiredSessionFailsBeforeAnyRequest)
{
    // One second more than an hour. The product is 3,601,000,000 microseconds, beyond a 32-bit
    // int, hence the LL suffix.
    clock.advanceMicroseconds(3601LL * 1'000'000);
    const QList<std::pair<const char *, std::function<void()>>> calls = {
        {"list", [&] { mkWaitFor(adapter->listChildren(kDriveRoot)); }},
        {"create", [&] { mkWaitFor(adapter->createFolder(QStringLiteral("f"), kDriveRoot)); }},
        {"changes", [&] { mkWaitFor(adapter->loadChanges(true, kDriveRoot, std::nullopt)); }},
        {"reach", [&] { mkWaitFor(adapter->checkReachability()); }},
    };
    for (const auto &[name, call] : calls) {
        const MkCloudProviderException error = driveAdapterFailure(call);
        EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::authenticationRequired) << name;
        EXPECT_EQ(error.message(), QStringLiteral("The Google Drive session has expired.")) << name;
    }
    // The fake compares the bearer token but knows no expiry, so the adapter itself has to refuse,
    // and an empty log proves that it does so before sending.
    EXPECT_TRUE(fake.requests().isEmpty());
}

// Adds helpers for the changes feed, so that tests can script page sequences while item and folder
// lookups still run against the files in the fake.
class GoogleDriveChangesTest : public GoogleDriveAdapterTest
{
protected:
    // Answers the changes requests with `pages`, by page token; the rest goes to the fake.
    void scriptPages(QMap<QString, std::string> pages)
    {
        // The pages are captured by value because the hook outlives this call. A token without a
        // page gets "{}", a page with neither changes nor tokens. The "?" in the prefix keeps the
        // start token request out.
        fake.hook = [pages](const MkLocalHttpRequest &request) -> std::optional<QByteArray> {
            if (request.path.startsWith("/drive/v3/changes?")) {
                const QString token = GoogleDriveFake::queryValue(request, "pageToken");
                return driveAdapterJson(200, pages.value(token, "{}"));
            }
            return std::nullopt;
        };
    }
    // Loads incrementally from the cursor. `next` receives the cursor to continue from and may be
    // null when a test has no use for it.
    QList<MkCloudProviderChange> changesFrom(const QString &cursor, QString *next = nullptr)
    {
        const MkCloudProviderChangeBatch batch = mkWaitFor(adapter->loadChanges(false, kDriveRoot, cursor));
        if (next) {
            *next = batch.cursor;
        }
        return batch.changes;
    }
};

TEST_F(GoogleDriveChangesTest, ABaselineIsOnlyTheStartToken)
{
    // A missing cursor and an empty one are treated alike: both ask for a fresh baseline.
    for (const std::optional<QString> &cursor : {std::optional<QString>(), std::optional<QString>(QString())}) {
        const MkCloudProviderChangeBatch batch = mkWaitFor(adapter->loadChanges(false, kDriveRoot, cursor));
        EXPECT_TRUE(batch.changes.isEmpty());
        EXPECT_EQ(batch.cursor, fake.startToken());
    }
    // With the first argument true a usable cursor is ignored as well, and the result is again the
    // start token.
    EXPECT_EQ(mkWaitFor(adapter->loadChanges(true, kDriveRoot, QStringLiteral("5"))).cursor, fake.startToken());
    EXPECT_TRUE(fake.requestsTo("GET", "/drive/v3/changes?").isEmpty());
    EXPECT_EQ(adapter->changeCursorStateKey(), QStringLiteral("google-drive.changes-token.v1"));

    // An empty start token must be an error. Returned as a cursor, it would look the same as
    // having none.
    fake.hook = [](const MkLocalHttpRequest &) -> std::optional<QByteArray> {
        return driveAdapterJson(200, R"({"startPageToken":""})");
    };
    const MkCloudProviderException error =
        driveAdapterFailure([&] { mkWaitFor(adapter->loadChanges(true, kDriveRoot, std::nullopt)); });
    EXPECT_EQ(error.message(), QStringLiteral("Google Drive did not return a change cursor."));
    EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::other);
}

// The first load follows t1 to t2 and ends at t9 because the second page names a new start token.
// The second load ends on a page without tokens, so its cursor stays at t2, the last token it
// asked for.
TEST_F(GoogleDriveChangesTest, PagesRunToTheNewStartTokenOrElseKeepTheLastToken)
{
    const std::string inRoot = R"({"fileId":"a","file":{"id":"a","name":"a.md","mimeType":"text/markdown","parents":["root-folder"],"version":"4","size":"2","webViewLink":"w"}})";
    scriptPages({{QStringLiteral("t1"), R"({"nextPageToken":"t2","changes":[)" + inRoot + "]}"},
                 {QStringLiteral("t2"), R"({"newStartPageToken":"t9","changes":[{"fileId":"b","removed":true}]})"}});
    QString cursor;
    const QList<MkCloudProviderChange> changes = changesFrom(QStringLiteral("t1"), &cursor);
    EXPECT_EQ(cursor, QStringLiteral("t9"));
    ASSERT_EQ(changes.size(), 2);
    // Comparing the whole record checks the mapping in one step: version "4" becomes the eTag,
    // size "2" a number and webViewLink the web address.
    MkCloudProviderChange present;
    present.itemId = QStringLiteral("a");
    present.parentItemId = kDriveRoot;
    present.name = QStringLiteral("a.md");
    present.eTag = QStringLiteral("4");
    present.webUrl = QStringLiteral("w");
    present.size = 2;
    EXPECT_EQ(changes[0], present);
    EXPECT_EQ(changes[1].itemId, QStringLiteral("b"));
    EXPECT_TRUE(changes[1].deleted);
    // Taken as a copy because the list returned by `requestsTo` is a temporary.
    const MkLocalHttpRequest first = fake.requestsTo("GET", "/drive/v3/changes?").first();
    EXPECT_TRUE(first.path.startsWith("/drive/v3/changes?pageToken=t1&pageSize=1000&spaces=drive"
                                      "&includeRemoved=true&supportsAllDrives=true"
                                      "&includeItemsFromAllDrives=true&fields=nextPageToken%2C"));

    scriptPages({{QStringLiteral("t1"), R"({"nextPageToken":"t2"})"}, {QStringLiteral("t2"), "{}"}});
    changesFrom(QStringLiteral("t1"), &cursor);
    EXPECT_EQ(cursor, QStringLiteral("t2"));
}

// Drive reports `removed` as false here and the file still has its parent in the workspace, so
// `trashed` alone has to turn the change into a deletion. The name is kept, the revision "5" is
// dropped.
TEST_F(GoogleDriveChangesTest, AFileTrashedOnAnotherDeviceCountsAsRemoved)
{
    scriptPages({{QStringLiteral("t1"),
                  R"({"newStartPageToken":"t2","changes":[{"fileId":"a","removed":false,"file":)"
                  R"({"id":"a","name":"a.md","mimeType":"text/markdown","parents":["root-folder"],)"
                  R"("trashed":true,"version":"5"}}]})"}});
    const QList<MkCloudProviderChange> changes = changesFrom(QStringLiteral("t1"));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].itemId, QStringLiteral("a"));
    EXPECT_EQ(changes[0].name, QStringLiteral("a.md"));
    EXPECT_TRUE(changes[0].deleted);
    EXPECT_FALSE(changes[0].eTag.has_value());
}

// The tree is root > mid > sub, with "away" under a parent the fake does not hold. A changed file
// belongs to the workspace when the walk up its parents reaches the root, and folders already
// looked up must not be requested again.
TEST_F(GoogleDriveChangesTest, AncestorsAreLoadedOncePerCallToPlaceAFile)
{
    fake.put({QStringLiteral("sub"), QStringLiteral("Sub"), QString::fromLatin1(kGoogleDriveFolderMimeType),
              {QStringLiteral("mid")}});
    fake.put({QStringLiteral("mid"), QStringLiteral("Mid"), QString::fromLatin1(kGoogleDriveFolderMimeType),
              {kDriveRoot}});
    fake.put({QStringLiteral("away"), QStringLiteral("Away"), QString::fromLatin1(kGoogleDriveFolderMimeType),
              {QStringLiteral("my-drive-top")}});
    // Builds one change whose id also serves as the name. `extra` is spliced into the file object,
    // so it has to begin with a comma.
    const auto change = [](const char *id, const char *parent, const char *type = "text/markdown",
                           const char *extra = "") {
        return std::string(R"({"fileId":")") + id + R"(","file":{"id":")" + id + R"(","name":")" + id
            + R"(","mimeType":")" + type + R"(","parents":[")" + parent + R"("])" + extra + "}}";
    };
    // The order matters: n1 makes the adapter load sub and mid, and n2, doc, cut, folder and
    // binned can then reuse them. "out" and "lost" end in a 404 from the fake, which places them
    // outside the workspace.
    scriptPages({{QStringLiteral("t1"),
                  "{\"changes\":[" + change("n1", "sub") + "," + change("n2", "sub") + ","
                      + change("out", "away") + "," + change("lost", "gone") + ","
                      + change("doc", "mid", kDriveDocumentType) + ","
                      + change("cut", "mid", "application/vnd.google-apps.shortcut") + ","
                      + change("folder", "mid", kGoogleDriveFolderMimeType) + ","
                      + change("binned", "mid", "text/plain", R"(,"trashed":true)") + "]}"}});
    const QList<MkCloudProviderChange> changes = changesFrom(QStringLiteral("t1"));
    QStringList deleted;
    QStringList present;
    for (const MkCloudProviderChange &item : changes) {
        (item.deleted ? deleted : present).append(item.itemId);
    }
    EXPECT_EQ(present, QStringList({QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("folder")}));
    // Five different reasons give the same result: outside the root, missing parent, native
    // document, shortcut and trashed.
    EXPECT_EQ(deleted, QStringList({QStringLiteral("out"), QStringLiteral("lost"), QStringLiteral("doc"),
                                    QStringLiteral("cut"), QStringLiteral("binned")}));
    // Index 3 is "lost" and index 6 "folder", counted over the page as scripted above. A deletion
    // carries the name but neither revision nor parent.
    EXPECT_EQ(changes[3].name, QStringLiteral("lost"));
    EXPECT_EQ(changes[3].eTag, std::nullopt);
    EXPECT_EQ(changes[3].parentItemId, std::nullopt);
    EXPECT_TRUE(changes[6].isFolder);
    // sub, mid, away, its parent and the missing one: each once.
    QStringList loaded;
    for (const MkLocalHttpRequest &request : fake.requestsTo("GET", "/drive/v3/files/")) {
        // 16 is the length of "/drive/v3/files/". For "/drive/v3/files/sub?..." the "?" stands at
        // 19, so three characters, "sub", are taken.
        loaded.append(QString::fromLatin1(request.path.mid(16, request.path.indexOf('?') - 16)));
    }
    EXPECT_EQ(loaded, QStringList({QStringLiteral("sub"), QStringLiteral("mid"), QStringLiteral("away"),
                                   QStringLiteral("my-drive-top"), QStringLiteral("gone")}));
}

// A parent that cannot be read says nothing about where the file is. Counting it as outside, as a
// 404 does, would report an existing file as deleted, so the error has to end the load.
TEST_F(GoogleDriveChangesTest, AFailedParentLookupOtherThanNotFoundEndsTheLoad)
{
    scriptPages({{QStringLiteral("t1"),
                  R"({"changes":[{"fileId":"n","file":{"id":"n","name":"n","parents":["p"]}}]})"}});
    // The scripted hook is copied before it is replaced, so that the new one can pass the
    // remaining requests on to it without calling itself.
    const auto changesHook = fake.hook;
    fake.hook = [changesHook](const MkLocalHttpRequest &request) -> std::optional<QByteArray> {
        if (request.path.startsWith("/drive/v3/files/p")) {
            return driveAdapterJson(500, R"({"error":{"code":500,"message":"Oops."}})");
        }
        return changesHook(request);
    };
    EXPECT_EQ(driveAdapterFailure([&] { changesFrom(QStringLiteral("t1")); }).message(), QStringLiteral("Oops."));
}

MkCloudProviderContractSubject googleDriveContractSubject()
{
    // The fake of the adapter `open` made last; it lives as long as the adapter does.
    struct Opened : GoogleDriveCloudProviderApi
    {
        // The base is constructed before the member, so `drive` still owns the fake when the
        // service is requested from it. Moving the pointer afterwards leaves the fake at the same
        // address.
        Opened(std::unique_ptr<GoogleDriveFake> drive, const MkClock &clock)
            : GoogleDriveCloudProviderApi(drive->service(), {kDriveRoot}, clock), fake(std::move(drive))
        {
        }
        std::unique_ptr<GoogleDriveFake> fake;
    };
    return MkCloudProviderContractSubject {
        .name = "GoogleDrive",
        .open = [](MkManualClock &clock) -> std::unique_ptr<MkCloudProviderApi> {
            auto opened = std::make_unique<Opened>(std::make_unique<GoogleDriveFake>(clock), clock);
            // The token has to be the fake's own, since it answers others with 401. The session
            // ends an hour after the current time of the contract's clock.
            opened->attachSession({QString::fromLatin1(GoogleDriveFake::kToken),
                                   clock.now().addSeconds(3600), std::nullopt});
            return opened;
        },
        .rootItemId = kDriveRoot,
        .detachKeepsSession = true,
        // Drive compares only a given revision before a move or delete.
        .missingETagRefusesMoveAndDelete = false,
    };
}

// Runs the shared suite with this one subject; the name function labels the instances in the test
// output.
INSTANTIATE_TEST_SUITE_P(GoogleDrive, MkCloudProviderContractTest,
                         testing::Values(googleDriveContractSubject()), mkCloudProviderContractName);

} // namespace
