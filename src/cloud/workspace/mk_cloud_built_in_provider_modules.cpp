/*
 * Describes six cloud providers as MkCloudProviderModule values, each a bundle of callbacks for
 * sign-in, session renewal, identity checks, credential storage, worker start-up and error
 * reading, and gathers them in one registry. The constructor fills the settings first, builds the
 * long-lived provider services from them, then builds the modules over those services. OneDrive,
 * Dropbox, Google Drive and Baidu Pan share one service per provider, while WebDAV and S3 build a
 * service per call from the workspace's metadata. Most callbacks hold a pointer to the owning
 * object or a reference to its credential store, so it must stay at its address and outlive the
 * modules and their running tasks.
 */
#include "cloud/workspace/mk_cloud_built_in_provider_modules.h"

#include "cloud/providers/baidu_pan/baidu_pan_cloud_runtime_worker.h"
#include "cloud/providers/dropbox/dropbox_cloud_runtime_worker.h"
#include "cloud/providers/google_drive/google_drive_cloud_runtime_worker.h"
#include "cloud/providers/onedrive/onedrive_cloud_runtime_worker.h"
#include "cloud/providers/s3/s3_api_exception.h"
#include "cloud/providers/s3/s3_cloud_runtime_worker.h"
#include "cloud/providers/webdav/webdav_cloud_runtime_worker.h"
#include "foundation/mk_json.h"
#include "foundation/mk_text.h"
#include "foundation/mk_type_exception.h"

#include <QUrl>

#include <exception>
#include <utility>

namespace {

// A root item id that starts with this stands for the bucket as a whole; builtInModulesS3Prefix
// turns it into an empty prefix.
const QString kBuiltInModulesS3RootScheme = QStringLiteral("s3://");

// A metadata value as text; none when absent or null, a type error for any other kind.
std::optional<QString> builtInModulesMetadataText(const MkCloudWorkspaceConfig &workspace,
                                                  const char *key)
{
    const MkJson &metadata = workspace.metadata();
    // The order of the tests matters: the key is subscripted only once the metadata is known to be
    // an object that contains it. The metadata is const here, so a subscript could not add a
    // missing key.
    if (!metadata.is_object() || !metadata.contains(key) || metadata[key].is_null()) {
        return std::nullopt;
    }
    // A number or a boolean is refused rather than converted: an "accountId" of 42 throws, while
    // "42" in quotes is returned. An empty string is text too and comes back as an empty value,
    // not as none.
    if (!metadata[key].is_string()) {
        throw MkTypeException(QStringLiteral("The workspace setting \"%1\" is not text.")
                                  .arg(QString::fromLatin1(key)));
    }
    return QString::fromStdString(metadata[key].get<std::string>());
}

// An absent value becomes an invalid QVariant, which the receiver can tell from a valid QVariant
// that holds an empty string. The key itself stays in the settings list either way.
QVariant builtInModulesOptionalSetting(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : QVariant();
}

// "accountId" of the metadata, else the workspace's provider account id.
QString builtInModulesAccount(const MkCloudWorkspaceConfig &workspace)
{
    // The fallback applies only to an absent or null key. An "accountId" that is present but empty
    // is returned as it is.
    return builtInModulesMetadataText(workspace, "accountId").value_or(workspace.providerAccountId());
}

// Falls back to the same provider account id as builtInModulesAccount, so a workspace with neither
// key in its metadata gets equal "driveId" and "accountId" settings.
QString builtInModulesDriveId(const MkCloudWorkspaceConfig &workspace)
{
    return builtInModulesMetadataText(workspace, "driveId").value_or(workspace.providerAccountId());
}

// "driveId" and "accountId", then `key` of the metadata only when it is there.
MkCloudWorkerSettings builtInModulesDriveSettings(const MkCloudWorkspaceConfig &workspace,
                                                  const char *optionalKey)
{
    MkCloudWorkerSettings settings {{QStringLiteral("driveId"), builtInModulesDriveId(workspace)},
                                    {QStringLiteral("accountId"), builtInModulesAccount(workspace)}};
    // A null key means that the provider has no optional setting, as with OneDrive.
    if (optionalKey != nullptr) {
        // A missing value leaves the pair out altogether, unlike builtInModulesOptionalSetting,
        // which keeps the key with an invalid value.
        if (const std::optional<QString> value = builtInModulesMetadataText(workspace, optionalKey)) {
            settings.append({QString::fromLatin1(optionalKey), *value});
        }
    }
    return settings;
}

QString builtInModulesS3Prefix(const MkCloudWorkspaceConfig &workspace)
{
    return workspace.rootItemId().startsWith(kBuiltInModulesS3RootScheme) ? QString()
                                                                         : workspace.rootItemId();
}

// Works for any session type with members of these three names. WebDAV sessions call theirs
// `authorization` and `credential`, so the WebDAV code fills the common struct by hand.
template <typename Session>
MkCloudProviderSession builtInModulesSession(const Session &session)
{
    return MkCloudProviderSession {session.accessToken, session.expiresAt, session.refreshToken};
}

// A renewal that brings no refresh credential keeps the one it was given.
MkCloudProviderSession builtInModulesRenewed(MkCloudProviderSession session, const QString &stored)
{
    // Unset and empty are treated alike. With "r1" stored, a renewal that brings nothing or an
    // empty string yields "r1", and one that brings "r2" yields "r2". Without this step, writing
    // the renewed session back could lose the only credential that can renew it again.
    if (!session.refreshToken || session.refreshToken->isEmpty()) {
        session.refreshToken = stored;
    }
    return session;
}

// The provider's error of type `Exception`, or null for any other error.
template <typename Exception>
std::optional<Exception> builtInModulesProviderError(const std::exception_ptr &error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so null has to be answered before
    // the try block.
    if (!error) {
        return std::nullopt;
    }
    // An exception_ptr does not reveal its type, so the error is rethrown and caught again just to
    // test it. Nothing escapes from here: errors of other types end in the catch-all and become
    // none.
    try {
        std::rethrow_exception(error);
    } catch (const Exception &providerError) {
        // Returns a copy, so the result stays valid after the handler ends. Types derived from
        // `Exception` match as well, but only their `Exception` part is copied.
        return providerError;
    } catch (...) {
        return std::nullopt;
    }
}

// The returned function answers none for an error of another type, which lets the caller tell "not
// this provider's error" from a provider error whose message is empty.
template <typename Exception>
MkCloudProviderModule::ErrorMessage builtInModulesErrorMessage()
{
    return [](std::exception_ptr error) -> std::optional<QString> {
        const std::optional<Exception> providerError = builtInModulesProviderError<Exception>(error);
        return providerError ? std::optional<QString>(providerError->message()) : std::nullopt;
    };
}

// Either list is enough for a match. With the code "invalid_grant" and the status 401, an error
// without a code but with status 401 counts as revoked, and so does "invalid_grant" with status
// 400; status 500 with another code does not. With the default empty status list only the code
// decides.
template <typename Exception>
MkCloudProviderModule::IsRevoked builtInModulesRevokedByCode(QStringList codes,
                                                             QList<int> statuses = {})
{
    return [codes = std::move(codes), statuses = std::move(statuses)](std::exception_ptr error) {
        const std::optional<Exception> providerError = builtInModulesProviderError<Exception>(error);
        // An error that is not this provider's says nothing about the credential, so it is not
        // taken as a revocation.
        if (!providerError) {
            return false;
        }
        // Code and status may both be unset, so each is tested before it is dereferenced. An
        // unmatched code does not end the check; the status still gets its turn.
        if (providerError->code() && codes.contains(*providerError->code())) {
            return true;
        }
        return providerError->statusCode() && statuses.contains(*providerError->statusCode());
    };
}

// Splits the settings by when they are read: `tail` is fixed when the module is built, while the
// drive, account and optional values are read from the workspace on each call. The result lists
// the drive settings first and `tail` last. `optionalKey` is kept as a bare pointer, so it must be
// a string literal or something that lives as long as the returned function.
MkCloudProviderModule::WorkerSettings builtInModulesFixedSettings(
    const char *optionalKey, MkCloudWorkerSettings tail)
{
    return [optionalKey, tail = std::move(tail)](const MkCloudWorkspaceConfig &workspace) {
        MkCloudWorkerSettings settings = builtInModulesDriveSettings(workspace, optionalKey);
        settings.append(tail);
        return settings;
    };
}

} // namespace

// Members are initialized in the order the class declares them, not in the order of this list. The
// services read `m_settings`, and building the registry reads the settings, the capped host, the
// graph service and the cloud credential store, so all of these must be declared before
// `m_registry`. `ensurePluginRegistered` is passed rather than moved because four members are
// built from it. The environment only refers to the sign-in facility and the credential storage,
// so taking it over does not prolong their lives.
MkCloudBuiltInProviderModules::MkCloudBuiltInProviderModules(Environment environment)
    : m_settings(std::move(environment.settings)),
      m_cappedWebDavHost(std::move(environment.cappedWebDavHost)),
      m_prompts(std::move(environment.prompts)),
      m_graph(m_settings.oneDriveClientId,
              OneDriveGraphServiceOptions {m_settings.oneDriveGraphBase, m_settings.oneDriveAuthorityBase}),
      m_browserAuth(environment.browserSignIn, environment.ensurePluginRegistered),
      m_credentialStore(environment.credentialStorage, environment.ensurePluginRegistered),
      m_cloudBrowserAuth(environment.browserSignIn, environment.ensurePluginRegistered),
      m_cloudCredentialStore(environment.credentialStorage, environment.ensurePluginRegistered),
      m_dropbox(m_settings.dropboxClientId,
                DropboxApiServiceOptions {m_settings.dropboxApiBase, m_settings.dropboxContentBase,
                                          m_settings.dropboxAuthorizationUrl, m_settings.dropboxTokenUrl}),
      m_googleDrive(m_settings.googleDriveClientId, m_settings.googleDriveClientSecret, [this] {
          // The lambda runs at once, within the initializer list, and reads `m_settings`, which
          // must already be initialized. Assigning the fields by name keeps several addresses of
          // the same type from being swapped by position.
          GoogleDriveApiServiceOptions options;
          options.apiBase = m_settings.googleDriveApiBase;
          options.uploadBase = m_settings.googleDriveUploadBase;
          options.authorizationEndpoint = m_settings.googleDriveAuthorizationUrl;
          options.tokenEndpoint = m_settings.googleDriveTokenUrl;
          options.userInfoEndpoint = m_settings.googleDriveUserInfoUrl;
          return options;
      }()),
      m_baiduPan(m_settings.baiduPanAppFolderName, m_settings.baiduPanClientId,
                 m_settings.baiduPanClientSecret, [this] {
                     // Evaluated in place like the Google Drive options, with the same need for an
                     // initialized `m_settings`.
                     BaiduPanApiServiceOptions options;
                     options.apiBase = m_settings.baiduPanApiBase;
                     options.uploadBase = m_settings.baiduPanUploadBase;
                     options.authorizationEndpoint = m_settings.baiduPanAuthorizationUrl;
                     options.tokenEndpoint = m_settings.baiduPanTokenUrl;
                     options.uploadLookupEndpoint = m_settings.baiduPanUploadLookupUrl;
                     options.userAgent = m_settings.baiduPanUserAgent;
                     return options;
                 }()),
      m_registry(buildProviderRegistry())
{
}

WebDavApiService
MkCloudBuiltInProviderModules::webDavServiceForWorkspace(const MkCloudWorkspaceConfig &workspace) const
{
    // A missing "serverUrl" reaches the service as an empty string, while one that is not text
    // throws before the service is built. The restore and identity callbacks call this inside
    // their coroutines, so there the exception comes out when their task is awaited.
    return WebDavApiService(builtInModulesMetadataText(workspace, "serverUrl").value_or(QString()),
                            std::nullopt, m_cappedWebDavHost);
}

// Needs nothing from the object, which is why the S3 callbacks can call it without capturing
// `this`. Missing metadata becomes empty strings, and the prefix comes from the root item id.
S3ApiService MkCloudBuiltInProviderModules::s3ServiceForWorkspace(const MkCloudWorkspaceConfig &workspace)
{
    return S3ApiService(builtInModulesMetadataText(workspace, "bucket").value_or(QString()),
                        builtInModulesMetadataText(workspace, "endpointUrl").value_or(QString()),
                        builtInModulesMetadataText(workspace, "region").value_or(QString()),
                        builtInModulesS3Prefix(workspace));
}

MkCloudProviderRegistry MkCloudBuiltInProviderModules::buildProviderRegistry()
{
    // Runs during construction, as the initializer of `m_registry`. The module builders may
    // therefore read only members that are initialized by then; what the callbacks read later,
    // such as the prompts, is not bound by this.
    return MkCloudProviderRegistry({oneDriveModule(), dropboxModule(), googleDriveModule(),
                                    baiduPanModule(), webDavModule(), s3Module()});
}

namespace {

// The credential hooks over the cloud credential store, shared by every module but OneDrive's.
void builtInModulesUseCloudCredentials(MkCloudProviderModule &module,
                                       MkCloudSecureCredentialStore &store)
{
    // The three hooks refer to the caller's store and do not copy it, so the store must outlive
    // the module. Entries are keyed by provider and workspace id together, so two workspaces of
    // one provider keep separate credentials.
    module.readCredential = [&store](MkCloudWorkspaceConfig workspace) {
        return store.readRefreshToken(workspace.provider(), workspace.id());
    };
    module.writeCredential = [&store](MkCloudWorkspaceConfig workspace, QString credential) {
        // The credential goes between the provider and the workspace id. A swap of these arguments
        // could pass unnoticed where they are all strings.
        return store.writeRefreshToken(workspace.provider(), std::move(credential), workspace.id());
    };
    module.deleteCredential = [&store](MkCloudWorkspaceConfig workspace) {
        return store.deleteRefreshToken(workspace.provider(), workspace.id());
    };
}

// Wraps a constant for providers whose interval does not depend on the workspace. WebDAV supplies
// its own function instead.
MkCloudProviderModule::DefaultSyncIntervalSeconds builtInModulesFixedInterval(int seconds)
{
    return [seconds](const MkCloudWorkspaceConfig &) { return seconds; };
}

} // namespace

MkCloudProviderModule MkCloudBuiltInProviderModules::oneDriveModule()
{
    MkCloudProviderModule module;
    module.id = QStringLiteral("onedrive");
    module.displayName = QStringLiteral("OneDrive");
    // The id is trimmed first, so a client id of blanks alone counts as not configured.
    module.isConfigured = [this] { return !mkTrim(m_graph.clientId()).isEmpty(); };
    // The workspace is ignored, so a first sign-in and a reconnect take the same path. Whether the
    // account is the right one is the business of `verifyIdentity`.
    module.signIn = [this](std::optional<MkCloudWorkspaceConfig>) { return signInOneDrive(); };
    module.restoreSession = [this](MkCloudWorkspaceConfig, QString credential) {
        // The graph service's task is returned directly. The other modules instead pass the result
        // through builtInModulesRenewed to keep the stored credential when none comes back.
        return m_graph.refreshSession(std::move(credential));
    };
    module.verifyIdentity = [this](MkCloudWorkspaceConfig workspace,
                                   MkCloudProviderSession session) -> QCoro::Task<bool> {
        // Taken before the coroutine suspends. After the await, the body uses only its own
        // parameters and locals and no longer needs the lambda's capture.
        const OneDriveGraphService &graph = m_graph;
        const OneDriveIdentity identity = co_await graph.loadIdentity(std::move(session));
        // A OneDrive workspace is registered under its drive's id.
        co_return identity.driveId == workspace.providerAccountId();
    };
    // OneDrive has its own credential store, keyed by the workspace id alone, in place of the
    // hooks from builtInModulesUseCloudCredentials.
    module.readCredential = [this](MkCloudWorkspaceConfig workspace) {
        return m_credentialStore.readRefreshToken(workspace.id());
    };
    module.writeCredential = [this](MkCloudWorkspaceConfig workspace, QString credential) {
        return m_credentialStore.writeRefreshToken(workspace.id(), std::move(credential));
    };
    module.deleteCredential = [this](MkCloudWorkspaceConfig workspace) {
        return m_credentialStore.deleteRefreshToken(workspace.id());
    };
    module.workerEntry = [](const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime) {
        oneDriveCloudRuntimeWorkerEntry(bootstrap, lifetime);
    };
    // Gives the worker four settings in this order: "driveId", "accountId", "clientId" and
    // "graphBase". The last two are read from the service now, when the module is built.
    module.workerSettings = builtInModulesFixedSettings(
        nullptr, {{QStringLiteral("clientId"), m_graph.clientId()},
                  {QStringLiteral("graphBase"), m_graph.graphBase()}});
    module.defaultSyncIntervalSeconds = builtInModulesFixedInterval(30);
    // No statuses are given, so a bare 401 is not a revocation; only the code "invalid_grant" is.
    module.isRevoked = builtInModulesRevokedByCode<OneDriveGraphException>({QStringLiteral("invalid_grant")});
    module.errorMessage = builtInModulesErrorMessage<OneDriveGraphException>();
    return module;
}

MkCloudProviderModule MkCloudBuiltInProviderModules::dropboxModule()
{
    MkCloudProviderModule module;
    module.id = QStringLiteral("dropbox");
    module.displayName = QStringLiteral("Dropbox");
    module.isConfigured = [this] { return !mkTrim(m_settings.dropboxClientId).isEmpty(); };
    module.signIn = [this](std::optional<MkCloudWorkspaceConfig>) { return signInDropbox(); };
    module.restoreSession = [this](MkCloudWorkspaceConfig,
                                   QString credential) -> QCoro::Task<MkCloudProviderSession> {
        const DropboxApiService &dropbox = m_dropbox;
        // The credential is passed without a move because the next line still needs it as the
        // fallback.
        const DropboxSession session = co_await dropbox.refreshSession(credential);
        co_return builtInModulesRenewed(builtInModulesSession(session), credential);
    };
    module.verifyIdentity = [this](MkCloudWorkspaceConfig workspace,
                                   MkCloudProviderSession session) -> QCoro::Task<bool> {
        const DropboxApiService &dropbox = m_dropbox;
        // A local, not a braced temporary: GCC 12 destroys one inside a co_await twice.
        const DropboxSession dropboxSession {session.accessToken, session.expiresAt, session.refreshToken};
        const DropboxIdentity identity = co_await dropbox.loadIdentity(dropboxSession);
        // Compares with the provider account id itself, not with builtInModulesAccount, so an
        // "accountId" in the metadata cannot change the outcome.
        co_return identity.accountId == workspace.providerAccountId();
    };
    builtInModulesUseCloudCredentials(module, m_cloudCredentialStore);
    module.workerEntry = [](const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime) {
        dropboxCloudRuntimeWorkerEntry(bootstrap, lifetime);
    };
    // "namespaceId" is sent only when the metadata has it: the worker then gets six settings,
    // otherwise five.
    module.workerSettings = builtInModulesFixedSettings(
        "namespaceId", {{QStringLiteral("clientId"), m_settings.dropboxClientId},
                        {QStringLiteral("apiBase"), m_settings.dropboxApiBase},
                        {QStringLiteral("contentBase"), m_settings.dropboxContentBase}});
    module.defaultSyncIntervalSeconds = builtInModulesFixedInterval(30);
    module.isRevoked = builtInModulesRevokedByCode<DropboxApiException>({QStringLiteral("invalid_grant")});
    module.errorMessage = builtInModulesErrorMessage<DropboxApiException>();
    return module;
}

MkCloudProviderModule MkCloudBuiltInProviderModules::googleDriveModule()
{
    MkCloudProviderModule module;
    module.id = QStringLiteral("google_drive");
    module.displayName = QStringLiteral("Google Drive");
    module.isConfigured = [this] { return !mkTrim(m_settings.googleDriveClientId).isEmpty(); };
    module.signIn = [this](std::optional<MkCloudWorkspaceConfig>) { return signInGoogleDrive(); };
    module.restoreSession = [this](MkCloudWorkspaceConfig,
                                   QString credential) -> QCoro::Task<MkCloudProviderSession> {
        const GoogleDriveApiService &googleDrive = m_googleDrive;
        // As with Dropbox, the credential must remain intact for builtInModulesRenewed after the
        // await.
        const GoogleDriveSession session = co_await googleDrive.refreshSession(credential);
        co_return builtInModulesRenewed(builtInModulesSession(session), credential);
    };
    module.verifyIdentity = [this](MkCloudWorkspaceConfig workspace,
                                   MkCloudProviderSession session) -> QCoro::Task<bool> {
        const GoogleDriveApiService &googleDrive = m_googleDrive;
        // A local, not a braced temporary: GCC 12 destroys one inside a co_await twice.
        const GoogleDriveSession googleSession {session.accessToken, session.expiresAt,
                                                session.refreshToken};
        const GoogleDriveIdentity identity = co_await googleDrive.loadIdentity(googleSession);
        // The account is matched by its `sub` identifier, so that is the value a Google Drive
        // workspace must carry as its provider account id.
        co_return identity.sub == workspace.providerAccountId();
    };
    builtInModulesUseCloudCredentials(module, m_cloudCredentialStore);
    module.workerEntry = [](const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime) {
        googleDriveCloudRuntimeWorkerEntry(bootstrap, lifetime);
    };
    // The list holds the client secret next to the client id, so it must not be logged or shown as
    // a whole. "resourceKey" is added only when the metadata has it.
    module.workerSettings = builtInModulesFixedSettings(
        "resourceKey", {{QStringLiteral("clientId"), m_settings.googleDriveClientId},
                        {QStringLiteral("clientSecret"), m_settings.googleDriveClientSecret},
                        {QStringLiteral("apiBase"), m_settings.googleDriveApiBase},
                        {QStringLiteral("uploadBase"), m_settings.googleDriveUploadBase}});
    module.defaultSyncIntervalSeconds = builtInModulesFixedInterval(30);
    module.isRevoked = builtInModulesRevokedByCode<GoogleDriveApiException>({QStringLiteral("invalid_grant")});
    module.errorMessage = builtInModulesErrorMessage<GoogleDriveApiException>();
    return module;
}

MkCloudProviderModule MkCloudBuiltInProviderModules::baiduPanModule()
{
    MkCloudProviderModule module;
    module.id = QStringLiteral("baidu_pan");
    module.displayName = QStringLiteral("Baidu Pan");
    // Left to the service, which is built from the app folder name and the client secret as well
    // as the client id. The modules above test the client id alone.
    module.isConfigured = [this] { return m_baiduPan.isConfigured(); };
    module.signIn = [this](std::optional<MkCloudWorkspaceConfig>) { return signInBaiduPan(); };
    module.restoreSession = [this](MkCloudWorkspaceConfig,
                                   QString credential) -> QCoro::Task<MkCloudProviderSession> {
        const BaiduPanApiService &baiduPan = m_baiduPan;
        const BaiduPanSession session = co_await baiduPan.refreshSession(credential);
        // Keeps the old credential when the reply has none; a new one in the reply replaces it.
        co_return builtInModulesRenewed(builtInModulesSession(session), credential);
    };
    module.verifyIdentity = [this](MkCloudWorkspaceConfig workspace,
                                   MkCloudProviderSession session) -> QCoro::Task<bool> {
        const BaiduPanApiService &baiduPan = m_baiduPan;
        // A local, not a braced temporary: GCC 12 destroys one inside a co_await twice.
        const BaiduPanSession baiduSession {session.accessToken, session.expiresAt, session.refreshToken};
        const BaiduPanIdentity identity = co_await baiduPan.loadIdentity(baiduSession);
        co_return identity.uk == workspace.providerAccountId();
    };
    builtInModulesUseCloudCredentials(module, m_cloudCredentialStore);
    module.workerEntry = [](const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime) {
        baiduPanCloudRuntimeWorkerEntry(bootstrap, lifetime);
    };
    // "appRootPath" comes from the workspace and may be left out, while "appFolderName" comes from
    // the build settings and is sent every time.
    module.workerSettings = builtInModulesFixedSettings(
        "appRootPath", {{QStringLiteral("clientId"), m_settings.baiduPanClientId},
                        {QStringLiteral("clientSecret"), m_settings.baiduPanClientSecret},
                        {QStringLiteral("appFolderName"), m_settings.baiduPanAppFolderName},
                        {QStringLiteral("apiBase"), m_settings.baiduPanApiBase},
                        {QStringLiteral("uploadBase"), m_settings.baiduPanUploadBase}});
    // Two minutes, four times the interval of the three modules above.
    module.defaultSyncIntervalSeconds = builtInModulesFixedInterval(120);
    module.isRevoked = builtInModulesRevokedByCode<BaiduPanApiException>({QStringLiteral("invalid_grant")});
    module.errorMessage = builtInModulesErrorMessage<BaiduPanApiException>();
    return module;
}

MkCloudProviderModule MkCloudBuiltInProviderModules::webDavModule()
{
    MkCloudProviderModule module;
    module.id = QStringLiteral("webdav");
    module.displayName = QStringLiteral("WebDAV");
    // No client id from the build settings is involved: the user enters the server and the
    // credentials, so there is nothing that could be unconfigured.
    module.isConfigured = [] { return true; };
    module.signIn = [this](std::optional<MkCloudWorkspaceConfig> workspace) {
        // The workspace is passed on here, unlike in the browser sign-ins, because the prompt is
        // prefilled from it and a call without one ends with none.
        return signInWebDav(std::move(workspace));
    };
    module.restoreSession = [this](MkCloudWorkspaceConfig workspace,
                                   QString credential) -> QCoro::Task<MkCloudProviderSession> {
        // The service is a local of the coroutine and so lives across the await. It must not
        // become a temporary that ends before the task does.
        const WebDavApiService service = webDavServiceForWorkspace(workspace);
        const WebDavSession session = co_await service.restoreSession(credential);
        // `authorization` takes the place of the access token and `credential` that of the refresh
        // token. `verifyIdentity` maps them back the same way, so the two must change together.
        co_return builtInModulesRenewed(
            MkCloudProviderSession {session.authorization, session.expiresAt, session.credential},
            credential);
    };
    module.verifyIdentity = [this](MkCloudWorkspaceConfig workspace,
                                   MkCloudProviderSession session) -> QCoro::Task<bool> {
        // The session is turned back into WebDAV's own form below. Its credential is a plain
        // string there, so an unset refresh token is passed as an empty one.
        const WebDavApiService service = webDavServiceForWorkspace(workspace);
        // A local, not a braced temporary: GCC 12 destroys one inside a co_await twice.
        const WebDavSession webDavSession {session.accessToken, session.expiresAt,
                                           session.refreshToken.value_or(QString())};
        const WebDavIdentity identity = co_await service.loadIdentity(webDavSession);
        co_return identity.id == workspace.providerAccountId();
    };
    builtInModulesUseCloudCredentials(module, m_cloudCredentialStore);
    module.workerEntry = [](const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime) {
        webDavCloudRuntimeWorkerEntry(bootstrap, lifetime);
    };
    // "serverUrl" is listed even when the metadata lacks it, then with an invalid QVariant. A
    // value that is not text throws MkTypeException instead of being passed on.
    module.workerSettings = [](const MkCloudWorkspaceConfig &workspace) {
        return MkCloudWorkerSettings {
            {QStringLiteral("accountId"), builtInModulesAccount(workspace)},
            {QStringLiteral("serverUrl"),
             builtInModulesOptionalSetting(builtInModulesMetadataText(workspace, "serverUrl"))},
            {QStringLiteral("clientId"), QString()}};
    };
    // The capped host is lowercased once and copied into the function, so the comparison ignores
    // case and does not depend on the object later.
    module.defaultSyncIntervalSeconds = [cappedHost = m_cappedWebDavHost.toLower()](
                                            const MkCloudWorkspaceConfig &workspace) {
        const MkJson &metadata = workspace.metadata();
        // Metadata that is not an object is treated as having no address, which leads to the
        // ordinary interval.
        const std::optional<QString> serverUrl =
            metadata.is_object() ? mkJsonString(metadata, "serverUrl") : std::nullopt;
        // Only the host is compared, so scheme, port and path make no difference. An address that
        // strict parsing rejects gives an empty host.
        const QString host = serverUrl ? QUrl(*serverUrl, QUrl::StrictMode).host().toLower() : QString();
        // The capped host is synced every 30 minutes, any other every 10. The test for an empty
        // host comes first because a missing address would otherwise equal an empty capped host
        // and get the longer interval.
        return !host.isEmpty() && host == cappedHost ? 1800 : 600;
    };
    // Here the status 401 is enough on its own, whatever code the error carries, and each of the
    // two codes is enough with any status.
    module.isRevoked = builtInModulesRevokedByCode<WebDavApiException>(
        {QStringLiteral("invalid_grant"), QStringLiteral("invalid_credentials")}, {401});
    module.errorMessage = builtInModulesErrorMessage<WebDavApiException>();
    return module;
}

MkCloudProviderModule MkCloudBuiltInProviderModules::s3Module()
{
    MkCloudProviderModule module;
    module.id = QStringLiteral("s3");
    module.displayName = QStringLiteral("S3");
    module.isConfigured = [] { return true; };
    module.signIn = [this](std::optional<MkCloudWorkspaceConfig> workspace) {
        return signInS3(std::move(workspace));
    };
    // No capture is needed, as the service is built from the workspace alone. The workspace and
    // the credential are taken by value, so they stay valid while the task is suspended.
    module.restoreSession = [](MkCloudWorkspaceConfig workspace,
                               QString credential) -> QCoro::Task<MkCloudProviderSession> {
        S3ApiService service = s3ServiceForWorkspace(workspace);
        const S3Session session = co_await service.restoreSession(credential);
        co_return builtInModulesRenewed(
            MkCloudProviderSession {session.accessToken, session.expiresAt, session.refreshToken},
            credential);
    };
    module.verifyIdentity = [](MkCloudWorkspaceConfig workspace,
                               MkCloudProviderSession session) -> QCoro::Task<bool> {
        // Built again from the workspace's stored settings, so the identity is loaded for the
        // bucket and endpoint on record, not for those last typed into a prompt.
        S3ApiService service = s3ServiceForWorkspace(workspace);
        // A local, not a braced temporary: GCC 12 destroys one inside a co_await twice.
        const S3Session s3Session {session.accessToken, session.expiresAt,
                                   session.refreshToken.value_or(QString())};
        const S3Identity identity = co_await service.loadIdentity(s3Session);
        co_return identity.id == workspace.providerAccountId();
    };
    builtInModulesUseCloudCredentials(module, m_cloudCredentialStore);
    module.workerEntry = [](const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime) {
        s3CloudRuntimeWorkerEntry(bootstrap, lifetime);
    };
    // Endpoint, region and bucket are listed even when missing, as invalid QVariants. The prefix
    // is not in the list; it is held in the root item id.
    module.workerSettings = [](const MkCloudWorkspaceConfig &workspace) {
        return MkCloudWorkerSettings {
            {QStringLiteral("accountId"), builtInModulesAccount(workspace)},
            {QStringLiteral("endpointUrl"),
             builtInModulesOptionalSetting(builtInModulesMetadataText(workspace, "endpointUrl"))},
            {QStringLiteral("region"),
             builtInModulesOptionalSetting(builtInModulesMetadataText(workspace, "region"))},
            {QStringLiteral("bucket"),
             builtInModulesOptionalSetting(builtInModulesMetadataText(workspace, "bucket"))},
            {QStringLiteral("clientId"), QString()}};
    };
    module.defaultSyncIntervalSeconds = builtInModulesFixedInterval(600);
    // S3 reports unknown keys and bad signatures with status 403, so that status counts here along
    // with 401. It also covers a plain denial of access, since the status alone decides.
    module.isRevoked = builtInModulesRevokedByCode<S3ApiException>(
        {QStringLiteral("invalid_grant"), QStringLiteral("invalid_credentials")}, {401, 403});
    module.errorMessage = builtInModulesErrorMessage<S3ApiException>();
    return module;
}

QCoro::Task<std::optional<MkCloudProviderSession>> MkCloudBuiltInProviderModules::signInOneDrive()
{
    const OneDriveGraphService &graph = m_graph;
    // The result pairs the callback address with the request that led to it; the exchange takes
    // both, so they must come from the same run.
    const OneDriveBrowserAuthorization authorization = co_await m_browserAuth.authorize(graph);
    co_return co_await graph.exchangeAuthorizationCallback(authorization.callbackUri,
                                                           authorization.request);
}

QCoro::Task<std::optional<MkCloudProviderSession>> MkCloudBuiltInProviderModules::signInDropbox()
{
    const DropboxApiService &dropbox = m_dropbox;
    // The first function builds the request once the redirect address is known, and the second
    // picks out the address to open. `dropbox` refers to a member, so the object must stay alive
    // until the browser step and the exchange have finished.
    const MkCloudBrowserAuthorization<DropboxAuthorizationRequest> authorization =
        co_await m_cloudBrowserAuth.authorize<DropboxAuthorizationRequest>(
            [&dropbox](QUrl redirectUri) { return dropbox.createAuthorizationRequest(redirectUri); },
            [](const DropboxAuthorizationRequest &request) { return request.authorizationUri; },
            QStringLiteral("Dropbox"));
    const DropboxSession session =
        co_await dropbox.exchangeAuthorizationCallback(authorization.callbackUri, authorization.request);
    // This body returns a session whenever it completes, never none. An exception from either step
    // passes to the caller that awaits the task.
    co_return builtInModulesSession(session);
}

QCoro::Task<std::optional<MkCloudProviderSession>> MkCloudBuiltInProviderModules::signInGoogleDrive()
{
    const GoogleDriveApiService &googleDrive = m_googleDrive;
    const MkCloudBrowserAuthorization<GoogleDriveAuthorizationRequest> authorization =
        co_await m_cloudBrowserAuth.authorize<GoogleDriveAuthorizationRequest>(
            [&googleDrive](QUrl redirectUri) { return googleDrive.createAuthorizationRequest(redirectUri); },
            [](const GoogleDriveAuthorizationRequest &request) { return request.authorizationUri; },
            QStringLiteral("Google Drive"));
    // The exchange returns more than the session, but only the session is passed on.
    // `verifyIdentity` loads the identity again when it is needed.
    const GoogleDriveSignIn signIn = co_await googleDrive.exchangeAuthorizationCallback(
        authorization.callbackUri, authorization.request);
    co_return builtInModulesSession(signIn.session);
}

QCoro::Task<std::optional<MkCloudProviderSession>> MkCloudBuiltInProviderModules::signInBaiduPan()
{
    const BaiduPanApiService &baiduPan = m_baiduPan;
    // Same sequence as for Dropbox: build the request for the redirect address, await the
    // callback, then exchange both for a session.
    const MkCloudBrowserAuthorization<BaiduPanAuthorizationRequest> authorization =
        co_await m_cloudBrowserAuth.authorize<BaiduPanAuthorizationRequest>(
            [&baiduPan](QUrl redirectUri) { return baiduPan.createAuthorizationRequest(redirectUri); },
            [](const BaiduPanAuthorizationRequest &request) { return request.authorizationUri; },
            QStringLiteral("Baidu Pan"));
    const BaiduPanSession session =
        co_await baiduPan.exchangeAuthorizationCallback(authorization.callbackUri, authorization.request);
    co_return builtInModulesSession(session);
}

QCoro::Task<std::optional<MkCloudProviderSession>>
MkCloudBuiltInProviderModules::signInWebDav(std::optional<MkCloudWorkspaceConfig> workspace)
{
    // Adding a WebDAV workspace has its own flow; only a reconnect signs in here.
    if (!workspace || !m_prompts.promptWebDavCredentials) {
        co_return std::nullopt;
    }
    // Copied before the prompt suspends the coroutine, so the rest of the body works from locals
    // and does not read the object again.
    const QString cappedHost = m_cappedWebDavHost;
    // The prompt starts with the stored address, or an empty one if there is none, and the
    // workspace's account name as the user name.
    const std::optional<MkWebDavCredentials> entered = co_await m_prompts.promptWebDavCredentials(
        builtInModulesMetadataText(*workspace, "serverUrl").value_or(QString()),
        workspace->accountName());
    // Without entered credentials the sign-in ends with none, before any service is built or
    // server contacted.
    if (!entered) {
        co_return std::nullopt;
    }
    // Connects to the address that was entered, which may differ from the stored one.
    // `verifyIdentity` uses the stored address, so a changed one does not carry over by itself.
    const WebDavApiService service(entered->serverUrl, std::nullopt, cappedHost);
    const WebDavSession session = co_await service.connect(entered->username, entered->password);
    co_return MkCloudProviderSession {session.authorization, session.expiresAt, session.credential};
}

QCoro::Task<std::optional<MkCloudProviderSession>>
MkCloudBuiltInProviderModules::signInS3(std::optional<MkCloudWorkspaceConfig> workspace)
{
    // As with WebDAV, sign-in is only for an existing workspace. An empty std::function would
    // throw when called, so a missing prompt also ends with none.
    if (!workspace || !m_prompts.promptS3Credentials) {
        co_return std::nullopt;
    }
    // The prompt's parameters are optional, but each one is given a value here: a missing setting
    // arrives as an empty string, not as none. The account name is offered as the access key id,
    // and a root that stands for the whole bucket shows an empty prefix.
    const std::optional<MkS3Credentials> entered = co_await m_prompts.promptS3Credentials(
        builtInModulesMetadataText(*workspace, "endpointUrl").value_or(QString()),
        builtInModulesMetadataText(*workspace, "region").value_or(QString()),
        builtInModulesMetadataText(*workspace, "bucket").value_or(QString()),
        builtInModulesS3Prefix(*workspace), workspace->accountName());
    if (!entered) {
        co_return std::nullopt;
    }
    // Bucket, endpoint, region and prefix are all taken from what was entered. The argument order
    // matches s3ServiceForWorkspace, with the bucket before the endpoint.
    S3ApiService service(entered->bucket, entered->endpointUrl, entered->region, entered->prefix);
    const S3Session session =
        co_await service.connect(entered->accessKeyId, entered->secretAccessKey, entered->sessionToken);
    co_return MkCloudProviderSession {session.accessToken, session.expiresAt, session.refreshToken};
}
