#include "cloud/providers/dropbox/dropbox_fake_server.h"
#include "cloud/providers/s3/s3_api_exception.h"
#include "cloud/providers/webdav/webdav_api_service.h"
#include "cloud/workspace/mk_cloud_built_in_provider_modules.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_type_exception.h"
#include "platform/credential_storage/mk_secure_credential_storage.h"
#include "platform/mk_platform_exception.h"

#include <QCryptographicHash>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <stdexcept>

// The six built-in provider modules over their services, with a scripted browser, an in-memory
// credential store and stand-in credential prompts.

namespace {

// Plays the browser: hands back the redirect with a code and the state it is told to.
class BuiltInModulesTestBrowser : public MkBrowserSignInFacility
{
public:
    // The order matters: the Dropbox sign-in test expects the first port, 53682, in its redirect
    // address.
    QList<quint16> loopbackPorts() const override { return {53682, 53683}; }
    QCoro::Task<QString> authenticate(QUrl url, QUrl callbackUrl, MkBrowserSignInOptions options) override
    {
        openedUrls.append(url);
        // Without an override the state the module asked for is echoed, so its state check passes;
        // a set value stands in for an answer that belongs to another sign-in.
        const QString state = returnedState.value_or(options.expectedState);
        co_return callbackUrl.toString() + QStringLiteral("/?code=the-code&state=") + state;
    }

    // One entry for each authenticate call, kept so that a test can compare the opened page with
    // the later token request.
    QList<QUrl> openedUrls;
    // Empty means echoing the expected state. It is read during authenticate, so a test sets it
    // before calling signIn.
    std::optional<QString> returnedState;
};

// The workspace id is derived from the provider, for example "dropbox-0000abcd", and comes back as
// the tail of the credential store's keys. Metadata is empty unless a test passes some, which lets
// the tests see the fallbacks.
MkCloudWorkspaceConfig builtInModulesTestWorkspace(const QString &provider, MkJson metadata = MkJson::object(),
                                                   const QString &rootItemId = QStringLiteral("root"))
{
    // Two of these values are traced by the tests: "ann" reaches the credential prompts as WebDAV
    // user name or S3 access key id, and "account-1" is what worker settings fall back to when the
    // metadata names no account.
    return MkCloudWorkspaceConfig(provider + QStringLiteral("-0000abcd"), provider, QStringLiteral("Notes"),
                                  QStringLiteral("ann"), QStringLiteral("account-1"), rootItemId,
                                  QStringLiteral("Notes"), {}, std::move(metadata));
}

MkCloudProviderBuildSettings builtInModulesTestSettings(const DropboxFakeServer &dropbox)
{
    // Starts from the regular build settings, so addresses that are not replaced below keep their
    // built-in values.
    MkCloudProviderBuildSettings settings = MkCloudProviderBuildSettings::build();
    settings.oneDriveClientId = QStringLiteral("onedrive-app");
    settings.dropboxClientId = QStringLiteral("app-key");
    settings.googleDriveClientId = QStringLiteral("google-app");
    settings.googleDriveClientSecret = QStringLiteral("google-secret");
    settings.baiduPanClientId = QStringLiteral("baidu-app");
    settings.baiduPanClientSecret = QStringLiteral("baidu-secret");
    settings.baiduPanAppFolderName = QStringLiteral("Mnemark");
    // All three Dropbox addresses lead to the fake server, so token requests land in its request
    // list instead of on the network.
    settings.dropboxApiBase = dropbox.apiBase();
    settings.dropboxContentBase = dropbox.contentBase();
    settings.dropboxTokenUrl = dropbox.tokenUrl();
    return settings;
}

// Owns everything the modules talk to. The prompts capture the fixture, and the tests read results
// back from its browser and storage, so the modules must not outlive it; each test keeps them in a
// local variable, which is destroyed first.
class MkCloudBuiltInProviderModulesTest : public testing::Test
{
protected:
    // The change runs on the complete test settings just before they are moved into the modules. A
    // test therefore states only what differs, and cannot alter the settings afterwards through
    // this hook.
    std::unique_ptr<MkCloudBuiltInProviderModules>
    modulesWith(std::function<void(MkCloudProviderBuildSettings &)> change = {})
    {
        MkCloudProviderBuildSettings settings = builtInModulesTestSettings(dropbox);
        // Calling an empty std::function throws std::bad_function_call, so the default argument
        // has to be skipped.
        if (change) {
            change(settings);
        }
        MkCloudCredentialPrompts prompts;
        prompts.promptS3Credentials = [this](std::optional<QString> endpointUrl, std::optional<QString> region,
                                             std::optional<QString> bucket, std::optional<QString> prefix,
                                             std::optional<QString> accessKeyId)
            -> QCoro::Task<std::optional<MkS3Credentials>> {
            s3Prompts.append({endpointUrl.value_or(QStringLiteral("<none>")), region.value_or(QStringLiteral("<none>")),
                              bucket.value_or(QStringLiteral("<none>")), prefix.value_or(QStringLiteral("<none>")),
                              accessKeyId.value_or(QStringLiteral("<none>"))});
            // Answers like a user who closes the dialog, so signIn yields no session and the test
            // looks only at what the dialog was offered.
            co_return std::nullopt;
        };
        prompts.promptWebDavCredentials = [this](QString serverUrl,
                                                 QString username) -> QCoro::Task<std::optional<MkWebDavCredentials>> {
            webDavPrompts.append({serverUrl, username});
            co_return std::nullopt;
        };
        // Fields are given by position. The plugin callback finishes at once without doing
        // anything, and the host at the end is the one for which the polling test expects the
        // longer WebDAV interval.
        return std::make_unique<MkCloudBuiltInProviderModules>(MkCloudBuiltInProviderModules::Environment {
            browser, storage, [](MkNativePlugin) -> QCoro::Task<void> { co_return; }, std::move(prompts),
            std::move(settings), QStringLiteral("dav.capped.test")});
    }

    DropboxFakeServer dropbox;
    BuiltInModulesTestBrowser browser;
    MkInMemoryCredentialStorage storage;
    // One row per prompt shown, in the order endpoint, region, bucket, prefix, access key id. An
    // empty list proves that no dialog was opened.
    QList<QStringList> s3Prompts;
    // One row per prompt shown, holding the server address and then the user name.
    QList<QStringList> webDavPrompts;
};

TEST_F(MkCloudBuiltInProviderModulesTest, HoldsTheSixModulesInOrderWithTheirNames)
{
    const auto modules = modulesWith();
    const std::pair<const char *, const char *> expected[] = {
        {"onedrive", "OneDrive"}, {"dropbox", "Dropbox"}, {"google_drive", "Google Drive"},
        {"baidu_pan", "Baidu Pan"}, {"webdav", "WebDAV"},  {"s3", "S3"}};
    for (const auto &[id, name] : expected) {
        const MkCloudProviderModule *module = modules->registry().find(QString::fromLatin1(id));
        // An id that is not registered gives a null pointer, so the test has to stop here before
        // the pointer is used below.
        ASSERT_NE(module, nullptr) << id;
        EXPECT_EQ(module->displayName, QString::fromLatin1(name));
        EXPECT_TRUE(module->isConfigured()) << id;
    }
}

TEST_F(MkCloudBuiltInProviderModulesTest, BlankApplicationCredentialsLeaveAProviderUnconfigured)
{
    // Covers a cleared value as well as values made of spaces or a tab: all count as not set.
    // WebDAV and S3 stay configured because none of these application credentials belongs to them.
    const auto modules = modulesWith([](MkCloudProviderBuildSettings &settings) {
        settings.oneDriveClientId = QStringLiteral("   ");
        settings.dropboxClientId.clear();
        settings.googleDriveClientId = QStringLiteral(" \t");
        // Only the secret is blanked while the client id stays "baidu-app", which shows that this
        // provider needs both.
        settings.baiduPanClientSecret = QStringLiteral("  ");
    });
    const std::pair<const char *, bool> expected[] = {{"onedrive", false}, {"dropbox", false},
                                                      {"google_drive", false}, {"baidu_pan", false},
                                                      {"webdav", true},      {"s3", true}};
    for (const auto &[id, configured] : expected) {
        EXPECT_EQ(modules->registry().require(QString::fromLatin1(id)).isConfigured(), configured) << id;
    }
}

TEST_F(MkCloudBuiltInProviderModulesTest, DefaultPollingIntervalsPerProvider)
{
    const auto modules = modulesWith();
    // Asks the module for its interval in seconds, on a workspace that carries just the metadata
    // given, so the address in the metadata is the only thing that varies between the WebDAV
    // cases.
    const auto interval = [&](const char *id, MkJson metadata = MkJson::object()) {
        return modules->registry().require(QString::fromLatin1(id)).defaultSyncIntervalSeconds(
            builtInModulesTestWorkspace(QString::fromLatin1(id), std::move(metadata)));
    };
    EXPECT_EQ(interval("onedrive"), 30);
    EXPECT_EQ(interval("dropbox"), 30);
    EXPECT_EQ(interval("google_drive"), 30);
    EXPECT_EQ(interval("baidu_pan"), 120);
    EXPECT_EQ(interval("s3"), 600);
    // Only the host decides, regardless of letter case and port: DAV.Capped.Test and
    // dav.capped.test:8443 both match the capped host and get 1800. Another host, or text that is
    // no usable address, gets the ordinary 600.
    const std::pair<const char *, int> webDav[] = {
        {"https://DAV.Capped.Test/dav/notes/", 1800}, {"https://dav.capped.test:8443/x/", 1800},
        {"https://other.test/dav/", 600},             {"not a url at all::", 600}};
    for (const auto &[url, seconds] : webDav) {
        MkJson metadata = MkJson::object();
        metadata["serverUrl"] = url;
        EXPECT_EQ(interval("webdav", metadata), seconds) << url;
    }
    // With no server address in the metadata there is no host to compare, so the ordinary interval
    // applies.
    EXPECT_EQ(interval("webdav"), 600);
}

TEST_F(MkCloudBuiltInProviderModulesTest, OnlyTheProvidersOwnErrorsCountAsRevokedOrGiveAMessage)
{
    const auto modules = modulesWith();
    const MkCloudProviderModule &s3 = modules->registry().require(QStringLiteral("s3"));
    const MkCloudProviderModule &webDav = modules->registry().require(QStringLiteral("webdav"));
    const MkCloudProviderModule &dropboxModule = modules->registry().require(QStringLiteral("dropbox"));
    // Builds an S3 error with a code, a status or both, so that each can be seen to decide on its
    // own. The exception_ptr form is what isRevoked and errorMessage take.
    const auto s3Error = [](std::optional<QString> code, std::optional<int> status) {
        return std::make_exception_ptr(S3ApiException(QStringLiteral("S3 refused."), std::move(code), status));
    };
    EXPECT_TRUE(s3.isRevoked(s3Error(std::nullopt, 403)));
    EXPECT_TRUE(s3.isRevoked(s3Error(std::nullopt, 401)));
    // Here the code decides, since status 400 is not among the statuses that count by themselves.
    EXPECT_TRUE(s3.isRevoked(s3Error(QStringLiteral("invalid_credentials"), 400)));
    EXPECT_FALSE(s3.isRevoked(s3Error(QStringLiteral("not_found"), 404)));
    // The same 403 that counts as revoked for S3 does not for WebDAV, where 401 does. Sharing one
    // status rule between the two would break one of these checks.
    EXPECT_FALSE(webDav.isRevoked(std::make_exception_ptr(
        WebDavApiException(QStringLiteral("Forbidden"), std::nullopt, 403))));
    EXPECT_TRUE(webDav.isRevoked(std::make_exception_ptr(
        WebDavApiException(QStringLiteral("Unauthorized"), std::nullopt, 401))));
    EXPECT_TRUE(webDav.isRevoked(std::make_exception_ptr(
        WebDavApiException(QStringLiteral("Bad credential"), QStringLiteral("invalid_grant")))));
    EXPECT_TRUE(dropboxModule.isRevoked(std::make_exception_ptr(
        DropboxApiException(QStringLiteral("Expired"), QStringLiteral("invalid_grant"), 400))));
    // Another provider's error of the same code is not this provider's.
    EXPECT_FALSE(dropboxModule.isRevoked(s3Error(QStringLiteral("invalid_grant"), 400)));
    EXPECT_EQ(s3.errorMessage(s3Error(std::nullopt, 403)), QStringLiteral("S3 refused."));
    // The message is withheld although the error has one: a module speaks only for its own
    // exception type, and nullopt leaves the wording to the caller.
    EXPECT_EQ(webDav.errorMessage(s3Error(std::nullopt, 403)), std::nullopt);

    // Errors that belong to no provider: a lost connection, a standard library error and a sign-in
    // canceled by the user. If one of them counted as revoked, a passing network failure would
    // look like a withdrawn sign-in.
    const std::exception_ptr plainErrors[] = {
        std::make_exception_ptr(MkException(QStringLiteral("Network is unreachable"))),
        std::make_exception_ptr(std::runtime_error("connection reset")),
        std::make_exception_ptr(MkPlatformException(QStringLiteral("CANCELED"), QStringLiteral("User canceled login")))};
    for (const QString &id : {QStringLiteral("onedrive"), QStringLiteral("dropbox"), QStringLiteral("google_drive"),
                              QStringLiteral("baidu_pan"), QStringLiteral("webdav"), QStringLiteral("s3")}) {
        const MkCloudProviderModule &module = modules->registry().require(id);
        for (const std::exception_ptr &error : plainErrors) {
            EXPECT_EQ(module.errorMessage(error), std::nullopt) << id.toStdString();
            EXPECT_FALSE(module.isRevoked(error)) << id.toStdString();
        }
    }
}

// Worker settings are a sequence of key and value pairs. Taking the keys in iteration order makes
// the comparison below sensitive to order as well as to missing or extra keys.
QStringList builtInModulesTestKeys(const MkCloudWorkerSettings &settings)
{
    QStringList keys;
    for (const auto &[key, value] : settings) {
        keys.append(key);
    }
    return keys;
}

TEST_F(MkCloudBuiltInProviderModulesTest, WorkerSettingsComeInTheProvidersOrder)
{
    const auto modules = modulesWith();
    struct Case
    {
        const char *provider;
        MkJson metadata;
        QStringList keys;
    };
    // Holds every metadata key the cases use, each with a value that names its source, such as
    // "meta-driveId". Since each provider gets the whole set, the cases also show that keys
    // foreign to a provider are left out.
    MkJson full = MkJson::object();
    for (const char *key : {"driveId", "accountId", "namespaceId", "resourceKey", "appRootPath", "serverUrl",
                            "endpointUrl", "region", "bucket"}) {
        full[key] = std::string("meta-") + key;
    }
    // The bare cases show two ways of treating an absent value: Dropbox drops namespaceId from the
    // list, going from six keys to five, while WebDAV keeps serverUrl in its place without a
    // value.
    const QList<Case> cases = {
        {"onedrive", full, {"driveId", "accountId", "clientId", "graphBase"}},
        {"dropbox", full, {"driveId", "accountId", "namespaceId", "clientId", "apiBase", "contentBase"}},
        {"dropbox", MkJson::object(), {"driveId", "accountId", "clientId", "apiBase", "contentBase"}},
        {"google_drive", full,
         {"driveId", "accountId", "resourceKey", "clientId", "clientSecret", "apiBase", "uploadBase"}},
        {"baidu_pan", full,
         {"driveId", "accountId", "appRootPath", "clientId", "clientSecret", "appFolderName", "apiBase", "uploadBase"}},
        {"webdav", full, {"accountId", "serverUrl", "clientId"}},
        {"webdav", MkJson::object(), {"accountId", "serverUrl", "clientId"}},
        {"s3", full, {"accountId", "endpointUrl", "region", "bucket", "clientId"}},
    };
    for (const Case &testCase : cases) {
        const MkCloudWorkerSettings settings =
            modules->registry().require(QString::fromLatin1(testCase.provider))
                .workerSettings(builtInModulesTestWorkspace(QString::fromLatin1(testCase.provider), testCase.metadata));
        EXPECT_EQ(builtInModulesTestKeys(settings), testCase.keys) << testCase.provider;
    }
    // Values: the metadata's where it has them, else the workspace's account; none where absent.
    const MkCloudWorkerSettings dropboxBare = modules->registry().require(QStringLiteral("dropbox"))
                                                  .workerSettings(builtInModulesTestWorkspace(QStringLiteral("dropbox")));
    // Indexes follow the bare key order driveId, accountId, clientId, apiBase, contentBase. With
    // namespaceId absent, clientId sits at 2 and not at 3. The drive and the account both fall
    // back to "account-1".
    EXPECT_EQ(dropboxBare[0].second, QVariant(QStringLiteral("account-1")));
    EXPECT_EQ(dropboxBare[1].second, QVariant(QStringLiteral("account-1")));
    EXPECT_EQ(dropboxBare[2].second, QVariant(QStringLiteral("app-key")));
    EXPECT_EQ(dropboxBare[3].second, QVariant(dropbox.apiBase()));
    const MkCloudWorkerSettings webDavBare = modules->registry().require(QStringLiteral("webdav"))
                                                 .workerSettings(builtInModulesTestWorkspace(QStringLiteral("webdav")));
    // The serverUrl entry is present but holds an invalid QVariant, so a reader can tell "no
    // address" from an address that is text.
    EXPECT_FALSE(webDavBare[1].second.isValid());
    EXPECT_EQ(webDavBare[2].second, QVariant(QString()));
    const MkCloudWorkerSettings oneDrive = modules->registry().require(QStringLiteral("onedrive"))
                                               .workerSettings(builtInModulesTestWorkspace(QStringLiteral("onedrive"), full));
    // With metadata present its values win over the workspace's "account-1", while the client id
    // still comes from the build settings.
    EXPECT_EQ(oneDrive[0].second, QVariant(QStringLiteral("meta-driveId")));
    EXPECT_EQ(oneDrive[1].second, QVariant(QStringLiteral("meta-accountId")));
    EXPECT_EQ(oneDrive[2].second, QVariant(QStringLiteral("onedrive-app")));
    // A setting of another kind than text is refused, not passed on.
    MkJson wrong = MkJson::object();
    wrong["serverUrl"] = 7;
    EXPECT_THROW(modules->registry().require(QStringLiteral("webdav"))
                     .workerSettings(builtInModulesTestWorkspace(QStringLiteral("webdav"), wrong)),
                 MkTypeException);
}

TEST_F(MkCloudBuiltInProviderModulesTest, AnS3RootOfTheWholeBucketHasNoPrefix)
{
    MkJson metadata = MkJson::object();
    metadata["bucket"] = "notes";
    metadata["endpointUrl"] = "https://s3.example.test";
    metadata["region"] = "eu-west-1";
    const S3ApiService whole = MkCloudBuiltInProviderModules::s3ServiceForWorkspace(
        builtInModulesTestWorkspace(QStringLiteral("s3"), metadata, QStringLiteral("s3://notes/")));
    EXPECT_EQ(whole.prefix(), QString());
    EXPECT_EQ(whole.rootItemId(), QStringLiteral("s3://notes/"));
    EXPECT_EQ(whole.bucket(), QStringLiteral("notes"));
    EXPECT_EQ(whole.region(), QStringLiteral("eu-west-1"));
    const S3ApiService below = MkCloudBuiltInProviderModules::s3ServiceForWorkspace(
        builtInModulesTestWorkspace(QStringLiteral("s3"), metadata, QStringLiteral("team/notes/")));
    EXPECT_EQ(below.prefix(), QStringLiteral("team/notes/"));

    // The reconnect dialog is offered the same empty prefix.
    const auto modules = modulesWith();
    EXPECT_EQ(mkWaitFor(modules->registry().require(QStringLiteral("s3")).signIn(
                  builtInModulesTestWorkspace(QStringLiteral("s3"), metadata, QStringLiteral("s3://notes/")))),
              std::nullopt);
    ASSERT_EQ(s3Prompts.size(), 1);
    EXPECT_EQ(s3Prompts[0], QStringList({QStringLiteral("https://s3.example.test"), QStringLiteral("eu-west-1"),
                                         QStringLiteral("notes"), QString(), QStringLiteral("ann")}));
}

TEST_F(MkCloudBuiltInProviderModulesTest, WebDavAndS3SignInOnlyForAnExistingWorkspace)
{
    const auto modules = modulesWith();
    for (const QString &id : {QStringLiteral("webdav"), QStringLiteral("s3")}) {
        // Without a workspace there is no address or bucket to offer, so signIn returns no
        // session. The empty lists below show that it did so without asking the user.
        EXPECT_EQ(mkWaitFor(modules->registry().require(id).signIn(std::nullopt)), std::nullopt);
    }
    EXPECT_TRUE(s3Prompts.isEmpty());
    EXPECT_TRUE(webDavPrompts.isEmpty());
    MkJson metadata = MkJson::object();
    metadata["serverUrl"] = "https://dav.example.test/remote.php/dav/files/ann/";
    EXPECT_EQ(mkWaitFor(modules->registry().require(QStringLiteral("webdav")).signIn(
                  builtInModulesTestWorkspace(QStringLiteral("webdav"), metadata))),
              std::nullopt);
    ASSERT_EQ(webDavPrompts.size(), 1);
    EXPECT_EQ(webDavPrompts[0], QStringList({QStringLiteral("https://dav.example.test/remote.php/dav/files/ann/"),
                                             QStringLiteral("ann")}));
}

TEST_F(MkCloudBuiltInProviderModulesTest, DropboxSignInRedeemsTheCodeWithTheVerifierOfTheOpenedPage)
{
    const auto modules = modulesWith();
    // Unlike WebDAV and S3, Dropbox can sign in with no workspace, because the browser page
    // supplies the account.
    const std::optional<MkCloudProviderSession> session =
        mkWaitFor(modules->registry().require(QStringLiteral("dropbox")).signIn(std::nullopt));
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->accessToken, QStringLiteral("token-1"));
    EXPECT_EQ(session->refreshToken, QStringLiteral("refresh-1"));
    ASSERT_EQ(browser.openedUrls.size(), 1);
    const QUrlQuery page(browser.openedUrls[0]);
    // The address is percent-encoded inside the query, so it has to be fully decoded before it can
    // be compared.
    EXPECT_EQ(page.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
              QStringLiteral("http://localhost:53682"));
    ASSERT_EQ(dropbox.requests().size(), 1);
    // The token request's body is form-encoded, which has the same key=value&key=value shape as a
    // URL query and can be read by the same class.
    const QUrlQuery form(QString::fromUtf8(dropbox.requests()[0].body));
    const QByteArray verifier = form.queryItemValue(QStringLiteral("code_verifier")).toLatin1();
    // PKCE ties the two steps together: the page carries the unpadded base64url form of the
    // SHA-256 of the verifier, and the token request carries the verifier itself. Recomputing the
    // challenge shows that both came from one sign-in; a fresh verifier for the token request
    // would fail here.
    const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    EXPECT_FALSE(verifier.isEmpty());
    EXPECT_EQ(QString::fromLatin1(challenge), page.queryItemValue(QStringLiteral("code_challenge")));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("code")), QStringLiteral("the-code"));
}

TEST_F(MkCloudBuiltInProviderModulesTest, DropboxSignInWithAnotherStateFailsBeforeAnyTokenRequest)
{
    const auto modules = modulesWith();
    browser.returnedState = QStringLiteral("another-state");
    const MkCloudProviderModule &module = modules->registry().require(QStringLiteral("dropbox"));
    std::exception_ptr failure;
    // The exception itself is needed, not just the fact that one was thrown, because errorMessage
    // works on an exception_ptr.
    try {
        static_cast<void>(mkWaitFor(module.signIn(std::nullopt)));
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(module.errorMessage(failure), QStringLiteral("Dropbox sign-in returned an invalid state value."));
    // The state is compared before the code is redeemed, so a redirect from another sign-in never
    // causes a token request.
    EXPECT_TRUE(dropbox.requests().isEmpty());
}

TEST_F(MkCloudBuiltInProviderModulesTest, ADropboxRenewalWithoutANewRefreshTokenKeepsTheStoredOne)
{
    const auto modules = modulesWith();
    const MkCloudProviderModule &module = modules->registry().require(QStringLiteral("dropbox"));
    // This reply has no refresh_token, so the session must carry on "stored-1". Returning an empty
    // one instead would leave the caller nothing to renew with next time.
    dropbox.setTokenReply(200, R"({"access_token":"token-2","expires_in":3600})");
    const MkCloudProviderSession kept =
        mkWaitFor(module.restoreSession(builtInModulesTestWorkspace(QStringLiteral("dropbox")), QStringLiteral("stored-1")));
    EXPECT_EQ(kept.accessToken, QStringLiteral("token-2"));
    EXPECT_EQ(kept.refreshToken, QStringLiteral("stored-1"));
    // When the reply does bring a refresh token, it replaces the stored one, although the same
    // "stored-1" is passed in again.
    dropbox.setTokenReply(200, R"({"access_token":"token-3","expires_in":3600,"refresh_token":"new-1"})");
    const MkCloudProviderSession renewed =
        mkWaitFor(module.restoreSession(builtInModulesTestWorkspace(QStringLiteral("dropbox")), QStringLiteral("stored-1")));
    EXPECT_EQ(renewed.refreshToken, QStringLiteral("new-1"));
}

TEST_F(MkCloudBuiltInProviderModulesTest, CredentialsGoToTheStoreUnderEachProvidersKey)
{
    const auto modules = modulesWith();
    for (const QString &id : {QStringLiteral("onedrive"), QStringLiteral("dropbox"), QStringLiteral("s3")}) {
        const MkCloudProviderModule &module = modules->registry().require(id);
        // Each secret contains its provider's id, so a module that wrote to or read from another
        // one's entry would show up.
        mkWaitFor(module.writeCredential(builtInModulesTestWorkspace(id), QStringLiteral("secret-") + id));
        EXPECT_EQ(mkWaitFor(module.readCredential(builtInModulesTestWorkspace(id))), QStringLiteral("secret-") + id);
    }
    // The key ends in the workspace id, and OneDrive's lacks the "cloud" part that the other two
    // have. These strings must stay stable: a credential saved under one key is not found under
    // another. Comparing the whole table also rules out extra entries.
    EXPECT_EQ(storage.values(),
              (QHash<QString, QString> {
                  {QStringLiteral("mnemark.onedrive.refresh.onedrive-0000abcd"), QStringLiteral("secret-onedrive")},
                  {QStringLiteral("mnemark.cloud.dropbox.refresh.dropbox-0000abcd"), QStringLiteral("secret-dropbox")},
                  {QStringLiteral("mnemark.cloud.s3.refresh.s3-0000abcd"), QStringLiteral("secret-s3")}}));
    const MkCloudProviderModule &s3 = modules->registry().require(QStringLiteral("s3"));
    mkWaitFor(s3.deleteCredential(builtInModulesTestWorkspace(QStringLiteral("s3"))));
    // Reading a deleted credential gives nullopt and does not throw.
    EXPECT_EQ(mkWaitFor(s3.readCredential(builtInModulesTestWorkspace(QStringLiteral("s3")))), std::nullopt);
}

} // namespace
