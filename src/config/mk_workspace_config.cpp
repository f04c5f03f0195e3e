/*
 * Reads one workspace from JSON, holds it as a value and writes it back. The two groups of fields
 * differ in strictness: the three identifying strings go through a reader that raises on a wrong
 * type, while the lists drop what they cannot use and carry on. Changes are made with copyWith,
 * which builds a new object through the same constructor and so applies the same limit on recent
 * files.
 */
#include "config/mk_workspace_config.h"

#include "config/mk_config_json_fields.h"

namespace {

QStringList readRecentFiles(const MkJson &object)
{
    const auto found = object.find("recentFiles");
    QStringList files;
    if (found == object.end() || !found->is_array()) {
        return files;
    }
    for (const MkJson &element : *found) {
        // The limit counts kept entries, not array elements: twelve elements with two duplicates
        // still fill all ten places.
        if (files.size() == MkWorkspaceConfig::kMaxRecentFiles) {
            break;
        }
        const std::optional<QString> file = mkJsonAsString(element);
        // The first occurrence wins, which preserves the stored order: "a", "b", "a", "" gives
        // "a", "b". The comparison is case-sensitive.
        if (file && !file->isEmpty() && !files.contains(*file)) {
            files.append(*file);
        }
    }
    return files;
}

// Filters like readRecentFiles but without a limit, since dropping an excluded path would bring
// its notes back into review.
QStringList readPaths(const MkJson &object, const char *key)
{
    const auto found = object.find(key);
    QStringList paths;
    if (found == object.end() || !found->is_array()) {
        return paths;
    }
    for (const MkJson &element : *found) {
        const std::optional<QString> path = mkJsonAsString(element);
        if (path && !path->isEmpty() && !paths.contains(*path)) {
            paths.append(*path);
        }
    }
    return paths;
}

} // namespace

// Cuts the recent files from the end, so the newest stay. Duplicates and empty entries are not
// filtered here; the JSON readers do that.
MkWorkspaceConfig::MkWorkspaceConfig(QString id, QString name, QString rootDirectory,
                                     QStringList recentFiles, QStringList recallExcludedFilePaths,
                                     QStringList recallExcludedFolderPaths)
    : m_id(std::move(id)), m_name(std::move(name)), m_rootDirectory(std::move(rootDirectory)),
      m_recentFiles(recentFiles.mid(0, kMaxRecentFiles)),
      m_recallExcludedFilePaths(std::move(recallExcludedFilePaths)),
      m_recallExcludedFolderPaths(std::move(recallExcludedFolderPaths))
{
}

// None keeps the current list, while an empty list replaces it and so clears it.
MkWorkspaceConfig MkWorkspaceConfig::copyWith(
    std::optional<QStringList> recentFiles, std::optional<QStringList> recallExcludedFilePaths,
    std::optional<QStringList> recallExcludedFolderPaths) const
{
    return MkWorkspaceConfig(m_id, m_name, m_rootDirectory, recentFiles.value_or(m_recentFiles),
                             recallExcludedFilePaths.value_or(m_recallExcludedFilePaths),
                             recallExcludedFolderPaths.value_or(m_recallExcludedFolderPaths));
}

MkWorkspaceConfig MkWorkspaceConfig::fromJson(const MkJson &object)
{
    // A missing or null string becomes empty. The order in which the arguments are evaluated is
    // unspecified, so with several malformed strings any of them may be the one named in the
    // error.
    return MkWorkspaceConfig(mkConfigStringOrNull(object, "id", "workspace").value_or(QString()),
                             mkConfigStringOrNull(object, "name", "workspace").value_or(QString()),
                             mkConfigStringOrNull(object, "rootDirectory", "workspace")
                                 .value_or(QString()),
                             readRecentFiles(object),
                             readPaths(object, "recallExcludedFilePaths"),
                             readPaths(object, "recallExcludedFolderPaths"));
}

MkJson MkWorkspaceConfig::toJson() const
{
    MkJson object = MkJson::object();
    object["id"] = mkJsonFromString(m_id);
    object["name"] = mkJsonFromString(m_name);
    object["rootDirectory"] = mkJsonFromString(m_rootDirectory);
    object["recentFiles"] = mkJsonFromStringList(m_recentFiles.mid(0, kMaxRecentFiles));
    object["recallExcludedFilePaths"] = mkJsonFromStringList(m_recallExcludedFilePaths);
    object["recallExcludedFolderPaths"] = mkJsonFromStringList(m_recallExcludedFolderPaths);
    return object;
}
