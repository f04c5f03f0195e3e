/*
 * Turns the app's settings into JSON and back, and derives changed copies of them. Loading checks
 * the schema version first, then fills a default-built config field by field; most readers replace
 * a missing value with a default, while a few structural errors throw and end the load. Some
 * fields depend on ones read before them, such as the last active workspace on the workspace list,
 * so the order of the load matters. Saving emits lists of symbols and panels in a fixed order, and
 * the fingerprint is simply those saved bytes, so a change to the saved form changes the
 * fingerprint too.
 */
#include "config/mk_app_config.h"

#include "config/mk_config_json_fields.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"
#include "persistence/mk_storage_format_versions.h"
#include "srs/scheduling/mk_review_model_ids.h"

#include <algorithm>

namespace {

constexpr const char *kRecord = "app config";

// Serves both to recognise the older setting and to build the rule that replaces it. The
// comparisons are exact, so a changed text here would no longer match patterns already stored in
// configs.
const QString kSyncConflictPattern = QStringLiteral("*sync-conflict*");

// Keeps the first occurrence of each value and the order of the rest, so [a, b, a] becomes [a, b].
// The search is linear for each value, which suits short lists and needs nothing of T but
// equality.
template <typename T>
QList<T> withoutDuplicates(const QList<T> &values)
{
    QList<T> unique;
    for (const T &value : values) {
        if (!unique.contains(value)) {
            unique.append(value);
        }
    }
    return unique;
}

// A missing or null version counts as the one the format table assumes for such documents.
// Anything that is not an integer throws here; whether an integer is supported is left to the
// format table.
void validateAppConfigSchemaVersion(const MkJson &object)
{
    const MkStorageFormatVersion row = MkStorageFormatVersions::lookup(MkStorageFormat::appConfig);
    qint64 version = row.assumedWhenMissing;
    const auto found = object.find("schemaVersion");
    if (found != object.end() && !found->is_null()) {
        const std::optional<qint64> integer = mkJsonAsInteger(*found);
        if (!integer) {
            // A large unsigned integer is still an integer, just not a supported one.
            if (!found->is_number_unsigned()) {
                throw MkFormatException(
                    QStringLiteral("App config schemaVersion must be an integer"));
            }
            // An unsigned value above the qint64 range, such as 9223372036854775808, cannot be
            // converted, so the largest qint64 stands in for it and the document is judged by its
            // version instead of being reported as a wrong type.
            version = std::numeric_limits<qint64>::max();
        } else {
            version = *integer;
        }
    }
    MkStorageFormatVersions::require(MkStorageFormat::appConfig, version);
}

// Carries an older sync-conflict setting over into the exclude rules, adding one rule at most. The
// older key is read here but not written by toJson, so once a config has been saved the setting
// lives on only as an ordinary rule, and removing that rule afterwards lasts.
QList<WorkspaceIndexExcludeRule> withLegacySyncConflictRule(QList<WorkspaceIndexExcludeRule> rules,
                                                            const MkJson &object)
{
    const MkJson *legacy = mkJsonArray(object, "workspaceSyncConflictRules");
    if (legacy == nullptr) {
        return rules;
    }
    // An entry counts when its "enabled" is absent, null or true and its trimmed pattern equals
    // the sync-conflict one. An "enabled" of another type, such as the string "true", counts as
    // off, and an entry without a pattern compares as empty text and does not match.
    const auto isEnabledSyncConflictSetting = [](const MkJson &element) {
        if (!element.is_object()) {
            return false;
        }
        const auto enabled = element.find("enabled");
        const bool enabledOrUnset = enabled == element.end() || enabled->is_null() ||
                                    (enabled->is_boolean() && enabled->get<bool>());
        const auto pattern = element.find("pattern");
        QString patternText;
        if (pattern != element.end()) {
            const std::optional<QString> text = mkJsonAsString(*pattern);
            if (!text) {
                return false;
            }
            patternText = *text;
        }
        return enabledOrUnset && mkTrim(patternText) == kSyncConflictPattern;
    };
    const bool legacyEnabled =
        std::any_of(legacy->begin(), legacy->end(), isEnabledSyncConflictSetting);
    // Either the id or the pattern is enough, and whether the rule is enabled is not looked at. A
    // sync-conflict rule that the user has switched off therefore stays off instead of gaining an
    // enabled twin.
    const bool alreadyThere =
        std::any_of(rules.begin(), rules.end(), [](const WorkspaceIndexExcludeRule &rule) {
            return rule.id() == WorkspaceIndexExcludeRule::kDefaultSyncConflictId ||
                   rule.pattern() == kSyncConflictPattern;
        });
    if (legacyEnabled && !alreadyThere) {
        rules.append(WorkspaceIndexExcludeRule(WorkspaceIndexExcludeRule::kDefaultSyncConflictId,
                                               WorkspaceIndexExcludeRuleType::pathPattern,
                                               kSyncConflictPattern, true));
    }
    return rules;
}

// Drops elements that are not objects and workspaces without an id or a root directory, so one
// unusable entry does not cost the user the others. Nothing is caught here, though: an exception
// out of MkWorkspaceConfig::fromJson ends the whole load.
QList<MkWorkspaceConfig> readLocalWorkspaces(const MkJson &object)
{
    QList<MkWorkspaceConfig> workspaces;
    const MkJson *stored = mkJsonArray(object, "localWorkspaces");
    if (stored == nullptr) {
        return workspaces;
    }
    for (const MkJson &element : *stored) {
        if (!element.is_object()) {
            continue;
        }
        MkWorkspaceConfig workspace = MkWorkspaceConfig::fromJson(element);
        if (workspace.id().isEmpty() || workspace.rootDirectory().isEmpty()) {
            continue;
        }
        // Workspaces are looked up by id, so ids must be unique in the list. The first one wins:
        // two entries with the id "a" and different roots leave only the earlier root.
        const bool seen =
            std::any_of(workspaces.begin(), workspaces.end(), [&](const MkWorkspaceConfig &kept) {
                return kept.id() == workspace.id();
            });
        if (!seen) {
            workspaces.append(std::move(workspace));
        }
    }
    return workspaces;
}

// A value that is neither an object nor null makes the document unreadable.
std::optional<MkJson> readObjectOrNull(const MkJson &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_object()) {
        throw MkFormatException(
            QStringLiteral("Invalid app config field \"%1\": expected an object or null")
                .arg(QLatin1String(key)));
    }
    return *found;
}

// A scale outside the limits is moved to the nearer limit instead of being refused, so an extreme
// stored value still gives a usable document. Without a stored number the scale is 1.0.
double readDocumentZoomScale(const MkJson &object)
{
    const std::optional<double> scale = mkJsonNumber(object, "documentZoomScale");
    if (!scale) {
        return 1.0;
    }
    return std::clamp(*scale, MkAppConfig::kMinDocumentZoomScale,
                      MkAppConfig::kMaxDocumentZoomScale);
}

// Entries whose value is not an array are skipped, and elements that are not strings are dropped
// one by one: ["Ctrl+K", 5] keeps just "Ctrl+K". An empty array still makes an entry with no
// sequences, which differs from having no entry for that key.
MkKeyBindingOverrides readKeyBindingOverrides(const MkJson &object)
{
    MkKeyBindingOverrides overrides;
    const MkJson *stored = mkJsonObject(object, "keyBindingOverrides");
    if (stored == nullptr) {
        return overrides;
    }
    for (auto entry = stored->begin(); entry != stored->end(); ++entry) {
        if (!entry.value().is_array()) {
            continue;
        }
        QStringList sequences;
        for (const MkJson &element : entry.value()) {
            if (const std::optional<QString> sequence = mkJsonAsString(element)) {
                sequences.append(*sequence);
            }
        }
        overrides.insert(QString::fromStdString(entry.key()), sequences);
    }
    return overrides;
}

// A missing list means the defaults, but a stored empty list stays empty, so a user who turned
// every symbol off keeps that choice. Symbols outside the offered choices and repeats are dropped:
// ["*", "#", "*"] gives ["*"].
QStringList readAutoPairMarkdownSyntaxSymbols(const MkJson &object)
{
    const MkJson *stored = mkJsonArray(object, "autoPairMarkdownSyntaxSymbols");
    if (stored == nullptr) {
        return MkAppConfig::defaultAutoPairSymbols();
    }
    QStringList symbols;
    for (const MkJson &element : *stored) {
        const std::optional<QString> symbol = mkJsonAsString(element);
        if (symbol && MkAppConfig::autoPairSymbolChoices().contains(*symbol) &&
            !symbols.contains(*symbol)) {
            symbols.append(*symbol);
        }
    }
    return symbols;
}

// Text made only of whitespace counts as missing, so a cleared setting returns to its fallback on
// the next load. Other text loses its outer whitespace; the fallback is returned as it is.
QString readNonBlankTrimmed(const MkJson &object, const char *key, const QString &fallback)
{
    const std::optional<QString> text = mkJsonString(object, key);
    if (!text || mkIsBlank(*text)) {
        return fallback;
    }
    return mkTrim(*text);
}

// Codes that match no known action are ignored, so a config that names an action this build lacks
// still loads. Such a code is not kept and will be missing from the next save.
MkContextMenuPreferences readContextMenuPreferences(const MkJson &object)
{
    const std::optional<QStringList> codes = mkJsonStringList(object, "hiddenContextMenuActions");
    if (!codes) {
        return MkContextMenuPreferences();
    }
    std::set<MkContextMenuAction> hidden;
    for (const QString &code : *codes) {
        if (const std::optional<MkContextMenuAction> action = mkContextMenuActionFromCode(code)) {
            hidden.insert(*action);
        }
    }
    return MkContextMenuPreferences(std::move(hidden));
}

// Falls back to the default profile as a whole, without mixing in stored parts, when the profile
// is absent, cannot be parsed or names a legacy model. The catch keeps a damaged profile from
// making the entire config unreadable.
ReviewModelProfile readDefaultReviewModelProfile(const MkJson &object)
{
    const MkJson *stored = mkJsonObject(object, "defaultReviewModelProfile");
    if (stored == nullptr) {
        return ReviewModelProfile::defaultProfile();
    }
    try {
        ReviewModelProfile profile = ReviewModelProfile::fromJson(*stored);
        if (isLegacyReviewModelId(profile.model())) {
            return ReviewModelProfile::defaultProfile();
        }
        return profile;
    } catch (const std::exception &) {
        return ReviewModelProfile::defaultProfile();
    }
}

QList<MkWorkspacePanel> readEnabledWorkspacePanels(const MkJson &object)
{
    const std::optional<QStringList> codes = mkJsonStringList(object, "enabledWorkspacePanels");
    QList<MkWorkspacePanel> panels;
    // Walking the fixed panel table instead of the stored codes gives table order and drops
    // unknown codes and repeats. Without a stored list every panel is enabled; with one, a panel
    // not named in it is off, which also holds for a panel added to the table after the list was
    // saved.
    for (const MkWorkspacePanel panel : kMkWorkspacePanels) {
        if (!codes || codes->contains(toCode(panel))) {
            panels.append(panel);
        }
    }
    return panels;
}

bool readBool(const MkJson &object, const char *key, bool whenMissing)
{
    return mkConfigBoolOrNull(object, key, kRecord).value_or(whenMissing);
}

// A missing code becomes an empty string, which the callers hand to the code parsers together with
// the value to fall back on.
QString readCode(const MkJson &object, const char *key)
{
    return mkConfigStringOrNull(object, key, kRecord).value_or(QString());
}

} // namespace

// The list is also the filter for loading and the order for saving. Removing a symbol here drops
// it from stored configs when they are next read, and reordering changes the saved bytes and so
// the fingerprint.
const QStringList &MkAppConfig::autoPairSymbolChoices()
{
    static const QStringList symbols{
        QStringLiteral("*"), QStringLiteral("_"), QStringLiteral("~"),
        QStringLiteral("="), QStringLiteral("$"), QStringLiteral("`"),
        QStringLiteral("["), QStringLiteral("("), QStringLiteral("{")};
    return symbols;
}

// Must stay a subset of autoPairSymbolChoices, because toJson writes only symbols found there. Six
// of the nine choices are on; "_", "~" and "=" have to be chosen by the user.
const QStringList &MkAppConfig::defaultAutoPairSymbols()
{
    static const QStringList symbols{QStringLiteral("*"), QStringLiteral("$"),
                                     QStringLiteral("`"), QStringLiteral("["),
                                     QStringLiteral("("), QStringLiteral("{")};
    return symbols;
}

const QString &MkAppConfig::defaultLookupUrlTemplate()
{
    static const QString url = QStringLiteral("https://www.dictionary.com/search?q={word}");
    return url;
}

const QString &MkAppConfig::defaultOnlineSearchUrlTemplate()
{
    static const QString url = QStringLiteral("https://www.bing.com/search?q={query}");
    return url;
}

// These defaults match what fromJson gives for a document that lacks the same keys, all panels
// enabled included. A default changed here has to be changed in the matching reader as well, or
// new and loaded configs will differ.
MkAppConfig::MkAppConfig()
    : m_autoPairMarkdownSyntaxSymbols(defaultAutoPairSymbols()),
      m_lookupUrlTemplate(defaultLookupUrlTemplate()),
      m_onlineSearchUrlTemplate(defaultOnlineSearchUrlTemplate()),
      m_mediaStoragePath(kDefaultMediaStoragePath),
      m_enabledWorkspacePanels(kMkWorkspacePanels.begin(), kMkWorkspacePanels.end())
{
}

MkAppConfig::MkAppConfig(const MkAppConfig &other) = default;
MkAppConfig::MkAppConfig(MkAppConfig &&other) noexcept = default;
MkAppConfig &MkAppConfig::operator=(const MkAppConfig &other) = default;
MkAppConfig &MkAppConfig::operator=(MkAppConfig &&other) noexcept = default;
MkAppConfig::~MkAppConfig() = default;

bool MkAppConfig::isWorkspacePanelEnabled(MkWorkspacePanel panel) const
{
    return m_enabledWorkspacePanels.contains(panel);
}

MkAppConfig MkAppConfig::copyWith() const
{
    return copyWith(Changes {});
}

// Starts from a full copy, so a field left unset in the changes keeps its present value, and this
// object is not altered. The onboarding flag is not among the fields applied here and is carried
// over as it is.
MkAppConfig MkAppConfig::copyWith(const Changes &changes) const
{
    MkAppConfig copy = *this;
    // Replacing the workspaces does not recheck the last active id below. A caller that removes
    // the active workspace has to pass a new id in the same changes; otherwise the old id stays
    // until a later load replaces it.
    if (changes.localWorkspaces) {
        copy.m_localWorkspaces = *changes.localWorkspaces;
    }
    if (changes.lastActiveLocalWorkspaceId) {
        copy.m_lastActiveLocalWorkspaceId = *changes.lastActiveLocalWorkspaceId;
    }
    copy.m_startupWorkspaceKind = changes.startupWorkspaceKind.value_or(m_startupWorkspaceKind);
    copy.m_uiLanguage = changes.uiLanguage.value_or(m_uiLanguage);
    copy.m_themeMode = changes.themeMode.value_or(m_themeMode);
    copy.m_motionMode = changes.motionMode.value_or(m_motionMode);
    copy.m_eInkModeEnabled = changes.eInkModeEnabled.value_or(m_eInkModeEnabled);
    if (changes.documentFontFamily) {
        copy.m_documentFontFamily = *changes.documentFontFamily;
    }
    if (changes.documentCjkFontFamily) {
        copy.m_documentCjkFontFamily = *changes.documentCjkFontFamily;
    }
    copy.m_documentZoomScale = changes.documentZoomScale.value_or(m_documentZoomScale);
    if (changes.summonHotKey) {
        copy.m_summonHotKey = *changes.summonHotKey;
    }
    if (changes.keyBindingOverrides) {
        copy.m_keyBindingOverrides = *changes.keyBindingOverrides;
    }
    copy.m_documentAutosaveEnabled =
        changes.documentAutosaveEnabled.value_or(m_documentAutosaveEnabled);
    copy.m_spellCheckEnabled = changes.spellCheckEnabled.value_or(m_spellCheckEnabled);
    copy.m_autoPairMarkdownSyntaxEnabled =
        changes.autoPairMarkdownSyntaxEnabled.value_or(m_autoPairMarkdownSyntaxEnabled);
    // Repeats are removed but the caller's order is kept in memory. The symbols are not checked
    // against the choices at this point; one that is not offered is left out when the config is
    // saved.
    if (changes.autoPairMarkdownSyntaxSymbols) {
        copy.m_autoPairMarkdownSyntaxSymbols =
            withoutDuplicates(*changes.autoPairMarkdownSyntaxSymbols);
    }
    copy.m_autoCorrectTypingEnabled =
        changes.autoCorrectTypingEnabled.value_or(m_autoCorrectTypingEnabled);
    copy.m_customDictionaryDestination =
        changes.customDictionaryDestination.value_or(m_customDictionaryDestination);
    copy.m_lookupUrlTemplate = changes.lookupUrlTemplate.value_or(m_lookupUrlTemplate);
    copy.m_onlineSearchUrlTemplate =
        changes.onlineSearchUrlTemplate.value_or(m_onlineSearchUrlTemplate);
    if (changes.contextMenuPreferences) {
        copy.m_contextMenuPreferences = *changes.contextMenuPreferences;
    }
    if (changes.defaultReviewModelProfile) {
        copy.m_defaultReviewModelProfile = *changes.defaultReviewModelProfile;
    }
    copy.m_mediaStorageMode = changes.mediaStorageMode.value_or(m_mediaStorageMode);
    copy.m_mediaStoragePath = changes.mediaStoragePath.value_or(m_mediaStoragePath);
    if (changes.rawOutlineRules) {
        copy.m_rawOutlineRules = *changes.rawOutlineRules;
    }
    if (changes.enabledWorkspacePanels) {
        copy.m_enabledWorkspacePanels = withoutDuplicates(*changes.enabledWorkspacePanels);
    }
    if (changes.workspaceIndexExcludeRules) {
        copy.m_workspaceIndexExcludeRules = *changes.workspaceIndexExcludeRules;
    }
    copy.m_workspaceIndexExcludeRulesInitialized =
        changes.workspaceIndexExcludeRulesInitialized.value_or(
            m_workspaceIndexExcludeRulesInitialized);
    return copy;
}

// Throws MkFormatException when the document is not an object. Top-level keys that are not read
// here are not remembered, so they disappear once the result is saved again.
MkAppConfig MkAppConfig::fromJson(const MkJson &object, const MkClock &clock)
{
    if (!object.is_object()) {
        throw MkFormatException(QStringLiteral("App config must be a JSON object"));
    }
    // Has to run before any field is read, since the readers below assume the layout of a
    // supported version.
    validateAppConfigSchemaVersion(object);

    MkAppConfig config;
    const auto storedRules = object.find("workspaceIndexExcludeRules");
    // A document without the key hands the reader a null value. The older sync-conflict setting is
    // merged into the reader's result, not before it, because the merge must see the stored rules
    // to know whether one already covers the pattern.
    config.m_workspaceIndexExcludeRules = withLegacySyncConflictRule(
        readWorkspaceIndexExcludeRules(storedRules == object.end() ? MkJson() : *storedRules,
                                       clock),
        object);

    config.m_localWorkspaces = readLocalWorkspaces(object);
    const std::optional<QString> lastActive =
        mkConfigStringOrNull(object, "lastActiveLocalWorkspaceId", kRecord);
    // The stored id is kept only if its workspace survived the reading above, so this must follow
    // readLocalWorkspaces. With workspaces "a" and "b" and a stored id of "c", the first one, "a",
    // becomes active; with no workspaces the id stays unset.
    const bool lastActiveKept =
        lastActive && std::any_of(config.m_localWorkspaces.begin(), config.m_localWorkspaces.end(),
                                  [&](const MkWorkspaceConfig &workspace) {
                                      return workspace.id() == *lastActive;
                                  });
    if (lastActiveKept) {
        config.m_lastActiveLocalWorkspaceId = lastActive;
    } else if (!config.m_localWorkspaces.isEmpty()) {
        config.m_lastActiveLocalWorkspaceId = config.m_localWorkspaces.first().id();
    }

    config.m_startupWorkspaceKind =
        fromCode(readCode(object, "startupWorkspaceKind"), MkStartupWorkspaceKind::none);
    config.m_uiLanguage =
        mkUiLanguageFromCode(readCode(object, "uiLanguage"), MkUiLanguage::system);
    config.m_themeMode = fromCode(readCode(object, "themeMode"), MkAppThemeMode::system);
    config.m_motionMode = fromCode(readCode(object, "motionMode"), MkMotionMode::system);
    // Missing means completed, so a document written without this flag does not count as a new
    // user's.
    config.m_onboardingCompleted = readBool(object, "onboardingCompleted", true);
    config.m_eInkModeEnabled = readBool(object, "eInkModeEnabled", false);
    config.m_documentFontFamily = mkConfigStringOrNull(object, "documentFontFamily", kRecord);
    config.m_documentCjkFontFamily = mkConfigStringOrNull(object, "documentCjkFontFamily", kRecord);
    config.m_documentZoomScale = readDocumentZoomScale(object);
    // Stricter than most fields: a value that is neither an object nor null fails the whole load
    // instead of being dropped.
    config.m_summonHotKey = readObjectOrNull(object, "summonHotKey");
    config.m_keyBindingOverrides = readKeyBindingOverrides(object);
    config.m_documentAutosaveEnabled = readBool(object, "documentAutosaveEnabled", false);
    config.m_spellCheckEnabled = readBool(object, "spellCheckEnabled", false);
    config.m_autoPairMarkdownSyntaxEnabled =
        readBool(object, "autoPairMarkdownSyntaxEnabled", true);
    config.m_autoPairMarkdownSyntaxSymbols = readAutoPairMarkdownSyntaxSymbols(object);
    config.m_autoCorrectTypingEnabled = readBool(object, "autoCorrectTypingEnabled", true);
    config.m_customDictionaryDestination = fromCode(readCode(object, "customDictionaryDestination"),
                                                    MkCustomDictionaryDestination::device);
    config.m_lookupUrlTemplate =
        readNonBlankTrimmed(object, "lookupUrlTemplate", defaultLookupUrlTemplate());
    config.m_onlineSearchUrlTemplate =
        readNonBlankTrimmed(object, "onlineSearchUrlTemplate", defaultOnlineSearchUrlTemplate());
    config.m_contextMenuPreferences = readContextMenuPreferences(object);
    config.m_defaultReviewModelProfile = readDefaultReviewModelProfile(object);
    config.m_mediaStorageMode =
        fromCode(readCode(object, "mediaStorageMode"), MkMediaStorageMode::embedded);
    config.m_mediaStoragePath =
        readNonBlankTrimmed(object, "mediaStoragePath", kDefaultMediaStoragePath);
    const auto storedOutlineRules = object.find("rawOutlineRules");
    // Without the key the rules stay unset, and toJson then leaves the key out again, so "not
    // configured" survives a round trip and is not confused with an empty list.
    if (storedOutlineRules != object.end()) {
        config.m_rawOutlineRules = readRawOutlineRules(*storedOutlineRules);
    }
    config.m_enabledWorkspacePanels = readEnabledWorkspacePanels(object);
    // False when missing, which lets initializeWorkspaceFileRules put in the default rules for a
    // config that has not been through it.
    config.m_workspaceIndexExcludeRulesInitialized =
        readBool(object, "workspaceIndexExcludeRulesInitialized", false);
    return config;
}

// Unset texts and an unset hot key are written as null, which the readers treat like a missing
// key. The raw outline rules are the exception and are left out when unset.
MkJson MkAppConfig::toJson() const
{
    const auto stringOrNull = [](const std::optional<QString> &text) {
        return text ? mkJsonFromString(*text) : MkJson(nullptr);
    };

    MkJson object = MkJson::object();
    // Stamps the current version whatever version the config was loaded from, so saving also
    // brings an older document up to the present format.
    object["schemaVersion"] = MkStorageFormatVersions::lookup(MkStorageFormat::appConfig).current;
    MkJson workspaces = MkJson::array();
    for (const MkWorkspaceConfig &workspace : m_localWorkspaces) {
        workspaces.push_back(workspace.toJson());
    }
    object["localWorkspaces"] = std::move(workspaces);
    object["lastActiveLocalWorkspaceId"] = stringOrNull(m_lastActiveLocalWorkspaceId);
    object["startupWorkspaceKind"] = mkJsonFromString(toCode(m_startupWorkspaceKind));
    object["uiLanguage"] = mkJsonFromString(mkUiLanguageToCode(m_uiLanguage));
    object["themeMode"] = mkJsonFromString(toCode(m_themeMode));
    object["motionMode"] = mkJsonFromString(toCode(m_motionMode));
    object["onboardingCompleted"] = m_onboardingCompleted;
    object["eInkModeEnabled"] = m_eInkModeEnabled;
    object["documentFontFamily"] = stringOrNull(m_documentFontFamily);
    object["documentCjkFontFamily"] = stringOrNull(m_documentCjkFontFamily);
    object["documentZoomScale"] = m_documentZoomScale;
    object["summonHotKey"] = m_summonHotKey ? *m_summonHotKey : MkJson(nullptr);
    MkJson overrides = MkJson::object();
    for (auto entry = m_keyBindingOverrides.begin(); entry != m_keyBindingOverrides.end();
         ++entry) {
        overrides[entry.key().toStdString()] = mkJsonFromStringList(entry.value());
    }
    object["keyBindingOverrides"] = std::move(overrides);
    object["documentAutosaveEnabled"] = m_documentAutosaveEnabled;
    object["spellCheckEnabled"] = m_spellCheckEnabled;
    object["autoPairMarkdownSyntaxEnabled"] = m_autoPairMarkdownSyntaxEnabled;
    MkJson symbols = MkJson::array();
    // Iterating over the choices makes the output independent of the order in memory: a config
    // holding "$" then "*" and one holding "*" then "$" both save "*" first, and so have equal
    // fingerprints.
    for (const QString &symbol : autoPairSymbolChoices()) {
        if (m_autoPairMarkdownSyntaxSymbols.contains(symbol)) {
            symbols.push_back(mkJsonFromString(symbol));
        }
    }
    object["autoPairMarkdownSyntaxSymbols"] = std::move(symbols);
    object["autoCorrectTypingEnabled"] = m_autoCorrectTypingEnabled;
    object["customDictionaryDestination"] = mkJsonFromString(toCode(m_customDictionaryDestination));
    object["lookupUrlTemplate"] = mkJsonFromString(m_lookupUrlTemplate);
    object["onlineSearchUrlTemplate"] = mkJsonFromString(m_onlineSearchUrlTemplate);
    MkJson hidden = MkJson::array();
    for (const MkContextMenuAction action : m_contextMenuPreferences.hiddenActions()) {
        hidden.push_back(mkJsonFromString(toCode(action)));
    }
    object["hiddenContextMenuActions"] = std::move(hidden);
    object["defaultReviewModelProfile"] = m_defaultReviewModelProfile.toJson();
    object["mediaStorageMode"] = mkJsonFromString(toCode(m_mediaStorageMode));
    object["mediaStoragePath"] = mkJsonFromString(m_mediaStoragePath);
    if (m_rawOutlineRules) {
        MkJson rules = MkJson::array();
        for (const MkRawOutlineRuleConfig &rule : *m_rawOutlineRules) {
            rules.push_back(rule.toJson());
        }
        object["rawOutlineRules"] = std::move(rules);
    }
    MkJson panels = MkJson::array();
    // Written in table order for the same reason as the symbols, so the order in which panels were
    // enabled is not saved.
    for (const MkWorkspacePanel panel : kMkWorkspacePanels) {
        if (m_enabledWorkspacePanels.contains(panel)) {
            panels.push_back(mkJsonFromString(toCode(panel)));
        }
    }
    object["enabledWorkspacePanels"] = std::move(panels);
    MkJson excludeRules = MkJson::array();
    for (const WorkspaceIndexExcludeRule &rule : m_workspaceIndexExcludeRules) {
        excludeRules.push_back(rule.toJson());
    }
    object["workspaceIndexExcludeRules"] = std::move(excludeRules);
    object["workspaceIndexExcludeRulesInitialized"] = m_workspaceIndexExcludeRulesInitialized;
    return object;
}

// The full compact JSON and not a hash, so equal bytes mean equal saved settings. The order of
// workspaces and exclude rules does count, since toJson writes those lists as they are held.
QByteArray MkAppConfig::fingerprint() const
{
    return mkJsonCompact(toJson());
}

// Gives a config its default exclude rules once. When the flag is set the config comes back
// unchanged, so defaults the user has deleted do not return. Nothing is stored here: the caller
// has to save the result, or the next load will start from the unset flag again.
MkAppConfig initializeWorkspaceFileRules(const MkAppConfig &config)
{
    if (config.workspaceIndexExcludeRulesInitialized()) {
        return config;
    }
    // The second rule uses the same id and pattern that withLegacySyncConflictRule looks for, so a
    // later load finds it and does not add another.
    const QList<WorkspaceIndexExcludeRule> defaults{
        WorkspaceIndexExcludeRule(WorkspaceIndexExcludeRule::kDefaultDotFoldersId,
                                  WorkspaceIndexExcludeRuleType::pathPattern, QStringLiteral(".*/"),
                                  true),
        WorkspaceIndexExcludeRule(WorkspaceIndexExcludeRule::kDefaultSyncConflictId,
                                  WorkspaceIndexExcludeRuleType::pathPattern, kSyncConflictPattern,
                                  true),
    };
    // The defaults replace the whole rule list and are not added to it. The flag is set in the
    // same copy, so no config exists with the defaults in place but still marked as not
    // initialized. Designated initializers must follow the order in which Changes declares its
    // fields.
    return config.copyWith({.workspaceIndexExcludeRules = defaults,
                            .workspaceIndexExcludeRulesInitialized = true});
}
