// The settings controller's operations that change one setting: memory first (page, root view,
// open panes, view model, search controller), then the one field in the configuration.

#include "workspace/controller/mk_workspace_settings_controller.h"

#include "config/mk_raw_outline_rule_config.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "editor/outline/mk_txt_outline.h"
#include "foundation/mk_text.h"
#include "key_commands/mk_key_command_registry.h"
#include "srs/scheduling/mk_review_engine.h"
#include "workspace/controller/mk_workspace_page_settings.h"
#include "workspace/controller/mk_workspace_search_refresh.h"
#include "workspace/mk_workspace_view_model.h"

#include <QDir>
#include <QPointer>

namespace {

// A template of nothing but white space counts as unset and gives the fallback; any other loses
// just its outer white space.
QString normalizedTemplate(const QString &urlTemplate, const QString &fallback)
{
    const QString trimmed = mkTrim(urlTemplate);
    return trimmed.isEmpty() ? fallback : trimmed;
}

} // namespace

// Like the other operations here, this one runs up to its write without suspending, because a
// QCoro task starts at once when called. The value is therefore in force in memory when the call
// returns, even if the caller has not yet awaited the task; awaiting it waits for the write.
QCoro::Task<void> WorkspaceSettingsController::applyUiLanguage(MkUiLanguage language, bool persistIt)
{
    // The lambda may capture the parameter by reference because change calls it before returning.
    m_dependencies.settings->change(
        [&](MkWorkspacePageSettings::Values &values) { values.uiLanguage = language; });
    if (m_dependencies.setUiLanguage) {
        m_dependencies.setUiLanguage(language);
    }
    if (persistIt) {
        // One field is set, so the write leaves the other stored settings as they are, including
        // those changed in memory without being saved.
        MkAppConfig::Changes changes;
        changes.uiLanguage = language;
        co_await persistChanges(std::move(changes));
    }
}

QCoro::Task<void> WorkspaceSettingsController::applyAppThemeMode(MkAppThemeMode mode, bool persistIt)
{
    m_dependencies.settings->change(
        [&](MkWorkspacePageSettings::Values &values) { values.themeMode = mode; });
    // Called once the page settings hold the new mode, so that code reacting to this call finds
    // the same mode there.
    if (m_dependencies.setAppThemeMode) {
        m_dependencies.setAppThemeMode(mode);
    }
    if (persistIt) {
        MkAppConfig::Changes changes;
        changes.themeMode = mode;
        co_await persistChanges(std::move(changes));
    }
}

QCoro::Task<void> WorkspaceSettingsController::applyMotionMode(MkMotionMode mode, bool persistIt)
{
    m_dependencies.settings->change(
        [&](MkWorkspacePageSettings::Values &values) { values.motionMode = mode; });
    if (m_dependencies.setMotionMode) {
        m_dependencies.setMotionMode(mode);
    }
    if (persistIt) {
        MkAppConfig::Changes changes;
        changes.motionMode = mode;
        co_await persistChanges(std::move(changes));
    }
}

QCoro::Task<void> WorkspaceSettingsController::applyEInkModeEnabled(bool enabled, bool persistIt)
{
    // No callback or pane is told: readers of this value take it from the page settings when
    // changed is emitted.
    m_dependencies.settings->change(
        [&](MkWorkspacePageSettings::Values &values) { values.eInkModeEnabled = enabled; });
    if (persistIt) {
        MkAppConfig::Changes changes;
        changes.eInkModeEnabled = enabled;
        co_await persistChanges(std::move(changes));
    }
}

QCoro::Task<void> WorkspaceSettingsController::applyDocumentAutosaveEnabled(bool enabled,
                                                                            bool persistIt)
{
    m_dependencies.settings->change(
        [&](MkWorkspacePageSettings::Values &values) { values.documentAutosaveEnabled = enabled; });
    // This switch is separate from the value in the page settings. Both must be set, or the
    // settings would show a state that the autosave controller does not follow.
    if (m_dependencies.setAutosaveEnabled) {
        m_dependencies.setAutosaveEnabled(enabled);
    }
    // False while a configuration is being loaded, as the value has just come from there; the
    // coroutine then finishes without suspending.
    if (persistIt) {
        MkAppConfig::Changes changes;
        changes.documentAutosaveEnabled = enabled;
        co_await persistChanges(std::move(changes));
    }
}

QCoro::Task<void> WorkspaceSettingsController::applySpellCheckEnabled(bool enabled, bool persistIt)
{
    m_dependencies.settings->change(
        [&](MkWorkspacePageSettings::Values &values) { values.spellCheckEnabled = enabled; });
    // Panes open now are updated one by one, while later ones are configured from the page
    // settings, so both steps are needed.
    for (MkDocumentPaneController *pane : openPanes()) {
        pane->setSpellCheckEnabled(enabled, false);
    }
    if (persistIt) {
        MkAppConfig::Changes changes;
        changes.spellCheckEnabled = enabled;
        co_await persistChanges(std::move(changes));
    }
}

QCoro::Task<void> WorkspaceSettingsController::applyAutoCorrectTypingEnabled(bool enabled,
                                                                             bool persistIt)
{
    m_dependencies.settings->change(
        [&](MkWorkspacePageSettings::Values &values) { values.autoCorrectTypingEnabled = enabled; });
    for (MkDocumentPaneController *pane : openPanes()) {
        pane->setAutoCorrectTypingEnabled(enabled, false);
    }
    if (persistIt) {
        MkAppConfig::Changes changes;
        changes.autoCorrectTypingEnabled = enabled;
        co_await persistChanges(std::move(changes));
    }
}

QCoro::Task<void> WorkspaceSettingsController::applyAutoPairMarkdownSyntaxEnabled(bool enabled,
                                                                                  bool persistIt)
{
    // The switch is kept apart from the symbol list, so turning pairing off does not lose the
    // chosen symbols.
    m_dependencies.settings->change([&](MkWorkspacePageSettings::Values &values) {
        values.autoPairMarkdownSyntaxEnabled = enabled;
    });
    for (MkDocumentPaneController *pane : openPanes()) {
        pane->setAutoPairMarkdownSyntaxEnabled(enabled, false);
    }
    if (persistIt) {
        MkAppConfig::Changes changes;
        changes.autoPairMarkdownSyntaxEnabled = enabled;
        co_await persistChanges(std::move(changes));
    }
}

QCoro::Task<void> WorkspaceSettingsController::applyAutoPairMarkdownSyntaxSymbols(QStringList symbols,
                                                                                  bool persistIt)
{
    // A set in the order given.
    QStringList unique;
    // Repeats are dropped and the first of each is kept, so a, b, a becomes a, b. The comparison
    // is exact: symbols that differ only in case or spacing both stay.
    for (const QString &symbol : symbols) {
        if (!unique.contains(symbol)) {
            unique.append(symbol);
        }
    }
    m_dependencies.settings->change(
        [&](MkWorkspacePageSettings::Values &values) { values.autoPairMarkdownSyntaxSymbols = unique; });
    for (MkDocumentPaneController *pane : openPanes()) {
        pane->setAutoPairMarkdownSyntaxSymbols(unique, false);
    }
    if (persistIt) {
        MkAppConfig::Changes changes;
        changes.autoPairMarkdownSyntaxSymbols = unique;
        co_await persistChanges(std::move(changes));
    }
}

QCoro::Task<void> WorkspaceSettingsController::applyCustomDictionaryDestination(
    MkCustomDictionaryDestination destination, bool persistIt)
{
    // Changes the page settings alone; the open panes are not called.
    m_dependencies.settings->change([&](MkWorkspacePageSettings::Values &values) {
        values.customDictionaryDestination = destination;
    });
    if (persistIt) {
        MkAppConfig::Changes changes;
        changes.customDictionaryDestination = destination;
        co_await persistChanges(std::move(changes));
    }
}

QCoro::Task<void>
WorkspaceSettingsController::applyContextMenuPreferences(MkContextMenuPreferences preferences,
                                                         bool persistIt)
{
    m_dependencies.settings->change(
        [&](MkWorkspacePageSettings::Values &values) { values.contextMenuPreferences = preferences; });
    for (MkDocumentPaneController *pane : openPanes()) {
        pane->setContextMenuPreferences(preferences);
    }
    if (persistIt) {
        MkAppConfig::Changes changes;
        changes.contextMenuPreferences = preferences;
        co_await persistChanges(std::move(changes));
    }
}

QCoro::Task<void> WorkspaceSettingsController::applyLookupUrlTemplate(QString urlTemplate,
                                                                      bool persistIt)
{
    // Normalised once, before anything is changed, so that the page, the panes and the stored
    // configuration hold the same text.
    const QString normalized =
        normalizedTemplate(urlTemplate, MkAppConfig::defaultLookupUrlTemplate());
    m_dependencies.settings->change(
        [&](MkWorkspacePageSettings::Values &values) { values.lookupUrlTemplate = normalized; });
    for (MkDocumentPaneController *pane : openPanes()) {
        pane->setLookupUrlTemplate(normalized);
    }
    if (persistIt) {
        MkAppConfig::Changes changes;
        changes.lookupUrlTemplate = normalized;
        co_await persistChanges(std::move(changes));
    }
}

QCoro::Task<void> WorkspaceSettingsController::applyOnlineSearchUrlTemplate(QString urlTemplate,
                                                                            bool persistIt)
{
    // The same rule as for the lookup template, with a default of its own.
    const QString normalized =
        normalizedTemplate(urlTemplate, MkAppConfig::defaultOnlineSearchUrlTemplate());
    m_dependencies.settings->change(
        [&](MkWorkspacePageSettings::Values &values) { values.onlineSearchUrlTemplate = normalized; });
    for (MkDocumentPaneController *pane : openPanes()) {
        pane->setOnlineSearchUrlTemplate(normalized);
    }
    if (persistIt) {
        MkAppConfig::Changes changes;
        changes.onlineSearchUrlTemplate = normalized;
        co_await persistChanges(std::move(changes));
    }
}

QCoro::Task<void> WorkspaceSettingsController::applyMediaStorage(MkMediaStorageMode mode,
                                                                 QString folder, bool persistIt)
{
    const QString effective = effectiveMediaFolder(folder);
    // Mode and folder are set in one edit, so the page is rebuilt once and never sees the new mode
    // with the old folder.
    m_dependencies.settings->change([&](MkWorkspacePageSettings::Values &values) {
        values.mediaStorageMode = mode;
        values.mediaStoragePath = effective;
    });
    for (MkDocumentPaneController *pane : openPanes()) {
        pane->setMediaStorage(mode, effective);
    }
    if (persistIt) {
        MkAppConfig::Changes changes;
        changes.mediaStorageMode = mode;
        // The effective folder is stored and not the text as typed, so a blank entry is saved as
        // the default folder.
        changes.mediaStoragePath = effective;
        co_await persistChanges(std::move(changes));
    }
}

QCoro::Task<void>
WorkspaceSettingsController::applyDefaultReviewModelProfile(ReviewModelProfile profile,
                                                            bool persistIt)
{
    // Refused before anything changes when the engine cannot schedule with it.
    if (m_dependencies.reviewEngine) {
        // Called for its error alone; the schedule it returns is dropped. An exception leaves
        // through the task and reaches the caller on awaiting, with memory and configuration both
        // unchanged. Without an engine any profile is accepted.
        m_dependencies.reviewEngine->initialSchedule(profile);
    }
    m_dependencies.settings->change(
        [&](MkWorkspacePageSettings::Values &values) { values.defaultReviewModelProfile = profile; });
    if (persistIt) {
        MkAppConfig::Changes changes;
        changes.defaultReviewModelProfile = profile;
        co_await persistChanges(std::move(changes));
    }
}

QCoro::Task<void> WorkspaceSettingsController::applyWorkspacePanelEnabled(MkWorkspacePanel panel,
                                                                          bool enabled,
                                                                          bool persistIt)
{
    // Rebuilt from the tabs, so a panel whose tab is off is never stored as on.
    QList<MkWorkspacePanel> panels = enabledWorkspacePanels();
    panels.removeAll(panel);
    if (enabled) {
        panels.append(panel);
    }
    // The whole list is passed, because a panel left out would be switched off. The page settings
    // hold no panel list, so changed is not emitted from here.
    setEnabledWorkspacePanels(panels);
    if (persistIt) {
        MkAppConfig::Changes changes;
        changes.enabledWorkspacePanels = panels;
        co_await persistChanges(std::move(changes));
    }
}

QCoro::Task<void>
WorkspaceSettingsController::applyWorkspaceIndexExcludeRules(QList<WorkspaceIndexExcludeRule> rules,
                                                             bool persistIt)
{
    QList<WorkspaceIndexExcludeRule> kept;
    // Trimming is used for the test alone: a kept rule goes on with its pattern untouched, outer
    // spaces included.
    for (const WorkspaceIndexExcludeRule &rule : rules) {
        if (!mkTrim(rule.pattern()).isEmpty()) {
            kept.append(rule);
        }
    }
    m_dependencies.settings->change(
        [&](MkWorkspacePageSettings::Values &values) { values.workspaceIndexExcludeRules = kept; });
    // The search controller gets the rules before the synchronisation below starts, so that it
    // does not begin with the earlier ones.
    if (m_dependencies.setWorkspaceIndexExcludeRules) {
        m_dependencies.setWorkspaceIndexExcludeRules(kept);
    }
    QPointer<WorkspaceSettingsController> self(this);
    if (persistIt) {
        MkAppConfig::Changes changes;
        changes.workspaceIndexExcludeRules = kept;
        // Marks the rules as set up, so that the next load does not add the default ones, even
        // when the list saved here is empty.
        changes.workspaceIndexExcludeRulesInitialized = true;
        co_await persistChanges(std::move(changes));
        // The write can outlast the controller, and everything below goes through its
        // dependencies.
        if (!self) {
            co_return;
        }
    }
    MkWorkspaceViewModel &viewModel = *m_dependencies.viewModel;
    // Looked up after the write, so that the workspace active now, and not the one active at the
    // call, has its index updated.
    const std::optional<MkWorkspaceConfig> workspace = viewModel.activeLocalWorkspace();
    if (workspace) {
        if (!workspace->rootDirectory().isEmpty() && QDir(workspace->rootDirectory()).exists()
            && m_dependencies.syncRoot) {
            // Runs on after this returns.
            mkRefreshSearchResultsAfter(
                m_dependencies.syncRoot(workspace->rootDirectory(),
                                        WorkspaceSyncReason::settingsChanged),
                viewModel);
        }
        // A local workspace ends the operation here, even when its folder is missing and nothing
        // was synchronised.
        co_return;
    }
    // Unlike the local synchronisation, the cloud rebuild is awaited, so its failure reaches the
    // caller.
    if (viewModel.activeCloudWorkspace() && viewModel.rebuildCloudSearchIndex) {
        // The copy keeps the callable alive for the whole wait, should the view model go away or
        // its member be replaced meanwhile.
        std::function<QCoro::Task<void>()> rebuild = viewModel.rebuildCloudSearchIndex;
        co_await rebuild();
    }
}

QCoro::Task<void> WorkspaceSettingsController::applyKeyBindingOverrides(MkKeyBindingOverrides overrides)
{
    // Resolved before the edit and stored together with its overrides, so that the page never
    // pairs new overrides with an old keymap.
    const MkResolvedKeymap keymap = MkKeyCommandRegistry::resolve(overrides);
    m_dependencies.settings->change([&](MkWorkspacePageSettings::Values &values) {
        values.keyBindingOverrides = overrides;
        values.resolvedKeymap = keymap;
    });
    if (m_dependencies.applyKeymap) {
        m_dependencies.applyKeymap(keymap);
    }
    // There is no persist flag as in the other operations with one: loading sets the overrides and
    // keymap itself, in applyLoadedConfigState.
    MkAppConfig::Changes changes;
    changes.keyBindingOverrides = overrides;
    co_await persistChanges(std::move(changes));
}

QCoro::Task<void> WorkspaceSettingsController::applyRawOutlineRules(QList<MkOutlineRule> rules)
{
    // Checked by an outline of its own, so rules in force stay when these are refused.
    MkTxtOutline outline{QList<MkOutlineRule>{}};
    // An error text means that the rules were refused; the operation then ends before the page,
    // the panes or the configuration is touched.
    if (const std::optional<QString> error = outline.replaceRules(rules)) {
        if (m_dependencies.showMessage) {
            m_dependencies.showMessage(*error);
        }
        co_return;
    }
    // Read back from the outline and not taken from the argument, so that what is applied and
    // stored is what the outline holds.
    const QList<MkOutlineRule> accepted = outline.rules();
    setOutlineRules(accepted);
    QList<MkRawOutlineRuleConfig> stored;
    stored.reserve(accepted.size());
    for (const MkOutlineRule &rule : accepted) {
        // The reverse of the conversion in effectiveRawOutlineRules, which turns such entries into
        // outline rules when a configuration is loaded.
        stored.append({rule.pattern(), rule.level(), rule.syntax()});
    }
    MkAppConfig::Changes changes;
    changes.rawOutlineRules = stored;
    co_await persistChanges(std::move(changes));
}
