/*
 * Checks how loosely typed worker settings become a workspace record, service settings and finally
 * an adapter, and what the worker entry does when some are missing. The entry needs its own
 * settings at once and stays silent without them, whereas the service settings are read later by
 * the factory, whose failure comes back as a reply. The entry is run through a shared helper that
 * collects the replies within a time limit.
 */
#include "cloud/providers/baidu_pan/baidu_pan_api_service.h"
#include "cloud/providers/baidu_pan/baidu_pan_cloud_runtime_worker.h"
#include "cloud/providers/mk_cloud_provider_build_settings.h"
#include "foundation/mk_exceptions.h"
#include "support/mk_cloud_worker_entry_run.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Holds what the entry itself needs. The client id, client secret and app folder name are left
// out, which the last test relies on to make the factory fail after the worker has started.
QVariantMap baiduWorkerSettings(const QString &runtimeDirectory)
{
    return {{QStringLiteral("workspaceId"), QStringLiteral("w1")},
            {QStringLiteral("accountId"), QStringLiteral("a1")},
            {QStringLiteral("rootItemId"), QStringLiteral("root-1")},
            {QStringLiteral("rootPath"), QStringLiteral("/apps/Mnemark/Work")},
            {QStringLiteral("appRootPath"), QStringLiteral("/apps/Mnemark")},
            {QStringLiteral("runtimeDirectory"), runtimeDirectory}};
}

QVariantList runBaiduWorkerEntry(const QVariantMap &settings, int milliseconds)
{
    return mkRunCloudWorkerEntry(
        [](const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime) {
            baiduPanCloudRuntimeWorkerEntry(bootstrap, lifetime);
        },
        settings, milliseconds);
}

TEST(BaiduPanCloudRuntimeWorkerTest, TheSettingsGiveTheWorkspaceRecord)
{
    // appRootPath is given but has no place in the resulting record, which compares equal with id
    // and path alone.
    EXPECT_EQ(mkBaiduPanWorkspaceConfig({{QStringLiteral("rootItemId"), QStringLiteral("r")},
                                         {QStringLiteral("rootPath"), QStringLiteral("/apps/M/W")},
                                         {QStringLiteral("appRootPath"), QStringLiteral("/apps/M")}}),
              (MkBaiduPanWorkspaceConfig {QStringLiteral("r"), QStringLiteral("/apps/M/W")}));
}

TEST(BaiduPanCloudRuntimeWorkerTest, TheFactoryReadsTheServiceSettingsWithTheBuildsBases)
{
    const QVariantMap given {{QStringLiteral("clientId"), QStringLiteral("id")},
                             {QStringLiteral("clientSecret"), QStringLiteral("secret")},
                             {QStringLiteral("appFolderName"), QStringLiteral("Mnemark")}};
    // Without bases in the settings the two service addresses are taken from the build settings;
    // the overrides below replace them.
    EXPECT_EQ(mkBaiduPanServiceSettings(given),
              (MkBaiduPanServiceSettings {QStringLiteral("id"), QStringLiteral("secret"), QStringLiteral("Mnemark"),
                                          MkCloudProviderBuildSettings::build().baiduPanApiBase,
                                          MkCloudProviderBuildSettings::build().baiduPanUploadBase}));
    EXPECT_TRUE(mkBaiduPanServiceSettings(given).apiBase.endsWith(QLatin1String("/rest/2.0/xpan")));
    QVariantMap bases = given;
    bases.insert(QStringLiteral("apiBase"), QStringLiteral("https://127.0.0.1:1/rest/2.0/xpan"));
    bases.insert(QStringLiteral("uploadBase"), QStringLiteral("https://127.0.0.1:1/rest/2.0/pcs/file"));
    EXPECT_EQ(mkBaiduPanServiceSettings(bases).apiBase, QStringLiteral("https://127.0.0.1:1/rest/2.0/xpan"));
    EXPECT_EQ(mkBaiduPanServiceSettings(bases).uploadBase, QStringLiteral("https://127.0.0.1:1/rest/2.0/pcs/file"));
    // Unlike the bases, these three have no fallback, so leaving out one at a time must throw.
    for (const char *key : {"clientId", "clientSecret", "appFolderName"}) {
        QVariantMap missing = given;
        missing.remove(QString::fromLatin1(key));
        EXPECT_THROW(mkBaiduPanServiceSettings(missing), MkArgumentException) << key;
    }
    QVariantMap numeric = given;
    // A base of the wrong type is refused; it neither becomes the text "3" nor falls back to the
    // build's value.
    numeric.insert(QStringLiteral("apiBase"), 3);
    EXPECT_THROW(mkBaiduPanServiceSettings(numeric), MkArgumentException);

    // The factory builds an adapter without a session around a configured service.
    const MkCloudProviderFactory factory =
        baiduPanCloudProviderFactory(given, {QStringLiteral("r"), QStringLiteral("/apps/Mnemark/W")},
                                     MkClock::system());
    // A default-made request runner is enough, because building the adapter and asking for its
    // provider id don't require a request.
    const std::unique_ptr<MkCloudProviderApi> adapter = factory(MkCloudProviderRequestRunner());
    EXPECT_EQ(adapter->providerId(), QStringLiteral("baidu_pan"));
}

TEST(BaiduPanCloudRuntimeWorkerTest, AMissingEntrySettingStopsTheEntryAndTheServiceSettingsWaitForTheFactory)
{
    QTemporaryDir runtime;
    // An empty reply list is the expected outcome here, so each run is kept to 300 milliseconds.
    // The later run waits for a reply and gets up to 10000.
    for (const char *key : {"rootItemId", "rootPath", "appRootPath", "workspaceId", "accountId"}) {
        QVariantMap without = baiduWorkerSettings(runtime.path());
        without.remove(QString::fromLatin1(key));
        EXPECT_TRUE(runBaiduWorkerEntry(without, 300).isEmpty()) << key;
    }
    QVariantMap numericRoot = baiduWorkerSettings(runtime.path());
    // A root path that is present but not text stops the entry just as a missing one does.
    numericRoot.insert(QStringLiteral("rootPath"), 5);
    EXPECT_TRUE(runBaiduWorkerEntry(numericRoot, 300).isEmpty());

    // Without a client id the entry still starts the worker; the factory's failure is reported.
    const QVariantList replies = runBaiduWorkerEntry(baiduWorkerSettings(runtime.path()), 10000);
    ASSERT_EQ(replies.size(), 1);
    // The message names clientId, one of the service settings, so the entry got past its own
    // checks before the factory failed.
    EXPECT_EQ(replies[0].toMap().value(QStringLiteral("error")).toString(),
              QStringLiteral("The cloud worker setting \"clientId\" is missing."));
}

} // namespace
