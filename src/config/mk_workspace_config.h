#pragma once

#include "foundation/mk_json.h"

#include <QString>
#include <QStringList>

#include <optional>

// One local workspace of the application configuration: a folder the user opened as a
// workspace, its recently opened files and the notes and folders kept out of review.
class MkWorkspaceConfig
{
public:
    static constexpr qsizetype kMaxRecentFiles = 10;

    MkWorkspaceConfig() = default;
    // `recentFiles` keeps at most its first kMaxRecentFiles entries.
    MkWorkspaceConfig(QString id, QString name, QString rootDirectory, QStringList recentFiles = {},
                      QStringList recallExcludedFilePaths = {},
                      QStringList recallExcludedFolderPaths = {});

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    // Absolute path of the workspace folder.
    const QString &rootDirectory() const { return m_rootDirectory; }
    // Newest first.
    const QStringList &recentFiles() const { return m_recentFiles; }
    const QStringList &recallExcludedFilePaths() const { return m_recallExcludedFilePaths; }
    const QStringList &recallExcludedFolderPaths() const { return m_recallExcludedFolderPaths; }

    // The id, name and root folder identify the workspace and cannot be changed by copying.
    MkWorkspaceConfig copyWith(
        std::optional<QStringList> recentFiles,
        std::optional<QStringList> recallExcludedFilePaths = std::nullopt,
        std::optional<QStringList> recallExcludedFolderPaths = std::nullopt) const;

    // "id", "name" and "rootDirectory" must be strings or null; any other type raises
    // MkFormatException, which makes the whole configuration unreadable. The lists fall back.
    static MkWorkspaceConfig fromJson(const MkJson &object);
    MkJson toJson() const;

private:
    QString m_id;
    QString m_name;
    QString m_rootDirectory;
    QStringList m_recentFiles;
    QStringList m_recallExcludedFilePaths;
    QStringList m_recallExcludedFolderPaths;
};
