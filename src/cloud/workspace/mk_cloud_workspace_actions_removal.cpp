// The cloud workspace actions: removing a cloud workspace from this device under the removal
// claim of its mailbox. Files in cloud storage are never touched.
#include "cloud/workspace/mk_cloud_workspace_actions.h"

#include "cloud/mk_cloud_file_cache.h"
#include "cloud/runtime/mk_cloud_runtime_mailbox.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "config/mk_app_config_store.h"
#include "foundation/mk_exceptions.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_logger.h"
#include "srs/dialogs/mk_srs_dialog_opening.h"
#include "ui/controls/mk_dialog_parts.h"
#include "ui/mk_view_context.h"
#include "workspace/actions/mk_workspace_file_actions.h"
#include "workspace/mk_workspace_view_model.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

// Removes one cloud workspace from this device, from the confirmation dialog to the window's
// switch to another workspace. A claim taken in the workspace's mailbox is renewed by a timer
// while the work runs, and a scope guard gives it up on each way out. The claim's status decides
// which steps are still due: commit, revoking the authorization and completion, then the purge. A
// failure up to the purge ends the removal with an error message, while a failure in the later
// cache and registry clean-up only changes the closing message.
const QString kCloudRemovalArea = QStringLiteral("cloud workspace removal");
// The time between two renewals of the claim.
constexpr std::chrono::seconds kRemovalRenewal {5};

class RemovalClaimLost : public MkStateException
{
public:
    RemovalClaimLost() : MkStateException(QStringLiteral("The cloud workspace removal claim was lost.")) {}
};

// Turns a refused mailbox step into an exception, so that each of them ends in the same catch
// block as the other failures.
void requireRemovalStep(bool changed)
{
    if (!changed) {
        throw RemovalClaimLost();
    }
}

} // namespace

QCoro::Task<void> MkCloudWorkspaceActions::removeCloudWorkspace(MkCloudWorkspaceConfig workspace)
{
    MkWorkspaceViewModel *model = m_dependencies.workspaceViewModel;
    const QPointer<QWidget> page = dialogParent();
    // A workspace that is no longer listed in the model, compared by id, is left alone without a
    // message.
    if (model == nullptr || !page
        || std::none_of(model->cloudWorkspaces().cbegin(), model->cloudWorkspaces().cend(),
                        [&](const MkCloudWorkspaceConfig &listed) { return listed.id() == workspace.id(); })) {
        co_return;
    }
    const AppLocalizations &texts = MkViewContext::localizationsOf(page);
    // Taken now: the page may go while the removal waits.
    const QString failedText = texts.workspaceRemoveFailed();
    const QString removedText = texts.workspaceRemoved(workspace.name());
    const QString removedWithWarningText = texts.workspaceRemovedWithCleanupWarning(workspace.name());
    {
        // The dialog has two owners, this pointer and the page as its Qt parent, so it can be
        // deleted from either side.
        auto dialog = std::make_unique<QDialog>(page.get());
        dialog->setObjectName(QStringLiteral("removeCloudWorkspace"));
        dialog->setWindowTitle(texts.actionRemoveWorkspace());
        dialog->setModal(true);
        auto *layout = new QVBoxLayout(dialog.get());
        mkAddDialogHeading(*dialog, *layout, texts.actionRemoveWorkspace());
        auto *text = new QLabel(texts.workspaceRemoveConfirmation(workspace.name()), dialog.get());
        text->setWordWrap(true);
        layout->addWidget(text);
        const MkDialogButtons buttons =
            mkAddCancelConfirmButtons(*dialog, *layout, texts.uiCancel(), texts.actionRemoveWorkspace(),
                                      MkViewContext::themeOf(page));
        QObject::connect(buttons.confirm, &QPushButton::clicked, dialog.get(), &QDialog::accept);
        // Becomes null if the page was destroyed during the wait and took the dialog with it.
        const QPointer<QDialog> guard(dialog.get());
        if (!co_await mkOpenSrsDialogAndWait(dialog.get(), page.get()) || !guard) {
            // Gives up ownership without deleting. Otherwise a dialog already deleted by its
            // parent would be deleted twice; one that still exists is left to the page.
            static_cast<void>(dialog.release());
            co_return;
        }
        if (dialog->result() != QDialog::Accepted || m_disposed) {
            co_return;
        }
    }
    // Read once before the runtime is deactivated and the model changed, since the later steps
    // depend on what was active at the start. With no active cloud workspace the comparison is
    // false.
    const bool isActive = model->activeCloudWorkspaceId() == workspace.id();
    // Names the holder of the claim and must be the same in each mailbox call below. If
    // processIdText() gives 4242 and the hash is 77, it reads "workspace-removal:4242:77".
    const QString remover = QStringLiteral("workspace-removal:") + processIdText() + QLatin1Char(':')
        + QString::number(m_identityHash);

    // The claim.
    std::unique_ptr<MkCloudRuntimeMailbox> mailbox;
    MkCloudWorkspaceRemovalClaim claim;
    try {
        const QString runtimeDirectory = co_await cloudRuntimeDirectory(workspace.id());
        // The folder must exist before a database can be opened in it; mkpath also succeeds when
        // it is already there.
        if (!QDir().mkpath(runtimeDirectory)) {
            throw MkFileSystemException(QStringLiteral("Could not create folder"), runtimeDirectory);
        }
        mailbox = MkCloudRuntimeMailbox::open(
            remover, QDir(runtimeDirectory).filePath(QStringLiteral("operations.sqlite")), m_clock);
        claim = mailbox->beginWorkspaceRemoval(processIdText(), remover);
    } catch (...) {
        // Set only if the mailbox was opened and taking the claim failed; earlier failures leave
        // nothing to close.
        if (mailbox) {
            mailbox->close();
        }
        MkAppLogger::error(QStringLiteral("Could not coordinate cloud workspace removal"), kCloudRemovalArea,
                           MkAppLogExtras {QStringLiteral("workspace=") + workspace.id(),
                                           mkExceptionText(std::current_exception()), std::nullopt});
        showMessage(failedText);
        co_return;
    }
    // A claim without a state is refused as well, because the status and generation used below are
    // read from it. It gets the second of the two messages.
    if (claim.status == MkCloudWorkspaceRemovalClaimStatus::inUse
        || claim.status == MkCloudWorkspaceRemovalClaimStatus::removalInProgress || !claim.state) {
        mailbox->close();
        showMessage(claim.status == MkCloudWorkspaceRemovalClaimStatus::inUse
                        ? QStringLiteral("Close this cloud workspace in the other Mnemark window before removing it.")
                        : QStringLiteral("Another Mnemark window is already removing this cloud workspace."));
        co_return;
    }
    // Exactly one of these three flags is true. A fresh removal runs all steps, a resumed one
    // skips the commit, and one already removed goes straight to the purge and the clean-up.
    const bool alreadyRemoved = claim.status == MkCloudWorkspaceRemovalClaimStatus::alreadyRemoved;
    const bool resuming = !alreadyRemoved && claim.state->status == MkCloudRuntimeWorkspaceStatus::removing;
    const bool fresh = !alreadyRemoved && !resuming;
    const qint64 generation = claim.state->generation;
    MkCloudRuntimeMailbox *claimMailbox = mailbox.get();
    // Shared between the timer callback, which sets it, and the removal steps, which test it after
    // their waits. It is never set back to false.
    auto claimLost = std::make_shared<bool>(false);
    // The callback must restart its own timer, which does not exist yet when the callback is
    // built. The holder is filled in afterwards, and its weak pointer keeps the timer from owning
    // itself.
    auto self = std::make_shared<std::weak_ptr<MkSingleShotTimer>>();
    std::shared_ptr<MkSingleShotTimer> renewal =
        m_timers.createSingleShotTimer([claimMailbox, self, claimLost, generation, remover] {
            // The timer fires once per start, so it is armed again first; an exception from the
            // renewal then does not end the series.
            if (const std::shared_ptr<MkSingleShotTimer> timer = self->lock()) {
                timer->start(kRemovalRenewal);
            }
            if (!claimMailbox->renewWorkspaceRemoval(generation, remover)) {
                *claimLost = true;
            }
        });
    *self = renewal;
    renewal->start(kRemovalRenewal);
    bool committed = false;
    // Runs on each co_return below and at the normal end. The timer is cancelled before the
    // mailbox is closed because its callback uses that mailbox.
    const auto release = qScopeGuard([&] {
        renewal->cancel();
        try {
            // Only a fresh claim that was not committed is taken back. After the commit the
            // removal is left standing, to be carried on by a later attempt.
            if (fresh && !committed) {
                claimMailbox->cancelWorkspaceRemoval(generation, remover);
            }
        } catch (...) {
        }
        claimMailbox->close();
    });

    // Comes before the commit, so that refusing to close the documents leaves the workspace
    // registered and a fresh claim is cancelled.
    if (isActive && m_dependencies.closeAllDocumentsForWorkspaceSwitch
        && !co_await m_dependencies.closeAllDocumentsForWorkspaceSwitch()) {
        co_return;
    }

    // Commit, sign out and drop the coordination rows.
    QList<MkCloudWorkspaceConfig> remaining;
    std::optional<MkWorkspaceConfig> preferredLocal;
    std::optional<MkCloudWorkspaceConfig> nextCloud;
    try {
        if (fresh) {
            requireRemovalStep(!*claimLost && claimMailbox->commitWorkspaceRemoval(generation, remover));
            // Set right after the commit, so that a failure in a later step no longer makes the
            // guard cancel the claim.
            committed = true;
        }
        // The window's own worker and index controller are stopped before the authorization is
        // revoked below.
        if (isActive) {
            co_await deactivateCloudRuntime();
            if (m_localIndexController) {
                m_localIndexController->stop();
            }
            if (m_dependencies.openActiveWorkspaceIndex) {
                co_await m_dependencies.openActiveWorkspaceIndex(false);
            }
        }
        if (!alreadyRemoved) {
            // The claim may have been lost during the waits above, so the flag is tested again
            // before anything is revoked.
            requireRemovalStep(!*claimLost);
            std::function<QCoro::Task<void>()> revoke = [this, workspace]() {
                return revokeStoredAuthorizationUnderLease(workspace);
            };
            co_await withProviderRefreshLease<void>(workspace, std::move(revoke));
            // Tested once more, because the revocation also had to be awaited.
            requireRemovalStep(!*claimLost && claimMailbox->completeWorkspaceRemoval(generation, remover));
        }
        // Done in all three cases, so a workspace already marked as removed still gets its
        // coordination rows dropped.
        requireRemovalStep(claimMailbox->purgeRemovedWorkspaceCoordinationData(generation, remover));
        // From here on ensureCloudRuntime returns null for this id.
        setWorkspaceAuthorized(workspace.id(), false);
    } catch (...) {
        MkAppLogger::error(QStringLiteral("Could not remove cloud workspace registration"),
                           QStringLiteral("cloud workspace"),
                           MkAppLogExtras {QStringLiteral("workspace=") + workspace.id(),
                                           mkExceptionText(std::current_exception()), std::nullopt});
        // The cache and the registry entry have not been touched yet, so the workspace stays
        // listed and the removal can be tried again.
        showMessage(failedText);
        co_return;
    }

    // Clean up: the cache and the registry entry; the next workspace of the window.
    bool cleanupIncomplete = false;
    // The registration is gone by now, so errors are logged and noted but no longer stop the
    // removal.
    try {
        co_await m_fileCache->removeWorkspace(workspace.id());
        std::optional<MkAppConfig> appConfig;
        if (m_dependencies.appConfigStore != nullptr) {
            // Loaded before the registry update, because the transform is a plain function and
            // cannot await.
            appConfig = co_await m_dependencies.appConfigStore->load();
        }
        // The transform is moved into the store, so its results come back through these shared
        // holders.
        auto written = std::make_shared<QList<MkCloudWorkspaceConfig>>();
        auto next = std::make_shared<std::optional<MkCloudWorkspaceConfig>>();
        auto local = std::make_shared<std::optional<MkWorkspaceConfig>>();
        const QString removedId = workspace.id();
        MkCloudWorkspaceStore::Transform transform =
            [removedId, isActive, appConfig, written, next, local](const MkCloudWorkspaceRegistry &registry) {
                QList<MkCloudWorkspaceConfig> kept;
                // Filters the registry that the store passes in, not the model's list, so that
                // entries the model does not know are kept.
                for (const MkCloudWorkspaceConfig &listed : registry.workspaces) {
                    if (listed.id() != removedId) {
                        kept.append(listed);
                    }
                }
                *written = kept;
                std::optional<QString> lastActive = registry.lastActiveWorkspaceId;
                // Picks the successor, local workspaces first. With local A and B, B last active,
                // B is chosen and no cloud id is stored. With no local ones and C and D kept, C is
                // chosen and stored as last active.
                if (isActive || lastActive == removedId) {
                    local->reset();
                    next->reset();
                    if (appConfig) {
                        for (const MkWorkspaceConfig &candidate : appConfig->localWorkspaces()) {
                            if (candidate.id() == appConfig->lastActiveLocalWorkspaceId()) {
                                *local = candidate;
                            }
                        }
                        // Falls back to the first local workspace when the last active id matches
                        // none of them.
                        if (!*local && !appConfig->localWorkspaces().isEmpty()) {
                            *local = appConfig->localWorkspaces().first();
                        }
                    }
                    if (!*local && !kept.isEmpty()) {
                        *next = kept.first();
                    }
                    lastActive = *next ? std::optional<QString>((*next)->id()) : std::nullopt;
                }
                // The outer optional is always filled, so an empty id is passed on as a value of
                // its own and not as a missing argument.
                return registry.copyWith(kept, std::make_optional(lastActive));
            };
        co_await m_dependencies.cloudWorkspaceStore->update(std::move(transform));
        remaining = *written;
        nextCloud = *next;
        preferredLocal = *local;
        if (!claimMailbox->finishWorkspaceRemoval(generation, remover)) {
            cleanupIncomplete = true;
        }
    } catch (...) {
        cleanupIncomplete = true;
        MkAppLogger::error(QStringLiteral("Could not fully clean removed cloud workspace data"),
                           QStringLiteral("cloud workspace"),
                           MkAppLogExtras {QStringLiteral("workspace=") + workspace.id(),
                                           mkExceptionText(std::current_exception()), std::nullopt});
        for (const MkCloudWorkspaceConfig &listed : model->cloudWorkspaces()) {
            if (listed.id() != workspace.id()) {
                remaining.append(listed);
            }
        }
    }

    // The window.
    const bool keepAccount = std::any_of(remaining.cbegin(), remaining.cend(), [&](const MkCloudWorkspaceConfig &listed) {
        // The account is kept if another remaining workspace uses the same provider and the same
        // account id; both must match.
        return listed.provider() == workspace.provider()
            && listed.providerAccountId() == workspace.providerAccountId();
    });
    m_controller->forgetWorkspace(workspace, keepAccount);
    // Removing an inactive workspace keeps the current active id. For an active one the id is the
    // next cloud workspace, or none when a local one takes over.
    model->setCloudWorkspaces(isActive ? (nextCloud ? std::optional<QString>(nextCloud->id()) : std::nullopt)
                                       : model->activeCloudWorkspaceId(),
                              remaining);
    if (isActive) {
        model->resetForWorkspaceSwitch();
        WorkspaceFileActions *files =
            m_dependencies.workspaceFileActions ? m_dependencies.workspaceFileActions() : nullptr;
        // Follows the choice made in the transform, where a cloud successor is set only if there
        // is no local one. With neither, the stored startup kind becomes none.
        if (preferredLocal && files != nullptr) {
            const QString root = preferredLocal->rootDirectory();
            co_await files->switchToWorkspaceRoot(root);
        } else if (nextCloud) {
            co_await activateWorkspace(*nextCloud);
            model->setActiveRightPanelTab(MkRightPanelTab::files);
            if (m_dependencies.showFilesPanel) {
                m_dependencies.showFilesPanel();
            }
        } else {
            co_await persistStartupWorkspaceKind(MkStartupWorkspaceKind::none);
        }
    }
    // Uses the texts fetched at the start, as the page they came from may be gone.
    showMessage(cleanupIncomplete ? removedWithWarningText : removedText);
}
