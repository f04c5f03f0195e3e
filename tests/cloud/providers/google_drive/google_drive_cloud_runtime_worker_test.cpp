/*
 * Checks how the Google Drive worker turns its settings map into a workspace record and service
 * settings, and what its entry reports when that goes wrong. The two conversion functions are
 * called directly, while the entry runs through a shared helper that collects the replies it
 * sends. Together the tests separate settings that stop the entry without a reply from those that
 * lead to a reported error.
 */
#include "cloud/providers/google_drive/google_drive_cloud_runtime_worker.h"
#include "support/mk_cloud_worker_entry_run.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A complete valid set. Tests remove or overwrite a single key, so that one setting alone explains
// the result.
QVariantMap googleDriveWorkerSettings(const QString &runtimeDirectory)
{
    return {{QStringLiteral("workspaceId"), QStringLiteral("w1")},
            {QStringLiteral("accountId"), QStringLiteral("a1")},
            {QStringLiteral("rootItemId"), QStringLiteral("root-1")},
            {QStringLiteral("rootPath"), QStringLiteral("/Notes")},
            {QStringLiteral("runtimeDirectory"), runtimeDirectory}};
}

// Runs the entry with a time limit and returns its replies. Tests that expect silence pass 300 ms,
// the one that waits for a reply allows 10000 ms.
QVariantList runGoogleDriveEntry(const QVariantMap &settings, int milliseconds)
{
    return mkRunCloudWorkerEntry(
        [](const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime) {
            googleDriveCloudRuntimeWorkerEntry(bootstrap, lifetime);
        },
        settings, milliseconds);
}

// Absent optional settings become nullopt and not empty text.
TEST(GoogleDriveCloudRuntimeWorkerTest, TheSettingsGiveTheWorkspaceRecord)
{
    EXPECT_EQ(mkGoogleDriveWorkspaceConfig({{QStringLiteral("rootItemId"), QStringLiteral("r")}}),
              (MkGoogleDriveWorkspaceConfig {QStringLiteral("r"), std::nullopt, std::nullopt}));
    EXPECT_EQ(mkGoogleDriveWorkspaceConfig({{QStringLiteral("rootItemId"), QStringLiteral("r")},
                                            {QStringLiteral("driveId"), QStringLiteral("d")},
                                            {QStringLiteral("resourceKey"), QStringLiteral("k")}}),
              (MkGoogleDriveWorkspaceConfig {QStringLiteral("r"), QStringLiteral("d"), QStringLiteral("k")}));
}

TEST(GoogleDriveCloudRuntimeWorkerTest, TheBuildsClientValuesServeOnlyWhenTheSettingsLackThem)
{
    MkCloudProviderBuildSettings build;
    build.googleDriveClientId = QStringLiteral("build-id");
    build.googleDriveClientSecret = QStringLiteral("build-secret");
    build.googleDriveApiBase = QStringLiteral("https://api.example/drive/v3");
    build.googleDriveUploadBase = QStringLiteral("https://api.example/upload/drive/v3");
    EXPECT_EQ(mkGoogleDriveServiceSettings({}, build),
              (MkGoogleDriveServiceSettings {QStringLiteral("build-id"), QStringLiteral("build-secret"),
                                             build.googleDriveApiBase, build.googleDriveUploadBase}));
    // Presence of the key decides, not its content: the empty clientSecret is taken as given and
    // does not fall back to "build-secret", while the absent upload base comes from the build.
    const QVariantMap given {{QStringLiteral("clientId"), QStringLiteral("given-id")},
                             {QStringLiteral("clientSecret"), QString()},
                             {QStringLiteral("apiBase"), QStringLiteral("http://127.0.0.1:1/drive/v3")}};
    EXPECT_EQ(mkGoogleDriveServiceSettings(given, build),
              (MkGoogleDriveServiceSettings {QStringLiteral("given-id"), QString(),
                                             QStringLiteral("http://127.0.0.1:1/drive/v3"),
                                             build.googleDriveUploadBase}));
    // A number is not converted to text; it is refused with an exception.
    EXPECT_THROW(mkGoogleDriveServiceSettings({{QStringLiteral("clientId"), 7}}, build),
                 MkArgumentException);
    // Without arguments the repository's build: no client values, the public hosts.
    const MkGoogleDriveServiceSettings repository = mkGoogleDriveServiceSettings({});
    // Compared with the build's own value and not with a literal, so the test also holds for a
    // build that sets a client id.
    EXPECT_EQ(repository.clientId, MkCloudProviderBuildSettings::build().googleDriveClientId);
    EXPECT_TRUE(repository.apiBase.endsWith(QLatin1String("/drive/v3")));
}

TEST(GoogleDriveCloudRuntimeWorkerTest, AMissingRootStopsTheEntryAndAFactoryFailureIsReported)
{
    QTemporaryDir runtime;
    QVariantMap withoutRoot = googleDriveWorkerSettings(runtime.path());
    withoutRoot.remove(QStringLiteral("rootItemId"));
    // The workspace record cannot be made without a root id, nor with a driveId that is no text.
    // In both cases the entry ends without a single reply.
    EXPECT_TRUE(runGoogleDriveEntry(withoutRoot, 300).isEmpty());
    QVariantMap numericDrive = googleDriveWorkerSettings(runtime.path());
    numericDrive.insert(QStringLiteral("driveId"), 5);
    EXPECT_TRUE(runGoogleDriveEntry(numericDrive, 300).isEmpty());

    // The workspace settings are valid here, so the entry gets further, and the bad client value
    // comes back as one reply that names the setting.
    QVariantMap badSecret = googleDriveWorkerSettings(runtime.path());
    badSecret.insert(QStringLiteral("clientSecret"), 12);
    const QVariantList replies = runGoogleDriveEntry(badSecret, 10000);
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0].toMap().value(QStringLiteral("error")).toString(),
              QStringLiteral("The cloud worker setting \"clientSecret\" must be text."));
}

} // namespace
