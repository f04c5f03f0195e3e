#pragma once

#include "foundation/mk_json.h"
#include "foundation/mk_paths.h"
#include "foundation/mk_time.h"

#include <QList>
#include <QString>

#include <optional>

enum class WorkspaceIndexExcludeRuleType { pathPattern, fileNameContains };

QString toCode(WorkspaceIndexExcludeRuleType type);
WorkspaceIndexExcludeRuleType fromCode(const QString &code, WorkspaceIndexExcludeRuleType fallback);

// A user's rule that keeps files and folders out of the workspace index. The same rule must
// exclude the same paths in the index sync, the search and card queries and the cloud index,
// so matching lives here only.
class WorkspaceIndexExcludeRule
{
public:
    static inline const QString kDefaultDotFoldersId = QStringLiteral("default-dot-folders");
    static inline const QString kDefaultSyncConflictId = QStringLiteral("default-sync-conflict");

    WorkspaceIndexExcludeRule() = default;
    WorkspaceIndexExcludeRule(QString id, WorkspaceIndexExcludeRuleType type, QString pattern,
                              bool enabled = true);

    const QString &id() const { return m_id; }
    WorkspaceIndexExcludeRuleType type() const { return m_type; }
    const QString &pattern() const { return m_pattern; }
    bool enabled() const { return m_enabled; }

    // Whether the rule excludes the absolute `path` inside the workspace folder `root`.
    bool matches(const QString &path, const QString &root, bool isDirectory,
                 const MkPathRules &rules = MkPathRules::host()) const;

    // "id", "type", "pattern" must be strings or null and "enabled" a boolean or null; another
    // type raises MkFormatException (the configuration is then unreadable). A rule without an id
    // gets "rule-" and the clock's microseconds, a new one at every reading until written back.
    static WorkspaceIndexExcludeRule fromJson(const MkJson &object,
                                              const MkClock &clock = MkClock::system());
    MkJson toJson() const;

    bool operator==(const WorkspaceIndexExcludeRule &other) const = default;

private:
    QString m_id;
    WorkspaceIndexExcludeRuleType m_type = WorkspaceIndexExcludeRuleType::pathPattern;
    QString m_pattern;
    bool m_enabled = true;
};

// The rules stored under a configuration key: the object elements in stored order, without
// rules whose pattern is blank. Anything but an array gives no rules.
QList<WorkspaceIndexExcludeRule> readWorkspaceIndexExcludeRules(
    const MkJson &value, const MkClock &clock = MkClock::system());

bool isWorkspaceIndexExcluded(const QString &path, const QString &root,
                              const QList<WorkspaceIndexExcludeRule> &rules,
                              bool isDirectory = false,
                              const MkPathRules &pathRules = MkPathRules::host());

// `path` relative to `root` with "/" separators; a path outside the root climbs with "..".
// Windows mode ignores letter case and turns "\" into "/"; in POSIX mode a backslash is part of
// a name.
QString relativePatternPath(const QString &path, const QString &root,
                            const MkPathRules &rules = MkPathRules::host());
