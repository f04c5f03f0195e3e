/*
 * Checks how MkCloudSecureCredentialStore keeps refresh tokens, first on an in-memory storage and
 * then on the real keychain. Each store call first awaits the registration callback and then goes
 * to the storage under a key made from provider and workspace id, and a failure of either step
 * reaches the caller. The keychain cases also use outside processes: secret-tool to look the entry
 * up, grep to search files for the token, and this test program itself, started again without a
 * usable session bus. That last pair works as parent and child, with the token passed in the
 * environment and the outcome read from the child's output.
 */
#include "cloud/mk_cloud_secure_credential_store.h"
#include "foundation/mk_async.h"
#include "platform/credential_storage/mk_secure_credential_storage.h"
#include "platform/mk_platform_exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// Refresh credentials of cloud workspaces, one secure-store entry per provider and workspace.
// The keychain cases run against gnome-keyring on a private session bus under their ctest entry
// CloudSecureCredentialStoreKeychain (which sets MK_KEYCHAIN_TEST); elsewhere they skip.

namespace {

class MkCloudSecureCredentialStoreTest : public testing::Test
{
protected:
    // The callback notes the plug-in before it may throw, and reads the flag at call time, so a
    // test can switch to failing registrations halfway through.
    MkCloudSecureCredentialStoreTest()
        : store(storage, [this](MkNativePlugin plugin) -> QCoro::Task<void> {
              registered.append(plugin);
              if (registrationFails) {
                  throw MkPlatformException(QStringLiteral("REGISTRATION"), QStringLiteral("no plug-in"));
              }
              co_return;
          })
    {
    }

    // Declared before store, which is built on it.
    MkInMemoryCredentialStorage storage;
    QList<MkNativePlugin> registered;
    bool registrationFails = false;
    MkCloudSecureCredentialStore store;
};

TEST_F(MkCloudSecureCredentialStoreTest, KeepsEachWorkspacesTokenUnderItsOwnKey)
{
    // A token that was never written reads as no value, not as an error.
    EXPECT_EQ(mkWaitFor(store.readRefreshToken(QStringLiteral("s3"), QStringLiteral("s3-aaaa0001"))),
              std::nullopt);
    mkWaitFor(store.writeRefreshToken(QStringLiteral("s3"), QStringLiteral("token A"), QStringLiteral("s3-aaaa0001")));
    mkWaitFor(store.writeRefreshToken(QStringLiteral("s3"), QStringLiteral("token B"), QStringLiteral("s3-bbbb0002")));
    // The same workspace id under another provider must not overwrite the first token. With s3 and
    // s3-aaaa0001 the key is mnemark.cloud.s3.refresh.s3-aaaa0001, and with dropbox only the
    // provider part differs.
    mkWaitFor(store.writeRefreshToken(QStringLiteral("dropbox"), QStringLiteral("token C"), QStringLiteral("s3-aaaa0001")));
    EXPECT_EQ(storage.values(),
              (QHash<QString, QString> {{QStringLiteral("mnemark.cloud.s3.refresh.s3-aaaa0001"), QStringLiteral("token A")},
                                        {QStringLiteral("mnemark.cloud.s3.refresh.s3-bbbb0002"), QStringLiteral("token B")},
                                        {QStringLiteral("mnemark.cloud.dropbox.refresh.s3-aaaa0001"), QStringLiteral("token C")}}));
    // Stored as given, blanks and all, and replaced by a later write.
    mkWaitFor(store.writeRefreshToken(QStringLiteral("s3"), QStringLiteral(" token A2 "), QStringLiteral("s3-aaaa0001")));
    EXPECT_EQ(mkWaitFor(store.readRefreshToken(QStringLiteral("s3"), QStringLiteral("s3-aaaa0001"))),
              QStringLiteral(" token A2 "));
    mkWaitFor(store.deleteRefreshToken(QStringLiteral("s3"), QStringLiteral("s3-aaaa0001")));
    EXPECT_EQ(mkWaitFor(store.readRefreshToken(QStringLiteral("s3"), QStringLiteral("s3-aaaa0001"))),
              std::nullopt);
    EXPECT_EQ(mkWaitFor(store.readRefreshToken(QStringLiteral("s3"), QStringLiteral("s3-bbbb0002"))),
              QStringLiteral("token B"));
    // Deleting what is not there is no error.
    mkWaitFor(store.deleteRefreshToken(QStringLiteral("s3"), QStringLiteral("s3-aaaa0001")));
}

TEST_F(MkCloudSecureCredentialStoreTest, RegistersTheStoragePluginBeforeEveryCall)
{
    mkWaitFor(store.writeRefreshToken(QStringLiteral("webdav"), QStringLiteral("t"), QStringLiteral("w-1")));
    static_cast<void>(mkWaitFor(store.readRefreshToken(QStringLiteral("webdav"), QStringLiteral("w-1"))));
    mkWaitFor(store.deleteRefreshToken(QStringLiteral("webdav"), QStringLiteral("w-1")));
    // Three calls give three registrations, so the store does not remember an earlier one.
    EXPECT_EQ(registered, QList<MkNativePlugin>(3, MkNativePlugin::credentialStorage));
    // A failed registration reaches the caller and the store is not asked.
    registrationFails = true;
    // Taken just before the failing write, so an unchanged count afterwards shows that the storage
    // was not reached.
    const int calls = storage.callCount();
    EXPECT_THROW(mkWaitFor(store.writeRefreshToken(QStringLiteral("webdav"), QStringLiteral("t"), QStringLiteral("w-1"))),
                 MkPlatformException);
    EXPECT_EQ(storage.callCount(), calls);
    // The token was deleted above, so an empty storage means that the refused write left nothing
    // behind.
    EXPECT_TRUE(storage.values().isEmpty());
}

TEST_F(MkCloudSecureCredentialStoreTest, FailuresOfTheStorePassThroughUnchanged)
{
    storage.failWith(QStringLiteral("NO_BACKEND_AVAILABLE"), QStringLiteral("No keyring daemon"));
    // Wrapped as functions without a result, so that the read, which returns a value, fits in the
    // same loop as the write and the delete.
    const std::function<void()> calls[] = {
        [&] { static_cast<void>(mkWaitFor(store.readRefreshToken(QStringLiteral("s3"), QStringLiteral("a")))); },
        [&] { mkWaitFor(store.writeRefreshToken(QStringLiteral("s3"), QStringLiteral("t"), QStringLiteral("a"))); },
        [&] { mkWaitFor(store.deleteRefreshToken(QStringLiteral("s3"), QStringLiteral("a"))); },
    };
    for (const std::function<void()> &call : calls) {
        try {
            call();
            ADD_FAILURE() << "the call did not fail";
        } catch (const MkPlatformException &error) {
            EXPECT_EQ(error.code(), QStringLiteral("NO_BACKEND_AVAILABLE"));
        }
    }
}

bool cloudKeychainTestRuns()
{
    // Only the presence of the variable counts, so an empty value switches the keychain cases on
    // as well.
    return std::getenv("MK_KEYCHAIN_TEST") != nullptr;
}

// Runs `program` and gives its exit code and standard output.
std::pair<int, QByteArray> cloudKeychainRun(const QString &program, const QStringList &arguments,
                                            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // This is false when the program could not be started as well as when it ran past 60 seconds,
    // and both give -1. The second wait collects the killed process before the QProcess object
    // goes away.
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        return {-1, {}};
    }
    // The exit code means nothing after a crash, so -1 is given instead.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput()};
}

// Whether any file below `root` holds `secret` in the clear.
bool cloudKeychainFileHolds(const QString &root, const QString &secret)
{
    // With -F the secret is matched as plain text and not as a pattern, and with -l grep prints
    // only file names, so the secret does not get into the output.
    const auto [code, output] =
        cloudKeychainRun(QStringLiteral("grep"), {QStringLiteral("-r"), QStringLiteral("-l"), QStringLiteral("-F"), secret, root});
    // grep answers 1 when nothing matched and 2 on a failure.
    EXPECT_TRUE(code == 0 || code == 1) << "grep failed: " << code;
    // A failed grep also gives false, which looks like "not found". The check above is what makes
    // the test fail in that case.
    return code == 0;
}

TEST(MkCloudSecureCredentialStoreKeychainTest, KeepsTokensInTheSecretServiceAndNothingOnDisk)
{
    if (!cloudKeychainTestRuns()) {
        GTEST_SKIP() << "runs under its ctest entry, which starts a Secret Service";
    }
    MkKeychainCredentialStorage keychain;
    MkCloudSecureCredentialStore store(keychain, [](MkNativePlugin) -> QCoro::Task<void> { co_return; });
    // Ids and tokens are random for each run, so an entry left behind by an earlier, aborted run
    // does not match, and the first read below can expect nothing.
    const QString idA = QStringLiteral("s3-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString idB = QStringLiteral("s3-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString tokenA = QStringLiteral("refresh-a-") + QUuid::createUuid().toString(QUuid::Id128);
    const QString tokenB = QStringLiteral("refresh-b-") + QUuid::createUuid().toString(QUuid::Id128);
    EXPECT_EQ(mkWaitFor(store.readRefreshToken(QStringLiteral("s3"), idA)), std::nullopt);
    mkWaitFor(store.writeRefreshToken(QStringLiteral("s3"), tokenA, idA));
    mkWaitFor(store.writeRefreshToken(QStringLiteral("s3"), tokenB, idB));
    EXPECT_EQ(mkWaitFor(store.readRefreshToken(QStringLiteral("s3"), idA)), tokenA);
    EXPECT_EQ(mkWaitFor(store.readRefreshToken(QStringLiteral("s3"), idB)), tokenB);

    // The entry is the Secret Service's, under the program's service name and the workspace key.
    const auto [searchCode, found] = cloudKeychainRun(
        QStringLiteral("secret-tool"),
        {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--unlock"), QStringLiteral("user"),
         MkCloudSecureCredentialStore::storageKey(QStringLiteral("s3"), idA)});
    EXPECT_EQ(searchCode, 0);
    // secret-tool prints the secret and the label or attributes of what it finds, so this shows
    // the token really went into the Secret Service and not just into the store object.
    EXPECT_TRUE(found.contains(tokenA.toUtf8())) << found.toStdString();
    EXPECT_TRUE(found.contains("Mnemark")) << found.toStdString();
    // The search used the key of the first workspace, so the second token must not turn up with
    // it.
    EXPECT_FALSE(found.contains(tokenB.toUtf8()));
    EXPECT_FALSE(cloudKeychainFileHolds(QDir::homePath(), tokenA));

    // The first entry is deleted while the second is still there, to show that a delete touches
    // only its own key. The second then goes too, so the keyring keeps no entry of this test.
    mkWaitFor(store.deleteRefreshToken(QStringLiteral("s3"), idA));
    EXPECT_EQ(mkWaitFor(store.readRefreshToken(QStringLiteral("s3"), idA)), std::nullopt);
    EXPECT_EQ(mkWaitFor(store.readRefreshToken(QStringLiteral("s3"), idB)), tokenB);
    mkWaitFor(store.deleteRefreshToken(QStringLiteral("s3"), idB));
    EXPECT_EQ(mkWaitFor(store.readRefreshToken(QStringLiteral("s3"), idB)), std::nullopt);
}

// The child of the case below: a write without any session bus.
TEST(MkCloudSecureCredentialStoreKeychainTest, WriteWithoutSessionBusChild)
{
    // The parent test sets this variable. Without it the test skips, so an ordinary run of the
    // whole program does not try the write.
    const QByteArray token = qgetenv("MK_KEYCHAIN_NO_BUS_TOKEN");
    if (token.isEmpty()) {
        GTEST_SKIP() << "the child process of WriteWithoutASessionBusFailsAndWritesNothing";
    }
    MkKeychainCredentialStorage keychain;
    MkCloudSecureCredentialStore store(keychain, [](MkNativePlugin) -> QCoro::Task<void> { co_return; });
    try {
        mkWaitFor(store.writeRefreshToken(QStringLiteral("dropbox"), QString::fromUtf8(token), QStringLiteral("dropbox-00000001")));
        ADD_FAILURE() << "the write succeeded without a secret service";
    } catch (const MkPlatformException &error) {
        EXPECT_FALSE(error.message().isEmpty());
        // Error messages can end up in logs or on screen, so the token must not be part of one.
        EXPECT_FALSE(error.message().contains(QString::fromUtf8(token)));
        // The parent looks for this text as proof that the write was tried and failed with a
        // platform error.
        std::printf("store error: %s\n", error.code().toUtf8().constData());
    }
}

TEST(MkCloudSecureCredentialStoreKeychainTest, WriteWithoutASessionBusFailsAndWritesNothing)
{
    if (!cloudKeychainTestRuns()) {
        GTEST_SKIP() << "runs under its ctest entry";
    }
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // A fresh random token, so a match in the files can come only from this run.
    const QString token = QStringLiteral("refresh-nobus-") + QUuid::createUuid().toString(QUuid::Id128);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("MK_KEYCHAIN_TEST"));
    // A bus address that leads nowhere, and every data root in a fresh folder to look through.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        environment.insert(QString::fromLatin1(name), home.path());
    }
    // Handed over in the environment, so the child writes the very token that the parent searches
    // for afterwards.
    environment.insert(QStringLiteral("MK_KEYCHAIN_NO_BUS_TOKEN"), token);
    // Starts this same test program again with a filter that picks out the one child test.
    const auto [code, output] = cloudKeychainRun(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=MkCloudSecureCredentialStoreKeychainTest.WriteWithoutSessionBusChild")},
        environment);
    // Exit code 0 is not enough, because a skipped test or a filter that matches nothing also ends
    // with 0. The printed text and the absence of a skip mark show that the child did its work.
    EXPECT_EQ(code, 0) << output.toStdString();
    EXPECT_TRUE(output.contains("store error: ")) << output.toStdString();
    EXPECT_FALSE(output.contains("[  SKIPPED ]")) << output.toStdString();
    // Checked after the child has ended, while the temporary folder still exists. A fallback that
    // kept the token in a plain file there would be found.
    EXPECT_FALSE(cloudKeychainFileHolds(home.path(), token));
}

} // namespace
