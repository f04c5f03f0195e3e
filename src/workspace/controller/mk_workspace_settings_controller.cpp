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

QString effectiveMediaFolder(const QString &folder)
{
    const QString trimmed = mkTrim(folder);
    return trimmed.isEmpty() ? MkAppConfig::kDefaultMediaStoragePath : trimmed;
}

// Built outside the coroutines that await it: GCC 12 miscompiles lambdas inside co_await.
std::function<MkAppConfig(const MkAppConfig &)> withChanges(const MkAppConfig::Changes &changes)
{
    return [changes](const MkAppConfig &stored) { return stored.copyWith(changes); };
}

QList<MkDocumentPaneController *> openPanesOf(const WorkspaceSettingsControllerDependencies &deps)
{
    return deps.openPanes ? deps.openPanes() : QList<MkDocumentPaneController *>();
}

} // namespace

WorkspaceSettingsController::WorkspaceSettingsController(
    WorkspaceSettingsControllerDependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
    if (!m_dependencies.settings || !m_dependencies.viewModel || !m_dependencies.configStore) {
        throw MkArgumentException(QStringLiteral(
            "The settings controller needs the page settings, view model and configuration store."));
    }
}

double WorkspaceSettingsController::clampDocumentZoomScale(double scale)
{
    if (!std::isfinite(scale)) {
        return kDefaultZoomScale;
    }
    // std::round takes halves away from zero: 1.05 gives 1.1.
    const double tenths = std::clamp(std::round(scale * 10), 7.0, 18.0);
    return tenths / 10;
}

QList<MkOutlineRule> WorkspaceSettingsController::effectiveRawOutlineRules(
    const std::optional<QList<MkRawOutlineRuleConfig>> &rules)
{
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
    try {
        m_dependencies.reviewEngine->initialSchedule(profile);
        return profile;
    } catch (const std::exception &) {
        return ReviewEngine::defaultProfile();
    }
}

void WorkspaceSettingsController::setEnabledWorkspacePanels(const QList<MkWorkspacePanel> &panels)
{
    MkWorkspaceViewModel &viewModel = *m_dependencies.viewModel;
    for (const PanelTab &tab : kPanelTabs) {
        const bool enabled = panels.contains(tab.panel);
        if (tab.left) {
            viewModel.setLeftPanelTabEnabled(*tab.left, enabled);
        } else if (tab.right) {
            viewModel.setRightPanelTabEnabled(*tab.right, enabled);
        }
    }
}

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
    applyRawOutlineRules(outlineRules);
    setEnabledWorkspacePanels(config.enabledWorkspacePanels());
    m_dependencies.settings->change([&](MkWorkspacePageSettings::Values &values) {
        values.workspaceIndexExcludeRules = config.workspaceIndexExcludeRules();
        values.keyBindingOverrides = overrides;
        values.resolvedKeymap = keymap;
    });
}

void WorkspaceSettingsController::pushEditorSettingsToPanes()
{
    const MkWorkspacePageSettings::Values &values = m_dependencies.settings->values();
    for (MkDocumentPaneController *pane : openPanesOf(m_dependencies)) {
        pane->setSpellCheckEnabled(values.spellCheckEnabled);
        pane->setAutoPairMarkdownSyntaxEnabled(values.autoPairMarkdownSyntaxEnabled);
        pane->setAutoPairMarkdownSyntaxSymbols(values.autoPairMarkdownSyntaxSymbols);
        pane->setAutoCorrectTypingEnabled(values.autoCorrectTypingEnabled);
        pane->setContextMenuPreferences(values.contextMenuPreferences);
        pane->setLookupUrlTemplate(values.lookupUrlTemplate);
        pane->setOnlineSearchUrlTemplate(values.onlineSearchUrlTemplate);
        pane->setMediaStorage(values.mediaStorageMode, values.mediaStoragePath);
    }
}

QCoro::Task<MkAppConfig> WorkspaceSettingsController::applyLoadedConfig(MkAppConfig config)
{
    QPointer<WorkspaceSettingsController> self(this);
    if (!config.workspaceIndexExcludeRulesInitialized()) {
        config = initializeWorkspaceFileRules(config);
        try {
            std::function<MkAppConfig(const MkAppConfig &)> addRules = initializeWorkspaceFileRules;
            co_await m_dependencies.configStore->update(std::move(addRules));
        } catch (const MkFileSystemException &) {
            // The rules stay in memory and are added to the file at the next start.
        }
        if (!self) {
            co_return config;
        }
    }
    applyLoadedConfigState(config);
    if (m_dependencies.setWorkspaceIndexExcludeRules) {
        m_dependencies.setWorkspaceIndexExcludeRules(config.workspaceIndexExcludeRules());
    }
    const std::optional<MkWorkspaceConfig> workspace =
        m_dependencies.viewModel->activeLocalWorkspace();
    if (workspace && !workspace->rootDirectory().isEmpty()
        && QDir(workspace->rootDirectory()).exists() && m_dependencies.syncRoot) {
        mkRefreshSearchResultsAfter(m_dependencies.syncRoot(workspace->rootDirectory(),
                                                            WorkspaceSyncReason::settingsChanged),
                                    *m_dependencies.viewModel);
    }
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
    pushEditorSettingsToPanes();
    // A stored hot key that does not parse or cannot be registered is skipped.
    if (config.summonHotKey() && m_dependencies.applyHotKey) {
        if (std::optional<MkHotKey> hotKey = MkHotKey::fromJson(*config.summonHotKey())) {
            try {
                co_await m_dependencies.applyHotKey(std::move(hotKey), false);
            } catch (...) {
            }
        }
    }
    co_return config;
}

void WorkspaceSettingsController::applyRawOutlineRules(const QList<MkOutlineRule> &rules)
{
    m_dependencies.settings->change(
        [&](MkWorkspacePageSettings::Values &values) { values.rawOutlineRules = rules; });
    for (MkDocumentPaneController *pane : openPanesOf(m_dependencies)) {
        pane->setRawOutlineRules(rules);
    }
}

QCoro::Task<void> WorkspaceSettingsController::persist(MkAppConfig::Changes changes)
{
    QPointer<WorkspaceSettingsController> self(this);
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

QCoro::Task<void> WorkspaceSettingsController::applyMediaStorage(MkMediaStorageMode mode,
                                                                 QString folder, bool persistIt)
{
    const QString effective = effectiveMediaFolder(folder);
    m_dependencies.settings->change([&](MkWorkspacePageSettings::Values &values) {
        values.mediaStorageMode = mode;
        values.mediaStoragePath = effective;
    });
    for (MkDocumentPaneController *pane : openPanesOf(m_dependencies)) {
        pane->setMediaStorage(mode, effective);
    }
    if (persistIt) {
        MkAppConfig::Changes changes;
        changes.mediaStorageMode = mode;
        changes.mediaStoragePath = effective;
        co_await persist(std::move(changes));
    }
}

QCoro::Task<void> WorkspaceSettingsController::applyDocumentAutosaveEnabled(bool enabled,
                                                                            bool persistIt)
{
    m_dependencies.settings->change(
        [&](MkWorkspacePageSettings::Values &values) { values.documentAutosaveEnabled = enabled; });
    if (m_dependencies.setAutosaveEnabled) {
        m_dependencies.setAutosaveEnabled(enabled);
    }
    if (persistIt) {
        MkAppConfig::Changes changes;
        changes.documentAutosaveEnabled = enabled;
        co_await persist(std::move(changes));
    }
}

void WorkspaceSettingsController::selectDocumentFont(const std::optional<QString> &family)
{
    m_dependencies.settings->change(
        [&](MkWorkspacePageSettings::Values &values) { values.documentFontFamily = family; });
    MkAppConfig::Changes changes;
    changes.documentFontFamily = family;
    runInBackground(persist(std::move(changes)));
}

void WorkspaceSettingsController::selectDocumentCjkFont(const std::optional<QString> &family)
{
    m_dependencies.settings->change(
        [&](MkWorkspacePageSettings::Values &values) { values.documentCjkFontFamily = family; });
    MkAppConfig::Changes changes;
    changes.documentCjkFontFamily = family;
    runInBackground(persist(std::move(changes)));
}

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
    co_await persist(std::move(changes));
}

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

void WorkspaceSettingsController::resetDocumentZoom()
{
    runInBackground(applyDocumentZoomScale(kDefaultZoomScale));
}
