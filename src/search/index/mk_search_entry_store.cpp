/*
 * Keeps one row per indexed file or folder and answers lookups, counts and file-name searches from
 * those rows. Upserts take absolute paths and reduce them to workspace-relative keys, while
 * deletes, id lookups and subtree queries expect a key already in that form. The id an upsert
 * returns is what the full-text rows are keyed by, so it has to survive every update of the same
 * path. File-name search does not match names in SQL: it streams the rows through a scorer that
 * decides what to keep.
 */
#include "search/index/mk_search_entry_store.h"

#include "foundation/mk_sqlite_database.h"
#include "search/index/mk_search_paths.h"

namespace {

// upsert() stores extensions lower-cased, so "README.MD" is kept as ".md" and this exact
// comparison finds it. The type test is needed because a folder called "notes.md" gets the
// extension ".md" too.
const QString kMarkdownCondition =
    QStringLiteral("type = 'file' AND extension IN ('.md', '.markdown')");

} // namespace

SearchEntryStore::SearchEntryStore(MkSqliteDatabase &database, const MkPathRules &rules)
    : m_database(database), m_rules(rules)
{
}

QString SearchEntryStore::extensionOf(const QString &entryName)
{
    // "photo.tar.GZ" gives ".gz" and ".a.md" gives ".md". ".gitignore" has its last dot at 0 and
    // "Makefile" has none (-1), so both give an empty string.
    const qsizetype dot = entryName.lastIndexOf(u'.');
    return dot <= 0 ? QString() : entryName.mid(dot).toLower();
}

SearchEntryRecord SearchEntryStore::upsertFileEntry(const MkDateTime &modifiedAt,
                                                    const QString &path,
                                                    const QString &rootDirectory, qint64 size)
{
    return upsert(SearchEntryType::file, modifiedAt, path, rootDirectory, size);
}

SearchEntryRecord SearchEntryStore::upsertFolder(const MkDateTime &modifiedAt, const QString &path,
                                                 const QString &rootDirectory, qint64 size)
{
    return upsert(SearchEntryType::folder, modifiedAt, path, rootDirectory, size);
}

SearchEntryRecord SearchEntryStore::upsert(SearchEntryType type, const MkDateTime &modifiedAt,
                                           const QString &path, const QString &rootDirectory,
                                           qint64 size)
{
    const QString relative = relativeSearchPath(path, rootDirectory, m_rules);
    const QString parent = parentSearchPath(path, rootDirectory, m_rules);
    const MkPathRules &rules = searchPathRulesForRoot(rootDirectory, m_rules);
    const QString name = rules.fileName(rules.normalize(path));
    // This must be asked before the insert, because afterwards the path has a row in either case.
    const bool isNew = !entryIdForPath(relative).has_value();
    // DO UPDATE changes the existing row in place and so keeps its id. A REPLACE would delete and
    // re-insert it under a new id, and the full-text rows keyed by the old id would lose their
    // entry.
    MkSqliteStatementLease upsert = m_database.prepareKept(QStringLiteral(
        "INSERT INTO search_entries(type, path, parent_path, entry_name, extension, modified_at, "
        "size) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(path) DO UPDATE SET type = excluded.type, "
        "parent_path = excluded.parent_path, entry_name = excluded.entry_name, "
        "extension = excluded.extension, modified_at = excluded.modified_at, "
        "size = excluded.size;"));
    upsert->bindText(1, type == SearchEntryType::file ? QStringLiteral("file")
                                                      : QStringLiteral("folder"));
    upsert->bindText(2, relative);
    upsert->bindText(3, parent);
    upsert->bindText(4, name);
    upsert->bindText(5, extensionOf(name));
    upsert->bindInt64(6, modifiedAt.millisecondsSinceEpoch());
    upsert->bindInt64(7, size);
    upsert->run();
    // The id is read back by path because SQLite's last insert rowid is not set when the upsert
    // took the update branch.
    return SearchEntryRecord{*entryIdForPath(relative), parent, name, isNew};
}

// Matches this one path only; for a folder, the rows below it have to be listed with
// pathsInSubtree() and deleted as well. The entry's id can be looked up only while this row
// exists, so read it first if the full-text rows are to go too. An unknown path deletes nothing
// and raises no error.
void SearchEntryStore::deleteEntry(const QString &relativePath)
{
    MkSqliteStatement remove =
        m_database.prepare(QStringLiteral("DELETE FROM search_entries WHERE path = ?;"));
    remove.bindText(1, relativePath);
    remove.run();
}

std::optional<qint64> SearchEntryStore::entryIdForPath(const QString &relativePath)
{
    return entryIdForPath(m_database, relativePath);
}

std::optional<qint64> SearchEntryStore::entryIdForPath(MkSqliteDatabase &database,
                                                       const QString &relativePath)
{
    MkSqliteStatementLease select =
        database.prepareKept(QStringLiteral("SELECT id FROM search_entries WHERE path = ?;"));
    select->bindText(1, relativePath);
    return select->step() ? std::optional<qint64>(select->columnInt64(0)) : std::nullopt;
}

QHash<QString, IndexedNoteMetadata> SearchEntryStore::loadMetadata()
{
    MkSqliteStatement select =
        m_database.prepare(QStringLiteral("SELECT path, modified_at, size FROM search_entries;"));
    QHash<QString, IndexedNoteMetadata> metadata;
    while (select.step()) {
        IndexedNoteMetadata entry;
        // A NULL stays unset instead of becoming 0, SQLite's integer reading of NULL, so an
        // unknown time or size differs from a stored zero.
        if (!select.isNull(1)) {
            entry.modifiedAtMs = select.columnInt64(1);
        }
        if (!select.isNull(2)) {
            entry.sizeBytes = select.columnInt64(2);
        }
        metadata.insert(select.columnText(0), entry);
    }
    return metadata;
}

QStringList SearchEntryStore::markdownFilePaths()
{
    MkSqliteStatement select = m_database.prepare(
        QStringLiteral("SELECT path FROM search_entries WHERE ") + kMarkdownCondition
        + QStringLiteral(" ORDER BY path;"));
    QStringList paths;
    while (select.step()) {
        paths.append(select.columnText(0));
    }
    return paths;
}

// A descendant's path extends its ancestor's, so sorting by length puts children first: "a/b/c.md"
// (8), "a/b" (3), "a" (1). A caller can then delete in list order without reaching a folder before
// its contents.
QStringList SearchEntryStore::pathsInSubtree(const QString &relativePath)
{
    // The closing slash keeps siblings out: "notes" becomes "notes/", which matches "notes/a.md"
    // but not "notes-old/a.md". The folder's own row has no such slash and is found by the
    // equality test instead.
    const QString prefix =
        relativePath.endsWith(u'/') ? relativePath : relativePath + u'/';
    // A prefix compared with substr, never LIKE, so its "%" and "_" are plain characters.
    // SQLite's lower() folds ASCII letters only, as the Windows rules want.
    const QString sql = m_rules.isWindows()
        ? QStringLiteral("SELECT path FROM search_entries WHERE lower(path) = lower(?1) "
                         "OR lower(substr(path, 1, length(?2))) = lower(?2) "
                         "ORDER BY length(path) DESC, path;")
        : QStringLiteral("SELECT path FROM search_entries WHERE path = ?1 "
                         "OR substr(path, 1, length(?2)) = ?2 ORDER BY length(path) DESC, path;");
    MkSqliteStatement select = m_database.prepare(sql);
    select.bindText(1, relativePath);
    select.bindText(2, prefix);
    QStringList paths;
    while (select.step()) {
        paths.append(select.columnText(0));
    }
    return paths;
}

qint64 SearchEntryStore::totalFileCount()
{
    MkSqliteStatement select =
        m_database.prepare(QStringLiteral("SELECT COUNT(*) FROM search_entries WHERE type = 'file';"));
    // COUNT(*) without grouping yields a row even for an empty table, so the result of the step
    // needs no check.
    select.step();
    return select.columnInt64(0);
}

qint64 SearchEntryStore::markdownFileCount()
{
    MkSqliteStatement select = m_database.prepare(
        QStringLiteral("SELECT COUNT(*) FROM search_entries WHERE ") + kMarkdownCondition
        + u';');
    select.step();
    return select.columnInt64(0);
}

void SearchEntryStore::clear()
{
    m_database.exec(QStringLiteral("DELETE FROM search_entries;"));
}

QList<FileSystemSearchResult> SearchEntryStore::searchFiles(
    const QString &query, std::optional<qsizetype> limit,
    const std::optional<FileModifiedDateRange> &range)
{
    // The limit goes to the scorer and not into the SQL, since the best rows are known only once
    // all have been scored.
    FileSystemSearchScorer scorer(query, limit, range);
    if (!scorer.hasTerms()) {
        return {};
    }
    const QString columns = QStringLiteral(
        "SELECT type, path, parent_path, entry_name, extension, size, modified_at "
        "FROM search_entries");
    // The range is half open: from 1000 to 2000 ms, a file modified at 1999 is read and one at
    // 2000 is not. Without a range folders and entries with no time are read as well.
    MkSqliteStatement select = m_database.prepare(
        range ? columns + QStringLiteral(" WHERE type = 'file' AND modified_at IS NOT NULL "
                                         "AND modified_at > 0 AND modified_at >= ? "
                                         "AND modified_at < ?;")
              : columns + u';');
    if (range) {
        select.bindInt64(1, range->startInclusive().millisecondsSinceEpoch());
        select.bindInt64(2, range->endExclusive().millisecondsSinceEpoch());
    }
    // Scoring needs the type, the name, the time and, once the name matched, the path: the other
    // columns are never converted.
    struct EntryRow
    {
        // The accessors read whichever row the statement stands on, so an EntryRow is valid only
        // until the next step(). Their column numbers follow the select list above and must change
        // with it.
        const MkSqliteStatement &select;
        bool isFolder() const { return select.columnUtf8(0) == "folder"; }
        MkDateTime modifiedAt() const
        {
            return MkDateTime::fromMillisecondsSinceEpoch(select.isNull(6) ? 0
                                                                           : select.columnInt64(6));
        }
        QString entryName() const { return select.columnText(3); }
        QString path() const { return select.columnText(1); }
    };
    while (select.step()) {
        scorer.addRow(EntryRow{select});
    }
    return scorer.takeResults();
}
