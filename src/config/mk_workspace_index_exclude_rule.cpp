/*
 * Reads, writes and applies the rules that keep paths out of the workspace index. Stored elements
 * pass through fromJson, which fills gaps and updates old default patterns, and the list reader
 * then drops rules without a pattern. For a path, isWorkspaceIndexExcluded asks the rules in turn,
 * and a rule compares either the file name or, through WorkspaceIndexPathPattern, the whole path.
 * The last function expresses a path relative to the root, climbing with ".." when the path lies
 * outside it.
 */
#include "config/mk_workspace_index_exclude_rule.h"

#include "config/mk_config_json_fields.h"
#include "config/mk_workspace_index_path_pattern.h"
#include "foundation/mk_text.h"

QString toCode(WorkspaceIndexExcludeRuleType type)
{
    switch (type) {
    case WorkspaceIndexExcludeRuleType::pathPattern:
        return QStringLiteral("pathPattern");
    case WorkspaceIndexExcludeRuleType::fileNameContains:
        return QStringLiteral("fileNameContains");
    }
    return {};
}

WorkspaceIndexExcludeRuleType fromCode(const QString &code, WorkspaceIndexExcludeRuleType fallback)
{
    // A type missing from this list would be written but read back as the fallback.
    for (const WorkspaceIndexExcludeRuleType type :
         {WorkspaceIndexExcludeRuleType::pathPattern,
          WorkspaceIndexExcludeRuleType::fileNameContains}) {
        if (toCode(type) == code) {
            return type;
        }
    }
    return fallback;
}

namespace {

QString readId(const MkJson &object, const MkClock &clock)
{
    const QString id =
        mkTrim(mkConfigStringOrNull(object, "id", "exclusion rule").value_or(QString()));
    if (!id.isEmpty()) {
        return id;
    }
    // The id comes from the clock, so reading the same text again can give another id until the
    // rule has been stored with this one.
    return QStringLiteral("rule-") + QString::number(clock.now().microsecondsSinceEpoch());
}

// Earlier versions stored the default rules with patterns that now read differently.
QString readPattern(const QString &id, const QString &trimmedPattern)
{
    if (id == WorkspaceIndexExcludeRule::kDefaultDotFoldersId
        && (trimmedPattern == QLatin1String("**/.*/**")
            || trimmedPattern == QLatin1String(".*/"))) {
        return QStringLiteral(".*/");
    }
    if (id == WorkspaceIndexExcludeRule::kDefaultSyncConflictId
        && (trimmedPattern == QLatin1String("**/*sync-conflict*")
            || trimmedPattern == QLatin1String("*sync-conflict*"))) {
        return QStringLiteral("*sync-conflict*");
    }
    return trimmedPattern;
}

} // namespace

WorkspaceIndexExcludeRule::WorkspaceIndexExcludeRule(QString id, WorkspaceIndexExcludeRuleType type,
                                                     QString pattern, bool enabled)
    : m_id(std::move(id)), m_type(type), m_pattern(std::move(pattern)), m_enabled(enabled)
{
}

bool WorkspaceIndexExcludeRule::matches(const QString &path, const QString &root, bool isDirectory,
                                        const MkPathRules &rules) const
{
    const QString trimmed = mkTrim(m_pattern);
    // A blank pattern matches nothing; without this test an empty file-name text would be
    // contained in every name and exclude everything.
    if (!m_enabled || trimmed.isEmpty()) {
        return false;
    }
    switch (m_type) {
    case WorkspaceIndexExcludeRuleType::fileNameContains:
        // Both sides are lowered, so "Draft" matches "my-draft.md". Only the last path component
        // is looked at, not the folders above it.
        return rules.fileName(path).toLower().contains(m_pattern.toLower());
    case WorkspaceIndexExcludeRuleType::pathPattern:
        return WorkspaceIndexPathPattern(trimmed).matches(path, root, isDirectory, rules);
    }
    return false;
}

WorkspaceIndexExcludeRule WorkspaceIndexExcludeRule::fromJson(const MkJson &object,
                                                              const MkClock &clock)
{
    // The id is read first because readPattern needs it to recognise the default rules.
    const QString id = readId(object, clock);
    const std::optional<QString> typeCode = mkConfigStringOrNull(object, "type", "exclusion rule");
    const WorkspaceIndexExcludeRuleType type =
        fromCode(typeCode.value_or(QString()), WorkspaceIndexExcludeRuleType::pathPattern);
    QString pattern =
        mkTrim(mkConfigStringOrNull(object, "pattern", "exclusion rule").value_or(QString()));
    // A file-name text is taken literally, so it is left out of the pattern update even under a
    // default id.
    if (type == WorkspaceIndexExcludeRuleType::pathPattern) {
        pattern = readPattern(id, pattern);
    }
    // A rule stored without the field counts as switched on.
    const bool enabled = mkConfigBoolOrNull(object, "enabled", "exclusion rule").value_or(true);
    return WorkspaceIndexExcludeRule(id, type, pattern, enabled);
}

MkJson WorkspaceIndexExcludeRule::toJson() const
{
    MkJson object = MkJson::object();
    object["id"] = mkJsonFromString(m_id);
    object["type"] = mkJsonFromString(toCode(m_type));
    object["pattern"] = mkJsonFromString(m_pattern);
    object["enabled"] = m_enabled;
    return object;
}

QList<WorkspaceIndexExcludeRule> readWorkspaceIndexExcludeRules(const MkJson &value,
                                                                const MkClock &clock)
{
    QList<WorkspaceIndexExcludeRule> rules;
    if (!value.is_array()) {
        return rules;
    }
    for (const MkJson &element : value) {
        // A non-object element is skipped, but an object with a wrongly typed field raises out of
        // the whole read.
        if (!element.is_object()) {
            continue;
        }
        WorkspaceIndexExcludeRule rule = WorkspaceIndexExcludeRule::fromJson(element, clock);
        if (!mkIsBlank(rule.pattern())) {
            rules.append(std::move(rule));
        }
    }
    return rules;
}

bool isWorkspaceIndexExcluded(const QString &path, const QString &root,
                              const QList<WorkspaceIndexExcludeRule> &rules, bool isDirectory,
                              const MkPathRules &pathRules)
{
    // One matching rule is enough and no rule can bring a path back, so the order does not affect
    // the result. An empty list excludes nothing.
    for (const WorkspaceIndexExcludeRule &rule : rules) {
        if (rule.matches(path, root, isDirectory, pathRules)) {
            return true;
        }
    }
    return false;
}

// For root /a/b and path /a/c/d the climb stops at /a after one level, leaving c/d below it, and
// the result is ../c/d.
QString relativePatternPath(const QString &path, const QString &root, const MkPathRules &rules)
{
    const QString absolutePath = rules.absolute(path);
    QString ancestor = rules.absolute(root);
    int levelsUp = 0;
    // Climb from the root until the path lies below; isWithinRoot folds case in Windows mode.
    while (!rules.isWithinRoot(absolutePath, ancestor)) {
        const QString parent = rules.parent(ancestor);
        // A parent equal to its child marks the top; without this exit the loop would never end.
        if (parent == ancestor) {
            // Another drive or share: no relative path exists, so the rules see the whole path.
            return rules.toPortable(absolutePath);
        }
        ancestor = parent;
        ++levelsUp;
    }
    const QString below = rules.relativeWithinRoot(absolutePath, ancestor).value_or(QString());
    QStringList parts;
    for (int level = 0; level < levelsUp; ++level) {
        parts.append(QStringLiteral(".."));
    }
    // A "." is dropped after a climb, so root /a/b with path /a gives ".."; it stays when the path
    // is the root itself, where the result would otherwise be empty.
    if (below != u'.' || parts.isEmpty()) {
        parts.append(below);
    }
    return rules.toPortable(parts.join(rules.separator()));
}
