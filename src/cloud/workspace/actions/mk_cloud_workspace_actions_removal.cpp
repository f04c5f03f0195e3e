// The cloud workspace actions: removing a cloud workspace from this device under the removal
// claim of its mailbox. Files in cloud storage are never touched.
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"

#include "cloud/mk_cloud_file_cache.h"
#include "cloud/runtime/store/mk_cloud_operation_store.h"
#include "cloud/runtime/mk_cloud_runtime_mailbox.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "config/mk_app_config.h"
#include "config/mk_app_config_store.h"
#include "foundation/mk_exceptions.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_logger.h"
#include "srs/dialogs/mk_srs_dialog_opening.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_dialog_parts.h"
#include "ui/controls/mk_filled_button.h"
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
#include <memory>

namespace {

const QString kCloudRemovalArea = QStringLiteral("cloud workspace removal");

// Turns a false answer into an MkStateException, so a lost claim leaves the surrounding try block
// at once and none of the later removal steps run. Callers pass it both the mailbox's answers and
// the flag set by the claim renewal.
void requireRemovalStep(bool changed)
{
    if (!changed) {
        throw MkStateException(MkCloudWorkspaceActions::kRemovalClaimLost);
    }
}

// The count must be at least 1, which the caller ensures by asking only when something is
// unresolved. A count of 1 gets its own singular sentence; a count of 3 gives "3 local changes
// have not finished synchronizing" and so on.
QString removalUnsynchronizedText(qint64 count)
{
    if (count == 1) {
        return QStringLiteral("One local change has not finished synchronizing. Removing this workspace "
                              "will permanently delete that local change. Cloud files will not be deleted.");
    }
    return QString::number(count)
        + QStringLiteral(" local changes have not finished synchronizing. Removing this workspace will "
                         "permanently delete those local changes. Cloud files will not be deleted.");
}

// A dialog of the removal with Cancel and a confirmation in the error colour; true only when
// confirmed. Closing it any other way counts as Cancel.
QCoro::Task<bool> askRemovalQuestion(QPointer<QWidget> page, QString objectName, QString title,
                                     QString text, QString confirmLabel)
{
    // A page that has already gone answers as Cancel, so the caller takes its ordinary way out.
    if (!page) {
        co_return false;
    }
    const AppLocalizations &texts = MkViewContext::localizationsOf(page);
    const MkThemeData &theme = MkViewContext::themeOf(page);
    // The dialog has two owners here: the unique pointer and, as its Qt parent, the page. On the
    // normal path the unique pointer deletes it, which also takes it off the page; the path where
    // the page goes first has to give up the pointer below.
    auto dialog = std::make_unique<QDialog>(page.get());
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    auto *layout = new QVBoxLayout(dialog.get());
    mkAddDialogHeading(*dialog, *layout, title);
    auto *label = new QLabel(text, dialog.get());
    // The text can carry a workspace name. Left to detect the format by itself, the label would
    // render a name that looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
    const MkDialogButtons buttons =
        mkAddCancelConfirmButtons(*dialog, *layout, texts.uiCancel(), confirmLabel, theme);
    mkStyleFilledButton(buttons.confirm, mkColor(theme.colorScheme.error), mkColor(theme.colorScheme.onError));
    QObject::connect(buttons.confirm, &QPushButton::clicked, dialog.get(), &QDialog::accept);
    // Becomes null when the page deletes the dialog during the wait, which the unique pointer
    // alone cannot tell.
    const QPointer<QDialog> guard(dialog.get());
    const bool closed = co_await mkOpenSrsDialogAndWait(dialog.get(), page.get());
    // Releasing the pointer leaves deletion to the parent page. Without it the unique pointer
    // would delete a dialog that the page has already destroyed.
    if (!closed || !guard) {
        // Gone with its page.
        static_cast<void>(dialog.release());
        co_return false;
    }
    co_return dialog->result() == QDialog::Accepted;
}

} // namespace

// Runs in fixed stages: ask, claim in the mailbox, close open documents, count unsynchronized
// work, commit, sign out, purge, clean up, then move the window on. Before the commit a way out
// gives a fresh claim back; after it the removal only goes forward, and what the cleanup leaves
// undone is handed to a scheduled recovery. The workspace is taken by value because the coroutine
// outlives the caller's argument.
QCoro::Task<void> MkCloudWorkspaceActions::removeCloudWorkspace(MkCloudWorkspaceConfig workspace)
{
    MkWorkspaceViewModel *model = m_dependencies.workspaceViewModel;
    const QPointer<QWidget> page = dialogParent();
    // A workspace that the model no longer lists is ignored without a message, so a second request
    // for one already removed does nothing.
    if (model == nullptr || !page
        || std::none_of(model->cloudWorkspaces().cbegin(), model->cloudWorkspaces().cend(),
                        [&](const MkCloudWorkspaceConfig &listed) { return listed.id() == workspace.id(); })) {
        co_return;
    }
    QPointer<MkCloudWorkspaceActions> alive(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(page);
    // Taken now: the page may go while the removal waits.
    const QString failedText = texts.workspaceRemoveFailed();
    const QString removedText = texts.workspaceRemoved(workspace.name());
    const QString removedWithWarningText = texts.workspaceRemovedWithCleanupWarning(workspace.name());
    const QString removeLabel = texts.actionRemoveWorkspace();
    const QString confirmationName = QStringLiteral("removeCloudWorkspace");
    const QString confirmationText = texts.workspaceRemoveConfirmation(workspace.name());
    const bool confirmed =
        co_await askRemovalQuestion(page, confirmationName, removeLabel, confirmationText, removeLabel);
    // The order of the tests matters: m_disposed belongs to this object and may be read only once
    // alive has shown that the object still exists.
    if (!confirmed || !alive || m_disposed) {
        co_return;
    }
    // Taken once, before the runtime is deactivated and the model is changed. Every later branch
    // relies on this answer, since asking the model again after those steps could give a different
    // one.
    const bool isActive = model->activeCloudWorkspaceId() == workspace.id();
    // Names the holder of the claim. With process text 4242 and hash 7 it reads
    // "workspace-removal:4242:7". The same string has to go into the renewal, commit, completion,
    // purge and finish calls, as it is passed together with the generation to identify this claim.
    const QString remover = QStringLiteral("workspace-removal:") + processIdText() + QLatin1Char(':')
        + QString::number(m_identityHash);

    // The claim.
    QString runtimeDirectory;
    // Declared outside the try block so that the handler can close a mailbox that was opened
    // before a later step threw.
    std::unique_ptr<MkCloudRuntimeMailbox> mailbox;
    MkCloudWorkspaceRemovalClaim claim;
    try {
        runtimeDirectory = co_await cloudRuntimeDirectory(workspace.id());
        // The folder has to exist before a database file inside it can be opened. An existing
        // folder also counts as success, so this fails only when the folder really cannot be made.
        if (!QDir().mkpath(runtimeDirectory)) {
            throw MkFileSystemException(QStringLiteral("Could not create folder"), runtimeDirectory);
        }
        mailbox = MkCloudRuntimeMailbox::open(
            remover, QDir(runtimeDirectory).filePath(QStringLiteral("operations.sqlite")), m_clock);
        claim = mailbox->beginWorkspaceRemoval(processIdText(), remover);
    } catch (...) {
        // Still null when the runtime directory or the opening itself failed.
        if (mailbox) {
            mailbox->close();
        }
        MkAppLogger::error(QStringLiteral("Could not coordinate cloud workspace removal"), kCloudRemovalArea,
                           MkAppLogExtras {QStringLiteral("workspace=") + workspace.id(),
                                           mkExceptionText(std::current_exception()), std::nullopt});
        showMessage(failedText);
        co_return;
    }
    // A claim without a state is refused as well, so the reads of claim.state further down need no
    // check. It shares the message for a removal already in progress; only inUse asks the user to
    // close the other window.
    if (claim.status == MkCloudWorkspaceRemovalClaimStatus::inUse
        || claim.status == MkCloudWorkspaceRemovalClaimStatus::removalInProgress || !claim.state) {
        // Closed by hand, since the scope guard that does it for the later exits is not set up
        // yet.
        mailbox->close();
        showMessage(claim.status == MkCloudWorkspaceRemovalClaimStatus::inUse
                        ? QStringLiteral("Close this cloud workspace in the other Mnemark window before removing it.")
                        : QStringLiteral("Another Mnemark window is already removing this cloud workspace."));
        co_return;
    }
    // The claim leads to one of three courses. A fresh one goes through count, commit, sign-out
    // and purge. A resumed one was committed earlier, so it skips the count and the commit. One
    // already removed also skips sign-out and completion, and only repeats the purge and the
    // cleanup.
    const bool alreadyRemoved = claim.status == MkCloudWorkspaceRemovalClaimStatus::alreadyRemoved;
    const bool resuming = !alreadyRemoved && claim.state->status == MkCloudRuntimeWorkspaceStatus::removing;
    const bool fresh = !alreadyRemoved && !resuming;
    const qint64 generation = claim.state->generation;
    MkCloudRuntimeMailbox *claimMailbox = mailbox.get();
    // Shared with the renewal, which runs while this coroutine is suspended. The flag is read
    // again right before the steps that need the claim, because the claim can be lost during any
    // wait in between.
    auto claimLost = std::make_shared<bool>(false);
    const std::shared_ptr<MkSingleShotTimer> renewal =
        startRemovalClaimRenewal(*claimMailbox, generation, remover, claimLost);
    bool committed = false;
    // Every way out stops the renewal, gives a fresh claim back unless it was committed and
    // closes the mailbox.
    const auto release = qScopeGuard([&] {
        // The renewal stops first, so that it cannot fire on a mailbox that is being closed. The
        // guard is declared after the mailbox and is therefore destroyed before it, which keeps
        // the raw pointer valid here.
        renewal->cancel();
        // An exception must not escape from a scope guard: its destructor does not allow it and
        // the program would end. A failed cancellation is therefore swallowed and the mailbox is
        // still closed.
        try {
            if (fresh && !committed) {
                claimMailbox->cancelWorkspaceRemoval(generation, remover);
            }
        } catch (...) {
        }
        claimMailbox->close();
    });

    // The open documents close before the count: a note saved in their close prompt enters the
    // outbox and must be counted.
    if (isActive && m_dependencies.closeAllDocumentsForWorkspaceSwitch) {
        // A user who cancels a close prompt ends the removal here, and the guard gives a fresh
        // claim back.
        const bool closedAll = co_await m_dependencies.closeAllDocumentsForWorkspaceSwitch();
        if (!closedAll || !alive) {
            co_return;
        }
    }
    // Only a fresh claim is counted. A resumed removal is already committed, so there is no
    // decision left to ask the user for.
    if (fresh) {
        qint64 unresolved = 0;
        try {
            MkCloudOperationStore operations(m_clock);
            operations.open(QDir(runtimeDirectory).filePath(QStringLiteral("operations.sqlite")));
            // The failure is held back until the store has been closed and is then thrown again,
            // so the outer handler logs it while the database is closed on both paths.
            std::exception_ptr countFailure;
            try {
                unresolved = operations.unresolvedOperationCount();
            } catch (...) {
                countFailure = std::current_exception();
            }
            operations.close();
            if (countFailure) {
                std::rethrow_exception(countFailure);
            }
        } catch (...) {
            MkAppLogger::error(QStringLiteral("Could not coordinate cloud workspace removal"), kCloudRemovalArea,
                               MkAppLogExtras {QStringLiteral("workspace=") + workspace.id(),
                                               mkExceptionText(std::current_exception()), std::nullopt});
            showMessage(failedText);
            co_return;
        }
        if (unresolved > 0) {
            // Looked up again, because the page of the first question may have gone while the
            // documents were closing.
            const QPointer<QWidget> context = dialogParent();
            if (!context) {
                co_return;
            }
            const QString discardName = QStringLiteral("discardUnsynchronizedChanges");
            const QString discardTitle = QStringLiteral("Discard unsynchronized changes?");
            const QString discardText = removalUnsynchronizedText(unresolved);
            const QString discardLabel = QStringLiteral("Discard and remove");
            const bool discard =
                co_await askRemovalQuestion(context, discardName, discardTitle, discardText, discardLabel);
            if (!discard || !alive) {
                co_return;
            }
        }
    }

    // Commit, sign out, purge the runtime data and drop the coordination rows.
    QList<MkCloudWorkspaceConfig> remaining;
    std::optional<MkAppConfig> appConfig;
    std::optional<MkWorkspaceConfig> preferredLocal;
    std::optional<MkCloudWorkspaceConfig> nextCloud;
    // The order inside this block carries the removal: the worker stops before its files are
    // purged, the sign-out comes before the purge, and the coordination rows go last because the
    // steps before them still work through the claim.
    try {
        if (fresh) {
            // The flag is tested first and short-circuits, so nothing is committed once the
            // renewal has reported the claim as lost.
            requireRemovalStep(!*claimLost && claimMailbox->commitWorkspaceRemoval(generation, remover));
            // Set directly after the commit. From here on the guard no longer cancels the claim,
            // even when a later step throws.
            committed = true;
        }
        if (isActive) {
            // The worker has to let go of the runtime directory before purgeWorkspaceRuntimeData
            // deletes from it, and the index controller has to stop working for a workspace that
            // is going away.
            co_await deactivateCloudRuntime();
            if (m_localIndexController) {
                m_localIndexController->stop();
            }
            if (m_dependencies.openActiveWorkspaceIndex) {
                co_await m_dependencies.openActiveWorkspaceIndex(false);
            }
        }
        if (!alreadyRemoved) {
            // Checked again, because the waits above gave the renewal time to lose the claim.
            requireRemovalStep(!*claimLost);
            std::function<QCoro::Task<void>()> revoke = [this, workspace]() {
                return revokeStoredAuthorizationUnderLease(workspace);
            };
            // The stored authorization is revoked under the same lease that restoreSessionOnce
            // takes, so a session renewal under that lease cannot run alongside the deletion of
            // the credential.
            co_await withProviderRefreshLease<void>(workspace, std::move(revoke));
        }
        purgeWorkspaceRuntimeData(runtimeDirectory);
        if (!alreadyRemoved) {
            requireRemovalStep(!*claimLost && claimMailbox->completeWorkspaceRemoval(generation, remover));
        }
        requireRemovalStep(claimMailbox->purgeRemovedWorkspaceCoordinationData(generation, remover));
        setWorkspaceAuthorized(workspace.id(), false);
        // Filled even without a store, so the later dereference for the registry update always
        // finds a value.
        appConfig = MkAppConfig();
        if (m_dependencies.appConfigStore != nullptr) {
            appConfig = co_await m_dependencies.appConfigStore->load();
        }
        MkCloudWorkspaceRegistry registry;
        if (m_dependencies.cloudWorkspaceStore != nullptr) {
            registry = co_await m_dependencies.cloudWorkspaceStore->load();
        }
        for (const MkCloudWorkspaceConfig &listed : registry.workspaces) {
            if (listed.id() != workspace.id()) {
                remaining.append(listed);
            }
        }
        // A first choice of where to go next, from the registry as just read. Removing active A
        // from A, B, C without a preferred local workspace picks B; with one, nextCloud stays
        // empty. The registry update below replaces this choice when it recomputes it.
        if (isActive || registry.lastActiveWorkspaceId == workspace.id()) {
            preferredLocal = preferredLocalWorkspace(*appConfig);
            if (!preferredLocal && !remaining.isEmpty()) {
                nextCloud = remaining.first();
            }
        }
    } catch (...) {
        MkAppLogger::error(QStringLiteral("Could not remove cloud workspace registration"),
                           QStringLiteral("cloud workspace"),
                           MkAppLogExtras {QStringLiteral("workspace=") + workspace.id(),
                                           mkExceptionText(std::current_exception()), std::nullopt});
        showMessage(failedText);
        co_return;
    }

    // Clean up the cache, the search index and the registry entry; what fails is left to the
    // recovery.
    bool cleanupIncomplete = false;
    // The removal is committed by now, so a failure here no longer stops it. The first exception
    // skips the remaining cleanup and marks it as incomplete.
    try {
        co_await m_fileCache->removeWorkspace(workspace.id());
        co_await deleteWorkspaceIndex(workspace.id());
        if (m_dependencies.cloudWorkspaceStore != nullptr) {
            // These carry results out of the transform, which is moved into the store and works on
            // its own copies of what it captured. Sharing the targets lets this coroutine read
            // what was decided.
            auto written = std::make_shared<QList<MkCloudWorkspaceConfig>>();
            auto next = std::make_shared<std::optional<MkCloudWorkspaceConfig>>();
            auto local = std::make_shared<std::optional<MkWorkspaceConfig>>();
            auto recomputed = std::make_shared<bool>(false);
            const QString removedId = workspace.id();
            const MkAppConfig config = *appConfig;
            // Works on the registry handed to it for this update and not on the one loaded
            // earlier, so workspaces added in the meantime are kept.
            MkCloudWorkspaceStore::Transform transform =
                [removedId, isActive, config, written, next, local, recomputed](const MkCloudWorkspaceRegistry &stored) {
                    QList<MkCloudWorkspaceConfig> kept;
                    for (const MkCloudWorkspaceConfig &listed : stored.workspaces) {
                        if (listed.id() != removedId) {
                            kept.append(listed);
                        }
                    }
                    *written = kept;
                    std::optional<QString> lastActive = stored.lastActiveWorkspaceId;
                    *recomputed = isActive || lastActive == removedId;
                    if (*recomputed) {
                        *local = preferredLocalWorkspace(config);
                        // Clears the optional inside the shared object, not the shared pointer, so
                        // a choice from an earlier run of the transform cannot linger.
                        next->reset();
                        if (!*local && !kept.isEmpty()) {
                            *next = kept.first();
                        }
                        // With A and B stored and A removed as the last active one, B becomes the
                        // last active. If a local workspace is preferred, or nothing is kept, the
                        // entry is emptied.
                        lastActive = *next ? std::optional<QString>((*next)->id()) : std::nullopt;
                    }
                    // The outer optional is always filled, so an empty last active id is handed
                    // over as a value to set and not as an argument left out.
                    return stored.copyWith(kept, std::make_optional(lastActive));
                };
            co_await m_dependencies.cloudWorkspaceStore->update(std::move(transform));
            remaining = *written;
            // When the transform had nothing to recompute, the choice made from the first read
            // stays.
            if (*recomputed) {
                nextCloud = *next;
                preferredLocal = *local;
            }
        }
    } catch (...) {
        cleanupIncomplete = true;
        MkAppLogger::error(QStringLiteral("Could not fully clean removed cloud workspace data"),
                           QStringLiteral("cloud workspace"),
                           MkAppLogExtras {QStringLiteral("workspace=") + workspace.id(),
                                           mkExceptionText(std::current_exception()), std::nullopt});
    }
    // The tombstone is finished only after a complete cleanup. Otherwise it stays for the
    // recovery, and a refusal by the mailbox counts as incomplete too.
    if (!cleanupIncomplete) {
        try {
            if (!claimMailbox->finishWorkspaceRemoval(generation, remover)) {
                cleanupIncomplete = true;
            }
        } catch (...) {
            cleanupIncomplete = true;
            MkAppLogger::error(QStringLiteral("Could not finalize the cloud workspace removal tombstone"),
                               kCloudRemovalArea,
                               MkAppLogExtras {QStringLiteral("workspace=") + workspace.id(),
                                               mkExceptionText(std::current_exception()), std::nullopt});
        }
    }
    if (!alive) {
        co_return;
    }
    if (cleanupIncomplete) {
        scheduleCommittedWorkspaceRemovalRecovery(workspace);
    }

    // The window.
    const bool keepAccount = std::any_of(remaining.cbegin(), remaining.cend(), [&](const MkCloudWorkspaceConfig &listed) {
        return listed.provider() == workspace.provider()
            && listed.providerAccountId() == workspace.providerAccountId();
    });
    m_controller->forgetWorkspace(workspace, keepAccount);
    // Removing a workspace that was not active leaves the model's current active one as it is.
    model->setCloudWorkspaces(isActive ? (nextCloud ? std::optional<QString>(nextCloud->id()) : std::nullopt)
                                       : model->activeCloudWorkspaceId(),
                              remaining);
    if (isActive) {
        model->resetForWorkspaceSwitch();
        WorkspaceFileActions *files =
            m_dependencies.workspaceFileActions ? m_dependencies.workspaceFileActions() : nullptr;
        // A local workspace takes precedence over another cloud one. Without either, the startup
        // kind is stored as none.
        if (preferredLocal && files != nullptr) {
            const QString root = preferredLocal->rootDirectory();
            co_await files->switchToWorkspaceRoot(root);
        } else if (nextCloud) {
            const QFuture<void> activation = activateWorkspace(*nextCloud);
            co_await activation;
            model->setActiveRightPanelTab(MkRightPanelTab::files);
            if (m_dependencies.showFilesPanel) {
                m_dependencies.showFilesPanel();
            }
        } else {
            co_await persistStartupWorkspaceKind(MkStartupWorkspaceKind::none);
        }
    }
    // The message comes last, after a possible switch that can outlive this object, hence one more
    // check.
    if (alive) {
        showMessage(cleanupIncomplete ? removedWithWarningText : removedText);
    }
}
