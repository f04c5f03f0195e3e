#pragma once

#include <QString>
#include <QStringView>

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
    // For a caller that already knows where the name begins (nameStart(path)); a folder of
    // many entries is listed without searching each path again.
    WorkspaceFileEntry(QString path, qsizetype nameStart, WorkspaceFileEntryType type);

    // Where the name begins in `path`.
    static qsizetype nameStart(QStringView path);

    // Absolute, as the directory listing returned it.
    const QString &path() const { return m_path; }
    // The end of the path, so that a listing holds one string per entry.
    QStringView name() const { return QStringView(m_path).sliced(m_nameStart); }
    WorkspaceFileEntryType type() const { return m_type; }

    bool operator==(const WorkspaceFileEntry &) const = default;

private:
    QString m_path;
    qsizetype m_nameStart;
    WorkspaceFileEntryType m_type;
};
