// The settings controller's preferences window, document fonts and zoom.

#include "workspace/controller/mk_workspace_settings_controller.h"

#include "logging/mk_app_logger.h"
#include "logging/mk_detached_task.h"
#include "persistence/mk_app_storage_paths.h"
#include "search/index/mk_search_index_schema.h"
#include "startup/mk_windows_legacy_storage_migration.h"
#include "workspace/actions/mk_workspace_help_actions.h"
#include "workspace/controller/mk_workspace_page_settings.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/widgets/floating_window/mk_floating_window_overlay.h"

#include <QStandardPaths>
#include <QWidget>

#include <chrono>

namespace {

// Builds the migration that openPreferences falls back on when its dependencies supply none. The
// callback handed over prepares the search index tables of whichever database it is given.
std::unique_ptr<MkWindowsLegacyStorageMigration> machineLegacyStorageMigration()
{
    // The Windows application-data folders when they are set; otherwise the folders under which
    // this machine keeps its storage roots.
    QString local = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QString roaming = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The two folders are replaced as a pair, so the migration never gets a local folder from one
    // source and a roaming folder from the other.
    if (const auto folders = MkAppStoragePaths::windowsAppDataDirectories()) {
        local = folders->local;
        roaming = folders->roaming;
    }
    return std::make_unique<MkWindowsLegacyStorageMigration>(
        local, roaming, [](MkSqliteDatabase &database) { ensureSearchIndexSchema(database); });
}

// The callbacks that call this return void and cannot await, so the task is detached. The message
// and the tag go along for a failure that no caller is left to catch.
void runHelpAction(QCoro::Task<void> task)
{
    mkRunDetached(std::move(task), QStringLiteral("Uncaught zone error"), QStringLiteral("app"));
}

} // namespace

// Stays true while the window is merely hidden, as it is during showReviewHistoryMaintenance,
// because hiding keeps the entry. Only closePreferences sets the entry to null here.
bool WorkspaceSettingsController::isPreferencesOpen() const
{
    return m_preferencesEntry != nullptr;
}

MkFloatingWindowOverlay *WorkspaceSettingsController::preferencesEntry() const
{
    return m_preferencesEntry;
}

// Null until the overlay has run its builder for the first time, and null again after
// closePreferences, so callers have to check it even when isPreferencesOpen was true a moment ago.
PreferencesDialog *WorkspaceSettingsController::preferencesDialog() const
{
    return m_preferencesDialog;
}

// At most one window exists at a time. A call while one is open ignores both arguments and
// refreshes the content; otherwise the arguments are stored and a new overlay is created over the
// current page.
void WorkspaceSettingsController::openPreferences(std::optional<PreferencesCategory> initialCategory,
                                                  bool initiallyExpandMobileHelp)
{
    if (m_preferencesEntry) {
        // The open window keeps its category; only its content is built again.
        m_preferencesEntry->rebuild();
        return;
    }
    // Created on the first opening and kept for later ones, so every rebuild of the dialog reports
    // on, and sends its requests to, the same migration object. An injected factory takes
    // precedence over the machine's own folders.
    if (!m_legacyStorageMigration) {
        m_legacyStorageMigration = m_dependencies.createLegacyStorageMigration
                                       ? m_dependencies.createLegacyStorageMigration()
                                       : machineLegacyStorageMigration();
    }
    QWidget *host = m_dependencies.pageContext ? m_dependencies.pageContext() : nullptr;
    // The overlay needs a parent widget. Without a page the call ends here, before the entry or
    // the stored category is touched, so a later call can open the window normally.
    if (host == nullptr) {
        MkAppLogger::error(QStringLiteral("The preferences have no page to open on"),
                           QStringLiteral("settings"));
        return;
    }
    // The builder takes no category of its own: it reads these members each time it runs. They
    // must be set before the overlay exists, and they keep their values for later rebuilds of the
    // same window.
    m_initialCategory = initialCategory;
    m_initiallyExpandMobileHelp = initiallyExpandMobileHelp;
    m_preferencesHidden = false;
    MkFloatingWindowOverlay::Inputs inputs;
    // Runs for the first content and again on each rebuild. The second parameter stays unnamed
    // because the window controls are switched off below and the dialog is given only the drag
    // callback.
    inputs.builder = [this](MkFloatingWindowOverlay::TitleDragCallback titleDrag,
                            MkFloatingWindowControlsScope *) {
        return buildPreferences(std::move(titleDrag));
    };
    inputs.minSize = kPreferencesMinSize;
    inputs.initialSize = kPreferencesInitialSize;
    inputs.showWindowControls = false;
    m_preferencesEntry = new MkFloatingWindowOverlay(std::move(inputs), host);
    m_preferencesEntry->show();
    m_preferencesEntry->raise();
}

void WorkspaceSettingsController::closePreferences()
{
    // The members are cleared before the overlay is touched. Code that runs while it hides already
    // sees the preferences as closed, and an openPreferences call before the deferred deletion
    // creates a new window instead of rebuilding the old one. Calling this with nothing open is
    // harmless, as the local pointer is then null.
    QPointer<MkFloatingWindowOverlay> entry = m_preferencesEntry;
    m_preferencesEntry = nullptr;
    m_preferencesDialog = nullptr;
    m_preferencesHidden = false;
    if (entry) {
        // The button that asked for this may still be handling its click.
        entry->hide();
        entry->deleteLater();
    }
}

// The overlay's builder. The first run creates the dialog and later runs hand fresh inputs to the
// same widget, so a rebuild updates the settings shown without replacing the dialog.
// closePreferences forgets the dialog, which makes the next opening start with a new one.
QWidget *WorkspaceSettingsController::buildPreferences(std::function<void(const QPointF &)> titleDrag)
{
    PreferencesDialog::Inputs inputs =
        preferencesInputs(m_initialCategory, m_initiallyExpandMobileHelp, std::move(titleDrag));
    if (m_preferencesDialog) {
        m_preferencesDialog->setInputs(std::move(inputs));
    } else {
        QWidget *host = m_dependencies.pageContext ? m_dependencies.pageContext() : nullptr;
        m_preferencesDialog = new PreferencesDialog(std::move(inputs), host);
    }
    return m_preferencesDialog;
}

// Wraps a help action so that the preferences window is out of the way before the action shows
// anything. The action is a pointer to a member function, which lets one wrapper serve all the
// help entries.
std::function<void()>
WorkspaceSettingsController::closingFirst(QCoro::Task<void> (WorkspaceHelpActions::*action)())
{
    QPointer<WorkspaceSettingsController> self(this);
    QPointer<WorkspaceHelpActions> help = m_dependencies.helpActions;
    // The two guarded pointers are tested separately: if the controller is gone the help action
    // still runs, and if the help object is gone the window still closes. Both are captured by
    // value because the callback outlives this call.
    return [self, help, action] {
        if (self) {
            self->closePreferences();
        }
        if (help) {
            runHelpAction(((*help).*action)());
        }
    };
}

// Collects everything the dialog needs: a copy of the current settings, the callbacks that change
// them and the optional tools. The values are a snapshot, so a change made elsewhere reaches an
// open dialog only through another rebuild.
PreferencesDialog::Inputs
WorkspaceSettingsController::preferencesInputs(std::optional<PreferencesCategory> initialCategory,
                                               bool initiallyExpandMobileHelp,
                                               std::function<void(const QPointF &)> titleDrag)
{
    const MkWorkspacePageSettings::Values &values = m_dependencies.settings->values();
    PreferencesDialog::Inputs inputs;
    PreferencesDialog::Settings &settings = inputs.settings;
    // Unlike the fields below, the hot key does not come from the page settings. With no provider
    // it is reported as unset.
    settings.summonHotKey =
        m_dependencies.summonHotKey ? m_dependencies.summonHotKey() : std::nullopt;
    settings.uiLanguage = values.uiLanguage;
    settings.themeMode = values.themeMode;
    settings.motionMode = values.motionMode;
    settings.eInkModeEnabled = values.eInkModeEnabled;
    settings.documentAutosaveEnabled = values.documentAutosaveEnabled;
    settings.spellCheckEnabled = values.spellCheckEnabled;
    settings.autoCorrectTypingEnabled = values.autoCorrectTypingEnabled;
    settings.customDictionaryDestination = values.customDictionaryDestination;
    settings.contextMenuPreferences = values.contextMenuPreferences;
    settings.lookupUrlTemplate = values.lookupUrlTemplate;
    settings.onlineSearchUrlTemplate = values.onlineSearchUrlTemplate;
    settings.autoPairMarkdownSyntaxEnabled = values.autoPairMarkdownSyntaxEnabled;
    settings.autoPairMarkdownSyntaxSymbols = values.autoPairMarkdownSyntaxSymbols;
    settings.keyBindingOverrides = values.keyBindingOverrides;
    settings.mediaStorageMode = values.mediaStorageMode;
    settings.mediaStoragePath = values.mediaStoragePath;
    // Computed by the controller rather than copied from the settings values like its neighbours.
    settings.enabledWorkspacePanels = enabledWorkspacePanels();
    settings.workspaceIndexExcludeRules = values.workspaceIndexExcludeRules;
    settings.defaultReviewModelProfile = values.defaultReviewModelProfile;
    inputs.initialCategory = initialCategory;
    inputs.initiallyExpandMobileHelp = initiallyExpandMobileHelp;

    // The callbacks below hold this guarded pointer instead of a raw one, since the dialog may
    // call them after the controller has been destroyed.
    QPointer<WorkspaceSettingsController> self(this);
    inputs.close = [self] {
        if (self) {
            self->closePreferences();
        }
    };

    PreferencesDialog::HelpActions &help = inputs.help;
    help.openWelcome = closingFirst(&WorkspaceHelpActions::openWelcome);
    help.openQuickStart = closingFirst(&WorkspaceHelpActions::openQuickStart);
    help.openMarkdownReference = closingFirst(&WorkspaceHelpActions::openMarkdownReference);
    help.showWelcomeTour = closingFirst(&WorkspaceHelpActions::showWelcomeTour);
    help.openWebsite = closingFirst(&WorkspaceHelpActions::openWebsite);
    help.contactSupport = closingFirst(&WorkspaceHelpActions::contactSupport);
    help.openLicenseAgreement = closingFirst(&WorkspaceHelpActions::openLicenseAgreement);
    help.showThirdPartyLicenses = closingFirst(&WorkspaceHelpActions::showThirdPartyLicenses);
    help.showAbout = closingFirst(&WorkspaceHelpActions::showAbout);

    // Every operation asks to persist; a controller that is gone does nothing.
    PreferencesDialog::Operations &operations = inputs.operations;
    // Turns a member such as applyThing(value, persist) into a callback that takes just the value
    // and appends true. The arguments are taken by value so that they live in the coroutine's own
    // frame while the member is awaited; references could dangle once the dialog's call has
    // returned.
    const auto bind = [self](auto member) {
        return [self, member](auto... arguments) -> QCoro::Task<void> {
            if (self) {
                co_await ((*self).*member)(arguments..., true);
            }
        };
    };
    operations.applyUiLanguage = bind(&WorkspaceSettingsController::applyUiLanguage);
    operations.applyAppThemeMode = bind(&WorkspaceSettingsController::applyAppThemeMode);
    operations.applyMotionMode = bind(&WorkspaceSettingsController::applyMotionMode);
    operations.applyEInkModeEnabled = bind(&WorkspaceSettingsController::applyEInkModeEnabled);
    // The hot key goes to an injected function, not to a controller member, so bind does not fit.
    // Without that function the operation is an empty callable, which has to be tested before it
    // is called. Both branches name the type because a lambda and an empty callable have no common
    // type by themselves.
    operations.applySummonHotKey = m_dependencies.applyHotKey
                                       ? PreferencesDialog::Apply<std::optional<MkHotKey>>(
                                             [apply = m_dependencies.applyHotKey](
                                                 std::optional<MkHotKey> hotKey) {
                                                 return apply(std::move(hotKey), true);
                                             })
                                       : PreferencesDialog::Apply<std::optional<MkHotKey>>();
    operations.applyDocumentAutosaveEnabled =
        bind(&WorkspaceSettingsController::applyDocumentAutosaveEnabled);
    operations.applySpellCheckEnabled = bind(&WorkspaceSettingsController::applySpellCheckEnabled);
    operations.applyAutoCorrectTypingEnabled =
        bind(&WorkspaceSettingsController::applyAutoCorrectTypingEnabled);
    operations.applyCustomDictionaryDestination =
        bind(&WorkspaceSettingsController::applyCustomDictionaryDestination);
    operations.applyContextMenuPreferences =
        bind(&WorkspaceSettingsController::applyContextMenuPreferences);
    operations.applyLookupUrlTemplate = bind(&WorkspaceSettingsController::applyLookupUrlTemplate);
    operations.applyOnlineSearchUrlTemplate =
        bind(&WorkspaceSettingsController::applyOnlineSearchUrlTemplate);
    operations.applyAutoPairMarkdownSyntaxEnabled =
        bind(&WorkspaceSettingsController::applyAutoPairMarkdownSyntaxEnabled);
    operations.applyAutoPairMarkdownSyntaxSymbols =
        bind(&WorkspaceSettingsController::applyAutoPairMarkdownSyntaxSymbols);
    // Written out by hand because this member is called with the overrides alone, while bind would
    // append a second argument.
    operations.applyKeyBindingOverrides = [self](MkKeyBindingOverrides overrides) -> QCoro::Task<void> {
        if (self) {
            co_await self->applyKeyBindingOverrides(std::move(overrides));
        }
    };
    operations.applyMediaStorage = bind(&WorkspaceSettingsController::applyMediaStorage);
    operations.applyWorkspacePanelEnabled =
        bind(&WorkspaceSettingsController::applyWorkspacePanelEnabled);
    operations.applyWorkspaceIndexExcludeRules =
        bind(&WorkspaceSettingsController::applyWorkspaceIndexExcludeRules);
    operations.applyDefaultReviewModelProfile =
        bind(&WorkspaceSettingsController::applyDefaultReviewModelProfile);

    // A local workspace is considered first, then a cloud one. If neither is active, or the model
    // has no matching rebuild function, the callback stays empty.
    MkWorkspaceViewModel *viewModel = m_dependencies.viewModel;
    if (viewModel->activeLocalWorkspace() && viewModel->rebuildSearchRoot) {
        inputs.rebuildSearchIndex = viewModel->rebuildSearchRoot;
    } else if (viewModel->activeCloudWorkspace() && viewModel->rebuildCloudSearchIndex) {
        inputs.rebuildSearchIndex = viewModel->rebuildCloudSearchIndex;
    }
    // Set only when the dialog function was supplied, so an empty callback here means that the
    // tool is not available.
    if (m_dependencies.showReviewHistoryMaintenanceDialog) {
        inputs.showReviewHistoryMaintenance = [self]() -> QCoro::Task<void> {
            if (self) {
                co_await self->showReviewHistoryMaintenance();
            }
        };
    }
    inputs.openLogFolder = m_dependencies.openLogFolder;
    // Both callbacks share ownership of the migration, so it stays alive for as long as either of
    // them does, even if the controller goes first.
    if (std::shared_ptr<MkWindowsLegacyStorageMigration> migration = m_legacyStorageMigration) {
        inputs.legacyReviewHistoryImportStatus = [migration] {
            return migration->reviewHistoryImportStatus();
        };
        inputs.requestLegacyReviewHistoryImport = [migration] {
            return migration->requestReviewHistoryImport();
        };
    }
    inputs.titleDrag = std::move(titleDrag);
    return inputs;
}

// Puts the preferences window aside, runs the maintenance dialog and brings the window back,
// whether the dialog succeeded or threw. The controller may be destroyed during either await, so
// everything needed afterwards is copied into locals first.
QCoro::Task<void> WorkspaceSettingsController::showReviewHistoryMaintenance()
{
    if (!m_dependencies.showReviewHistoryMaintenanceDialog) {
        co_return;
    }
    QPointer<WorkspaceSettingsController> self(this);
    QPointer<MkFloatingWindowOverlay> entry = m_preferencesEntry;
    auto show = m_dependencies.showReviewHistoryMaintenanceDialog;
    MkReviewHistoryMaintenanceRequest request;
    request.context = m_dependencies.pageContext ? m_dependencies.pageContext() : nullptr;
    request.showMessage = m_dependencies.showMessage;
    request.syncAllReviewEvents = m_dependencies.syncAllReviewEvents;

    // Hidden, not closed: the window keeps its category, scroll positions and fields.
    m_preferencesHidden = true;
    if (entry) {
        entry->rebuild();
        entry->hide();
    }
    // A zero delay still suspends, which returns control to the event loop once before the dialog
    // opens, so the hiding of the window can be processed.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // The exception is held back until the window has been restored and then rethrown, so success
    // and failure share one restoring path and the caller still learns of the failure.
    std::exception_ptr failure;
    try {
        co_await show(std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        self->m_preferencesHidden = false;
        // The preferences may have been closed, or closed and opened again, while the dialog was
        // up. A window that is no longer the current entry must not be shown again, even if its
        // deferred deletion has not happened yet.
        if (entry && entry == self->m_preferencesEntry) {
            entry->show();
            entry->raise();
            entry->rebuild();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The page settings change at once and saving follows in the background, so the caller does not
// wait for storage. Only this one field is set in the changes. The next method does the same for
// the CJK font.
void WorkspaceSettingsController::selectDocumentFont(const std::optional<QString> &family)
{
    m_dependencies.settings->change(
        [&](MkWorkspacePageSettings::Values &values) { values.documentFontFamily = family; });
    MkAppConfig::Changes changes;
    changes.documentFontFamily = family;
    runInBackground(persistChanges(std::move(changes)));
}

void WorkspaceSettingsController::selectDocumentCjkFont(const std::optional<QString> &family)
{
    m_dependencies.settings->change(
        [&](MkWorkspacePageSettings::Values &values) { values.documentCjkFontFamily = family; });
    MkAppConfig::Changes changes;
    changes.documentCjkFontFamily = family;
    runInBackground(persistChanges(std::move(changes)));
}

// The scale is clamped before it is compared. A request beyond a limit that is already in effect
// therefore equals the current value and returns without changing or saving anything.
QCoro::Task<void> WorkspaceSettingsController::applyDocumentZoomScale(double scale)
{
    const double clamped = clampDocumentZoomScale(scale);
    if (clamped == m_dependencies.settings->values().documentZoomScale) {
        co_return;
    }
    m_dependencies.settings->change(
        [&](MkWorkspacePageSettings::Values &values) { values.documentZoomScale = clamped; });
    MkAppConfig::Changes changes;
    changes.documentZoomScale = clamped;
    co_await persistChanges(std::move(changes));
}

// The step is added to the scale now in the settings, not to a displayed or saved one. The new
// scale is set before the coroutine first suspends, so a second step right after the first builds
// on it even while saving is still going on.
void WorkspaceSettingsController::zoomDocumentIn()
{
    runInBackground(
        applyDocumentZoomScale(m_dependencies.settings->values().documentZoomScale + kZoomStep));
}

void WorkspaceSettingsController::zoomDocumentOut()
{
    runInBackground(
        applyDocumentZoomScale(m_dependencies.settings->values().documentZoomScale - kZoomStep));
}

// Goes through the same path as the steps, so a reset at the default scale saves nothing.
void WorkspaceSettingsController::resetDocumentZoom()
{
    runInBackground(applyDocumentZoomScale(kDefaultZoomScale));
}
