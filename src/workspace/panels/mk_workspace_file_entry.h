#pragma once

#include <QString>

enum class WorkspaceFileEntryType
{
    directory,
    file,
};

// One entry of a listed folder.
class WorkspaceFileEntry
{
public:
    // `name` is taken from the path: what follows its last "\", and of that its last "/".
    WorkspaceFileEntry(QString path, WorkspaceFileEntryType type);

    // Absolute, as the directory listing returned it.
    const QString &path() const { return m_path; }
    const QString &name() const { return m_name; }
    WorkspaceFileEntryType type() const { return m_type; }

    bool operator==(const WorkspaceFileEntry &) const = default;

private:
    QString m_path;
    QString m_name;
    WorkspaceFileEntryType m_type;
};
