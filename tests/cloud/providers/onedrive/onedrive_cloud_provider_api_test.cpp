/*
 * Drives the adapter through blocking waits against a fixture whose manual clock, timers and fake
 * server are built afresh for a test. The tests seed items with put(), or set the fake's hook to
 * script a raw reply, and then compare the returned batch or exception with the fake's request
 * log. Counting requests is how they show that bad input was refused before anything was sent.
 * Where a valid delta cursor is needed, it comes from a baseline poll made first. The last part
 * bundles an adapter with its own fake and timers, so that the shared contract tests can open one
 * by themselves.
 */
#include "cloud/providers/mk_cloud_provider_error_translation.h"
#include "cloud/providers/onedrive/onedrive_cloud_provider_api.h"
#include "cloud/providers/onedrive/onedrive_review_event_store.h"
#include "foundation/mk_async.h"
#include "onedrive_test_support.h"
#include "support/mk_cloud_provider_contract.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

// The OneDrive adapter over the loopback Graph fake: revision guards, the translation of Graph
// errors and the delta feed, then the provider contract.

namespace {

using namespace std::chrono_literals;

const QString kAdapterRoot = QString::fromLatin1(OneDriveGraphFake::kRoot);

// When no failure is captured, the fallback has kind other and an empty message. A test that
// expects kind other must therefore compare the message too, or it would also pass when the call
// succeeds.
MkCloudProviderException oneDriveAdapterFailure(const std::function<void()> &call)
{
    return oneDriveFailureOf<MkCloudProviderException>(call).value_or(
        MkCloudProviderException(QString(), MkCloudProviderErrorKind::other));
}

class OneDriveAdapterTest : public testing::Test
{
protected:
    // Members are initialised in the order they are declared below, not in the order of this list.
    // The clock must come first because the timers and the fake are built on it, and the adapter
    // last because it is made from both. Destruction runs the other way, so the adapter goes
    // before the things it was made from.
    OneDriveAdapterTest() : clock(oneDriveTestStart()), timers(clock), fake(clock), adapter(fake.adapter(&timers)) {}

    OneDriveGraphFake::Item file(const char *id, const char *name)
    {
        // The modification time stays unset here, and put() fills it in from the manual clock.
        OneDriveGraphFake::Item item;
        item.id = QString::fromLatin1(id);
        item.name = QString::fromLatin1(name);
        item.parentId = kAdapterRoot;
        item.bytes = "x";
        return item;
    }

    MkManualClock clock;
    MkManualTimerFactory timers;
    OneDriveGraphFake fake;
    std::unique_ptr<OneDriveCloudProviderApi> adapter;
};

TEST_F(OneDriveAdapterTest, MoveAndDeleteWithoutARevisionSendNothing)
{
    fake.put(file("f", "a.md"));
    const qsizetype before = fake.requests().size();
    // A missing revision and an empty one must be refused alike. Two revisions times two calls
    // give four cases, and the request count is compared once after all of them.
    for (const std::optional<QString> &eTag : {std::optional<QString>(), std::optional<QString>(QString())}) {
        const QList<std::pair<const char *, std::function<void()>>> calls = {
            {"move", [&] { mkWaitFor(adapter->moveItem(kAdapterRoot, eTag, QStringLiteral("f"), QStringLiteral("b.md"))); }},
            {"delete", [&] { mkWaitFor(adapter->deleteItem(eTag, QStringLiteral("f"))); }},
        };
        for (const auto &[name, call] : calls) {
            const MkCloudProviderException error = oneDriveAdapterFailure(call);
            EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::staleRevision) << name;
            EXPECT_EQ(error.message(), QStringLiteral("OneDrive did not provide an item revision.")) << name;
        }
    }
    EXPECT_EQ(fake.requests().size(), before);
    // The item surviving shows that the refused delete had no effect on the fake's state either.
    EXPECT_NE(fake.item(QStringLiteral("f")), nullptr);
}

TEST_F(OneDriveAdapterTest, ARateLimitReachesTheCallerWithItsDelay)
{
    // The hook answers whatever is asked, so the item listing never reaches the fake's own routes.
    // Retry-After counts in seconds, so 120 must arrive as 120000 milliseconds.
    fake.hook = [](const OneDriveGraphFake::Request &) -> std::optional<QByteArray> {
        return MkLocalHttpServer::response(
            429, R"({"error":{"code":"activityLimitReached","message":"Slow down."}})",
            "Content-Type: application/json\r\nRetry-After: 120\r\n");
    };
    const MkCloudProviderException error =
        oneDriveAdapterFailure([&] { mkWaitFor(adapter->listChildren(kAdapterRoot)); });
    EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::rateLimited);
    EXPECT_EQ(error.retryAfter(), std::chrono::milliseconds(120s));
    EXPECT_EQ(error.statusCode(), 429);
    EXPECT_EQ(error.code(), QStringLiteral("activityLimitReached"));
}

TEST_F(OneDriveAdapterTest, TheFirstPollAsksForTheLatestCursorOnly)
{
    // The item exists before the baseline is taken, so an empty change list shows that a first
    // poll does not report what is already there.
    fake.put(file("f", "a.md"));
    const MkCloudProviderChangeBatch baseline =
        mkWaitFor(adapter->loadChanges(true, kAdapterRoot, std::nullopt));
    EXPECT_TRUE(baseline.changes.isEmpty());
    // The cursor is the whole delta link and not a bare token. Later polls can request it as it
    // stands.
    EXPECT_TRUE(baseline.cursor.startsWith(QLatin1String("http://graph.test/v1.0/")));
    const QList<OneDriveGraphFake::Request> deltas = fake.requestsTo("GET", "/v1.0/drives/drive-1/items/root-1/delta");
    ASSERT_EQ(deltas.size(), 1);
    // The full query is compared, order included. The token "latest" makes the fake answer with no
    // entries and a link to the present end of its change log.
    EXPECT_EQ(deltas[0].path,
              QByteArray("/v1.0/drives/drive-1/items/root-1/delta?$select=id,name,parentReference,"
                         "deleted,folder,file,size,lastModifiedDateTime,webUrl,eTag&token=latest"));
    EXPECT_EQ(adapter->changeCursorStateKey(), QStringLiteral("onedrive.directory-delta.v1"));
}

TEST_F(OneDriveAdapterTest, ALaterPollDrainsEveryPageToTheDeltaLink)
{
    // The baseline is taken before the items are put, so its link stands at position 0 of the
    // change log and the five puts all count as changes.
    const MkCloudProviderChangeBatch baseline =
        mkWaitFor(adapter->loadChanges(true, kAdapterRoot, std::nullopt));
    fake.pageSize = 2;
    for (const char *id : {"a", "b", "c", "d", "e"}) {
        fake.put(file(id, id));
    }
    const MkCloudProviderChangeBatch changes =
        mkWaitFor(adapter->loadChanges(false, kAdapterRoot, baseline.cursor));
    ASSERT_EQ(changes.changes.size(), 5);
    EXPECT_EQ(changes.changes[0].itemId, QStringLiteral("a"));
    EXPECT_EQ(changes.changes[0].parentItemId, kAdapterRoot);
    EXPECT_EQ(changes.changes[0].eTag, fake.eTagOf(QStringLiteral("a")));
    EXPECT_EQ(changes.changes[4].itemId, QStringLiteral("e"));
    // With a page size of 2, five changes arrive as 2 + 2 + 1, which takes three requests. The
    // baseline poll makes the fourth.
    EXPECT_EQ(fake.requestsTo("GET", "/v1.0/drives/drive-1/items/root-1/delta").size(), 4);
    // The cursor from the last page stands at position 5, the end of the log, so polling from it
    // finds nothing.
    EXPECT_TRUE(mkWaitFor(adapter->loadChanges(false, kAdapterRoot, changes.cursor)).changes.isEmpty());
}

TEST_F(OneDriveAdapterTest, DeltaEntriesWithoutANameOrACursorAndForeignLinks)
{
    const MkCloudProviderChangeBatch baseline =
        mkWaitFor(adapter->loadChanges(true, kAdapterRoot, std::nullopt));
    fake.hook = [](const OneDriveGraphFake::Request &request) -> std::optional<QByteArray> {
        // This matches a poll that follows a stored link, where token is the first query
        // parameter. A baseline request starts its query with $select and would pass through to
        // the fake.
        if (request.path.contains("/delta?token=")) {
            return OneDriveGraphFake::json(200, MkJson::parse(
                R"({"value":[{"id":"gone","deleted":{"state":"deleted"},"parentReference":{"id":"root-1"}},{"name":"no id"}],
                    "@odata.deltaLink":"http://graph.test/v1.0/drives/drive-1/items/root-1/delta?token=9"})"));
        }
        return std::nullopt;
    };
    const MkCloudProviderChangeBatch deleted =
        mkWaitFor(adapter->loadChanges(false, kAdapterRoot, baseline.cursor));
    // The reply has two entries, but the one without an id cannot be tied to an item and is
    // dropped. The deletion is kept although it has no name.
    ASSERT_EQ(deleted.changes.size(), 1);
    EXPECT_EQ(deleted.changes[0].itemId, QStringLiteral("gone"));
    EXPECT_TRUE(deleted.changes[0].deleted);
    EXPECT_TRUE(deleted.changes[0].name.isEmpty());
    EXPECT_EQ(deleted.cursor, QStringLiteral("http://graph.test/v1.0/drives/drive-1/items/root-1/delta?token=9"));

    // Each new hook replaces the one before. The baseline cursor can be used again because it is
    // only a link, and polling from it does not use it up.
    fake.hook = [](const OneDriveGraphFake::Request &request) -> std::optional<QByteArray> {
        if (request.path.contains("/delta?")) {
            // With neither a next link nor a delta link there is nothing to resume from, so the
            // poll must fail instead of returning a batch without a cursor.
            return OneDriveGraphFake::json(200, MkJson::parse(R"({"value":[]})"));
        }
        return std::nullopt;
    };
    const MkCloudProviderException noCursor =
        oneDriveAdapterFailure([&] { mkWaitFor(adapter->loadChanges(false, kAdapterRoot, baseline.cursor)); });
    EXPECT_EQ(noCursor.message(), QStringLiteral("OneDrive did not return a delta cursor."));
    EXPECT_EQ(noCursor.kind(), MkCloudProviderErrorKind::other);

    fake.hook = [](const OneDriveGraphFake::Request &request) -> std::optional<QByteArray> {
        if (request.path.contains("/delta?")) {
            return OneDriveGraphFake::json(200, MkJson::parse(
                R"({"value":[],"@odata.nextLink":"http://elsewhere.test/v1.0/delta?token=1"})"));
        }
        return std::nullopt;
    };
    // Counted just before the call, so that the single extra request at the end is the first page.
    // A second one would mean that the link to the other host had been followed.
    const qsizetype before = fake.requests().size();
    const MkCloudProviderException foreign =
        oneDriveAdapterFailure([&] { mkWaitFor(adapter->loadChanges(false, kAdapterRoot, baseline.cursor)); });
    EXPECT_EQ(foreign.message(), QStringLiteral("OneDrive returned an invalid continuation address."));
    EXPECT_EQ(foreign.kind(), MkCloudProviderErrorKind::other);
    EXPECT_EQ(fake.requests().size(), before + 1);
}

TEST_F(OneDriveAdapterTest, AStoredCursorOffTheGraphOriginIsForgottenUnfollowed)
{
    // Kept, it would fail every poll for good; expired, the worker starts a fresh baseline.
    for (const char *cursor : {"garbage", "http://elsewhere.test/v1.0/drives/drive-1/items/root-1/delta?token=1"}) {
        const MkCloudProviderException error = oneDriveAdapterFailure([&] {
            mkWaitFor(adapter->loadChanges(false, kAdapterRoot, QString::fromLatin1(cursor)));
        });
        EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::cursorExpired) << cursor;
    }
    // No baseline poll is made in this test, so the whole request log must be empty. Both cursors
    // are turned down before any request goes out.
    EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(OneDriveAdapterTest, TheReviewEventStoresFailureIsKindOther)
{
    const std::exception_ptr translated = mkTranslateCloudFailure(
        std::make_exception_ptr(OneDriveReviewEventStoreException(QStringLiteral("blocked"))),
        mkOneDriveErrorTranslation());
    // Rethrowing the translated pointer inside the helper lets it be caught and read like a failed
    // adapter call. The message check below tells it apart from the helper's fallback, which is
    // also of kind other.
    const MkCloudProviderException error = oneDriveAdapterFailure([&] { std::rethrow_exception(translated); });
    EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::other);
    EXPECT_EQ(error.message(), QStringLiteral("blocked"));
}

// Describes the adapter to the contract tests, which call `open` with a clock of their own. The
// fake, the timers and the adapter all take that one clock, so session expiry and item times move
// together.
MkCloudProviderContractSubject oneDriveContractSubject()
{
    // The fake and the timers of the adapter `open` made last; they live as long as it does.
    struct Opened : OneDriveCloudProviderApi
    {
        // The base class is constructed before the members, so the service is made while the
        // parameters still own the fake and the timers. Moving a unique_ptr does not move the
        // object it owns, so the pointer handed to the service stays valid afterwards.
        Opened(std::unique_ptr<OneDriveGraphFake> graph, std::unique_ptr<MkManualTimerFactory> manual,
               MkManualClock &clock)
            : OneDriveCloudProviderApi(graph->service(manual.get()), OneDriveGraphFake::workspace(), clock),
              fake(std::move(graph)), timers(std::move(manual))
        {
        }
        std::unique_ptr<OneDriveGraphFake> fake;
        std::unique_ptr<MkManualTimerFactory> timers;
    };
    return MkCloudProviderContractSubject {
        .name = "OneDrive",
        .open = [](MkManualClock &clock) -> std::unique_ptr<MkCloudProviderApi> {
            auto graph = std::make_unique<OneDriveGraphFake>(clock);
            auto opened = std::make_unique<Opened>(std::move(graph),
                                                   std::make_unique<MkManualTimerFactory>(clock), clock);
            // The fake answers 401 to Graph item requests without this token, so the session is
            // attached before the adapter is handed over. It ends 3600 seconds after the clock's
            // present time.
            opened->attachSession({QString::fromLatin1(OneDriveGraphFake::kToken),
                                   clock.now().addSeconds(3600), std::nullopt});
            return opened;
        },
        .rootItemId = kAdapterRoot,
        .detachKeepsSession = true,
        .expireCursors =
            [](MkCloudProviderApi &provider) { static_cast<Opened &>(provider).fake->expireDeltaLinks(); },
    };
}

INSTANTIATE_TEST_SUITE_P(OneDrive, MkCloudProviderContractTest,
                         testing::Values(oneDriveContractSubject()), mkCloudProviderContractName);

} // namespace
