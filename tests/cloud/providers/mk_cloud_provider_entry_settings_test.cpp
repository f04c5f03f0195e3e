#include "cloud/providers/mk_cloud_provider_entry_settings.h"

#include <gtest/gtest.h>

namespace {

QVariantMap completeEntryConfiguration(const QString &providerId)
{
    QVariantMap configuration;
    for (const MkCloudEntrySetting &setting : mkCloudEntrySettings(providerId)) {
        configuration.insert(setting.key, QStringLiteral("value of ") + setting.key);
    }
    return configuration;
}

// Runs the entry with a start routine that only records what it was given.
struct EntryRun
{
    bool started = false;
    QString providerId;
    QHash<QString, QString> settings;
};

EntryRun runRecordedEntry(const QString &providerId, const QVariantMap &configuration)
{
    EntryRun run;
    MkCloudWorkerBootstrap bootstrap;
    bootstrap.configuration = configuration;
    QObject lifetime;
    const bool started = mkRunCloudProviderEntry(
        bootstrap, lifetime, providerId,
        [&run](const QHash<QString, QString> &settings) {
            run.settings = settings;
            return MkCloudProviderFactory(
                [](MkCloudProviderRequestRunner) -> std::unique_ptr<MkCloudProviderApi> {
                    return nullptr;
                });
        },
        [&run](const MkCloudWorkerBootstrap &, QObject &, MkCloudProviderFactory factory,
               const QString &id) {
            run.started = bool(factory);
            run.providerId = id;
        });
    EXPECT_EQ(started, run.started);
    return run;
}

TEST(MkCloudProviderEntrySettingsTest, EveryProviderStartsWithItsSettingsAndStopsWithoutOne)
{
    for (const char *provider : {"onedrive", "dropbox", "google_drive", "baidu_pan", "s3", "webdav"}) {
        SCOPED_TRACE(provider);
        const QString id = QString::fromLatin1(provider);
        const QVariantMap complete = completeEntryConfiguration(id);
        ASSERT_FALSE(complete.isEmpty());
        const EntryRun run = runRecordedEntry(id, complete);
        EXPECT_TRUE(run.started);
        EXPECT_EQ(run.providerId, id);
        EXPECT_EQ(run.settings.size(), complete.size());

        for (const MkCloudEntrySetting &setting : mkCloudEntrySettings(id)) {
            SCOPED_TRACE(setting.key.toStdString());
            QVariantMap without = complete;
            without.remove(setting.key);
            const EntryRun missing = runRecordedEntry(id, without);
            EXPECT_EQ(missing.started, !setting.required);
            EXPECT_FALSE(missing.settings.contains(setting.key));
            // Present means text, optional or not.
            QVariantMap numbered = complete;
            numbered.insert(setting.key, 7);
            EXPECT_FALSE(runRecordedEntry(id, numbered).started);
        }
    }
    EXPECT_EQ(runRecordedEntry(QStringLiteral("onedrive"),
                               completeEntryConfiguration(QStringLiteral("onedrive")))
                  .settings.value(QStringLiteral("rootItemId")),
              QStringLiteral("value of rootItemId"));
}

TEST(MkCloudProviderEntrySettingsTest, FactorySettingsFailWithTheirKeyOrFallBack)
{
    const QVariantMap configuration {{QStringLiteral("clientId"), QStringLiteral("abc")},
                                     {QStringLiteral("apiBase"), 3},
                                     {QStringLiteral("none"), QVariant()}};
    EXPECT_EQ(mkRequiredCloudFactorySetting(configuration, QStringLiteral("clientId")),
              QStringLiteral("abc"));
    const auto failure = [&](const std::function<void()> &read) {
        try {
            read();
        } catch (const MkArgumentException &error) {
            return error.message();
        }
        return QString();
    };
    EXPECT_EQ(failure([&] { mkRequiredCloudFactorySetting(configuration, QStringLiteral("none")); }),
              QStringLiteral("The cloud worker setting \"none\" is missing."));
    EXPECT_EQ(failure([&] {
                  mkOptionalCloudFactorySetting(configuration, QStringLiteral("apiBase"), {});
              }),
              QStringLiteral("The cloud worker setting \"apiBase\" must be text."));
    EXPECT_EQ(mkOptionalCloudFactorySetting(configuration, QStringLiteral("uploadBase"),
                                            QStringLiteral("https://fallback")),
              QStringLiteral("https://fallback"));
}

} // namespace
