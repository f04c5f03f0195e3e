#pragma once

#include "foundation/mk_paths.h"
#include "foundation/mk_time.h"
#include "search/queries/mk_file_system_search.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

class MkSqliteDatabase;

enum class SearchEntryType
{
    file,
    folder,
};

// What an entry upsert wrote. `isNew` tells a row that the upsert created from one it updated:
// a new entry has no full-text rows yet, so there is nothing to delete.
struct SearchEntryRecord
{
    qint64 id = 0;
    QString parentPath;
    QString entryName;
    bool isNew = false;

    bool operator==(const SearchEntryRecord &) const = default;
};

// The stored modification time and size of one entry, for the walker's change test.
struct IndexedNoteMetadata
{
    std::optional<qint64> modifiedAtMs;
    std::optional<qint64> sizeBytes;

    bool operator==(const IndexedNoteMetadata &) const = default;
};

// The search_entries table: one row per indexed file or folder, keyed by its workspace-relative
// path. Writes run inside the caller's transaction.
class SearchEntryStore
{
public:
    explicit SearchEntryStore(MkSqliteDatabase &database,
                              const MkPathRules &rules = MkPathRules::host());

    // `path` is absolute and must lie within the root (argument error otherwise). A path seen
    // before keeps its id and takes the new type and values.
    SearchEntryRecord upsertFileEntry(const MkDateTime &modifiedAt, const QString &path,
                                      const QString &rootDirectory, qint64 size);
    SearchEntryRecord upsertFolder(const MkDateTime &modifiedAt, const QString &path,
                                   const QString &rootDirectory, qint64 size);
    void deleteEntry(const QString &relativePath);
    std::optional<qint64> entryIdForPath(const QString &relativePath);
    // The same for the other stores of the index, which hold only the connection.
    static std::optional<qint64> entryIdForPath(MkSqliteDatabase &database,
                                                const QString &relativePath);
    QHash<QString, IndexedNoteMetadata> loadMetadata();
    // Files ending in ".md" or ".markdown", by path.
    QStringList markdownFilePaths();
    // The path and everything below it, deepest first. Paths compare as the path rules do:
    // exactly on POSIX, ASCII case folded on Windows; "%", "_" and "\" mean themselves.
    QStringList pathsInSubtree(const QString &relativePath);
    qint64 totalFileCount();
    qint64 markdownFileCount();
    void clear();

    // File-name search over every row (with a range only files modified within it), scored as
    // the rows are read.
    QList<FileSystemSearchResult> searchFiles(const QString &query,
                                              std::optional<qsizetype> limit = {},
                                              const std::optional<FileModifiedDateRange> &range = {});

    // The lower-cased extension from the last "." on; none for a name whose only dot leads.
    static QString extensionOf(const QString &entryName);

private:
    SearchEntryRecord upsert(SearchEntryType type, const MkDateTime &modifiedAt,
                             const QString &path, const QString &rootDirectory, qint64 size);

    MkSqliteDatabase &m_database;
    const MkPathRules &m_rules;
};
