/*
 * Tests the lookup rules of a registry built once from a list of modules. Small helper modules
 * with a chosen id and display name go into the constructor, and the tests then read them back
 * through find, which answers null for an unknown id, and require, which throws instead. A second
 * helper turns an expected exception into its message, so that error type and text are checked
 * together. The tests also fix object identity: both lookups, and copies of a registry, must give
 * the same module object.
 */
#include "cloud/runtime/mk_cloud_provider_registry.h"
#include "foundation/mk_exceptions.h"

#include <gtest/gtest.h>

// The registry maps provider ids to their modules and refuses two modules of one id.

namespace {

MkCloudProviderModule registryTestModule(const QString &id, const QString &displayName)
{
    MkCloudProviderModule module;
    module.id = id;
    module.displayName = displayName;
    module.isConfigured = [] { return true; };
    return module;
}

// The caller names the exception type; another type is not caught here and fails the test by
// escaping. When nothing is thrown the failure is recorded without stopping, and the empty result
// makes the caller's message comparison fail too.
template <typename Exception>
QString registryTestFailure(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Exception &error) {
        return error.message();
    }
    ADD_FAILURE() << "the call did not fail with the expected error";
    return {};
}

TEST(MkCloudProviderRegistryTest, TwoModulesOfOneIdFailTheConstruction)
{
    const QString message = registryTestFailure<MkArgumentException>([] {
        // The repeated id stands first and last, with another module between and a different
        // display name, so comparing neighbours or whole modules would miss it.
        MkCloudProviderRegistry({registryTestModule(QStringLiteral("dropbox"), QStringLiteral("Dropbox")),
                                 registryTestModule(QStringLiteral("s3"), QStringLiteral("S3")),
                                 registryTestModule(QStringLiteral("dropbox"), QStringLiteral("Other"))});
    });
    EXPECT_EQ(message, QStringLiteral("Cloud provider module IDs must be unique."));
}

TEST(MkCloudProviderRegistryTest, FindsAndRequiresEachModuleByItsId)
{
    const MkCloudProviderRegistry registry(
        {registryTestModule(QStringLiteral("onedrive"), QStringLiteral("OneDrive")),
         registryTestModule(QStringLiteral("webdav"), QStringLiteral("WebDAV")),
         registryTestModule(QStringLiteral("s3"), QStringLiteral("S3"))});
    const std::pair<const char *, const char *> cases[] = {
        {"onedrive", "OneDrive"}, {"webdav", "WebDAV"}, {"s3", "S3"}};
    for (const auto &[id, name] : cases) {
        const MkCloudProviderModule *found = registry.find(QString::fromLatin1(id));
        ASSERT_NE(found, nullptr) << id;
        EXPECT_EQ(found->displayName, QString::fromLatin1(name));
        // Compares addresses, not contents: require must return a reference to the very object
        // that find points to.
        EXPECT_EQ(&registry.require(QString::fromLatin1(id)), found) << id;
        EXPECT_TRUE(found->isConfigured());
    }
}

TEST(MkCloudProviderRegistryTest, AnUnknownIdIsNoneForFindAndAnErrorForRequire)
{
    const MkCloudProviderRegistry registry(
        {registryTestModule(QStringLiteral("dropbox"), QStringLiteral("Dropbox"))});
    EXPECT_EQ(registry.find(QStringLiteral("box")), nullptr);
    // Ids are matched exactly, not by letter case.
    EXPECT_EQ(registry.find(QStringLiteral("Dropbox")), nullptr);
    const QString message = registryTestFailure<MkStateException>(
        [&] { static_cast<void>(registry.require(QStringLiteral("box"))); });
    EXPECT_EQ(message, QStringLiteral("Unsupported cloud provider: box"));
}

TEST(MkCloudProviderRegistryTest, CopiesHandOutTheSameModules)
{
    // The optional lets the original be destroyed while its copy lives on. The address found
    // through the original must still be the one the copy returns, so copying may not duplicate
    // the modules.
    std::optional<MkCloudProviderRegistry> original(std::in_place,
        QList<MkCloudProviderModule> {registryTestModule(QStringLiteral("s3"), QStringLiteral("S3"))});
    const MkCloudProviderModule *module = original->find(QStringLiteral("s3"));
    const MkCloudProviderRegistry copy = *original;
    original.reset();
    EXPECT_EQ(copy.find(QStringLiteral("s3")), module);
    EXPECT_EQ(copy.require(QStringLiteral("s3")).displayName, QStringLiteral("S3"));
}

} // namespace
