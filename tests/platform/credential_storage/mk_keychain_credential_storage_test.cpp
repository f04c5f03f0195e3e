#include "foundation/mk_async.h"
#include "platform/credential_storage/mk_secure_credential_storage.h"
#include "platform/mk_platform_exception.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>

// The system's secure credential store through QtKeychain, against gnome-keyring on a private
// session bus. The ctest entry KeychainCredentialStorage starts both and sets MK_KEYCHAIN_TEST;
// the discovered case skips without them.

namespace {

TEST(KeychainCredentialStorage, WritesReadsReplacesAndRemovesASecret)
{
    if (std::getenv("MK_KEYCHAIN_TEST") == nullptr) {
        GTEST_SKIP() << "runs under its ctest entry, which starts a Secret Service";
    }
    MkKeychainCredentialStorage storage(QStringLiteral("Mnemark test"));
    const QString key = QStringLiteral("mnemark.onedrive.refresh.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    EXPECT_EQ(mkWaitFor(storage.read(key)), std::nullopt);
    mkWaitFor(storage.write(key, QStringLiteral("refresh-1")));
    EXPECT_EQ(mkWaitFor(storage.read(key)), QStringLiteral("refresh-1"));
    mkWaitFor(storage.write(key, QStringLiteral("refresh-2 with ü")));
    EXPECT_EQ(mkWaitFor(storage.read(key)), QStringLiteral("refresh-2 with ü"));
    // Another service name is another entry.
    MkKeychainCredentialStorage other(QStringLiteral("Mnemark other test"));
    EXPECT_EQ(mkWaitFor(other.read(key)), std::nullopt);
    mkWaitFor(storage.remove(key));
    EXPECT_EQ(mkWaitFor(storage.read(key)), std::nullopt);
    // Removing what is not there is no failure.
    mkWaitFor(storage.remove(key));
}

} // namespace
