/*
 * Checks the database layout that opening the store produces and the way stored rows turn back
 * into typed operations. The layout tests dump tables, columns and indexes as lines of text and
 * compare them with one fixed list, for a new file, a reopened one and a file of an older layout.
 * The backfill test plants rows, reopens the store and looks at the generation ids that opening
 * filled in. The decoder tests insert raw rows and read them through the probe, so that bad and
 * null values can be tried. The last test covers the shortening of error texts.
 */
#include "cloud/runtime/mk_cloud_operation_store_test_support.h"

#include "cloud/runtime/protocol/mk_cloud_runtime_protocol.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_sqlite_exception.h"

namespace {

class MkCloudOperationStoreTest : public MkCloudOperationStoreTestBase
{
};

// The rows of cloud_operations with NULL flags and the rating as text, as a file of another
// layout may hold them.
const QString kRowsWithNullFlags = QStringLiteral(
    "(SELECT id, workspace_id, kind, remote_path, item_id, item_name, origin_instance_id, "
    "base_etag, expected_json, updated_json, reviewed_at, CAST(rating AS TEXT) AS rating, "
    "local_snapshot_path, status, "
    "attempt_count, created_at, NULL AS remote_deleted, NULL AS remote_card_missing "
    "FROM cloud_operations)");

// "table: name type notnull default pk" for every column of the ten tables, then the indexes.
QStringList schemaDump(MkSqliteDatabase &database)
{
    QStringList lines;
    QStringList tables;
    {
        MkSqliteStatement select = database.prepare(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid;"));
        while (select.step()) {
            tables.append(select.columnText(0));
        }
    }
    for (const QString &table : tables) {
        MkSqliteStatement info =
            database.prepare(QStringLiteral("PRAGMA table_info(%1);").arg(table));
        while (info.step()) {
            // Fields 1 to 5 of table_info are name, type, not-null flag, default and key position.
            // A column without a default shows '-', which keeps it apart from an empty-text
            // default, shown as ''. The key position counts from 1 within the key and is 0 outside
            // it: workspace_id and lane_id of cloud_io_leases end in 1 and 2, so they form one
            // joint key.
            lines.append(QStringLiteral("%1: %2 %3 %4 %5 %6")
                             .arg(table, info.columnText(1), info.columnText(2),
                                  info.columnText(3),
                                  info.isNull(4) ? QStringLiteral("-") : info.columnText(4),
                                  info.columnText(5)));
        }
    }
    // Indexes that SQLite makes by itself for primary keys have no SQL text, so this condition
    // leaves just those made by CREATE INDEX. Sorting by name frees the list from creation order.
    MkSqliteStatement indexes = database.prepare(QStringLiteral(
        "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
        "ORDER BY name;"));
    while (indexes.step()) {
        lines.append(QStringLiteral("index %1 on %2").arg(indexes.columnText(0),
                                                          indexes.columnText(1)));
        // Field 2 of index_info is the column name, and the rows come in key order. That order
        // matters: (status, created_at) serves a lookup by status sorted by time, the reverse
        // would not.
        MkSqliteStatement columns = database.prepare(
            QStringLiteral("PRAGMA index_info(%1);").arg(indexes.columnText(0)));
        QStringList names;
        while (columns.step()) {
            names.append(columns.columnText(2));
        }
        lines.last() += QStringLiteral(" (%1)").arg(names.join(QStringLiteral(", ")));
    }
    return lines;
}

// A deliberate layout change must be entered here as well as in the store. Order counts for a new
// file, since whole lists are compared. Neighbouring literals without a comma between them are one
// entry, as in the indexes that run over two source lines. In 'held INTEGER 1 0 0' the numbers
// mean not null, default 0 and not in the key. A TEXT primary key shows 0 for not-null because
// SQLite does not imply that constraint.
const QStringList kGoldenSchema = {
    "cloud_source_snapshots: remote_path TEXT 0 - 1",
    "cloud_source_snapshots: item_id TEXT 1 - 0",
    "cloud_source_snapshots: item_name TEXT 1 - 0",
    "cloud_source_snapshots: etag TEXT 0 - 0",
    "cloud_source_snapshots: cache_path TEXT 1 - 0",
    "cloud_source_snapshots: byte_length INTEGER 1 0 0",
    "cloud_source_snapshots: updated_at TEXT 1 - 0",
    "cloud_source_snapshots: accessed_at TEXT 1 '' 0",
    "cloud_source_snapshots: local_generation_id TEXT 0 - 0",
    "cloud_source_snapshots: acknowledged_generation_id TEXT 0 - 0",
    "cloud_directory_snapshots: parent_remote_path TEXT 0 - 1",
    "cloud_directory_snapshots: recorded_at TEXT 1 - 0",
    "cloud_directory_entries: remote_path TEXT 0 - 1",
    "cloud_directory_entries: parent_remote_path TEXT 1 - 0",
    "cloud_directory_entries: parent_item_id TEXT 0 - 0",
    "cloud_directory_entries: item_id TEXT 1 - 0",
    "cloud_directory_entries: item_name TEXT 1 - 0",
    "cloud_directory_entries: is_folder INTEGER 1 - 0",
    "cloud_directory_entries: etag TEXT 0 - 0",
    "cloud_directory_entries: web_url TEXT 0 - 0",
    "cloud_directory_entries: byte_length INTEGER 0 - 0",
    "cloud_directory_entries: modified_at TEXT 0 - 0",
    "cloud_runtime_state: state_key TEXT 0 - 1",
    "cloud_runtime_state: state_value TEXT 1 - 0",
    "cloud_io_leases: workspace_id TEXT 1 - 1",
    "cloud_io_leases: lane_id TEXT 1 - 2",
    "cloud_io_leases: owner_instance_id TEXT 1 - 0",
    "cloud_io_leases: generation INTEGER 1 - 0",
    "cloud_io_leases: expires_at TEXT 1 - 0",
    "cloud_io_leases: operation_kind TEXT 1 - 0",
    "cloud_ignored_remote_items: item_id TEXT 0 - 1",
    "cloud_operations: id TEXT 0 - 1",
    "cloud_operations: workspace_id TEXT 1 - 0",
    "cloud_operations: kind TEXT 1 - 0",
    "cloud_operations: remote_path TEXT 1 - 0",
    "cloud_operations: item_id TEXT 1 - 0",
    "cloud_operations: item_name TEXT 1 - 0",
    "cloud_operations: origin_instance_id TEXT 0 - 0",
    "cloud_operations: base_etag TEXT 0 - 0",
    "cloud_operations: expected_json TEXT 1 - 0",
    "cloud_operations: updated_json TEXT 1 - 0",
    "cloud_operations: reviewed_at TEXT 1 - 0",
    "cloud_operations: rating INTEGER 1 - 0",
    "cloud_operations: local_snapshot_path TEXT 1 - 0",
    "cloud_operations: status TEXT 1 - 0",
    "cloud_operations: held INTEGER 1 0 0",
    "cloud_operations: remote_deleted INTEGER 1 0 0",
    "cloud_operations: remote_card_missing INTEGER 1 0 0",
    "cloud_operations: attempt_count INTEGER 1 0 0",
    "cloud_operations: last_error TEXT 0 - 0",
    "cloud_operations: created_at TEXT 1 - 0",
    "cloud_item_operations: id TEXT 0 - 1",
    "cloud_item_operations: workspace_id TEXT 1 - 0",
    "cloud_item_operations: kind TEXT 1 - 0",
    "cloud_item_operations: remote_path TEXT 1 - 0",
    "cloud_item_operations: source_json TEXT 0 - 0",
    "cloud_item_operations: parent_remote_path TEXT 1 - 0",
    "cloud_item_operations: parent_item_id TEXT 1 - 0",
    "cloud_item_operations: destination_name TEXT 1 - 0",
    "cloud_item_operations: local_snapshot_path TEXT 0 - 0",
    "cloud_item_operations: dependency_id TEXT 0 - 0",
    "cloud_item_operations: origin_instance_id TEXT 0 - 0",
    "cloud_item_operations: status TEXT 1 - 0",
    "cloud_item_operations: attempt_count INTEGER 1 0 0",
    "cloud_item_operations: last_error TEXT 0 - 0",
    "cloud_item_operations: created_at TEXT 1 - 0",
    "cloud_review_event_operations: id TEXT 0 - 1",
    "cloud_review_event_operations: workspace_id TEXT 1 - 0",
    "cloud_review_event_operations: remote_path TEXT 1 - 0",
    "cloud_review_event_operations: item_name TEXT 1 - 0",
    "cloud_review_event_operations: local_snapshot_path TEXT 1 - 0",
    "cloud_review_event_operations: status TEXT 1 - 0",
    "cloud_review_event_operations: attempt_count INTEGER 1 0 0",
    "cloud_review_event_operations: last_error TEXT 0 - 0",
    "cloud_review_event_operations: created_at TEXT 1 - 0",
    "cloud_review_event_staging: id TEXT 0 - 1",
    "cloud_review_event_staging: session_key TEXT 1 - 0",
    "cloud_review_event_staging: event_json TEXT 1 - 0",
    "cloud_review_event_staging: created_at TEXT 1 - 0",
    "index idx_cloud_directory_entries_item on cloud_directory_entries (item_id)",
    "index idx_cloud_directory_entries_parent on cloud_directory_entries (parent_remote_path, "
    "is_folder, item_name)",
    "index idx_cloud_item_operations_pending on cloud_item_operations (status, created_at)",
    "index idx_cloud_operations_pending on cloud_operations (status, created_at)",
    "index idx_cloud_review_event_operations_pending on cloud_review_event_operations (status, "
    "created_at)",
    "index idx_cloud_review_event_staging_session on cloud_review_event_staging (session_key, "
    "created_at, id)",
};

TEST_F(MkCloudOperationStoreTest, NewFileHasTheTenTablesAndSixIndexesAndReopeningChangesNothing)
{
    EXPECT_EQ(schemaDump(database()), kGoldenSchema);
    exec(QStringLiteral("INSERT INTO cloud_runtime_state VALUES ('k', 'v');"));
    // The stored SQL text shows changes that the dump leaves out, such as a CHECK clause.
    const QString schemaBefore =
        column(QStringLiteral("SELECT sql FROM sqlite_master ORDER BY name;")).join('\n');
    // Opening the file a second time runs the setup on tables that already exist, so it has to
    // leave them and their rows as they are.
    m_store->close();
    m_store->open(databasePath());
    EXPECT_EQ(schemaDump(database()), kGoldenSchema);
    EXPECT_EQ(column(QStringLiteral("SELECT sql FROM sqlite_master ORDER BY name;")).join('\n'),
              schemaBefore);
    EXPECT_EQ(value(QStringLiteral("SELECT state_value FROM cloud_runtime_state;")), "v");
    EXPECT_EQ(value(QStringLiteral("PRAGMA journal_mode;")), "wal");
}

TEST(MkCloudOperationStoreMigrationTest, OldLayoutGainsItsColumnsWithDefaultsInExistingRows)
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("operations.sqlite"));
    {
        // The old file is made with a bare database object, so none of the store's setup runs on
        // it. It has four of the ten tables, and these lack eleven columns; opening must add both.
        // The object goes out of scope before the store opens the same file.
        MkSqliteDatabase old(path);
        // The INSERT statements name no columns, so their values follow the old column order. The
        // save op1 is already synced, which keeps the backfill on opening from giving a.md a
        // generation id; the check below expects NULL there.
        old.exec(QStringLiteral(
            "CREATE TABLE cloud_source_snapshots (remote_path TEXT PRIMARY KEY, "
            "item_id TEXT NOT NULL, item_name TEXT NOT NULL, etag TEXT, cache_path TEXT NOT NULL, "
            "updated_at TEXT NOT NULL);"
            "CREATE TABLE cloud_directory_entries (remote_path TEXT PRIMARY KEY, "
            "parent_remote_path TEXT NOT NULL, item_id TEXT NOT NULL, item_name TEXT NOT NULL, "
            "is_folder INTEGER NOT NULL, etag TEXT, web_url TEXT, byte_length INTEGER, "
            "modified_at TEXT);"
            "CREATE TABLE cloud_operations (id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, "
            "kind TEXT NOT NULL, remote_path TEXT NOT NULL, item_id TEXT NOT NULL, "
            "item_name TEXT NOT NULL, base_etag TEXT, expected_json TEXT NOT NULL, "
            "updated_json TEXT NOT NULL, reviewed_at TEXT NOT NULL, rating INTEGER NOT NULL, "
            "local_snapshot_path TEXT NOT NULL, status TEXT NOT NULL, "
            "attempt_count INTEGER NOT NULL DEFAULT 0, last_error TEXT, created_at TEXT NOT NULL);"
            "CREATE TABLE cloud_item_operations (id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, "
            "kind TEXT NOT NULL, remote_path TEXT NOT NULL, source_json TEXT, "
            "parent_remote_path TEXT NOT NULL, parent_item_id TEXT NOT NULL, "
            "destination_name TEXT NOT NULL, local_snapshot_path TEXT, status TEXT NOT NULL, "
            "attempt_count INTEGER NOT NULL DEFAULT 0, last_error TEXT, created_at TEXT NOT NULL);"
            "INSERT INTO cloud_source_snapshots VALUES ('a.md', 'i1', 'a.md', NULL, '/c/a', "
            "'2025-01-01T00:00:00.000Z');"
            "INSERT INTO cloud_directory_entries VALUES ('a.md', '', 'i1', 'a.md', 0, NULL, NULL, "
            "NULL, NULL);"
            "INSERT INTO cloud_operations VALUES ('op1', 'w', 'documentReplace', 'a.md', 'i1', "
            "'a.md', NULL, '{}', '{}', '2025-01-01T00:00:00.000Z', '', '/c/a', 'synced', 0, NULL, "
            "'2025-01-01T00:00:00.000Z');"
            "INSERT INTO cloud_item_operations VALUES ('it1', 'w', 'delete', 'b.md', NULL, '', "
            "'root', 'b.md', NULL, 'synced', 0, NULL, '2025-01-01T00:00:00.000Z');"));
    }
    MkCloudOperationStore store;
    store.open(path);
    MkSqliteDatabase &database = MkCloudOperationStoreProbe::database(store);
    // Reads one row into text for a single comparison. NULL is written as a word to set it apart
    // from empty text: '0||NULL|NULL' is a zero, an empty text and two nulls. EXPECT is used
    // because ASSERT would return without a value, which this lambda may not do.
    const auto row = [&database](const QString &sql) {
        MkSqliteStatement select = database.prepare(sql);
        EXPECT_TRUE(select.step());
        QStringList values;
        for (int index = 0; index < select.columnCount(); ++index) {
            values.append(select.isNull(index) ? QStringLiteral("NULL") : select.columnText(index));
        }
        return values.join('|');
    };
    // SQLite refuses to add a NOT NULL column unless it has a default other than NULL. That is why
    // the old row gets 0 and empty text in the first two columns, while the two nullable ones stay
    // NULL.
    EXPECT_EQ(row(QStringLiteral("SELECT byte_length, accessed_at, local_generation_id, "
                                 "acknowledged_generation_id FROM cloud_source_snapshots;")),
              "0||NULL|NULL");
    EXPECT_EQ(row(QStringLiteral("SELECT parent_item_id FROM cloud_directory_entries;")), "NULL");
    EXPECT_EQ(row(QStringLiteral("SELECT held, remote_deleted, remote_card_missing, "
                                 "origin_instance_id FROM cloud_operations;")),
              "0|0|0|NULL");
    EXPECT_EQ(row(QStringLiteral(
                  "SELECT dependency_id, origin_instance_id FROM cloud_item_operations;")),
              "NULL|NULL");
    // The migrated file now matches a new one column for column.
    QStringList migrated = schemaDump(database);
    // Columns added later stand at the end of their table, so the order differs from a new file
    // and the lists cannot be compared directly. The expected lines are all different, so equal
    // size plus every line found means the same set.
    EXPECT_EQ(migrated.size(), kGoldenSchema.size());
    for (const QString &line : kGoldenSchema) {
        EXPECT_TRUE(migrated.contains(line)) << line.toStdString();
    }
}

// Rows for the backfill: a save of `path` with this id, time, held flag and status.
void insertSave(MkSqliteDatabase &database, const QString &id, const QString &path,
                const QString &createdAt, int held, const QString &status)
{
    // Parameter 3 is used twice, so the save is reviewed and created at the same time. The empty
    // text fits in the INTEGER rating column because a SQLite column type is a preference and not
    // a check; document saves carry no rating here.
    MkSqliteStatement insert = database.prepare(QStringLiteral(
        "INSERT INTO cloud_operations (id, workspace_id, kind, remote_path, item_id, item_name, "
        "expected_json, updated_json, reviewed_at, rating, local_snapshot_path, status, held, "
        "created_at) VALUES (?1, 'w', 'documentReplace', ?2, 'i', 'n', '{}', '{}', ?3, '', '/s', "
        "?4, ?5, ?3);"));
    insert.bindText(1, id);
    insert.bindText(2, path);
    insert.bindText(3, createdAt);
    insert.bindText(4, status);
    insert.bindInt64(5, held);
    insert.run();
}

void insertItemOperation(MkSqliteDatabase &database, const QString &id, const QString &kind,
                         const QString &path, const QString &createdAt)
{
    // The status is fixed to pending, so in the backfill test the kind alone decides whether such
    // a row counts.
    MkSqliteStatement insert = database.prepare(QStringLiteral(
        "INSERT INTO cloud_item_operations (id, workspace_id, kind, remote_path, "
        "parent_remote_path, parent_item_id, destination_name, status, created_at) "
        "VALUES (?1, 'w', ?2, ?3, '', 'root', 'n', 'pending', ?4);"));
    insert.bindText(1, id);
    insert.bindText(2, kind);
    insert.bindText(3, path);
    insert.bindText(4, createdAt);
    insert.run();
}

void insertCachedRow(MkSqliteDatabase &database, const QString &path,
                     const std::optional<QString> &generation = std::nullopt)
{
    MkSqliteStatement insert = database.prepare(QStringLiteral(
        "INSERT INTO cloud_source_snapshots (remote_path, item_id, item_name, cache_path, "
        "updated_at, local_generation_id) VALUES (?1, 'i', 'n', '/c', 'now', ?2);"));
    insert.bindText(1, path);
    MkCloudOperationStoreProbe::bindOptional(insert, 2, generation);
    insert.run();
}

TEST_F(MkCloudOperationStoreTest, BackfillTakesTheNewestUnresolvedUnheldSaveOrFileCreate)
{
    MkSqliteDatabase &db = database();
    // later.md: the later save wins; tie.md: equal times, the greater id wins.
    insertCachedRow(db, QStringLiteral("later.md"));
    // The ids run against the times: s1 is at second 1, s0 at second 2. Picking the greater id
    // would give s1, so the expected s0 proves that time comes first.
    insertSave(db, QStringLiteral("s1"), QStringLiteral("later.md"), atText(1), 0,
               QStringLiteral("pending"));
    insertSave(db, QStringLiteral("s0"), QStringLiteral("later.md"), atText(2), 0,
               QStringLiteral("retry"));
    insertCachedRow(db, QStringLiteral("tie.md"));
    insertSave(db, QStringLiteral("a"), QStringLiteral("tie.md"), atText(1), 0,
               QStringLiteral("conflict"));
    insertSave(db, QStringLiteral("b"), QStringLiteral("tie.md"), atText(1), 0,
               QStringLiteral("syncing"));
    // none.md: no candidates at all (held, synced, discarded saves, item operations of other kinds).
    insertCachedRow(db, QStringLiteral("none.md"));
    // Each of these three saves is ruled out by one thing: the first by its held flag, the other
    // two by their status.
    insertSave(db, QStringLiteral("h"), QStringLiteral("none.md"), atText(3), 1,
               QStringLiteral("pending"));
    insertSave(db, QStringLiteral("y"), QStringLiteral("none.md"), atText(4), 0,
               QStringLiteral("synced"));
    insertSave(db, QStringLiteral("d"), QStringLiteral("none.md"), atText(5), 0,
               QStringLiteral("discarded"));
    // At second 6 these are the newest rows for the path, so they would win if the kind were not
    // looked at.
    for (const char *kind : {"createFolder", "rename", "delete"}) {
        insertItemOperation(db, QStringLiteral("i-%1").arg(QLatin1String(kind)),
                            QString::fromLatin1(kind), QStringLiteral("none.md"), atText(6));
    }
    // created.md: a createFile that is newer than the save.
    insertCachedRow(db, QStringLiteral("created.md"));
    // Saves and item operations compete in one ranking by time: the save at second 1 loses to the
    // create at second 2.
    insertSave(db, QStringLiteral("old"), QStringLiteral("created.md"), atText(1), 0,
               QStringLiteral("pending"));
    insertItemOperation(db, QStringLiteral("create"), QStringLiteral("createFile"),
                        QStringLiteral("created.md"), atText(2));
    // kept.md: already has a generation.
    insertCachedRow(db, QStringLiteral("kept.md"), QStringLiteral("mine"));
    insertSave(db, QStringLiteral("newer"), QStringLiteral("kept.md"), atText(9), 0,
               QStringLiteral("pending"));

    // The backfill is part of opening, so the rows planted above take effect after a close and a
    // reopen.
    m_store->close();
    m_store->open(databasePath());
    // Joining text with NULL gives NULL in SQL, so without COALESCE the name none.md would be lost
    // from its line.
    EXPECT_EQ(column(QStringLiteral("SELECT remote_path || '=' || COALESCE(local_generation_id, "
                                    "'NULL') FROM cloud_source_snapshots ORDER BY remote_path;")),
              QStringList({"created.md=create", "kept.md=mine", "later.md=s0", "none.md=NULL",
                           "tie.md=b"}));
}

// A cloud_operations row of every column, with the rating, flags and kind given as SQL literals.
void insertOperationRow(MkSqliteDatabase &database, const QString &kind, const QString &rating,
                        const QString &flags, const QString &status,
                        const QString &expected = QStringLiteral("{}"))
{
    // The flags text fills three columns at once, in the order held, remote_deleted,
    // remote_card_missing; '0, 0, 1' sets the last. The same JSON goes into the expected and the
    // updated column. The id is fixed, so a test can insert one such row. The review time carries
    // an offset of one hour while the creation time is in UTC, so a decoder that dropped the
    // offset would be noticed.
    database.exec(QStringLiteral(
                      "INSERT INTO cloud_operations (id, workspace_id, kind, remote_path, item_id, "
                      "item_name, expected_json, updated_json, reviewed_at, rating, "
                      "local_snapshot_path, status, held, remote_deleted, remote_card_missing, "
                      "created_at) VALUES ('op', 'w', '%1', 'a.md', 'i', 'a.md', '%2', '%2', "
                      "'2025-03-01T12:00:00.000+01:00', %3, '/s', '%4', %5, "
                      "'2025-03-01T12:00:00.000Z');")
                      .arg(kind, expected, rating, status, flags));
}

class MkCloudOperationStoreDecoderTest : public MkCloudOperationStoreTestBase
{
protected:
    // Returns the message JSON of a card and keeps the card itself in m_card as a side effect. A
    // test has to call this before it compares with m_card, which until then holds a default card.
    QString cardJson()
    {
        const ReviewSchedule schedule(QStringLiteral("fsrs-6"), at(5), at(1), 0, {3.0, 2.5});
        const SrsCard card(QStringLiteral("c1"), QStringLiteral("a.md"), QStringLiteral("Q"),
                           QStringLiteral("A"), 2, std::nullopt, 1, false, false, schedule);
        m_card = card;
        return MkCloudOperationStoreProbe::messageJson(mkSrsCardToMessage(card));
    }
    SrsCard m_card;
};

TEST_F(MkCloudOperationStoreDecoderTest, CardRatingStoredAsTextDecodesAsItsCode)
{
    // The card's message JSON holds no single quote, so it fits the SQL literal.
    const QString json = cardJson();
    // The column's INTEGER type turns the text '3' into a number on insert. The CAST in
    // kRowsWithNullFlags makes it text again, so the decoder really meets text.
    insertOperationRow(database(), QStringLiteral("cardRating"), QStringLiteral("'3'"),
                       QStringLiteral("0, 0, 1"), QStringLiteral("retry"), json);
    const MkCloudPendingContentMutation decoded =
        MkCloudOperationStoreProbe::operation(*m_store, kRowsWithNullFlags);
    ASSERT_TRUE(std::holds_alternative<MkCloudPendingCardMutation>(decoded));
    const auto &card = std::get<MkCloudPendingCardMutation>(decoded);
    EXPECT_EQ(card.rating, SrsRating::good);
    EXPECT_EQ(card.expectedCard, m_card);
    EXPECT_EQ(card.updatedCard, m_card);
    // The row holds 1 in this flag, but the subquery replaces it with NULL, and NULL reads as
    // false.
    EXPECT_FALSE(card.remoteCardMissing);
    EXPECT_EQ(card.status, MkCloudOperationStatus::retry);
    // The stored time is 12:00 with an offset of +01:00, which is 11:00 UTC, 3600 seconds before
    // at(0).
    EXPECT_EQ(card.reviewedAt, at(0).addSeconds(-3600));
    EXPECT_TRUE(card.reviewedAt.isUtc());
}

TEST_F(MkCloudOperationStoreDecoderTest, DocumentSaveReadsNullRemoteDeletedAsFalse)
{
    insertOperationRow(database(), QStringLiteral("documentReplace"), QStringLiteral("''"),
                       QStringLiteral("1, 1, 0"), QStringLiteral("pending"));
    // Read straight from the table, the stored 1 comes out as true. So the false below comes from
    // the NULL and not from a decoder that ignores the column.
    EXPECT_TRUE(std::get<MkCloudPendingDocumentMutation>(
                    MkCloudOperationStoreProbe::operation(*m_store))
                    .remoteDeleted);
    const MkCloudPendingContentMutation decoded =
        MkCloudOperationStoreProbe::operation(*m_store, kRowsWithNullFlags);
    ASSERT_TRUE(std::holds_alternative<MkCloudPendingDocumentMutation>(decoded));
    const auto &document = std::get<MkCloudPendingDocumentMutation>(decoded);
    EXPECT_FALSE(document.remoteDeleted);
    EXPECT_EQ(document.id, "op");
    EXPECT_EQ(document.localSnapshotPath, "/s");
    EXPECT_FALSE(document.baseEtag.has_value());
}

TEST_F(MkCloudOperationStoreDecoderTest, BadStoredValuesFailWithTheirKindOfError)
{
    // An unknown status word is a state error; malformed JSON or a rating outside the known codes
    // is a format error. One row is changed step by step, and each step repairs the fault of the
    // one before, so that the next error has a new cause.
    insertOperationRow(database(), QStringLiteral("documentReplace"), QStringLiteral("''"),
                       QStringLiteral("0, 0, 0"), QStringLiteral("waiting"));
    EXPECT_THROW(MkCloudOperationStoreProbe::operation(*m_store), MkStateException);
    exec(QStringLiteral("UPDATE cloud_operations SET status = 'pending', kind = 'cardRating', "
                        "expected_json = '{not json';"));
    EXPECT_THROW(MkCloudOperationStoreProbe::operation(*m_store), MkFormatException);
    exec(QStringLiteral("UPDATE cloud_operations SET expected_json = '%1', updated_json = '%1', "
                        "rating = 7;")
             .arg(cardJson()));
    EXPECT_THROW(MkCloudOperationStoreProbe::operation(*m_store), MkFormatException);
}

TEST_F(MkCloudOperationStoreTest, ItemOperationWithoutSourceDecodesWithoutOneAndUnknownKindsFail)
{
    insertItemOperation(database(), QStringLiteral("it"), QStringLiteral("rename"),
                        QStringLiteral("b.md"), atText(3));
    const MkCloudPendingItemOperation operation = MkCloudOperationStoreProbe::itemOperation(*m_store);
    EXPECT_EQ(operation.kind, MkCloudItemMutationKind::rename);
    EXPECT_FALSE(operation.source.has_value());
    EXPECT_FALSE(operation.dependencyId.has_value());
    EXPECT_EQ(operation.createdAt, at(3));

    exec(QStringLiteral("UPDATE cloud_item_operations SET kind = 'move';"));
    EXPECT_THROW(MkCloudOperationStoreProbe::itemOperation(*m_store), MkStateException);
    // The kind goes back to a known word, so that the status alone is wrong this time.
    exec(QStringLiteral("UPDATE cloud_item_operations SET kind = 'delete', status = 'done';"));
    EXPECT_THROW(MkCloudOperationStoreProbe::itemOperation(*m_store), MkStateException);
}

TEST_F(MkCloudOperationStoreTest, ReviewEventBatchRowsCannotBeDiscarded)
{
    exec(QStringLiteral("INSERT INTO cloud_review_event_operations (id, workspace_id, remote_path, "
                        "item_name, local_snapshot_path, status, created_at) VALUES ('b', 'w', "
                        "'p', 'n', '/s', 'conflict', '%1');")
             .arg(atText(4)));
    EXPECT_EQ(MkCloudOperationStoreProbe::reviewEventOperation(*m_store).status,
              MkCloudReviewEventOperationStatus::conflict);
    // Batches have a status type of their own, and decoding refuses this word instead of mapping
    // it to some other state. The same row decoded a moment ago as a conflict, so the word is the
    // sole cause.
    exec(QStringLiteral("UPDATE cloud_review_event_operations SET status = 'discarded';"));
    EXPECT_THROW(MkCloudOperationStoreProbe::reviewEventOperation(*m_store), MkStateException);
}

TEST(MkCloudOperationStoreSafeErrorTest, KeepsFiveHundredCharactersAndCutsMore)
{
    // The exception is wrapped without being thrown, since safeError takes an exception_ptr and
    // has to get the message out of that.
    const auto safe = [](const QString &message) {
        return MkCloudOperationStore::safeError(std::make_exception_ptr(MkFormatException(message)));
    };
    const QString exactly(500, QLatin1Char('x'));
    EXPECT_EQ(safe(exactly), exactly);
    // The 501 characters are cut to the first 500, with no dots or other sign of the cut added.
    EXPECT_EQ(safe(exactly + QLatin1Char('y')), exactly);
    // A state exception brings the prefix 'Bad state: ' with its text, while the format exception
    // above adds none.
    EXPECT_EQ(MkCloudOperationStore::safeError(
                  std::make_exception_ptr(MkStateException(QStringLiteral("No.")))),
              "Bad state: No.");
}

} // namespace
