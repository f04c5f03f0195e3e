// The cloud workspace actions: the workspace switcher and the add-workspace chooser, workspace
// ids, registering a new workspace under a cross-window claim, and the six add flows.
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"

#include "cloud/runtime/mk_cloud_provider_registry.h"
#include "cloud/runtime/mk_cloud_runtime_mailbox.h"
#include "cloud/workspace/dialogs/mk_workspace_switcher_dialog.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_built_in_provider_modules.h"
#include "cloud/workspace/mk_cloud_interactive_sign_in.h"
#include "cloud/workspace/mk_cloud_sign_in_dialogs.h"
#include "config/mk_app_config_store.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_json.h"
#include "foundation/mk_text.h"
#include "logging/mk_app_logger.h"
#include "platform/mk_platform_exception.h"
#include "srs/dialogs/mk_srs_dialog_opening.h"
#include "workspace/actions/mk_workspace_file_actions.h"
#include "workspace/mk_workspace_view_model.h"

#include <QDir>
#include <QPointer>
#include <QScopeGuard>
#include <QWidget>

#include <exception>
#include <memory>

namespace {

// Both log calls here, in the claim release and in showAddFailure, use this one area, so entries
// from adding a workspace can be filtered together.
const QString kCloudRegistrationArea = QStringLiteral("cloud workspace");

// 32-bit FNV-1a over UTF-16 code units, as eight lower-case hexadecimal digits.
QString registrationFnv1a(const QString &text)
{
    // The digits become part of stored workspace ids, so the start value, the multiplier and the
    // order of the two steps in the loop must stay as they are; another result would give a known
    // folder a new id.
    quint32 hash = 2166136261u;
    for (const QChar unit : text) {
        // The whole 16-bit unit goes in at once, so non-ASCII text hashes differently from a
        // version that feeds UTF-8 bytes. ASCII text gives the usual values: "a" ends as e40c292c.
        // The multiplication wraps modulo 2^32, which is defined for unsigned arithmetic.
        hash ^= unit.unicode();
        hash *= 16777619u;
    }
    // Padding with zeros keeps the result at eight digits for small hashes too: 0x1a2b becomes
    // 00001a2b.
    return QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0'));
}

// Builds the provider-specific half of showAddFailure. The returned function yields the message of
// a failure of type Exception, or of a type derived from it, and nullopt for anything else, so
// each add flow can name its own exception type while the handling stays shared.
template <typename Exception>
std::function<std::optional<QString>(std::exception_ptr)> registrationProviderMessage()
{
    return [](std::exception_ptr failure) -> std::optional<QString> {
        try {
            // An exception_ptr can't be inspected directly; throwing it again is how its type is
            // found. It must not be null, which the add flows ensure by testing the failure before
            // they pass it on.
            std::rethrow_exception(failure);
        } catch (const Exception &providerError) {
            return providerError.message();
        } catch (...) {
            return std::nullopt;
        }
    };
}

// Gives the providers' differing item types the one shape the folder picker takes. The id is
// whatever the provider lists children by, so it may be an item id, a path or a key. Fields not
// set here keep their defaults; the WebDAV and S3 flows fill in the tag and modification time
// afterwards.
MkCloudProviderItem registrationFolderItem(QString id, QString name)
{
    MkCloudProviderItem item;
    item.id = std::move(id);
    item.name = std::move(name);
    item.isFolder = true;
    return item;
}

} // namespace

// Ids ------------------------------------------------------------------------------------------

QString MkCloudWorkspaceActions::providerWorkspaceId(const QString &provider, const QString &account,
                                                     const QString &root)
{
    // The id depends on nothing but its three inputs: provider "dropbox", account "A" and root "R"
    // give "dropbox-" followed by the hash of "dropbox:A:R". Adding the same folder of the same
    // account again therefore gives the same id, which lets storeRegisteredWorkspace replace the
    // entry instead of listing it twice.
    return provider + QLatin1Char('-')
        + registrationFnv1a(provider + QLatin1Char(':') + account + QLatin1Char(':') + root);
}

QString MkCloudWorkspaceActions::workspaceId(const QString &driveId, const QString &rootItemId)
{
    // OneDrive ids hash "drive:item" without the provider name, unlike providerWorkspaceId. The
    // two forms are not interchangeable: passing the same drive and item through the other method
    // would give a different id, and with it a different runtime directory and registry entry.
    return QStringLiteral("onedrive-") + registrationFnv1a(driveId + QLatin1Char(':') + rootItemId);
}

// Registration claim ---------------------------------------------------------------------------

void MkCloudWorkspaceActions::RegistrationClaim::release()
{
    // The heartbeat must stop before the mailbox goes, because its callback holds a plain pointer
    // to the mailbox. Both members are cleared on the way, so a second call, or a call on a claim
    // that was never granted, does nothing.
    if (heartbeat) {
        heartbeat->cancel();
        heartbeat.reset();
    }
    if (!mailbox) {
        return;
    }
    try {
        // This runs from a scope guard's destructor, possibly while another exception is
        // unwinding, where a further exception would end the process. A failed removal is
        // therefore logged and goes no further, and the mailbox is still closed below.
        mailbox->removeClient();
    } catch (...) {
        MkAppLogger::error(QStringLiteral("Could not release the registration claim"),
                           kCloudRegistrationArea,
                           MkAppLogExtras {std::nullopt, mkExceptionText(std::current_exception()),
                                           std::nullopt});
    }
    mailbox->close();
    mailbox.reset();
}

QCoro::Task<std::shared_ptr<MkCloudWorkspaceActions::RegistrationClaim>>
MkCloudWorkspaceActions::beginWorkspaceRegistration(MkCloudWorkspaceConfig config)
{
    // The claim lives in a database in the workspace's own runtime directory, found from the
    // config id. Windows that add the same folder compute the same id and so meet in the same
    // database, while registrations of other workspaces don't touch it.
    const QString runtimeDirectory = co_await cloudRuntimeDirectory(config.id());
    // mkpath also succeeds when the folder already exists, so a repeated registration passes. The
    // folder has to be there before the database file in it can be opened.
    if (!QDir().mkpath(runtimeDirectory)) {
        throw MkFileSystemException(QStringLiteral("Could not create folder"), runtimeDirectory);
    }
    const QString database = QDir(runtimeDirectory).filePath(QStringLiteral("operations.sqlite"));
    // Process id and identity hash together tell apart several windows of one process as well as
    // several processes. With process 4120 and hash 77 the check runs as
    // "workspace-registration:4120:77" and the claim as "client:4120:registration:77".
    const QString identity = processIdText() + QLatin1Char(':') + QString::number(m_identityHash);
    const QString claimClientId =
        QStringLiteral("client:") + processIdText() + QStringLiteral(":registration:")
        + QString::number(m_identityHash);
    // Not a "client:" id: checking registers no client row.
    std::unique_ptr<MkCloudRuntimeMailbox> checking = MkCloudRuntimeMailbox::open(
        QStringLiteral("workspace-registration:") + identity, database, m_clock);
    bool allowed = false;
    try {
        // The question is asked on behalf of the claim's id, not the checking mailbox's own, so
        // the id passed here must be the one the second mailbox is opened with below. The checking
        // mailbox is closed on both the normal and the failing path before anything else happens.
        allowed = checking->beginWorkspaceRegistration(claimClientId);
    } catch (...) {
        checking->close();
        throw;
    }
    checking->close();
    auto claim = std::make_shared<RegistrationClaim>();
    // A refusal is an ordinary outcome and not an exception: the user is told here, and the caller
    // gets a claim object without a mailbox. Callers read its allowed flag without a null check,
    // so this method must not return a null pointer.
    if (!allowed) {
        showMessage(kRegistrationBlockedByRemoval);
        co_return claim;
    }
    claim->mailbox = MkCloudRuntimeMailbox::open(claimClientId, database, m_clock);
    claim->allowed = true;
    MkCloudRuntimeMailbox *mailbox = claim->mailbox.get();
    // The callback has to restart its own timer, which doesn't exist until createSingleShotTimer
    // returns, so it reads the timer through this slot, filled in just afterwards. The slot holds
    // it weakly; a strong pointer would let the timer and its callback keep each other alive.
    auto self = std::make_shared<std::weak_ptr<MkSingleShotTimer>>();
    std::shared_ptr<MkSingleShotTimer> heartbeat = m_timers.createSingleShotTimer([mailbox, self] {
        // The timer fires once per start, so each beat arms the next. It does so before touching
        // the mailbox, which means a touch that throws still leaves the next beat scheduled. Once
        // the timer has no owner left, lock() is empty and the chain ends.
        if (const std::shared_ptr<MkSingleShotTimer> timer = self->lock()) {
            timer->start(kRegistrationHeartbeat);
        }
        mailbox->touchClient();
    });
    *self = heartbeat;
    heartbeat->start(kRegistrationHeartbeat);
    // The claim becomes the timer's owner; with no more than the weak slot left, the local
    // pointer's end would take the heartbeat with it.
    claim->heartbeat = std::move(heartbeat);
    co_return claim;
}

// Registering ----------------------------------------------------------------------------------

QCoro::Task<QList<MkCloudWorkspaceConfig>>
MkCloudWorkspaceActions::storeRegisteredWorkspace(MkCloudWorkspaceConfig config)
{
    // The store runs the transform inside its update, so the resulting list has to be carried out
    // through shared state. A pointer captured by value still reaches the same list after the
    // transform has been moved into the store.
    auto persisted = std::make_shared<QList<MkCloudWorkspaceConfig>>();
    MkCloudWorkspaceStore::Transform transform = [config, persisted](const MkCloudWorkspaceRegistry &registry) {
        QList<MkCloudWorkspaceConfig> workspaces = registry.workspaces;
        bool replaced = false;
        for (MkCloudWorkspaceConfig &listed : workspaces) {
            if (listed.id() == config.id()) {
                // A workspace that is already listed keeps its place and its recent documents and
                // takes everything else from the new config. Without the copy, adding a folder
                // again would lose its recent documents.
                listed = config.copyWith(listed.recentDocuments());
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            workspaces.append(config);
        }
        *persisted = workspaces;
        return registry.copyWith(workspaces, std::make_optional(std::optional<QString>(config.id())));
    };
    // Without a store nothing can be written, so the registration ends here with an exception,
    // before the view model or the startup setting changes. The add flow that called catches it
    // and shows its failure message.
    if (m_dependencies.cloudWorkspaceStore == nullptr) {
        throw MkStateException(QStringLiteral("No cloud workspace registry"));
    }
    co_await m_dependencies.cloudWorkspaceStore->update(std::move(transform));
    // The startup kind follows the registry write. If the update throws, the setting is not
    // switched to cloud for a workspace that was never stored.
    co_await persistStartupWorkspaceKind(MkStartupWorkspaceKind::cloud);
    QList<MkCloudWorkspaceConfig> stored = *persisted;
    co_return stored;
}

void MkCloudWorkspaceActions::showRegisteredWorkspace(const MkCloudWorkspaceConfig &config,
                                                      const QList<MkCloudWorkspaceConfig> &persisted)
{
    // The model is reset before it receives the new id and list, so that the reset can't clear
    // what was just set. The index controller for local workspaces is stopped as well, because the
    // window now leaves the local workspace, if it had one.
    if (MkWorkspaceViewModel *model = m_dependencies.workspaceViewModel) {
        model->resetForWorkspaceSwitch();
        model->setCloudWorkspaces(config.id(), persisted);
    }
    if (m_localIndexController) {
        m_localIndexController->stop();
    }
}

QCoro::Task<std::shared_ptr<SearchIndex>>
MkCloudWorkspaceActions::openRegisteredWorkspaceIndexes(QString workspaceId)
{
    // The callbacks are optional and run in this order, one finishing before the next begins.
    // Without openWorkspaceIndex the result is a null index, which the callers hand on to
    // attachConnectedWorkspace as it is.
    if (m_dependencies.openActiveWorkspaceIndex) {
        co_await m_dependencies.openActiveWorkspaceIndex(false);
    }
    std::shared_ptr<SearchIndex> index;
    if (m_dependencies.openWorkspaceIndex) {
        index = co_await m_dependencies.openWorkspaceIndex(workspaceId);
    }
    co_return index;
}

void MkCloudWorkspaceActions::finishRegistration()
{
    // The last step of both registration methods, reached when every earlier step has succeeded. A
    // refusal or an exception before it leaves the pending restore retry, the selected tab and the
    // files panel as they were.
    cancelSessionRestoreRetry();
    if (MkWorkspaceViewModel *model = m_dependencies.workspaceViewModel) {
        model->setActiveRightPanelTab(MkRightPanelTab::files);
    }
    if (m_dependencies.showFilesPanel) {
        m_dependencies.showFilesPanel();
    }
}

QCoro::Task<void> MkCloudWorkspaceActions::registerProviderWorkspace(MkCloudWorkspaceConfig config,
                                                                     MkCloudProviderSession session)
{
    // Documents are closed before the claim is taken, so a user who declines leaves no claim and
    // no registry change behind. A missing callback counts as consent. The && matters: the
    // coroutine is not started when there is no callback to call.
    if (m_dependencies.closeAllDocumentsForWorkspaceSwitch
        && !co_await m_dependencies.closeAllDocumentsForWorkspaceSwitch()) {
        co_return;
    }
    const std::shared_ptr<RegistrationClaim> claim = co_await beginWorkspaceRegistration(config);
    if (!claim->allowed) {
        co_return;
    }
    // Released on every way out, a failure of any later step included.
    const auto releaseClaim = qScopeGuard([claim] { claim->release(); });
    const QList<MkCloudWorkspaceConfig> persisted = co_await storeRegisteredWorkspace(config);
    // Here the authorization is applied before the workspace is shown and its indexes are opened;
    // registerOneDriveWorkspace does it after them. Both do it after storing the workspace and
    // before attaching the session.
    co_await applyInteractiveAuthorization(config, session);
    showRegisteredWorkspace(config, persisted);
    std::shared_ptr<SearchIndex> index = co_await openRegisteredWorkspaceIndexes(config.id());
    // The activation generation is read at this point, after all the waits above, so attaching
    // works with the value current now and not with the one from when registration began.
    co_await attachConnectedWorkspace(m_activationGeneration, std::move(index), session, config);
    finishRegistration();
}

QCoro::Task<void> MkCloudWorkspaceActions::registerOneDriveWorkspace(MkCloudWorkspaceConfig config,
                                                                     MkCloudProviderSession session)
{
    // Runs the same steps as registerProviderWorkspace, with the same early exits, but applies the
    // authorization later. A change to the shared steps has to be made in both methods.
    if (m_dependencies.closeAllDocumentsForWorkspaceSwitch
        && !co_await m_dependencies.closeAllDocumentsForWorkspaceSwitch()) {
        co_return;
    }
    const std::shared_ptr<RegistrationClaim> claim = co_await beginWorkspaceRegistration(config);
    if (!claim->allowed) {
        co_return;
    }
    // The guard is made after the allowed check, so it exists only for a granted claim. It holds
    // the claim by shared pointer and runs when the coroutine's scope ends, which keeps the
    // heartbeat going through every wait below.
    const auto releaseClaim = qScopeGuard([claim] { claim->release(); });
    const QList<MkCloudWorkspaceConfig> persisted = co_await storeRegisteredWorkspace(config);
    showRegisteredWorkspace(config, persisted);
    std::shared_ptr<SearchIndex> index = co_await openRegisteredWorkspaceIndexes(config.id());
    co_await applyInteractiveAuthorization(config, session);
    co_await attachConnectedWorkspace(m_activationGeneration, std::move(index), session, config);
    finishRegistration();
}

// Switcher and chooser -------------------------------------------------------------------------

QWidget *MkCloudWorkspaceActions::dialogParent() const
{
    // Gives null when there is no context callback, when the callback gives null and when the
    // context is not a widget. Callers that open a dialog on it check for that first.
    QObject *context = m_dependencies.currentContext ? m_dependencies.currentContext() : nullptr;
    return qobject_cast<QWidget *>(context);
}

MkCloudSignInDialogs &MkCloudWorkspaceActions::signInDialogs()
{
    // Made once for the page; the dialogs hold it weakly.
    QWidget *page = dialogParent();
    // The page is compared at each call, so after a switch to another page the dialogs are rebuilt
    // for the new parent. The returned reference is valid until such a rebuild and should not be
    // kept across calls.
    if (!m_signInDialogs || m_signInDialogsPage.data() != page) {
        m_signInDialogs = std::make_unique<MkCloudSignInDialogs>(page);
        m_signInDialogsPage = page;
    }
    return *m_signInDialogs;
}

QCoro::Task<void> MkCloudWorkspaceActions::showWorkspaceSwitcher()
{
    MkWorkspaceViewModel *model = m_dependencies.workspaceViewModel;
    if (model == nullptr) {
        co_return;
    }
    if (m_dependencies.appConfigStore != nullptr) {
        try {
            // The stored local workspaces are read again each time, so changes saved by other
            // windows show up in the list. A failed read is not reported, since the list already
            // in memory can still be shown.
            const MkAppConfig config = co_await m_dependencies.appConfigStore->load();
            // The window's own active local workspace stays.
            const std::optional<QString> lastActive = model->lastActiveLocalWorkspaceId();
            model->setLocalWorkspaces(lastActive, config.localWorkspaces(), false, false);
        } catch (...) {
            // The view model's current list serves.
        }
    }
    try {
        co_await ensureCloudWorkspaceRegistryLoaded();
    } catch (const MkUnsupportedStorageFormatVersionException &error) {
        // An unsupported storage version is the one registry failure that stops the switcher.
        // Other failures fall through to the catch below, and the dialog opens with the cloud
        // workspaces already known.
        reportUnsupportedStorageVersion(error);
        co_return;
    } catch (...) {
        // The cloud workspaces the view model has serve.
    }
    // The page is looked up after the loads, not before, because it may have changed or gone while
    // they ran. Without a page there is nothing to open the dialog on.
    const QPointer<QWidget> page = dialogParent();
    if (!page || m_disposed) {
        co_return;
    }
    // Each choice has exactly one of its two halves filled, local first and cloud second, and the
    // code after the dialog decides by which half is present. Local workspaces are listed before
    // cloud ones.
    QList<MkWorkspaceChoice> choices;
    for (const MkWorkspaceConfig &local : model->localWorkspaces()) {
        choices.append(MkWorkspaceChoice {local, std::nullopt});
    }
    for (const MkCloudWorkspaceConfig &cloud : model->cloudWorkspaces()) {
        choices.append(MkWorkspaceChoice {std::nullopt, cloud});
    }
    std::unique_ptr<MkWorkspaceSwitcherDialog> dialog =
        std::make_unique<MkWorkspaceSwitcherDialog>(choices, *model, page.get());
    // The page is the dialog's Qt parent and deletes it when it is destroyed itself, which can
    // happen during the wait. The guard then turns null, and the unique_ptr has to give up its
    // pointer without deleting, or the dialog would be destroyed twice.
    const QPointer<MkWorkspaceSwitcherDialog> guard(dialog.get());
    if (!co_await mkOpenSrsDialogAndWait(dialog.get(), page.get()) || !guard) {
        static_cast<void>(dialog.release());
        co_return;
    }
    // The result is copied out before the dialog is destroyed. The reference to the choice taken
    // below points into this copy, so it stays valid through the later waits.
    const std::optional<MkWorkspaceDialogResult> result = dialog->chosen();
    dialog.reset();
    if (!result || m_disposed) {
        co_return;
    }
    const MkWorkspaceChoice &choice = result->choice;
    // Removal is handled before the check for the active workspace, so the active cloud workspace
    // can be removed from this dialog too.
    if (result->action == MkWorkspaceEntryAction::remove) {
        if (choice.cloudWorkspace) {
            co_await removeCloudWorkspace(*choice.cloudWorkspace);
        }
        co_return;
    }
    // Picking the workspace that is already active ends here, without stopping an index or
    // switching anything.
    if (choice.isActive(*model)) {
        co_return;
    }
    if (choice.localWorkspace) {
        // The local index controller is stopped before the root changes, so that it doesn't go on
        // working for the root being left.
        if (m_localIndexController) {
            m_localIndexController->stop();
        }
        WorkspaceFileActions *files =
            m_dependencies.workspaceFileActions ? m_dependencies.workspaceFileActions() : nullptr;
        if (files != nullptr) {
            const QString root = choice.localWorkspace->rootDirectory();
            co_await files->switchToWorkspaceRoot(root);
        }
        co_return;
    }
    if (choice.cloudWorkspace) {
        co_await activateCloudWorkspace(*choice.cloudWorkspace);
    }
}

QCoro::Task<void> MkCloudWorkspaceActions::showAddWorkspaceDialog()
{
    const QPointer<QWidget> page = dialogParent();
    if (!page || m_disposed) {
        co_return;
    }
    auto dialog = std::make_unique<MkAddWorkspaceDialog>(page.get());
    const QPointer<MkAddWorkspaceDialog> guard(dialog.get());
    if (!co_await mkOpenSrsDialogAndWait(dialog.get(), page.get()) || !guard) {
        static_cast<void>(dialog.release());
        co_return;
    }
    const std::optional<MkAddWorkspaceKind> kind = dialog->chosenKind();
    dialog.reset();
    if (!kind || m_disposed) {
        co_return;
    }
    // A local folder is handled before the cloud registry is loaded, so a registry that can't be
    // read doesn't keep the user from adding one.
    if (*kind == MkAddWorkspaceKind::localFolder) {
        WorkspaceFileActions *files =
            m_dependencies.workspaceFileActions ? m_dependencies.workspaceFileActions() : nullptr;
        if (files != nullptr) {
            co_await files->addWorkspace();
        }
        co_return;
    }
    try {
        co_await ensureCloudWorkspaceRegistryLoaded();
    } catch (const MkUnsupportedStorageFormatVersionException &error) {
        reportUnsupportedStorageVersion(error);
        co_return;
    } catch (...) {
        // Stricter than the switcher, which carries on with what it has: an add flow ends by
        // writing to the registry, so it doesn't start when the registry could not be loaded.
        showMessage(kRegistryNotLoaded);
        co_return;
    }
    switch (*kind) {
    case MkAddWorkspaceKind::oneDrive:
        co_await addOneDriveWorkspace();
        break;
    case MkAddWorkspaceKind::googleDrive:
        co_await addGoogleDriveWorkspace();
        break;
    case MkAddWorkspaceKind::dropbox:
        co_await addDropboxWorkspace();
        break;
    case MkAddWorkspaceKind::baiduPan:
        co_await addBaiduPanWorkspace();
        break;
    case MkAddWorkspaceKind::webDav:
        co_await addWebDavWorkspace();
        break;
    case MkAddWorkspaceKind::s3:
        co_await addS3Workspace();
        break;
    // This kind has already returned above. The case is listed, and a default left out, so that
    // the compiler can warn when a new kind is added without a flow.
    case MkAddWorkspaceKind::localFolder:
        break;
    }
}

// Add flows ------------------------------------------------------------------------------------

QCoro::Task<bool> MkCloudWorkspaceActions::confirmAdding(QString providerName)
{
    // The object can be destroyed while the question is open, so the pointer is tested before
    // m_disposed is read; the && keeps that order. A dialog that ends without an answer counts as
    // a no.
    const QPointer<MkCloudWorkspaceActions> alive(this);
    const std::optional<bool> confirmed = co_await signInDialogs().confirmPersistentSignIn(providerName);
    co_return confirmed.value_or(false) && alive && !m_disposed;
}

// Sorts a failure in three steps: the provider's own message first, then platform errors, then
// everything else. The caller must pass a failure that is not null. signInFallback is used for a
// platform error without text, fallback for a failure that neither step recognises.
void MkCloudWorkspaceActions::showAddFailure(
    std::exception_ptr failure,
    const std::function<std::optional<QString>(std::exception_ptr)> &providerMessage,
    const QString &signInFallback, const QString &fallback)
{
    if (const std::optional<QString> own = providerMessage(failure)) {
        showMessage(*own);
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const MkPlatformException &platformError) {
        // A sign-in the user cancelled is not an error to them, so nothing is shown and nothing is
        // logged.
        if (platformError.code() == QLatin1String("CANCELED")) {
            return;
        }
        // Trimming makes a message of nothing but spaces count as missing, so the fallback text is
        // used instead of a blank notice.
        const QString text = mkTrim(platformError.platformMessage());
        showMessage(text.isEmpty() ? signInFallback : text);
        return;
    } catch (...) {
    }
    // Failures that arrive here have no text meant for users. The details go to the log, and the
    // user sees the general sentence for the provider.
    MkAppLogger::error(QStringLiteral("Could not add the cloud workspace"), kCloudRegistrationArea,
                       MkAppLogExtras {std::nullopt, mkExceptionText(failure), std::nullopt});
    showMessage(fallback);
}

QCoro::Task<void> MkCloudWorkspaceActions::addOneDriveWorkspace()
{
    // The page may go during any wait: each step after one first asks whether it is still here.
    const QPointer<MkCloudWorkspaceActions> alive(this);
    // Shared, so that a sign-in still waiting when the page goes finds its provider modules.
    const std::shared_ptr<MkCloudBuiltInProviderModules> modules = m_builtInProviderModules;
    if (!modules) {
        co_await signInDialogs().showConfigurationHelp();
        co_return;
    }
    // This is a reference into the provider modules. It stays valid because the local shared
    // pointer above keeps them alive for as long as this coroutine exists.
    const OneDriveGraphService &graph = modules->graph();
    if (mkTrim(graph.clientId()).isEmpty()) {
        co_await signInDialogs().showConfigurationHelp();
        co_return;
    }
    if (!co_await confirmAdding(QStringLiteral("OneDrive"))) {
        co_return;
    }
    // The local shared pointer keeps the registry alive while the sign-in works on a reference to
    // it. The message callback goes through the guarded pointer for a similar reason: it may be
    // called after this object is gone.
    const std::shared_ptr<const MkCloudProviderRegistry> registry = m_providerRegistry;
    MkCloudInteractiveSignIn signIn(*registry, [alive](const QString &message) {
        if (alive) {
            alive->showMessage(message);
        }
    });
    const std::optional<MkCloudProviderSession> signedIn = co_await signIn.signIn();
    if (!signedIn || !alive || m_disposed) {
        co_return;
    }
    const MkCloudProviderSession session = *signedIn;
    // The handler below only stores the failure. It is shown after the try block, once the page
    // has been found to be still there, because showAddFailure is a member call and the exception
    // may arrive after the object has gone.
    std::exception_ptr failure;
    try {
        const OneDriveIdentity identity = co_await graph.loadIdentity(session);
        if (!alive || m_disposed) {
            co_return;
        }
        const std::optional<MkCloudFolderSelection> chosen = co_await selectFolder(identity, session);
        if (!chosen || !alive || m_disposed) {
            co_return;
        }
        // The drive id fills the place where the other flows pass the account id, and together
        // with the chosen folder it forms the workspace id. Drive "D" and folder "F" give
        // "onedrive-" plus the hash of "D:F".
        const MkCloudWorkspaceConfig config(workspaceId(identity.driveId, chosen->itemId),
                                            QStringLiteral("onedrive"), chosen->name,
                                            identity.accountName, identity.driveId, chosen->itemId,
                                            chosen->displayPath);
        co_await registerOneDriveWorkspace(config, session);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive && !m_disposed) {
        showAddFailure(failure, registrationProviderMessage<OneDriveGraphException>(), QString(),
                       QStringLiteral("Could not add the OneDrive workspace."));
    }
}

QCoro::Task<void> MkCloudWorkspaceActions::addDropboxWorkspace()
{
    const QPointer<MkCloudWorkspaceActions> alive(this);
    // Shared, so that a sign-in still waiting when the page goes finds its provider modules.
    const std::shared_ptr<MkCloudBuiltInProviderModules> modules = m_builtInProviderModules;
    const QString notConfigured =
        QStringLiteral("Dropbox is not configured. Build with MK_DROPBOX_CLIENT_ID=your-app-key.");
    if (!modules || !modules->dropbox().isConfigured()) {
        showMessage(notConfigured);
        co_return;
    }
    const DropboxApiService &dropbox = modules->dropbox();
    if (!co_await confirmAdding(QStringLiteral("Dropbox"))) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        // The request is made by a callback because it depends on the redirect address, which the
        // browser authorization supplies. The request comes back together with the callback
        // address, and the exchange below needs both from the same attempt.
        std::function<DropboxAuthorizationRequest(QUrl)> createRequest = [&dropbox](QUrl redirect) {
            return dropbox.createAuthorizationRequest(redirect);
        };
        std::function<QUrl(const DropboxAuthorizationRequest &)> authorizationUri =
            [](const DropboxAuthorizationRequest &request) { return request.authorizationUri; };
        const QString providerName = QStringLiteral("Dropbox");
        MkCloudBrowserAuthorization<DropboxAuthorizationRequest> authorization =
            co_await modules->cloudBrowserAuth().authorize(
                std::move(createRequest), std::move(authorizationUri), providerName);
        const DropboxSession session =
            co_await dropbox.exchangeAuthorizationCallback(authorization.callbackUri, authorization.request);
        const DropboxIdentity identity = co_await dropbox.loadIdentity(session);
        // The picker needs an id for the root, but Dropbox addresses its root by an empty path. A
        // made-up id stands in for it: namespace 42 gives "dropbox-root-42".
        const QString rootId = QStringLiteral("dropbox-root-") + identity.rootNamespaceId;
        // The captures live in the lambda object and not in the frame of the coroutine it starts,
        // so the lambda must outlive any listing still running. The service is captured by
        // reference and relies on this flow holding the modules; the session and root id are
        // copies.
        MkProviderFolderPickerDialog::LoadChildren loadChildren =
            [&dropbox, session, rootId](QString itemId) -> QCoro::Task<QList<MkCloudProviderItem>> {
            // The made-up root id is turned back into the empty path here, since the service would
            // not know it. Any other id comes from an earlier listing and is passed on unchanged.
            const QString path = itemId == rootId ? QString() : itemId;
            const DropboxListResult listed = co_await dropbox.listChildren(session, path);
            QList<MkCloudProviderItem> folders;
            for (const DropboxItem &entry : listed.entries) {
                if (entry.isFolder) {
                    folders.append(registrationFolderItem(entry.id, entry.name));
                }
            }
            co_return folders;
        };
        const QString rootLabel = QStringLiteral("Dropbox");
        if (!alive || m_disposed) {
            co_return;
        }
        const std::optional<MkCloudFolderSelection> chosen =
            co_await selectProviderFolder(std::move(loadChildren), rootId, rootLabel);
        if (!chosen || !alive || m_disposed) {
            co_return;
        }
        // The path stays empty when the root itself was chosen. For another folder it is looked up
        // from the item id, because the made-up root id would be no use in that lookup.
        QString rootPath;
        if (chosen->itemId != rootId) {
            rootPath = co_await dropboxPathForItem(session, chosen->itemId);
        }
        MkJson metadata = MkJson::object();
        metadata["namespaceId"] = mkJsonFromString(identity.rootNamespaceId);
        // The workspace id uses the item id as chosen. For the root of account "A" in namespace 42
        // the hashed text is "dropbox:A:dropbox-root-42", so the made-up id must keep its form for
        // that workspace to be recognised again.
        const MkCloudWorkspaceConfig config(
            providerWorkspaceId(QStringLiteral("dropbox"), identity.accountId, chosen->itemId),
            QStringLiteral("dropbox"), chosen->name, identity.displayName, identity.accountId,
            chosen->itemId, rootPath, {}, metadata);
        // Registration works with one session type for every provider, so the token, its expiry
        // and the refresh token are copied over in that order.
        const MkCloudProviderSession copied {session.accessToken, session.expiresAt, session.refreshToken};
        // Looking up the path was one more wait, so the page is checked again before registration
        // starts to close documents and write the registry.
        if (!alive || m_disposed) {
            co_return;
        }
        co_await registerProviderWorkspace(config, copied);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive && !m_disposed) {
        showAddFailure(failure, registrationProviderMessage<DropboxApiException>(),
                       QStringLiteral("Could not start Dropbox sign-in."),
                       QStringLiteral("Could not add the Dropbox workspace."));
    }
}

QCoro::Task<void> MkCloudWorkspaceActions::addGoogleDriveWorkspace()
{
    const QPointer<MkCloudWorkspaceActions> alive(this);
    // Shared, so that a sign-in still waiting when the page goes finds its provider modules.
    const std::shared_ptr<MkCloudBuiltInProviderModules> modules = m_builtInProviderModules;
    if (!modules || !modules->googleDrive().isConfigured()) {
        showMessage(QStringLiteral(
            "Google Drive is not configured. Build with MK_GOOGLE_DRIVE_CLIENT_ID=your-client-id."));
        co_return;
    }
    const GoogleDriveApiService &drive = modules->googleDrive();
    if (!co_await confirmAdding(QStringLiteral("Google Drive"))) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        std::function<GoogleDriveAuthorizationRequest(QUrl)> createRequest = [&drive](QUrl redirect) {
            return drive.createAuthorizationRequest(redirect);
        };
        std::function<QUrl(const GoogleDriveAuthorizationRequest &)> authorizationUri =
            [](const GoogleDriveAuthorizationRequest &request) { return request.authorizationUri; };
        const QString providerName = QStringLiteral("Google Drive");
        MkCloudBrowserAuthorization<GoogleDriveAuthorizationRequest> authorization =
            co_await modules->cloudBrowserAuth().authorize(
                std::move(createRequest), std::move(authorizationUri), providerName);
        const GoogleDriveSignIn signedIn =
            co_await drive.exchangeAuthorizationCallback(authorization.callbackUri, authorization.request);
        const GoogleDriveSession session = signedIn.session;
        const GoogleDriveIdentity identity = co_await drive.loadIdentity(session);
        const QString rootAlias = QStringLiteral("root");
        // "root" is an alias that Google Drive accepts in place of an id. Loading it gives the
        // real id, which the picker starts from, the comparison below relies on and the workspace
        // id is built from.
        const GoogleDriveItem root = co_await drive.loadItem(session, rootAlias);
        MkProviderFolderPickerDialog::LoadChildren loadChildren =
            [&drive, session](QString itemId) -> QCoro::Task<QList<MkCloudProviderItem>> {
            const QList<GoogleDriveItem> listed = co_await drive.listChildren(session, itemId);
            QList<MkCloudProviderItem> folders;
            for (const GoogleDriveItem &entry : listed) {
                if (entry.isFolder()) {
                    folders.append(registrationFolderItem(entry.id, entry.name));
                }
            }
            co_return folders;
        };
        // The label is what the picker shows for the starting folder; an unnamed root gets the
        // usual name of a personal drive.
        const QString rootLabel = root.name.isEmpty() ? QStringLiteral("My Drive") : root.name;
        if (!alive || m_disposed) {
            co_return;
        }
        const std::optional<MkCloudFolderSelection> chosen =
            co_await selectProviderFolder(std::move(loadChildren), root.id, rootLabel);
        if (!chosen || !alive || m_disposed) {
            co_return;
        }
        // The root was read already; only another folder is looked up again.
        GoogleDriveItem folder = root;
        // The picker returns only a selection, not the drive id or resource key that the metadata
        // needs, so a folder other than the root has to be loaded by its id.
        if (chosen->itemId != root.id) {
            folder = co_await drive.loadItem(session, chosen->itemId);
        }
        MkJson metadata = MkJson::object();
        // Both entries are optional and are left out when the folder has none, so a reader of the
        // metadata has to allow for a missing key.
        if (folder.driveId) {
            metadata["driveId"] = mkJsonFromString(*folder.driveId);
        }
        if (folder.resourceKey) {
            metadata["resourceKey"] = mkJsonFromString(*folder.resourceKey);
        }
        const MkCloudWorkspaceConfig config(
            providerWorkspaceId(QStringLiteral("google_drive"), identity.sub, chosen->itemId),
            QStringLiteral("google_drive"), chosen->name, identity.displayName, identity.sub,
            chosen->itemId, chosen->displayPath, {}, metadata);
        const MkCloudProviderSession copied {session.accessToken, session.expiresAt, session.refreshToken};
        if (!alive || m_disposed) {
            co_return;
        }
        co_await registerProviderWorkspace(config, copied);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive && !m_disposed) {
        showAddFailure(failure, registrationProviderMessage<GoogleDriveApiException>(),
                       QStringLiteral("Could not start Google sign-in."),
                       QStringLiteral("Could not add the Google Drive workspace."));
    }
}

QCoro::Task<void> MkCloudWorkspaceActions::addBaiduPanWorkspace()
{
    const QPointer<MkCloudWorkspaceActions> alive(this);
    // Shared, so that a sign-in still waiting when the page goes finds its provider modules.
    const std::shared_ptr<MkCloudBuiltInProviderModules> modules = m_builtInProviderModules;
    if (!modules || !modules->baiduPan().isConfigured()) {
        showMessage(QStringLiteral(
            "Baidu Pan is not configured. Build with MK_BAIDU_PAN_CLIENT_ID=your-app-key, "
            "MK_BAIDU_PAN_CLIENT_SECRET=your-secret-key, and "
            "MK_BAIDU_PAN_APP_FOLDER_NAME=your-product-name."));
        co_return;
    }
    const BaiduPanApiService &baidu = modules->baiduPan();
    if (!co_await confirmAdding(QStringLiteral("Baidu Pan"))) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        std::function<BaiduPanAuthorizationRequest(QUrl)> createRequest = [&baidu](QUrl redirect) {
            return baidu.createAuthorizationRequest(redirect);
        };
        std::function<QUrl(const BaiduPanAuthorizationRequest &)> authorizationUri =
            [](const BaiduPanAuthorizationRequest &request) { return request.authorizationUri; };
        const QString providerName = QStringLiteral("Baidu Pan");
        MkCloudBrowserAuthorization<BaiduPanAuthorizationRequest> authorization =
            co_await modules->cloudBrowserAuth().authorize(
                std::move(createRequest), std::move(authorizationUri), providerName);
        const BaiduPanSession session =
            co_await baidu.exchangeAuthorizationCallback(authorization.callbackUri, authorization.request);
        const BaiduPanIdentity identity = co_await baidu.loadIdentity(session);
        // The picker starts at the app's own folder, not at the top of the account. The folder is
        // ensured first, so that there is something to list on the first use.
        const BaiduPanItem appRoot = co_await baidu.ensureAppRoot(session);
        MkProviderFolderPickerDialog::LoadChildren loadChildren =
            [&baidu, session](QString path) -> QCoro::Task<QList<MkCloudProviderItem>> {
            const QList<BaiduPanItem> listed = co_await baidu.listChildren(session, path);
            QList<MkCloudProviderItem> folders;
            for (const BaiduPanItem &entry : listed) {
                if (entry.isFolder) {
                    // The path serves as the item id, because this service lists children by path.
                    // The chosen item id is therefore a path too, and the config below passes it
                    // both as the root item and as the root path.
                    folders.append(registrationFolderItem(entry.path, entry.name));
                }
            }
            co_return folders;
        };
        const QString rootLabel = baidu.appFolderName();
        if (!alive || m_disposed) {
            co_return;
        }
        const std::optional<MkCloudFolderSelection> chosen =
            co_await selectProviderFolder(std::move(loadChildren), appRoot.path, rootLabel);
        if (!chosen || !alive || m_disposed) {
            co_return;
        }
        MkJson metadata = MkJson::object();
        metadata["appRootPath"] = mkJsonFromString(baidu.appRootPath());
        const MkCloudWorkspaceConfig config(
            providerWorkspaceId(QStringLiteral("baidu_pan"), identity.uk, chosen->itemId),
            QStringLiteral("baidu_pan"), chosen->name, identity.displayName, identity.uk,
            chosen->itemId, chosen->itemId, {}, metadata);
        const MkCloudProviderSession copied {session.accessToken, session.expiresAt, session.refreshToken};
        if (!alive || m_disposed) {
            co_return;
        }
        co_await registerProviderWorkspace(config, copied);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive && !m_disposed) {
        showAddFailure(failure, registrationProviderMessage<BaiduPanApiException>(),
                       QStringLiteral("Could not start Baidu Pan sign-in."),
                       QStringLiteral("Could not add the Baidu Pan workspace."));
    }
}

QCoro::Task<void> MkCloudWorkspaceActions::addWebDavWorkspace()
{
    const QPointer<MkCloudWorkspaceActions> alive(this);
    // Shared, so that a sign-in still waiting when the page goes finds its provider modules.
    const std::shared_ptr<MkCloudBuiltInProviderModules> modules = m_builtInProviderModules;
    if (!co_await confirmAdding(QStringLiteral("WebDAV"))) {
        co_return;
    }
    const std::optional<MkWebDavCredentials> entered =
        co_await signInDialogs().promptWebDavCredentials();
    if (!entered || !alive || m_disposed) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        // Unlike the flows above, this one runs without provider modules, because the user enters
        // the server. The modules are asked only for the capped host, and the service's default
        // takes its place when there are none.
        const QString cappedHost = modules ? modules->cappedWebDavHost()
                                                            : WebDavApiService::defaultCappedHost();
        // The service is made for the server just entered and belongs to this flow. The folder
        // loader holds it by shared pointer, so it lasts as long as the loader does.
        auto service = std::make_shared<const WebDavApiService>(entered->serverUrl, std::nullopt,
                                                                cappedHost);
        const WebDavSession session = co_await service->connect(entered->username, entered->password);
        const WebDavIdentity identity = co_await service->loadIdentity(session);
        const WebDavItem root = co_await service->loadRoot(session);
        MkProviderFolderPickerDialog::LoadChildren loadChildren =
            [service, session](QString itemId) -> QCoro::Task<QList<MkCloudProviderItem>> {
            const QList<WebDavItem> listed = co_await service->listChildren(session, itemId);
            QList<MkCloudProviderItem> folders;
            for (const WebDavItem &entry : listed) {
                if (entry.isCollection) {
                    MkCloudProviderItem item = registrationFolderItem(entry.id(), entry.name);
                    item.eTag = entry.eTag;
                    item.modifiedAt = entry.modifiedAt;
                    folders.append(item);
                }
            }
            co_return folders;
        };
        // A server root without a name is known by its host.
        const QString rootLabel = root.name.isEmpty() ? service->serverUri().host() : root.name;
        if (!alive || m_disposed) {
            co_return;
        }
        const std::optional<MkCloudFolderSelection> chosen =
            co_await selectProviderFolder(std::move(loadChildren), root.id(), rootLabel);
        if (!chosen || !alive || m_disposed) {
            co_return;
        }
        MkJson metadata = MkJson::object();
        // The address is taken from the service and written fully percent-encoded, so that special
        // characters in it survive being stored as text and parsed again.
        metadata["serverUrl"] = mkJsonFromString(service->serverUri().toString(QUrl::FullyEncoded));
        const MkCloudWorkspaceConfig config(
            providerWorkspaceId(QStringLiteral("webdav"), identity.id, chosen->itemId),
            QStringLiteral("webdav"), chosen->name, entered->username, identity.id, chosen->itemId,
            chosen->displayPath, {}, metadata);
        // WebDAV has no access and refresh tokens of its own, so the authorization value takes the
        // place of the first and the credential that of the second. Code that reads the shared
        // session for this provider has to know this.
        const MkCloudProviderSession copied {session.authorization, session.expiresAt, session.credential};
        if (!alive || m_disposed) {
            co_return;
        }
        co_await registerProviderWorkspace(config, copied);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive && !m_disposed) {
        showAddFailure(failure, registrationProviderMessage<WebDavApiException>(), QString(),
                       QStringLiteral("Could not add the WebDAV workspace."));
    }
}

QCoro::Task<void> MkCloudWorkspaceActions::addS3Workspace()
{
    const QPointer<MkCloudWorkspaceActions> alive(this);
    if (!co_await confirmAdding(QStringLiteral("S3"))) {
        co_return;
    }
    const std::optional<MkS3Credentials> entered = co_await signInDialogs().promptS3Credentials();
    if (!entered || !alive || m_disposed) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        // No provider modules are needed here: bucket, endpoint, region and prefix all come from
        // the user, and the service built from them is shared with the folder loader.
        auto service = std::make_shared<S3ApiService>(entered->bucket, entered->endpointUrl,
                                                      entered->region, entered->prefix);
        const S3Session session = co_await service->connect(
            entered->accessKeyId, entered->secretAccessKey, entered->sessionToken);
        const S3Identity identity = co_await service->loadIdentity(session);
        const S3Item root = co_await service->loadRoot(session);
        MkProviderFolderPickerDialog::LoadChildren loadChildren =
            [service, session](QString itemId) -> QCoro::Task<QList<MkCloudProviderItem>> {
            const QList<S3Item> listed = co_await service->listChildren(session, itemId);
            QList<MkCloudProviderItem> folders;
            for (const S3Item &entry : listed) {
                if (entry.isFolder) {
                    // The object key is the item id, for the root as well as for its subfolders,
                    // so the chosen id can be passed straight back to the listing.
                    MkCloudProviderItem item = registrationFolderItem(entry.key, entry.name);
                    item.eTag = entry.eTag;
                    item.modifiedAt = entry.modifiedAt;
                    folders.append(item);
                }
            }
            co_return folders;
        };
        const QString rootLabel = root.name;
        if (!alive || m_disposed) {
            co_return;
        }
        const std::optional<MkCloudFolderSelection> chosen =
            co_await selectProviderFolder(std::move(loadChildren), root.key, rootLabel);
        if (!chosen || !alive || m_disposed) {
            co_return;
        }
        MkJson metadata = MkJson::object();
        // Endpoint, region and bucket are read back from the service and not from the entered
        // form, so the metadata records the values the connection was made with.
        metadata["endpointUrl"] = mkJsonFromString(service->endpointText());
        metadata["region"] = mkJsonFromString(service->region());
        metadata["bucket"] = mkJsonFromString(service->bucket());
        // The access key id stands where other flows pass the account's display name. The secret
        // key is not part of the config or its metadata; the session travels to registration
        // separately.
        const MkCloudWorkspaceConfig config(
            providerWorkspaceId(QStringLiteral("s3"), identity.id, chosen->itemId),
            QStringLiteral("s3"), chosen->name, entered->accessKeyId, identity.id, chosen->itemId,
            chosen->displayPath, {}, metadata);
        const MkCloudProviderSession copied {session.accessToken, session.expiresAt, session.refreshToken};
        if (!alive || m_disposed) {
            co_return;
        }
        co_await registerProviderWorkspace(config, copied);
    } catch (...) {
        failure = std::current_exception();
    }
    // The pointer is tested before m_disposed here as well: if the object went during a wait, the
    // failure is dropped without reading any member.
    if (failure && alive && !m_disposed) {
        showAddFailure(failure, registrationProviderMessage<S3ApiException>(), QString(),
                       QStringLiteral("Could not add the S3 workspace."));
    }
}
