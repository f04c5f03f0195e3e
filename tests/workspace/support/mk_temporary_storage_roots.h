#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// Points the program's roaming and local data roots (the configuration, the search indexes)
// into a temporary folder for as long as it lives, so a test never reads or writes the user's.
class MkTemporaryStorageRoots
{
public:
    MkTemporaryStorageRoots();
    ~MkTemporaryStorageRoots();

    MkTemporaryStorageRoots(const MkTemporaryStorageRoots &) = delete;
    MkTemporaryStorageRoots &operator=(const MkTemporaryStorageRoots &) = delete;

    QString roamingRoot() const { return m_folder.filePath(QStringLiteral("roaming")); }
    QString localRoot() const { return m_folder.filePath(QStringLiteral("local")); }
    // Where the application configuration is read from beside these roots.
    QString executableFolder() const { return m_folder.filePath(QStringLiteral("exe")); }
    // The user's documents folder for the page, where a first run makes the default workspace.
    QString documentsFolder() const { return m_folder.filePath(QStringLiteral("Documents")); }

private:
    QTemporaryDir m_folder;
    std::optional<QByteArray> m_savedRoaming;
    std::optional<QByteArray> m_savedLocal;
};
