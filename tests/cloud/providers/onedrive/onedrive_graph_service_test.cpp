#include "cloud/providers/onedrive/onedrive_graph_service.h"
#include "foundation/mk_async.h"
#include "foundation/mk_type_exception.h"
#include "onedrive_test_support.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>

// The Graph service over the loopback Graph fake: listings and their continuation links, Graph
// errors and retry delays, the copy monitor, writes and downloads.

namespace {

using namespace std::chrono_literals;

const QString kGraphRoot = QString::fromLatin1(OneDriveGraphFake::kRoot);
const QString kGraphDrive = QString::fromLatin1(OneDriveGraphFake::kDrive);

class OneDriveGraphServiceTest : public testing::Test
{
protected:
    OneDriveGraphServiceTest()
        : clock(oneDriveTestStart()), timers(clock), fake(clock), service(fake.service(&timers))
    {
    }

    OneDriveGraphFake::Item file(const QString &id, const QString &name,
                                 const QString &parent = kGraphRoot)
    {
        OneDriveGraphFake::Item item;
        item.id = id;
        item.name = name;
        item.parentId = parent;
        item.bytes = "x";
        return item;
    }
    OneDriveGraphFake::Item folder(const QString &id, const QString &name)
    {
        OneDriveGraphFake::Item item = file(id, name);
        item.folder = true;
        return item;
    }
    QList<MkCloudProviderItem> list()
    {
        return mkWaitFor(service->listChildren(fake.session(), kGraphDrive, kGraphRoot));
    }
    OneDriveGraphException failure(const std::function<void()> &call)
    {
        return oneDriveFailureOf<OneDriveGraphException>(call).value_or(OneDriveGraphException(QString()));
    }
    // A children page of the root holding `values`, continued at `nextLink` when given.
    static QByteArray childrenPage(const char *values, const QString &nextLink = {})
    {
        MkJson body = MkJson::object();
        body["value"] = MkJson::parse(values);
        if (!nextLink.isEmpty()) {
            body["@odata.nextLink"] = nextLink.toStdString();
        }
        return OneDriveGraphFake::json(200, body);
    }
    static bool isFirstChildrenPage(const OneDriveGraphFake::Request &request)
    {
        return request.method == "GET" && request.path.contains("/children?$select=");
    }

    MkManualClock clock;
    MkManualTimerFactory timers;
    OneDriveGraphFake fake;
    std::shared_ptr<const OneDriveGraphService> service;
};

TEST_F(OneDriveGraphServiceTest, AListingOfTwoPagesPutsFoldersFirstThenNamesIgnoringCase)
{
    fake.put(file(QStringLiteral("b"), QStringLiteral("b.md")));
    fake.put(file(QStringLiteral("a"), QStringLiteral("A.md")));
    fake.put(folder(QStringLiteral("z"), QStringLiteral("Z")));
    for (int index = 0; index < 198; ++index) {
        fake.put(file(QStringLiteral("n%1").arg(index, 3, 10, QLatin1Char('0')),
                      QStringLiteral("n%1.md").arg(index, 3, 10, QLatin1Char('0'))));
    }
    const QList<MkCloudProviderItem> items = list();
    ASSERT_EQ(items.size(), 201);
    EXPECT_EQ(items[0].name, QStringLiteral("Z"));
    EXPECT_TRUE(items[0].isFolder);
    EXPECT_EQ(items[1].name, QStringLiteral("A.md"));
    EXPECT_EQ(items[2].name, QStringLiteral("b.md"));
    EXPECT_EQ(items[3].name, QStringLiteral("n000.md"));
    const QList<OneDriveGraphFake::Request> pages = fake.requestsTo("GET", "/v1.0/drives/drive-1/items/root-1/children");
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].path.contains("$top=200"));
    EXPECT_TRUE(pages[1].path.contains("$skiptoken=200"));
    EXPECT_EQ(pages[1].header("authorization"), QByteArray("Bearer graph-token"));
}

TEST_F(OneDriveGraphServiceTest, AnEntryWithoutANameIsLeftOut)
{
    fake.hook = [](const OneDriveGraphFake::Request &request) -> std::optional<QByteArray> {
        if (isFirstChildrenPage(request)) {
            return childrenPage(R"([{"id":"x"},{"id":"y","name":"y.md","file":{}},"junk"])");
        }
        return std::nullopt;
    };
    const QList<MkCloudProviderItem> items = list();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].id, QStringLiteral("y"));
}

TEST_F(OneDriveGraphServiceTest, ContinuationLinksAreFollowedOnlyToTheGraphOrigin)
{
    struct Case
    {
        const char *link;
        bool followed;
        const char *host;
    };
    const QList<Case> cases = {
        {"http://elsewhere.test/v1.0/drives/drive-1/items/root-1/children?$skiptoken=0", false,
         "elsewhere.test"},
        {"https://graph.test/v1.0/drives/drive-1/items/root-1/children?$skiptoken=0", false,
         "graph.test:443"},
        {"http://graph.test:8080/v1.0/drives/drive-1/items/root-1/children?$skiptoken=0", false,
         "graph.test:8080"},
        // The scheme's default port written out is the same origin.
        {"http://graph.test:80/v1.0/drives/drive-1/items/root-1/children?$skiptoken=0", true,
         "graph.test:80"},
        {"HTTP://GRAPH.test/v1.0/drives/drive-1/items/root-1/children?$skiptoken=0", true,
         "graph.test"},
    };
    fake.put(file(QStringLiteral("second"), QStringLiteral("second.md")));
    for (const Case &testCase : cases) {
        const QString link = QString::fromLatin1(testCase.link);
        fake.hook = [link](const OneDriveGraphFake::Request &request) -> std::optional<QByteArray> {
            if (isFirstChildrenPage(request)) {
                return childrenPage(R"([{"id":"first","name":"first.md","file":{}}])", link);
            }
            return std::nullopt;
        };
        const qsizetype before = fake.requests().size();
        if (testCase.followed) {
            const QList<MkCloudProviderItem> items = list();
            ASSERT_EQ(items.size(), 2) << testCase.link;
            EXPECT_EQ(items[1].id, QStringLiteral("second"));
            ASSERT_EQ(fake.requests().size(), before + 2);
            EXPECT_EQ(fake.requests().last().host, QString::fromLatin1(testCase.host)) << testCase.link;
        } else {
            const OneDriveGraphException error = failure([&] { list(); });
            EXPECT_EQ(error.message(), QStringLiteral("OneDrive returned an invalid continuation address."));
            EXPECT_EQ(error.statusCode(), std::nullopt);
            EXPECT_EQ(fake.requests().size(), before + 1) << testCase.link;
        }
    }
}

TEST_F(OneDriveGraphServiceTest, ARepeatingContinuationEndsTheListing)
{
    const QString again = QString::fromLatin1(OneDriveGraphFake::kGraphBase)
        + QStringLiteral("/drives/drive-1/items/root-1/children?$skiptoken=again");
    fake.hook = [again](const OneDriveGraphFake::Request &) -> std::optional<QByteArray> {
        return childrenPage(R"([{"id":"a","name":"a.md","file":{}}])", again);
    };
    EXPECT_EQ(failure([&] { list(); }).message(),
              QStringLiteral("OneDrive returned a repeating listing page."));
    EXPECT_EQ(fake.requests().size(), 2);
}

TEST_F(OneDriveGraphServiceTest, GraphErrorsCarryTheirMessageCodeStatusAndDelay)
{
    fake.hook = [](const OneDriveGraphFake::Request &) -> std::optional<QByteArray> {
        return MkLocalHttpServer::response(502, "<html><body>Bad gateway</body></html>",
                                           "Content-Type: text/html\r\nRetry-After: 7\r\n");
    };
    const OneDriveGraphException invalid =
        failure([&] { mkWaitFor(service->loadItem(fake.session(), kGraphDrive, kGraphRoot)); });
    EXPECT_EQ(invalid.message(), QStringLiteral("OneDrive returned an invalid response (502)."));
    EXPECT_EQ(invalid.statusCode(), 502);
    EXPECT_EQ(invalid.retryAfter(), std::chrono::milliseconds(7s));

    fake.hook = {};
    const OneDriveGraphException missing = failure(
        [&] { mkWaitFor(service->loadItem(fake.session(), kGraphDrive, QStringLiteral("gone"))); });
    EXPECT_EQ(missing.message(), QStringLiteral("The resource could not be found."));
    EXPECT_EQ(missing.code(), QStringLiteral("itemNotFound"));
    EXPECT_EQ(missing.statusCode(), 404);
    EXPECT_EQ(missing.retryAfter(), std::nullopt);
}

TEST_F(OneDriveGraphServiceTest, RetryAfterIsSecondsOrAnHttpDate)
{
    const MkDateTime inAnHour = clock.now().addSeconds(3600);
    const QByteArray httpDate =
        QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(inAnHour.millisecondsSinceEpoch(), Qt::UTC),
                              QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
    const QList<std::pair<QByteArray, std::optional<std::chrono::milliseconds>>> cases = {
        {"120", 120s}, {"-5", 0s}, {httpDate, 3600s}, {"soon", std::nullopt}};
    for (const auto &[header, expected] : cases) {
        fake.hook = [header](const OneDriveGraphFake::Request &) -> std::optional<QByteArray> {
            return MkLocalHttpServer::response(
                429, R"({"error":{"code":"activityLimitReached","message":"Slow down."}})",
                "Content-Type: application/json\r\nRetry-After: " + header + "\r\n");
        };
        const OneDriveGraphException error =
            failure([&] { mkWaitFor(service->loadItem(fake.session(), kGraphDrive, kGraphRoot)); });
        EXPECT_EQ(error.message(), QStringLiteral("Slow down."));
        EXPECT_EQ(error.retryAfter(), expected) << header.toStdString();
    }
}

TEST_F(OneDriveGraphServiceTest, ACopyPollsItsMonitorWithoutTheTokenUntilItCompletes)
{
    fake.put(file(QStringLiteral("src"), QStringLiteral("a.md")));
    fake.copyPollsInProgress = 3;
    QList<MkDateTime> pollTimes;
    fake.hook = [this, &pollTimes](const OneDriveGraphFake::Request &request) -> std::optional<QByteArray> {
        if (request.path.startsWith("/monitor/")) {
            pollTimes.append(clock.now());
        }
        return std::nullopt;
    };
    const MkDateTime started = clock.now();
    const OneDriveTimeDriver driver(timers, 500ms);
    const MkCloudProviderItem copy = mkWaitFor(service->copyItem(
        fake.session(), kGraphRoot, kGraphDrive, QStringLiteral("src"), QStringLiteral("b.md")));
    EXPECT_EQ(copy.name, QStringLiteral("b.md"));
    EXPECT_NE(copy.id, QStringLiteral("src"));
    ASSERT_EQ(pollTimes.size(), 4);
    for (qsizetype index = 0; index < pollTimes.size(); ++index) {
        EXPECT_EQ(pollTimes[index], started.addMicroseconds(index * 500'000));
    }
    const QList<OneDriveGraphFake::Request> polls = fake.requestsTo("GET", "/monitor/");
    ASSERT_EQ(polls.size(), 4);
    for (const OneDriveGraphFake::Request &poll : polls) {
        EXPECT_FALSE(poll.hasHeader("authorization"));
        EXPECT_EQ(poll.header("accept"), QByteArray("application/json"));
    }
    const QList<OneDriveGraphFake::Request> copyStarts = fake.requestsTo("POST", "/v1.0/drives/drive-1/items/src/copy");
    ASSERT_EQ(copyStarts.size(), 1);
    EXPECT_EQ(copyStarts[0].raw.body,
              QByteArray(R"({"name":"b.md","parentReference":{"driveId":"drive-1","id":"root-1"}})"));
}

TEST_F(OneDriveGraphServiceTest, ACopyFailsOnAnotherSuccessAnUntrustedMonitorAndAfterTwoMinutes)
{
    fake.put(file(QStringLiteral("src"), QStringLiteral("a.md")));
    const auto copy = [&] {
        mkWaitFor(service->copyItem(fake.session(), kGraphRoot, kGraphDrive, QStringLiteral("src"),
                                    QStringLiteral("b.md")));
    };
    fake.hook = [](const OneDriveGraphFake::Request &request) -> std::optional<QByteArray> {
        if (request.path.endsWith("/copy")) {
            return OneDriveGraphFake::json(201, MkJson::object());
        }
        return std::nullopt;
    };
    const OneDriveGraphException created = failure(copy);
    EXPECT_EQ(created.message(), QStringLiteral("OneDrive copy failed (201)."));
    EXPECT_EQ(created.statusCode(), 201);

    for (const QByteArray &monitor :
         {QByteArray("http://monitor.test/monitor/1"), QByteArray("http://user:secret@graph.test/monitor/1"),
          QByteArray("/monitor/1"), QByteArray("")}) {
        fake.hook = [monitor](const OneDriveGraphFake::Request &request) -> std::optional<QByteArray> {
            if (request.path.endsWith("/copy")) {
                return MkLocalHttpServer::response(202, {}, monitor.isEmpty() ? QByteArray() : "Location: " + monitor + "\r\n");
            }
            return std::nullopt;
        };
        const qsizetype before = fake.requests().size();
        EXPECT_EQ(failure(copy).message(), QStringLiteral("OneDrive did not return a valid copy monitor."))
            << monitor.toStdString();
        EXPECT_EQ(fake.requests().size(), before + 1);
    }

    fake.hook = {};
    fake.copyPollsInProgress = 1'000'000;
    const MkDateTime started = clock.now();
    const OneDriveTimeDriver driver(timers, 500ms);
    EXPECT_EQ(failure(copy).message(), QStringLiteral("OneDrive copy timed out."));
    EXPECT_EQ(clock.now(), started.addSeconds(120));
    EXPECT_EQ(fake.requestsTo("GET", "/monitor/").size(), 240);
}

TEST_F(OneDriveGraphServiceTest, AMoveMustReturnTheMovedItemAndADeleteReportsItsStatus)
{
    fake.put(file(QStringLiteral("f"), QStringLiteral("a.md")));
    fake.hook = [](const OneDriveGraphFake::Request &request) -> std::optional<QByteArray> {
        if (request.method == "PATCH") {
            return OneDriveGraphFake::json(200, MkJson::parse(R"({"id":"other","name":"b.md","file":{}})"));
        }
        if (request.method == "DELETE") {
            return MkLocalHttpServer::response(412, {});
        }
        return std::nullopt;
    };
    const QString eTag = fake.eTagOf(QStringLiteral("f"));
    EXPECT_EQ(failure([&] {
                  mkWaitFor(service->moveItem(fake.session(), kGraphRoot, kGraphDrive, eTag,
                                              QStringLiteral("f"), QStringLiteral("b.md")));
              }).message(),
              QStringLiteral("OneDrive did not return the moved item."));
    const QList<OneDriveGraphFake::Request> moves = fake.requestsTo("PATCH", "/v1.0/drives/drive-1/items/f");
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves[0].header("if-match"), eTag.toUtf8());
    EXPECT_EQ(moves[0].raw.body, QByteArray(R"({"name":"b.md","parentReference":{"id":"root-1"}})"));

    const OneDriveGraphException refused = failure([&] {
        mkWaitFor(service->deleteItem(fake.session(), kGraphDrive, eTag, QStringLiteral("f")));
    });
    EXPECT_EQ(refused.message(), QStringLiteral("OneDrive delete failed (412)."));
    EXPECT_EQ(refused.statusCode(), 412);
}

TEST_F(OneDriveGraphServiceTest, ANewFileIsAddressedByItsEncodedNameAndNeverReplaces)
{
    const MkCloudProviderItem created = mkWaitFor(service->createFile(
        fake.session(), "hello", QStringLiteral("text/markdown"), kGraphDrive,
        QStringLiteral("a #b%.md"), kGraphRoot));
    EXPECT_EQ(created.name, QStringLiteral("a #b%.md"));
    EXPECT_EQ(created.mimeType, QStringLiteral("text/markdown"));
    const QList<OneDriveGraphFake::Request> puts = fake.requestsTo("PUT", "/v1.0/drives/");
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts[0].path, QByteArray("/v1.0/drives/drive-1/items/root-1:/a%20%23b%25.md:/content"
                                       "?@microsoft.graph.conflictBehavior=fail"));
    EXPECT_EQ(puts[0].raw.body, QByteArray("hello"));

    const OneDriveGraphException taken = failure([&] {
        mkWaitFor(service->createFile(fake.session(), "again", QStringLiteral("text/markdown"),
                                      kGraphDrive, QStringLiteral("A #B%.md"), kGraphRoot));
    });
    EXPECT_EQ(taken.statusCode(), 409);
    EXPECT_EQ(fake.item(created.id)->bytes, QByteArray("hello"));
}

TEST_F(OneDriveGraphServiceTest, ALargeReplaceArrivesWholeAndADownloadKeepsItsTokenAtGraph)
{
    fake.put(file(QStringLiteral("f"), QStringLiteral("a.md")));
    QByteArray large(9 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype index = 0; index < large.size(); ++index) {
        large[index] = char('a' + index % 26);
    }
    const MkCloudProviderItem replaced = mkWaitFor(service->replaceFileContent(
        fake.session(), large, kGraphDrive, fake.eTagOf(QStringLiteral("f")), QStringLiteral("f")));
    EXPECT_EQ(replaced.size, large.size());
    EXPECT_EQ(fake.item(QStringLiteral("f"))->bytes, large);
    const QList<OneDriveGraphFake::Request> uploads = fake.requestsTo("PUT", "/v1.0/drives/drive-1/items/f/content");
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads[0].header("content-type"), QByteArray("text/markdown; charset=utf-8"));

    EXPECT_EQ(mkWaitFor(service->downloadFile(fake.session(), kGraphDrive, QStringLiteral("f"),
                                              large.size())),
              large);
    const QList<OneDriveGraphFake::Request> content = fake.requestsTo("GET", "/v1.0/drives/drive-1/items/f/content");
    ASSERT_EQ(content.size(), 1);
    EXPECT_EQ(content[0].header("authorization"), QByteArray("Bearer graph-token"));
    const QList<OneDriveGraphFake::Request> redirected = fake.requestsTo("GET", "/content/f");
    ASSERT_EQ(redirected.size(), 1);
    EXPECT_EQ(redirected[0].host, QStringLiteral("files.test"));
    EXPECT_FALSE(redirected[0].hasHeader("authorization"));
}

TEST_F(OneDriveGraphServiceTest, TheIdentityNamesTheAccountTheDriveAndItsRoot)
{
    const OneDriveIdentity identity = mkWaitFor(service->loadIdentity(fake.session()));
    EXPECT_EQ(identity.accountName, QStringLiteral("ada@example.test"));
    EXPECT_EQ(identity.driveId, kGraphDrive);
    EXPECT_EQ(identity.driveName, QStringLiteral("OneDrive"));
    EXPECT_EQ(identity.root.id, kGraphRoot);
    EXPECT_TRUE(identity.root.isFolder);

    fake.hook = [](const OneDriveGraphFake::Request &request) -> std::optional<QByteArray> {
        if (request.path.startsWith("/v1.0/me/drive?")) {
            return OneDriveGraphFake::json(200, MkJson::parse(R"({"name":"OneDrive"})"));
        }
        return std::nullopt;
    };
    EXPECT_EQ(failure([&] { mkWaitFor(service->loadIdentity(fake.session())); }).message(),
              QStringLiteral("Microsoft did not return the OneDrive root."));
}

TEST_F(OneDriveGraphServiceTest, AMemberOfAnotherTypeIsATypeError)
{
    fake.hook = [](const OneDriveGraphFake::Request &) -> std::optional<QByteArray> {
        return OneDriveGraphFake::json(200, MkJson::parse(R"({"id":7,"name":"a.md"})"));
    };
    EXPECT_THROW(mkWaitFor(service->loadItem(fake.session(), kGraphDrive, kGraphRoot)), MkTypeException);
}

} // namespace
