/*
 * Brings a loaded configuration into memory and passes it on to the parts that read settings. The
 * way in is applyLoadedConfig: it fills in the index exclusions if they were never initialised,
 * copies the values into the page settings, starts an index synchronisation, tells the root view
 * and then runs the per-setting operations with writing off, so that the open panes follow. Those
 * operations share the conversions, the panel table and the single path for writes found here.
 * Coroutines that go on using the controller after a wait hold a QPointer to it, since it can be
 * destroyed meanwhile.
 */
#include "workspace/controller/mk_workspace_settings_controller.h"

#include "config/mk_app_config_store.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"
#include "key_commands/mk_key_command_registry.h"
#include "logging/mk_detached_task.h"
#include "srs/scheduling/mk_review_engine.h"
#include "workspace/controller/mk_workspace_page_settings.h"
#include "workspace/controller/mk_workspace_search_refresh.h"
#include "workspace/mk_workspace_view_model.h"

#include <QDir>
#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Ties a panel to its tab. Exactly one of left and right is set in each row;
// enabledWorkspacePanels reads right without a check when left is absent.
struct PanelTab
{
    MkWorkspacePanel panel;
    std::optional<MkLeftPanelTab> left;
    std::optional<MkRightPanelTab> right;
};

// In the order the view model is told.
const std::array<PanelTab, 6> kPanelTabs = {{
    {MkWorkspacePanel::outline, MkLeftPanelTab::outline, std::nullopt},
    {MkWorkspacePanel::recall, MkLeftPanelTab::review, std::nullopt},
    {MkWorkspacePanel::todo, MkLeftPanelTab::todo, std::nullopt},
    {MkWorkspacePanel::folder, std::nullopt, MkRightPanelTab::files},
    {MkWorkspacePanel::files, std::nullopt, MkRightPanelTab::search},
    {MkWorkspacePanel::fulltext, std::nullopt, MkRightPanelTab::fullTextSearch},
}};

// Built outside the coroutines that await it: GCC 12 miscompiles lambdas inside co_await.
std::function<MkAppConfig(const MkAppConfig &)> withChanges(const MkAppConfig::Changes &changes)
{
    // Copies the changes into the lambda, because the returned function outlives the reference.
    return [changes](const MkAppConfig &stored) { return stored.copyWith(changes); };
}

} // namespace

WorkspaceSettingsController::WorkspaceSettingsController(
    WorkspaceSettingsControllerDependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
    // These three are dereferenced without a check in the methods below, so a missing one is
    // refused at construction.
    if (!m_dependencies.settings || !m_dependencies.viewModel || !m_dependencies.configStore) {
        throw MkArgumentException(QStringLiteral(
            "The settings controller needs the page settings, view model and configuration store."));
    }
}

WorkspaceSettingsController::~WorkspaceSettingsController()
{
    // The window lives in the page's overlay and would otherwise stay open after its controller is
    // gone.
    closePreferences();
}

double WorkspaceSettingsController::clampDocumentZoomScale(double scale)
{
    // NaN would pass through the clamp and an infinity would land on one of its ends, so both give
    // the default scale instead.
    if (!std::isfinite(scale)) {
        return kDefaultZoomScale;
    }
    // std::round takes halves away from zero: 1.05 gives 1.1.
    const double tenths = std::clamp(std::round(scale * 10), 7.0, 18.0);
    // Clamping whole tenths keeps the bounds exact: 0.64 gives 6, raised to 7 and so 0.7, while
    // 2.5 gives 25, lowered to 18 and so 1.8.
    return tenths / 10;
}

QList<MkOutlineRule> WorkspaceSettingsController::effectiveRawOutlineRules(
    const std::optional<QList<MkRawOutlineRuleConfig>> &rules)
{
    // An absent list means the built-in rules, while a list that is present but empty stays empty
    // and gives no rules at all.
    if (!rules) {
        return MkDocumentPaneController::defaultRawOutlineRules();
    }
    QList<MkOutlineRule> converted;
    converted.reserve(rules->size());
    for (const MkRawOutlineRuleConfig &rule : *rules) {
        converted.append(rule.toOutlineRule());
    }
    return converted;
}

ReviewModelProfile
WorkspaceSettingsController::supportedDefaultReviewModelProfile(const ReviewModelProfile &profile) const
{
    if (!m_dependencies.reviewEngine) {
        return profile;
    }
    // A trial schedule serves as the test: its result is discarded, and a standard exception means
    // that the engine cannot use the profile.
    try {
        m_dependencies.reviewEngine->initialSchedule(profile);
        return profile;
    } catch (const std::exception &) {
        // Loading goes on with the default profile, whereas applyDefaultReviewModelProfile lets
        // the same error reach its caller.
        return ReviewEngine::defaultProfile();
    }
}

void WorkspaceSettingsController::setEnabledWorkspacePanels(const QList<MkWorkspacePanel> &panels)
{
    MkWorkspaceViewModel &viewModel = *m_dependencies.viewModel;
    // Walks the whole table instead of the given list, so that a panel missing from the list is
    // switched off.
    for (const PanelTab &tab : kPanelTabs) {
        const bool enabled = panels.contains(tab.panel);
        if (tab.left) {
            viewModel.setLeftPanelTabEnabled(*tab.left, enabled);
        } else if (tab.right) {
            viewModel.setRightPanelTabEnabled(*tab.right, enabled);
        }
    }
}

// Copies the configuration into the page settings in two steps, each of which emits changed. The
// exclusion rules and the keymap come with the second, after the autosave switch, the outline
// rules and the panel tabs have been set, so a listener to the first signal still sees the
// previous ones.
void WorkspaceSettingsController::applyLoadedConfigState(const MkAppConfig &config)
{
    const MkKeyBindingOverrides overrides = config.keyBindingOverrides();
    const MkResolvedKeymap keymap = MkKeyCommandRegistry::resolve(overrides);
    const QList<MkOutlineRule> outlineRules = effectiveRawOutlineRules(config.rawOutlineRules());
    const ReviewModelProfile profile =
        supportedDefaultReviewModelProfile(config.defaultReviewModelProfile());
    m_dependencies.settings->change([&](MkWorkspacePageSettings::Values &values) {
        values.documentFontFamily = config.documentFontFamily();
        values.documentCjkFontFamily = config.documentCjkFontFamily();
        values.documentZoomScale = clampDocumentZoomScale(config.documentZoomScale());
        values.uiLanguage = config.uiLanguage();
        values.themeMode = config.themeMode();
        values.motionMode = config.motionMode();
        values.eInkModeEnabled = config.eInkModeEnabled();
        values.documentAutosaveEnabled = config.documentAutosaveEnabled();
        values.spellCheckEnabled = config.spellCheckEnabled();
        values.autoPairMarkdownSyntaxEnabled = config.autoPairMarkdownSyntaxEnabled();
        values.autoPairMarkdownSyntaxSymbols = config.autoPairMarkdownSyntaxSymbols();
        values.autoCorrectTypingEnabled = config.autoCorrectTypingEnabled();
        values.customDictionaryDestination = config.customDictionaryDestination();
        values.contextMenuPreferences = config.contextMenuPreferences();
        values.lookupUrlTemplate = config.lookupUrlTemplate();
        values.onlineSearchUrlTemplate = config.onlineSearchUrlTemplate();
        values.defaultReviewModelProfile = profile;
        values.mediaStorageMode = config.mediaStorageMode();
        values.mediaStoragePath = effectiveMediaFolder(config.mediaStoragePath());
        values.rawOutlineRules = outlineRules;
    });
    if (m_dependencies.setAutosaveEnabled) {
        m_dependencies.setAutosaveEnabled(config.documentAutosaveEnabled());
    }
    // The page already holds these rules from the change above; this call is what hands them to
    // the open panes.
    setOutlineRules(outlineRules);
    setEnabledWorkspacePanels(config.enabledWorkspacePanels());
    m_dependencies.settings->change([&](MkWorkspacePageSettings::Values &values) {
        values.workspaceIndexExcludeRules = config.workspaceIndexExcludeRules();
        values.keyBindingOverrides = overrides;
        values.resolvedKeymap = keymap;
    });
}

QList<MkDocumentPaneController *> WorkspaceSettingsController::openPanes() const
{
    return m_dependencies.openPanes ? m_dependencies.openPanes()
                                    : QList<MkDocumentPaneController *>();
}

QString WorkspaceSettingsController::effectiveMediaFolder(const QString &folder)
{
    const QString trimmed = mkTrim(folder);
    return trimmed.isEmpty() ? MkAppConfig::kDefaultMediaStoragePath : trimmed;
}

// Reads the panels back from the view model's tabs, so the result is in table order and not in the
// order in which they were stored or enabled.
QList<MkWorkspacePanel> WorkspaceSettingsController::enabledWorkspacePanels() const
{
    const MkWorkspaceViewModel &viewModel = *m_dependencies.viewModel;
    QList<MkWorkspacePanel> panels;
    for (const PanelTab &tab : kPanelTabs) {
        const bool enabled = tab.left ? viewModel.isLeftPanelTabEnabled(*tab.left)
                                      : viewModel.isRightPanelTabEnabled(*tab.right);
        if (enabled) {
            panels.append(tab.panel);
        }
    }
    return panels;
}

void WorkspaceSettingsController::setOutlineRules(const QList<MkOutlineRule> &rules)
{
    // The open panes are handed the rules below; nothing else shows them, so no rebuild.
    m_dependencies.settings->changeQuietly(
        [&](MkWorkspacePageSettings::Values &values) { values.rawOutlineRules = rules; });
    for (MkDocumentPaneController *pane : openPanes()) {
        pane->setRawOutlineRules(rules);
    }
}

// Takes the configuration by value so that it lives in the coroutine frame across the waits. The
// page settings already hold these values by now; they are applied again because the apply methods
// also reach the open panes. Each of them emits changed once more.
QCoro::Task<void> WorkspaceSettingsController::pushLoadedSettingsToPanes(MkAppConfig config)
{
    // Each runs to its end before the next; nothing is written back.
    QPointer<WorkspaceSettingsController> self(this);
    // The controller can be destroyed during any of these waits, so self is tested before the next
    // member call.
    co_await applyDocumentAutosaveEnabled(config.documentAutosaveEnabled(), false);
    if (!self) {
        co_return;
    }
    co_await applySpellCheckEnabled(config.spellCheckEnabled(), false);
    if (!self) {
        co_return;
    }
    co_await applyAutoPairMarkdownSyntaxEnabled(config.autoPairMarkdownSyntaxEnabled(), false);
    if (!self) {
        co_return;
    }
    co_await applyAutoPairMarkdownSyntaxSymbols(config.autoPairMarkdownSyntaxSymbols(), false);
    if (!self) {
        co_return;
    }
    co_await applyAutoCorrectTypingEnabled(config.autoCorrectTypingEnabled(), false);
    if (!self) {
        co_return;
    }
    co_await applyContextMenuPreferences(config.contextMenuPreferences(), false);
    if (!self) {
        co_return;
    }
    co_await applyLookupUrlTemplate(config.lookupUrlTemplate(), false);
    if (!self) {
        co_return;
    }
    co_await applyOnlineSearchUrlTemplate(config.onlineSearchUrlTemplate(), false);
    if (!self) {
        co_return;
    }
    co_await applyMediaStorage(config.mediaStorageMode(), config.mediaStoragePath(), false);
}

QCoro::Task<MkAppConfig> WorkspaceSettingsController::applyLoadedConfig(MkAppConfig config)
{
    QPointer<WorkspaceSettingsController> self(this);
    // Entered only when the rules were never initialised. The copy in memory and the stored
    // configuration go through the same function, so the store adds the rules to its own contents
    // and is not overwritten with this copy.
    if (!config.workspaceIndexExcludeRulesInitialized()) {
        config = initializeWorkspaceFileRules(config);
        try {
            std::function<MkAppConfig(const MkAppConfig &)> addRules = initializeWorkspaceFileRules;
            co_await m_dependencies.configStore->update(std::move(addRules));
        } catch (const MkFileSystemException &) {
            // The rules stay in memory and are added to the file at the next start.
        }
        // The write can outlast the controller; the configuration is then returned with the rules
        // added but not applied.
        if (!self) {
            co_return config;
        }
    }
    applyLoadedConfigState(config);
    // Set before the synchronisation below starts, so that it does not begin with the earlier
    // rules.
    if (m_dependencies.setWorkspaceIndexExcludeRules) {
        m_dependencies.setWorkspaceIndexExcludeRules(config.workspaceIndexExcludeRules());
    }
    const std::optional<MkWorkspaceConfig> workspace =
        m_dependencies.viewModel->activeLocalWorkspace();
    // An unset or vanished root folder is left alone. The synchronisation is not awaited, so
    // loading does not wait for indexing.
    if (workspace && !workspace->rootDirectory().isEmpty()
        && QDir(workspace->rootDirectory()).exists() && m_dependencies.syncRoot) {
        mkRefreshSearchResultsAfter(m_dependencies.syncRoot(workspace->rootDirectory(),
                                                            WorkspaceSyncReason::settingsChanged),
                                    *m_dependencies.viewModel);
    }
    // Read from the page settings because they hold the keymap in resolved form. This is a
    // reference into the controller's dependencies, so it must not be used after the waits below.
    const MkWorkspacePageSettings::Values &values = m_dependencies.settings->values();
    if (m_dependencies.applyKeymap) {
        m_dependencies.applyKeymap(values.resolvedKeymap);
    }
    if (m_dependencies.setUiLanguage) {
        m_dependencies.setUiLanguage(values.uiLanguage);
    }
    if (m_dependencies.setAppThemeMode) {
        m_dependencies.setAppThemeMode(values.themeMode);
    }
    if (m_dependencies.setMotionMode) {
        m_dependencies.setMotionMode(values.motionMode);
    }
    co_await pushLoadedSettingsToPanes(config);
    if (!self) {
        co_return config;
    }
    // A stored hot key that does not parse or cannot be registered is skipped.
    if (config.summonHotKey() && m_dependencies.applyHotKey) {
        if (std::optional<MkHotKey> hotKey = MkHotKey::fromJson(*config.summonHotKey())) {
            try {
                // Registered without being written back, since the key has just come from the
                // configuration.
                co_await m_dependencies.applyHotKey(std::move(hotKey), false);
            } catch (...) {
            }
        }
    }
    co_return config;
}

QCoro::Task<void> WorkspaceSettingsController::persistChanges(MkAppConfig::Changes changes)
{
    QPointer<WorkspaceSettingsController> self(this);
    // Copied before the wait, because the dependencies go away with the controller; the message is
    // still shown only while the controller lives.
    std::function<void(const QString &)> showMessage = m_dependencies.showMessage;
    try {
        co_await m_dependencies.configStore->update(withChanges(changes));
    } catch (const MkFileSystemException &) {
        if (self && showMessage) {
            showMessage(kConfigSaveFailed);
        }
    }
}

void WorkspaceSettingsController::runInBackground(QCoro::Task<void> task)
{
    // Nobody waits: a failure other than the reported file error ends here, logged.
    mkRunDetached(std::move(task), QStringLiteral("Could not save a setting"),
                  QStringLiteral("settings"));
}

