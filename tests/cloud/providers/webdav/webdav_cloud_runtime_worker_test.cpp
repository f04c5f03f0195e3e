/*
 * Tests the entry that starts a WebDAV cloud worker, the workspace record made from its settings,
 * and the request budget of one capped host. The entry cases take a complete settings map, spoil
 * one key and examine the replies gathered by the shared runner. The other cases call the
 * configuration functions directly with small maps.
 */
#include "cloud/providers/webdav/webdav_cloud_runtime_worker.h"
#include "cloud/runtime/mk_cloud_provider_request_coordinator.h"
#include "support/mk_cloud_worker_entry_run.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A complete set of settings, so that a test which removes or changes one key knows that key to be
// the cause of the outcome.
QVariantMap webDavWorkerSettings(const QString &runtimeDirectory)
{
    return {{QStringLiteral("serverUrl"), QStringLiteral("https://dav.example.com/dav/")},
            {QStringLiteral("workspaceId"), QStringLiteral("w1")},
            {QStringLiteral("accountId"), QStringLiteral("a1")},
            {QStringLiteral("rootItemId"), QStringLiteral("https://dav.example.com/dav/Notes/")},
            {QStringLiteral("rootPath"), QStringLiteral("/Notes")},
            {QStringLiteral("runtimeDirectory"), runtimeDirectory}};
}

QVariantList runWebDavEntry(const QVariantMap &settings, int milliseconds)
{
    return mkRunCloudWorkerEntry(
        [](const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime) {
            webDavCloudRuntimeWorkerEntry(bootstrap, lifetime);
        },
        settings, milliseconds);
}

TEST(WebDavCloudRuntimeWorkerTest, TheSettingsGiveTheWorkspaceRecord)
{
    const QHash<QString, QString> settings {
        {QStringLiteral("rootItemId"), QStringLiteral("https://dav.example.com/dav/Notes/")},
        {QStringLiteral("serverUrl"), QStringLiteral("https://dav.example.com/dav/")}};
    EXPECT_EQ(mkWebDavWorkspaceConfig(settings),
              MkWebDavWorkspaceConfig {QStringLiteral("https://dav.example.com/dav/Notes/")});
}

TEST(WebDavCloudRuntimeWorkerTest, AMissingRootStopsTheEntryAndABadServerUrlIsReported)
{
    QTemporaryDir runtime;
    QVariantMap withoutRoot = webDavWorkerSettings(runtime.path());
    withoutRoot.remove(QStringLiteral("rootItemId"));
    // Silence is the expected result, so this run gets 300 ms, against 10000 ms below where a
    // reply has to arrive.
    EXPECT_TRUE(runWebDavEntry(withoutRoot, 300).isEmpty());

    // The factory runs inside the start routine, which reports its failure.
    QVariantMap insecure = webDavWorkerSettings(runtime.path());
    // Only the scheme differs from the valid settings; the root item keeps its https address.
    insecure.insert(QStringLiteral("serverUrl"), QStringLiteral("http://dav.example.com/dav/"));
    const QVariantList replies = runWebDavEntry(insecure, 10000);
    // Must stop the test on a mismatch, since the next line indexes the first reply.
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0].toMap().value(QStringLiteral("error")).toString(),
              QStringLiteral("WebDAV requires HTTPS so the app password is not sent in clear text."));
}

TEST(WebDavCloudRuntimeWorkerTest, TheCappedHostGetsTheRequestBudgetInAnyLetterCase)
{
    const auto policyFor = [](const QString &serverUrl) {
        return MkCloudProviderRequestPolicy::fromConfiguration(
            {{QStringLiteral("serverUrl"), serverUrl}}, QStringLiteral("webdav"));
    };
    const QString host = mkCloudCappedWebDavHost();
    for (const QString &url : {QStringLiteral("https://") + host.toUpper() + QStringLiteral("/dav/"),
                               QStringLiteral("https://") + host + QStringLiteral("/dav/other/")}) {
        const MkCloudProviderRequestPolicy policy = policyFor(url);
        EXPECT_EQ(policy.requestsPerWindow, 600) << url.toStdString();
        // 1'800'000 ms are 30 minutes, so 600 requests per window average one every three seconds.
        EXPECT_EQ(policy.requestWindow, std::chrono::milliseconds(1'800'000));
        EXPECT_EQ(policy.maximumConcurrentRequests, 2);
    }
    // The counterpart: a host other than the capped one gets no budget.
    EXPECT_FALSE(policyFor(QStringLiteral("https://dav.example.com/dav/")).hasBudget());
}

} // namespace
