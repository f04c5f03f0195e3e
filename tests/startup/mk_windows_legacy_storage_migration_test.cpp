/*
 * Exercises the move of an older storage layout into a Local and a Roaming root, and the merge of
 * old review-event databases into per-workspace search databases. Apart from the delete test, the
 * tests build legacy files in a temporary folder through MigrationFixture, run the move or the
 * separately requested import, then inspect files, markers and rows. Markers carry state between
 * runs: a pending marker or leftover staging folder makes the next run start over. Three table
 * layouts, compact, legacy and generic, feed the row conversion.
 */
#include "startup/mk_windows_legacy_storage_migration.h"

#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_sqlite_database.h"
#include "persistence/mk_storage_format_versions.h"
#include "search/index/mk_search_index_schema.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// Creates missing parent folders first. ASSERT_TRUE needs a void function and returns only from
// this helper, so after a failed open the calling test goes on with the failure recorded.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Returns an empty array both for an empty file and for one that cannot be opened, so a check
// against known non-empty bytes also covers a missing file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below a folder by relative path, with its bytes.
QMap<QString, QByteArray> treeContents(const QString &root)
{
    QMap<QString, QByteArray> contents;
    // Hidden and system entries are listed too, so a stray dot file would show up in a comparison.
    // Folders are not listed: an empty one leaves no trace in the map.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        contents.insert(QDir(root).relativeFilePath(path), readFile(path));
    }
    return contents;
}

// Catches E and types derived from it; another exception escapes and fails the test. When nothing
// is thrown, the returned text matches none of the expected messages.
template <typename E>
QString messageOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const E &error) {
        return error.message();
    }
    return QStringLiteral("<no error>");
}

// Member order matters: the two paths are built from temp, and migration from the paths. The
// schema callback captures this, so a fixture has to stay where it was constructed.
struct MigrationFixture
{
    QTemporaryDir temp;
    QString local = temp.path() + QStringLiteral("/Local");
    QString roaming = temp.path() + QStringLiteral("/Roaming");
    // How many of the next schema calls throw. It is lowered before the throw, so with 1 the first
    // call fails and a retry on the same fixture gets through.
    int schemaFailuresLeft = 0;
    MkWindowsLegacyStorageMigration migration{
        local, roaming, [this](MkSqliteDatabase &database) {
            if (schemaFailuresLeft > 0) {
                --schemaFailuresLeft;
                throw MkStateException(QStringLiteral("schema refused"));
            }
            ensureSearchIndexSchema(database);
        }};

    // Makes only the two base folders. The legacy folders and the new roots are left out, so a
    // fresh fixture has nothing to migrate.
    MigrationFixture()
    {
        QDir().mkpath(local);
        QDir().mkpath(roaming);
    }
    MkWindowsLegacyStorageMigration::MigrationPaths paths() const
    {
        return migration.resolvePaths();
    }
    // Both legacy locations lie under Roaming, while the new layout has one root under Local and
    // one under Roaming.
    QString legacyRoaming() const { return roaming + QStringLiteral("/Mnemark"); }
    QString legacySupport() const { return roaming + QStringLiteral("/com.example/Mnemark"); }
    QString localRoot() const { return local + QStringLiteral("/tervolk/Mnemark"); }
    QString roamingRoot() const { return roaming + QStringLiteral("/tervolk/Mnemark"); }
    bool needs() { return mkWaitFor(migration.needsMigration()); }
    // With skip set, the files are moved but the review databases are not merged.
    void migrate(bool skip = false) { mkWaitFor(migration.migrateForCurrentRelease(skip)); }
    QString targetDatabase(const QString &workspace) const
    {
        return localRoot() + QStringLiteral("/search/workspaces/") + workspace
            + QStringLiteral("/notes_fts.sqlite");
    }
    // An empty workspace name selects the root database directly below the search folder, which
    // belongs to no workspace by its path. Other names select the database in that workspace's
    // folder.
    QString legacyDatabase(const QString &workspace) const
    {
        return workspace.isEmpty()
            ? legacySupport() + QStringLiteral("/search/notes_fts.sqlite")
            : legacySupport() + QStringLiteral("/search/workspaces/") + workspace
                  + QStringLiteral("/notes_fts.sqlite");
    }
};

// A legacy database built by SQL text.
void makeLegacyDatabase(const QString &path, const QString &sql, int userVersion = 22)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    MkSqliteDatabase database(path);
    database.exec(sql);
    database.exec(QStringLiteral("PRAGMA user_version = %1;").arg(userVersion));
}

// Rows for this layout are inserted by position, so the column order is part of the test data. It
// also brings search_metadata, which the two layouts below lack; a test that needs it with them
// creates it itself.
const QString kCompactTable = QStringLiteral(
    "CREATE TABLE srs_review_events (id TEXT, path TEXT, at TEXT, due TEXT, offset INTEGER, "
    "model TEXT, state TEXT);"
    "CREATE TABLE search_metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);");

// rating and next_interval have no declared type, so SQLite stores integers, reals and texts as
// they come. The tests depend on it to put 3, 'good' and 'Good' into the same column.
const QString kLegacyTable = QStringLiteral(
    "CREATE TABLE srs_review_events (card_id TEXT, file_path TEXT, line_index INTEGER, front "
    "TEXT, heading TEXT, scheduled_due_date TEXT, reviewed_at TEXT, rating, action TEXT, "
    "previous_interval REAL, previous_ease_factor REAL, next_due_date TEXT, next_interval, "
    "next_ease_factor REAL, session_started_at TEXT, session_mode TEXT);");

// Unlike the legacy layout, this one names a model and state for the schedule before and after the
// review and has no interval, so a due time cannot be worked out from one.
const QString kGenericTable = QStringLiteral(
    "CREATE TABLE srs_review_events (card_id TEXT, file_path TEXT, line_index INTEGER, front "
    "TEXT, heading TEXT, reviewed_at TEXT, rating, action TEXT, previous_model TEXT, "
    "previous_due_date TEXT, previous_reviewed_at TEXT, previous_state TEXT, next_model TEXT, "
    "next_due_date TEXT, next_reviewed_at TEXT, next_state TEXT, session_started_at TEXT, "
    "session_mode TEXT);");

// Leaves out the offset column, which the generic-row test reads with its own query.
struct EventRow
{
    QString id;
    QString path;
    QString at;
    QString due;
    QString model;
    QString state;
};

// Sorting by time and then id gives the tests fixed positions to index. The read-only open keeps
// the check from creating or changing a database.
QList<EventRow> targetEvents(const QString &path)
{
    MkSqliteDatabase database(path, MkSqliteDatabase::OpenMode::readOnly);
    MkSqliteStatement rows = database.prepare(QStringLiteral(
        "SELECT id, path, at, due, model, state FROM srs_review_events ORDER BY at, id;"));
    QList<EventRow> events;
    while (rows.step()) {
        events.append({rows.columnText(0), rows.columnText(1), rows.columnText(2),
                       rows.columnText(3), rows.columnText(4), rows.columnText(5)});
    }
    return events;
}

std::optional<QString> targetMetadata(const QString &path, const QString &key)
{
    MkSqliteDatabase database(path, MkSqliteDatabase::OpenMode::readOnly);
    MkSqliteStatement row =
        database.prepare(QStringLiteral("SELECT value FROM search_metadata WHERE key = ?;"));
    // Bound parameters count from 1, whereas the result columns read below count from 0.
    row.bindText(1, key);
    return row.step() ? std::optional<QString>(row.columnText(0)) : std::nullopt;
}

} // namespace

TEST(MkWindowsLegacyStorageMigration, NothingToMigrateStillCreatesBothRoots)
{
    MigrationFixture f;
    EXPECT_FALSE(f.needs());
    f.migrate();
    EXPECT_TRUE(QFileInfo(f.localRoot()).isDir());
    EXPECT_TRUE(QFileInfo(f.roamingRoot()).isDir());
    // The completion marker is written even when there was nothing to copy, and the next check
    // then reports no work.
    EXPECT_TRUE(QFileInfo::exists(f.paths().completionMarker()));
    EXPECT_FALSE(f.needs());
}

TEST(MkWindowsLegacyStorageMigration, LegacyFoldersAreCopiedVerifiedAndLeftUnchanged)
{
    MigrationFixture f;
    writeFile(f.legacyRoaming() + QStringLiteral("/config.json"), "{\"schemaVersion\":3}");
    // Larger than a usual copy buffer, so a copy that handled only its first block would be
    // noticed.
    writeFile(f.legacyRoaming() + QStringLiteral("/nested/deep/file.bin"), QByteArray(300000, 'x'));
    writeFile(f.legacySupport() + u'/' + MkWindowsLegacyStorageMigration::kSecureStorageFileName,
              "secret");
    writeFile(f.legacySupport() + QStringLiteral("/mnemark/cloud_runtime/a/op.json"), "[1]");
    // These two bytes are no SQLite database; the file has to arrive byte for byte, whatever it
    // holds.
    writeFile(f.legacySupport() + QStringLiteral("/mnemark/cloud-provider-coordination.sqlite"),
              "db");
    {
        // The inner scope closes the handle before the move starts. The time is set far in the
        // past so that a copy stamped with the current time cannot pass.
        QFile old(f.legacyRoaming() + QStringLiteral("/config.json"));
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        old.setFileTime(QDateTime::fromSecsSinceEpoch(1'600'000'000),
                        QFileDevice::FileModificationTime);
    }
    // Snapshots from before the run, compared again at the end to show that no legacy file was
    // added, removed or rewritten.
    const auto legacyBefore = treeContents(f.roaming + QStringLiteral("/com.example"));
    const auto roamingBefore = treeContents(f.legacyRoaming());

    EXPECT_TRUE(f.needs());
    f.migrate();
    EXPECT_FALSE(f.needs());

    // Maps each source to its expected copy. The support folder is split: the secure storage file
    // goes to the Roaming root, while the contents of its subfolder go to the Local root with that
    // folder level dropped, so the file ending in cloud_runtime/a/op.json lands directly at
    // cloud_runtime/a/op.json.
    const QMap<QString, QString> copies{
        {f.legacyRoaming() + QStringLiteral("/config.json"),
         f.roamingRoot() + QStringLiteral("/config.json")},
        {f.legacyRoaming() + QStringLiteral("/nested/deep/file.bin"),
         f.roamingRoot() + QStringLiteral("/nested/deep/file.bin")},
        {f.legacySupport() + u'/' + MkWindowsLegacyStorageMigration::kSecureStorageFileName,
         f.roamingRoot() + u'/' + MkWindowsLegacyStorageMigration::kSecureStorageFileName},
        {f.legacySupport() + QStringLiteral("/mnemark/cloud_runtime/a/op.json"),
         f.localRoot() + QStringLiteral("/cloud_runtime/a/op.json")},
        {f.legacySupport() + QStringLiteral("/mnemark/cloud-provider-coordination.sqlite"),
         f.localRoot() + QStringLiteral("/cloud-provider-coordination.sqlite")},
    };
    for (auto it = copies.begin(); it != copies.end(); ++it) {
        SCOPED_TRACE(it.value().toStdString());
        EXPECT_EQ(QCryptographicHash::hash(readFile(it.key()), QCryptographicHash::Sha256),
                  QCryptographicHash::hash(readFile(it.value()), QCryptographicHash::Sha256));
        EXPECT_EQ(QFileInfo(it.key()).lastModified(), QFileInfo(it.value()).lastModified());
    }
    // The loop above would also pass if source and copy had both been given a new time, so the
    // known value is checked as well.
    EXPECT_EQ(QFileInfo(f.roamingRoot() + QStringLiteral("/config.json")).lastModified(),
              QDateTime::fromSecsSinceEpoch(1'600'000'000));
    EXPECT_EQ(treeContents(f.roaming + QStringLiteral("/com.example")), legacyBefore);
    EXPECT_EQ(treeContents(f.legacyRoaming()), roamingBefore);
    // A finished run leaves neither its pending marker nor a staging folder, as either would make
    // the next run start over.
    EXPECT_FALSE(QFileInfo::exists(f.paths().pendingMarker()));
    EXPECT_FALSE(QFileInfo::exists(f.paths().localStaging));
    EXPECT_FALSE(QFileInfo::exists(f.paths().roamingStaging));
}

TEST(MkWindowsLegacyStorageMigration, InterruptedRunsStartOver)
{
    MigrationFixture f;
    writeFile(f.legacyRoaming() + QStringLiteral("/config.json"), "{}");
    // A staging folder left by a crash, and in another case roots that kept the pending marker.
    writeFile(f.paths().localStaging + QStringLiteral("/junk"), "half");
    EXPECT_TRUE(f.needs());
    f.migrate();
    // Leftover staging content is thrown away and not carried into the root.
    EXPECT_FALSE(QFileInfo::exists(f.localRoot() + QStringLiteral("/junk")));
    EXPECT_EQ(readFile(f.roamingRoot() + QStringLiteral("/config.json")), "{}");

    // The roots are complete from the run above, yet the pending marker alone makes them count as
    // unfinished.
    writeFile(f.paths().pendingMarker(), "pending\n");
    writeFile(f.roamingRoot() + QStringLiteral("/stale.txt"), "stale");
    EXPECT_TRUE(f.needs());
    f.migrate();
    // The root is rebuilt from the legacy folder and not merged into, so a file without a legacy
    // source disappears while config.json comes back.
    EXPECT_FALSE(QFileInfo::exists(f.roamingRoot() + QStringLiteral("/stale.txt")));
    EXPECT_EQ(readFile(f.roamingRoot() + QStringLiteral("/config.json")), "{}");
    EXPECT_FALSE(f.needs());
}

TEST(MkWindowsLegacyStorageMigration, SecureStorageInBothLegacyFoldersMustAgree)
{
    for (const bool identical : {true, false}) {
        SCOPED_TRACE(identical);
        MigrationFixture f;
        const QString name = MkWindowsLegacyStorageMigration::kSecureStorageFileName;
        writeFile(f.legacyRoaming() + u'/' + name, "same");
        // Both legacy folders send this file to the same target. Equal bytes can share it;
        // different bytes would force a choice, so the run must stop.
        writeFile(f.legacySupport() + u'/' + name, identical ? "same" : "other");
        if (identical) {
            f.migrate();
            EXPECT_EQ(readFile(f.roamingRoot() + u'/' + name), "same");
        } else {
            const QString message = messageOf<MkFileSystemException>([&] { f.migrate(); });
            EXPECT_EQ(message, MkWindowsLegacyStorageMigration::kConflictingFilesMessage);
            EXPECT_TRUE(f.needs());
            // The conflict must leave nothing under the Local base, neither a root nor anything
            // beside it.
            EXPECT_FALSE(QFileInfo::exists(f.local + QStringLiteral("/tervolk")));
        }
    }
}

TEST(MkWindowsLegacyStorageMigration, ALinkInALegacyFolderFailsAndLeavesNothing)
{
    MigrationFixture f;
    writeFile(f.legacyRoaming() + QStringLiteral("/config.json"), "{}");
    writeFile(f.temp.path() + QStringLiteral("/elsewhere.txt"), "target");
    QDir().mkpath(f.legacyRoaming() + QStringLiteral("/sub"));
    // The link sits one level down, so it is found only if the check goes into subfolders. Its
    // target is an ordinary file outside the legacy folder.
    ASSERT_TRUE(QFile::link(f.temp.path() + QStringLiteral("/elsewhere.txt"),
                            f.legacyRoaming() + QStringLiteral("/sub/link.txt")));
    try {
        f.migrate();
        FAIL() << "a link must fail the move";
    } catch (const MkFileSystemException &error) {
        EXPECT_EQ(error.message(), MkWindowsLegacyStorageMigration::kUnsupportedEntityMessage);
        // The error names the link itself, not the file it points to.
        EXPECT_EQ(error.path(), f.legacyRoaming() + QStringLiteral("/sub/link.txt"));
    }
    // Checked one level above the roots, so anything the failed run had placed next to them would
    // count too.
    EXPECT_FALSE(QFileInfo::exists(f.local + QStringLiteral("/tervolk")));
    EXPECT_FALSE(QFileInfo::exists(f.roaming + QStringLiteral("/tervolk")));
    EXPECT_TRUE(f.needs());
}

TEST(MkWindowsLegacyStorageMigration, OwnedDeletesCheckTheParentAndNeverFollowLinks)
{
    QTemporaryDir temp;
    const QString parent = temp.path() + QStringLiteral("/parent");
    const QString other = temp.path() + QStringLiteral("/other");
    writeFile(other + QStringLiteral("/staging/keep.txt"), "keep");
    // The folder exists and could be deleted; it is refused because it does not lie below the
    // given parent.
    EXPECT_EQ(messageOf<MkStateException>([&] {
                  MkWindowsLegacyStorageMigration::deleteOwnedDirectory(
                      other + QStringLiteral("/staging"), parent);
              }),
              MkWindowsLegacyStorageMigration::kForeignDeleteMessage);
    // As text this path begins with the parent, but it resolves to other/staging. Comparing
    // prefixes without resolving ".." would accept it.
    EXPECT_EQ(messageOf<MkStateException>([&] {
                  MkWindowsLegacyStorageMigration::deleteOwnedDirectory(
                      parent + QStringLiteral("/../other/staging"), parent);
              }),
              MkWindowsLegacyStorageMigration::kForeignDeleteMessage);
    EXPECT_EQ(readFile(other + QStringLiteral("/staging/keep.txt")), "keep");

    // A link to a folder planted in a leftover staging folder goes; what it points at stays.
    writeFile(parent + QStringLiteral("/staging/own.txt"), "own");
    ASSERT_TRUE(QFile::link(other + QStringLiteral("/staging"),
                            parent + QStringLiteral("/staging/planted")));
    MkWindowsLegacyStorageMigration::deleteOwnedDirectory(parent + QStringLiteral("/staging"),
                                                          parent);
    EXPECT_FALSE(QFileInfo::exists(parent + QStringLiteral("/staging")));
    EXPECT_EQ(readFile(other + QStringLiteral("/staging/keep.txt")), "keep");
}

TEST(MkWindowsLegacyStorageMigration, AFailedReviewMergeLeavesPendingRootsForTheNextRun)
{
    MigrationFixture f;
    writeFile(f.legacyRoaming() + QStringLiteral("/config.json"), "{}");
    // One review row gives the merge something to write, so it has to prepare a target database
    // and calls the schema callback.
    makeLegacyDatabase(f.legacyDatabase(QStringLiteral("w1")),
                       kCompactTable
                           + QStringLiteral("INSERT INTO srs_review_events VALUES ('c', 'a.md', "
                                            "'2024-02-01T00:00:00.000Z', "
                                            "'2024-02-05T00:00:00.000Z', NULL, '1.3', '[3.0]');"));
    f.schemaFailuresLeft = 1;
    EXPECT_EQ(messageOf<MkStateException>([&] { f.migrate(); }), QStringLiteral("schema refused"));
    // The schema call fails after the files have reached their roots. The roots stay, and the
    // pending marker beside them records that the run was not finished.
    EXPECT_TRUE(QFileInfo::exists(f.paths().pendingMarker()));
    EXPECT_TRUE(QFileInfo::exists(f.roamingRoot()));
    EXPECT_TRUE(f.needs());

    f.migrate();
    EXPECT_FALSE(f.needs());
    // A single event shows that the repeated run did not import the row twice.
    EXPECT_EQ(targetEvents(f.targetDatabase(QStringLiteral("w1"))).size(), 1);
    // A full migration settles the import state as well, without a separate request.
    EXPECT_EQ(mkWaitFor(f.migration.reviewHistoryImportStatus()),
              MkLegacyReviewHistoryImportStatus::completed);
}

TEST(MkWindowsLegacyStorageMigration, MergeHonoursTheCutoffAndTheLaterSourceWins)
{
    MigrationFixture f;
    // The roots are made by hand because this test runs only the review import and never the move.
    QDir().mkpath(f.roamingRoot());
    QDir().mkpath(f.localRoot());
    // An earlier target row, older than the legacy cut-off.
    {
        QDir().mkpath(QFileInfo(f.targetDatabase(QStringLiteral("legacy-1"))).absolutePath());
        MkSqliteDatabase target(f.targetDatabase(QStringLiteral("legacy-1")));
        ensureSearchIndexSchema(target);
        target.exec(QStringLiteral(
            "INSERT INTO srs_review_events VALUES ('old', 'o.md', '2023-06-01T00:00:00.000Z', "
            "'2023-06-02T00:00:00.000Z', NULL, '1.3', '[3.0]');"));
    }
    // The cut-off is 2024-01-01T00:00:00.000Z. 'exact' lies on it and is kept, 'early' is one
    // millisecond older and is dropped, and 'same' occurs again in the workspace's database.
    // 'exact' also has its rating as a word and an empty due date, so its due time must come from
    // the interval.
    makeLegacyDatabase(
        f.legacyDatabase({}),
        kLegacyTable
            + QStringLiteral(
                "CREATE TABLE search_metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                "INSERT INTO search_metadata VALUES ('srs.review-events.retention-cutoff.v1', "
                "'2024-01-01T00:00:00.000Z');"
                "INSERT INTO srs_review_events (card_id, file_path, reviewed_at, rating, "
                "next_due_date, next_interval) VALUES "
                "('exact', 'n\\a.md', '2024-01-01T00:00:00.000Z', 'good', '', 4),"
                "('early', 'a.md', '2023-12-31T23:59:59.999Z', 3, '2024-01-02', NULL),"
                "('same', 'root.md', '2024-03-01T10:00:00Z', 3, '2024-03-05T10:00:00Z', NULL);"),
        14);
    // Merged after the root database. Its row has the id and moment of the root's 'same' row,
    // although the time is written with milliseconds here and without them there, and it must
    // replace that row.
    makeLegacyDatabase(
        f.legacyDatabase(QStringLiteral("legacy-1")),
        kCompactTable
            + QStringLiteral("INSERT INTO srs_review_events VALUES ('same', 'later.md', "
                             "'2024-03-01T10:00:00.000Z', '2024-03-09T10:00:00.000Z', 2, '1.3', "
                             "'3:2.5');"));
    ASSERT_EQ(mkWaitFor(f.migration.reviewHistoryImportStatus()),
              MkLegacyReviewHistoryImportStatus::available);
    // The request only leaves a marker; the rows are imported by the separate call below.
    mkWaitFor(f.migration.requestReviewHistoryImport());
    EXPECT_TRUE(mkWaitFor(f.migration.hasRequestedReviewHistoryImport()));
    mkWaitFor(f.migration.importRequestedReviewHistory());

    const QList<EventRow> events = targetEvents(f.targetDatabase(QStringLiteral("legacy-1")));
    // Only 'exact' and 'same' remain. The legacy cut-off also removes 'old', a row from 2023 that
    // was in the target before the import.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].id, QStringLiteral("exact"));
    EXPECT_EQ(events[0].path, QStringLiteral("n/a.md"));
    // Four days after the review: 2024-01-01 plus the interval of 4 gives 2024-01-05.
    EXPECT_EQ(events[0].due, QStringLiteral("2024-01-05T00:00:00.000Z"));
    EXPECT_EQ(events[0].model, QStringLiteral("1.1"));
    // The word 'good' becomes rating 3.0, and 2.5 is filled in because the row has no ease factor.
    EXPECT_EQ(events[0].state, QStringLiteral("[3.0,2.5]"));
    EXPECT_EQ(events[1].id, QStringLiteral("same"));
    EXPECT_EQ(events[1].path, QStringLiteral("later.md"));
    // A compact row keeps its state text as it is; the colon form is not rewritten here.
    EXPECT_EQ(events[1].state, QStringLiteral("3:2.5"));
    // The cut-off itself is carried over into the target's metadata.
    EXPECT_EQ(targetMetadata(f.targetDatabase(QStringLiteral("legacy-1")),
                             QStringLiteral("srs.review-events.retention-cutoff.v1")),
              std::optional<QString>(QStringLiteral("2024-01-01T00:00:00.000Z")));
    EXPECT_EQ(mkWaitFor(f.migration.reviewHistoryImportStatus()),
              MkLegacyReviewHistoryImportStatus::completed);
    EXPECT_FALSE(mkWaitFor(f.migration.hasRequestedReviewHistoryImport()));
    // Once complete, a new request does nothing.
    mkWaitFor(f.migration.requestReviewHistoryImport());
    EXPECT_FALSE(QFileInfo::exists(f.paths().reviewImportRequestMarker()));
}

TEST(MkWindowsLegacyStorageMigration, ConversionFailuresNameTheirCause)
{
    struct Case
    {
        const char *name;
        QString table;
        QString row;
        QString message;
    };
    // Each row breaks one rule. Rating 2 contradicts the 3 in state '[3, 2.5]', and an empty
    // next_model counts as missing. 'soon' is no date, so the interval is tried, and neither -1
    // nor 1e300 days gives a usable due time. Rating words are case-sensitive: 'Good' is refused,
    // while the merge test has 'good' accepted.
    const QList<Case> cases{
        {"colon state with bad rating", kGenericTable,
         "INSERT INTO srs_review_events (card_id, file_path, reviewed_at, rating, next_model, "
         "next_due_date, next_state) VALUES ('c', 'a.md', '2024-02-01', 5, '1.1', '2024-02-03', "
         "'5:2.5');",
         "Review history state is invalid."},
        {"colon state not a number", kGenericTable,
         "INSERT INTO srs_review_events (card_id, file_path, reviewed_at, rating, next_model, "
         "next_due_date, next_state) VALUES ('c', 'a.md', '2024-02-01', 3, '1.1', '2024-02-03', "
         "'3:abc');",
         "Review history state is invalid."},
        {"generic rating mismatch", kGenericTable,
         "INSERT INTO srs_review_events (card_id, file_path, reviewed_at, rating, next_model, "
         "next_due_date, next_state) VALUES ('c', 'a.md', '2024-02-01', 2, '1.1', '2024-02-03', "
         "'[3, 2.5]');",
         "Generic review history rating does not match its state."},
        {"generic without schedule", kGenericTable,
         "INSERT INTO srs_review_events (card_id, file_path, reviewed_at, rating, next_model, "
         "next_due_date, next_state) VALUES ('c', 'a.md', '2024-02-01', 3, '', '2024-02-03', "
         "'[3]');",
         "Generic review history is missing its resulting schedule."},
        {"negative interval", kLegacyTable,
         "INSERT INTO srs_review_events (card_id, file_path, reviewed_at, rating, next_due_date, "
         "next_interval) VALUES ('c', 'a.md', '2024-02-01', 3, 'soon', -1);",
         "Legacy review history is missing its resulting due time."},
        {"interval beyond the time range", kLegacyTable,
         "INSERT INTO srs_review_events (card_id, file_path, reviewed_at, rating, next_due_date, "
         "next_interval) VALUES ('c', 'a.md', '2024-02-01', 3, NULL, 1e300);",
         "Legacy review history is missing its resulting due time."},
        {"unknown rating", kLegacyTable,
         "INSERT INTO srs_review_events (card_id, file_path, reviewed_at, rating, next_due_date, "
         "next_interval) VALUES ('c', 'a.md', '2024-02-01', 'Good', '2024-02-03', 1);",
         "Invalid legacy review rating \"Good\"."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so no marker or target database carries over from the one
        // before.
        MigrationFixture f;
        makeLegacyDatabase(f.legacyDatabase(QStringLiteral("w")), c.table + c.row);
        mkWaitFor(f.migration.requestReviewHistoryImport());
        EXPECT_EQ(messageOf<MkFormatException>(
                      [&] { mkWaitFor(f.migration.importRequestedReviewHistory()); }),
                  c.message);
        // A failed import is not recorded as done, so it can be tried again once the cause is
        // gone.
        EXPECT_EQ(mkWaitFor(f.migration.reviewHistoryImportStatus()),
                  MkLegacyReviewHistoryImportStatus::available);
    }
}

TEST(MkWindowsLegacyStorageMigration, UnsupportedDatabasesAreRefused)
{
    MigrationFixture f;
    // The table layout is a supported one; the version alone, one above the 22 used elsewhere,
    // causes the refusal.
    makeLegacyDatabase(f.legacyDatabase(QStringLiteral("w")), kCompactTable, 23);
    mkWaitFor(f.migration.requestReviewHistoryImport());
    EXPECT_THROW(mkWaitFor(f.migration.importRequestedReviewHistory()),
                 MkUnsupportedStorageFormatVersionException);
    EXPECT_EQ(mkWaitFor(f.migration.reviewHistoryImportStatus()),
              MkLegacyReviewHistoryImportStatus::available);

    // The opposite case: an accepted version, but no srs_review_events table. The message includes
    // the path, so the file at fault can be found among several workspaces.
    MigrationFixture g;
    makeLegacyDatabase(g.legacyDatabase(QStringLiteral("w")),
                       QStringLiteral("CREATE TABLE other (x);"));
    mkWaitFor(g.migration.requestReviewHistoryImport());
    EXPECT_EQ(messageOf<MkFormatException>(
                  [&] { mkWaitFor(g.migration.importRequestedReviewHistory()); }),
              QStringLiteral("Unsupported legacy review schema in ")
                  + g.legacyDatabase(QStringLiteral("w")));

    // With no legacy database at all, the request itself throws, and no marker is left for an
    // import that could never run.
    MigrationFixture none;
    EXPECT_EQ(mkWaitFor(none.migration.reviewHistoryImportStatus()),
              MkLegacyReviewHistoryImportStatus::unavailable);
    EXPECT_EQ(messageOf<MkStateException>(
                  [&] { mkWaitFor(none.migration.requestReviewHistoryImport()); }),
              QStringLiteral("No legacy review-history database was found."));
}

TEST(MkWindowsLegacyStorageMigration, TheRootDatabaseNeedsAnUnambiguousWorkspace)
{
    MigrationFixture f;
    // The root database does not say which workspace it belongs to. Two workspace databases exist
    // and the configuration is not readable JSON, so nothing singles one out and the import must
    // stop instead of guessing.
    makeLegacyDatabase(f.legacyDatabase({}), kCompactTable);
    makeLegacyDatabase(f.legacyDatabase(QStringLiteral("legacy-a")), kCompactTable);
    makeLegacyDatabase(f.legacyDatabase(QStringLiteral("legacy-b")), kCompactTable);
    writeFile(f.legacyRoaming() + QStringLiteral("/config.json"), "not json");
    mkWaitFor(f.migration.requestReviewHistoryImport());
    EXPECT_EQ(messageOf<MkStateException>(
                  [&] { mkWaitFor(f.migration.importRequestedReviewHistory()); }),
              QStringLiteral("Could not associate the legacy root search database with a "
                             "workspace."));
}

TEST(MkWindowsLegacyStorageMigration, AConfigIdLeavingTheSearchFolderCreatesNothingOutsideIt)
{
    MigrationFixture f;
    makeLegacyDatabase(f.legacyDatabase({}),
                       kCompactTable
                           + QStringLiteral("INSERT INTO srs_review_events VALUES ('c', 'a.md', "
                                            "'2024-02-01T00:00:00.000Z', "
                                            "'2024-02-05T00:00:00.000Z', NULL, '1.3', '[3.0]');"));
    // The one workspace left to receive the root rows once the configured id is rejected.
    makeLegacyDatabase(f.legacyDatabase(QStringLiteral("legacy-only")), kCompactTable);
    // Below search/workspaces this id would lead to search/evil. It is both listed and last
    // active, so it would be the first choice for the root database if it were accepted.
    writeFile(f.legacyRoaming() + QStringLiteral("/config.json"),
              "{\"schemaVersion\":3,\"localWorkspaces\":[{\"id\":\"../evil\",\"name\":\"E\","
              "\"rootDirectory\":\"/tmp/e\"}],\"lastActiveLocalWorkspaceId\":\"../evil\"}");
    f.migrate();
    EXPECT_FALSE(QFileInfo::exists(f.localRoot() + QStringLiteral("/search/evil")));
    EXPECT_EQ(QDir(f.localRoot() + QStringLiteral("/search/workspaces"))
                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("legacy-only")});
    // Rejecting the id does not lose the review: the root row goes to the remaining workspace.
    EXPECT_EQ(targetEvents(f.targetDatabase(QStringLiteral("legacy-only"))).size(), 1);
}

TEST(MkWindowsLegacyStorageMigration, VersionTwoContentIdsKeepTheirSources)
{
    MigrationFixture f;
    QDir().mkpath(f.localRoot());
    QDir().mkpath(f.roamingRoot());
    {
        QDir().mkpath(QFileInfo(f.targetDatabase(QStringLiteral("w"))).absolutePath());
        MkSqliteDatabase target(f.targetDatabase(QStringLiteral("w")));
        ensureSearchIndexSchema(target);
        // The target already has the version 2 form, which groups content ids by source. The
        // legacy database below has version 1, a flat list without sources. The item ids have the
        // same form on both sides.
        target.exec(QStringLiteral(
            "INSERT INTO search_metadata VALUES ('local.review-events.imported-content.v1', "
            "'{\"version\":2,\"sources\":{\"logs/b\":[\"z\"]}}');"
            "INSERT INTO search_metadata VALUES ('onedrive.review-events.imported-items.v1', "
            "'{\"version\":1,\"itemIds\":[\"i2\",\"\"]}');"));
    }
    makeLegacyDatabase(
        f.legacyDatabase(QStringLiteral("w")),
        kCompactTable
            + QStringLiteral(
                "INSERT INTO search_metadata VALUES ('local.review-events.imported-content.v1', "
                "'{\"version\":1,\"contentIds\":[\"b\",\"a\",7]}');"
                "INSERT INTO search_metadata VALUES ('onedrive.review-events.imported-items.v1', "
                "'{\"version\":1,\"itemIds\":[\"i1\"]}');"));
    mkWaitFor(f.migration.requestReviewHistoryImport());
    mkWaitFor(f.migration.importRequestedReviewHistory());
    // The flat version 1 list is filed under the source "." and sorted, and its 7 is dropped
    // because it is not a text. The target's own "logs/b" entry stays untouched.
    EXPECT_EQ(targetMetadata(f.targetDatabase(QStringLiteral("w")),
                             QStringLiteral("local.review-events.imported-content.v1")),
              std::optional<QString>(QStringLiteral(
                  "{\"version\":2,\"sources\":{\".\":[\"a\",\"b\"],\"logs/b\":[\"z\"]}}")));
    // The two lists are joined and sorted, and the empty id is left out: "i2" and "i1" become i1,
    // i2.
    EXPECT_EQ(targetMetadata(f.targetDatabase(QStringLiteral("w")),
                             QStringLiteral("onedrive.review-events.imported-items.v1")),
              std::optional<QString>(QStringLiteral("{\"version\":1,\"itemIds\":[\"i1\",\"i2\"]}")));
}

TEST(MkWindowsLegacyStorageMigration, UnparsableDueWithIntervalGetsDaysAfterTheReview)
{
    MigrationFixture f;
    // 'never' is no date, so the due time is worked out from the review time and the interval of
    // 4.7 days.
    makeLegacyDatabase(
        f.legacyDatabase(QStringLiteral("w")),
        kLegacyTable
            + QStringLiteral("INSERT INTO srs_review_events (card_id, file_path, reviewed_at, "
                             "rating, next_due_date, next_interval, next_ease_factor) VALUES "
                             "('c', 'a.md', '2024-02-01 08:30:00Z', 4, 'never', 4.7, 2.3);"),
        14);
    f.migrate();
    const QList<EventRow> events = targetEvents(f.targetDatabase(QStringLiteral("w")));
    ASSERT_EQ(events.size(), 1);
    // A space between date and time is accepted on input; the stored form has a T and three
    // millisecond digits.
    EXPECT_EQ(events[0].at, QStringLiteral("2024-02-01T08:30:00.000Z"));
    // The interval is cut to whole days: 4.7 becomes 4, and February 1 plus 4 days is February 5.
    // Rounding would give February 6.
    EXPECT_EQ(events[0].due, QStringLiteral("2024-02-05T08:30:00.000Z"));
    // Rating 4 comes first, then the row's own ease factor, so the 2.5 seen in the merge test is
    // not used.
    EXPECT_EQ(events[0].state, QStringLiteral("[4.0,2.3]"));
}

TEST(MkWindowsLegacyStorageMigration, TheRootDatabaseGoesFirstIntoTheConfiguredWorkspace)
{
    MigrationFixture f;
    // Only the path differs between the two rows made from this text. Id and time are the same, so
    // they collide and the path shows which one was kept.
    const QString row = QStringLiteral(
        "INSERT INTO srs_review_events VALUES ('c', '%1', '2024-02-01T00:00:00.000Z', "
        "'2024-02-05T00:00:00.000Z', NULL, '1.3', '[3.0]');");
    makeLegacyDatabase(f.legacyDatabase({}), kCompactTable + row.arg(QStringLiteral("root.md")));
    makeLegacyDatabase(f.legacyDatabase(QStringLiteral("ws-1")),
                       kCompactTable + row.arg(QStringLiteral("own.md")));
    makeLegacyDatabase(f.legacyDatabase(QStringLiteral("legacy-x")), kCompactTable);
    // legacy-x is listed first, but ws-1 is the last active one. The root database must follow the
    // last active id and not the list order, which is why legacy-x ends up without events.
    writeFile(f.legacyRoaming() + QStringLiteral("/config.json"),
              "{\"schemaVersion\":3,\"localWorkspaces\":[{\"id\":\"legacy-x\",\"name\":\"X\","
              "\"rootDirectory\":\"/tmp/x\"},{\"id\":\"ws-1\",\"name\":\"W\","
              "\"rootDirectory\":\"/tmp/w\"}],\"lastActiveLocalWorkspaceId\":\"ws-1\"}");
    f.migrate();
    const QList<EventRow> events = targetEvents(f.targetDatabase(QStringLiteral("ws-1")));
    ASSERT_EQ(events.size(), 1);
    // The workspace's own database comes after the root one, so its row wins.
    EXPECT_EQ(events[0].path, QStringLiteral("own.md"));
    EXPECT_TRUE(targetEvents(f.targetDatabase(QStringLiteral("legacy-x"))).isEmpty());
}

TEST(MkWindowsLegacyStorageMigration, AMoveWithoutReviewHistoryLeavesTheImportAvailable)
{
    MigrationFixture f;
    // The merge refuses version 23, so this move can succeed only if the database is left out of
    // it altogether.
    makeLegacyDatabase(f.legacyDatabase(QStringLiteral("w")), kCompactTable, 23);
    f.migrate(true);
    EXPECT_FALSE(f.needs());
    EXPECT_FALSE(QFileInfo::exists(f.targetDatabase(QStringLiteral("w"))));
    // Skipping does not count as completed, so the import can still be requested later.
    EXPECT_EQ(mkWaitFor(f.migration.reviewHistoryImportStatus()),
              MkLegacyReviewHistoryImportStatus::available);
}

TEST(MkWindowsLegacyStorageMigration, GenericRowsTakeTheirResultingSchedule)
{
    MigrationFixture f;
    // The doubled backslash is C++ escaping: the stored path is dir, one backslash, then n.md.
    // SQLite does not read it as a line break.
    makeLegacyDatabase(
        f.legacyDatabase(QStringLiteral("w")),
        kGenericTable
            + QStringLiteral(
                "INSERT INTO srs_review_events (card_id, file_path, reviewed_at, rating, "
                "previous_due_date, next_model, next_due_date, next_state) VALUES "
                "('c', 'dir\\n.md', '2024-02-03T12:00:00.1239Z', 3, '2024-02-01T12:00:00Z', "
                "'1.3', '2024-02-10T12:00:00+01:00', '3:2.5');"));
    f.migrate();
    // Queried directly because targetEvents does not return the offset.
    MkSqliteDatabase target(f.targetDatabase(QStringLiteral("w")),
                            MkSqliteDatabase::OpenMode::readOnly);
    MkSqliteStatement row = target.prepare(
        QStringLiteral("SELECT id, path, at, due, offset, model, state FROM srs_review_events;"));
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.columnText(0), QStringLiteral("c"));
    EXPECT_EQ(row.columnText(1), QStringLiteral("dir/n.md"));
    // Digits beyond milliseconds are cut off and not rounded: .1239 becomes .123.
    EXPECT_EQ(row.columnText(2), QStringLiteral("2024-02-03T12:00:00.123Z"));
    // The zone is converted to UTC: 12:00 at +01:00 is 11:00Z.
    EXPECT_EQ(row.columnText(3), QStringLiteral("2024-02-10T11:00:00.000Z"));
    // Days from the previous due time to the review: February 1, 12:00 to February 3, 12:00 is 2,
    // with the extra milliseconds ignored.
    EXPECT_EQ(row.columnInt64(4), 2);
    EXPECT_EQ(row.columnText(5), QStringLiteral("1.3"));
    // Unlike in a compact row, the colon form '3:2.5' is rewritten as a list with the rating
    // first.
    EXPECT_EQ(row.columnText(6), QStringLiteral("[3.0,2.5]"));
    // One source row must give exactly one target row.
    EXPECT_FALSE(row.step());
}
