#include "search/index/mk_search_index.h"
#include "search/mk_search_index_test_access.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_sqlite_exception.h"
#include "search/mk_search_schema_test_support.h"
#include "srs/cards/mk_card_parser.h"
#include "support/mk_scoped_time_zone.h"
#include "todo/mk_todo_parser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const MkDateTime kModified = MkDateTime::fromMillisecondsSinceEpoch(1'700'000'000'000, true);

class SearchIndexContentTest : public testing::Test
{
protected:
    SearchIndexContentTest()
        : m_zone("Europe/Berlin"),
          m_clock(*MkDateTime::local(2024, 5, 10, 12, 0)),
          m_index(SearchIndex::openAtPath(m_folder.filePath("notes_fts.sqlite"), {}, m_clock))
    {
    }

    SearchIndex &index() { return *m_index; }
    MkSqliteDatabase &database() { return SearchIndexWriteAccess::database(*m_index); }
    QString note(const QString &name) const { return root() + u'/' + name; }
    QString root() const { return QStringLiteral("/ws"); }
    const MkClock &clock() const { return m_clock; }

    void upsert(const QString &name, const QString &markdown,
                const std::optional<MkMarkdownSemanticSnapshot> &snapshot = {})
    {
        index().upsertMarkdownContent(markdown, kModified, note(name), root(), markdown.size(),
                                      snapshot);
    }

    QStringList tableRows(const QString &sql) { return searchQueryRows(database(), sql); }
    QStringList noteRows()
    {
        // Each line starts with a label for its table. SQLite sorts NULL first, so the entry row,
        // which has no block_index, comes before the note's blocks.
        QStringList rows;
        rows << tableRows("SELECT 'entry', path, type FROM search_entries ORDER BY id;")
             << tableRows("SELECT 'fts', entry_id, row_kind, block_text, plain_text "
                          "FROM search_entries_fts ORDER BY entry_id, block_index;")
             << tableRows("SELECT 'card', file_path, line_index, card_id, front FROM srs_cards "
                          "ORDER BY file_path, line_index;")
             << tableRows("SELECT 'todo', file_path, line_index, title FROM todos "
                          "ORDER BY file_path, line_index;");
        return rows;
    }

private:
    // The order matters: the zone has to be set before the clock is built from a local time, and
    // the index needs the folder's path and the clock. Destruction runs the other way, so the
    // index goes first, while its folder still exists.
    QTemporaryDir m_folder;
    MkScopedTimeZone m_zone;
    MkManualClock m_clock;
    std::unique_ptr<SearchIndex> m_index;
};

QString cardLink(const QString &label, const QString &fields)
{
    // This form of arg fills both places in one pass, so a percent sign in the label is not taken
    // for a place. Label Q with fields id=c1 gives [Q](mk:card:id=c1).
    return QStringLiteral("[%1](mk:card:%2)").arg(label, fields);
}

QStringList cardSummaries(const QList<SrsCard> &cards)
{
    // A line reads like a.md:2 2024-05-10T20:00:00.000Z, with the word new for a card without a
    // due time. The list's order is kept, so comparing summaries checks sorting too.
    QStringList summaries;
    for (const SrsCard &card : cards) {
        summaries.append(card.filePath() + u':' + QString::number(card.lineIndex()) + u' '
                         + (card.schedule().due() ? card.schedule().due()->toUtc().toIso8601String()
                                                  : QStringLiteral("new")));
    }
    return summaries;
}

TEST_F(SearchIndexContentTest, NoteRowsCoverEntryTextCardsAndTodos)
{
    upsert("d/n.md",
           "# Title\nbody\n\n" + cardLink("Q", "id=c1") + "\nanswer\n- [Buy](mk:todo)\n");
    EXPECT_EQ(noteRows(), (QStringList{"entry|d/n.md|file", "fts|1|entry|Title|",
                                       "fts|1|block|Title|body\nQ\nanswer\nBuy",
                                       "card|d/n.md|3|c1|Q", "todo|d/n.md|5|Buy"}));
    // A second indexing replaces the rows of the same entry.
    upsert("d/n.md", "plain\n");
    EXPECT_EQ(noteRows(), (QStringList{"entry|d/n.md|file", "fts|1|entry|n|",
                                       "fts|1|block||plain"}));
    EXPECT_EQ(index().totalFileCount(), 1);
    EXPECT_EQ(index().markdownFileCount(), 1);
    EXPECT_EQ(index().loadMetadata().value("d/n.md").modifiedAtMs, kModified.millisecondsSinceEpoch());
}

TEST_F(SearchIndexContentTest, AnEmptyNoteHasOneEntryRowAndNoBlockRows)
{
    upsert("Empty.md", "");
    EXPECT_EQ(noteRows(), (QStringList{"entry|Empty.md|file", "fts|1|entry|Empty|"}));
}

TEST_F(SearchIndexContentTest, PathsOutsideTheRootAreRefusedAndNeverStoredAsParents)
{
    EXPECT_THROW(index().upsertMarkdownContent("x", kModified, "/elsewhere/x.md", root(), 1),
                 MkArgumentException);
    EXPECT_THROW(index().upsertFolder("/elsewhere", kModified, 0, root()), MkArgumentException);
    // Starts with the root as text but leaves it once the two dots are resolved.
    EXPECT_THROW(index().upsertFileEntry("/ws/../x.png", kModified, 0, root()), MkArgumentException);
    EXPECT_THROW(index().upsertMarkdownContentBatch({{"x", kModified, "/x.md", root(), 1}}),
                 MkArgumentException);
    EXPECT_THROW(index().removePath("/elsewhere/x.md", root(), false), MkArgumentException);
    // The lookup answers false for an outside path, where the writes above raise.
    EXPECT_FALSE(index().hasSrsCardIdCollisionForFile("/elsewhere/x.md", root()));
    EXPECT_TRUE(noteRows().isEmpty());
}

TEST_F(SearchIndexContentTest, AMatchingSnapshotSuppliesCardsAndTodosAndAStaleOneIsIgnored)
{
    const QString markdown = cardLink("Parsed", "id=p1") + "\nanswer\n";
    const SrsCard snapshotCard(QStringLiteral("s1"), "/elsewhere/old.md", "From snapshot", "B", 7,
                               std::nullopt, 1, false, false, ReviewSchedule());
    const TodoItem snapshotTodo("/elsewhere/old.md", 9, "Snapshot todo", "", std::nullopt,
                                std::nullopt, TodoStatus::todo);
    upsert("n.md", markdown,
           MkMarkdownSemanticSnapshot(markdown, 3, QList<SrsCard>{snapshotCard},
                                      QList<TodoItem>{snapshotTodo}));
    // The stored path is that of the note being indexed, not the one in the snapshot's items; line
    // number, id and front are the snapshot's.
    EXPECT_EQ(tableRows("SELECT file_path, line_index, card_id, front FROM srs_cards;"),
              QStringList{"n.md|7|s1|From snapshot"});
    EXPECT_EQ(tableRows("SELECT file_path, line_index, title FROM todos;"),
              QStringList{"n.md|9|Snapshot todo"});

    upsert("n.md", markdown,
           MkMarkdownSemanticSnapshot(markdown + "edited", 4, QList<SrsCard>{snapshotCard}, {}));
    EXPECT_EQ(tableRows("SELECT line_index, card_id, front FROM srs_cards;"),
              QStringList{"0|p1|Parsed"});
    EXPECT_TRUE(tableRows("SELECT title FROM todos;").isEmpty());
}

TEST_F(SearchIndexContentTest, AFailingRowWriteLeavesAllFourTablesOfTheNoteAsBefore)
{
    upsert("n.md", "# Old\n" + cardLink("Q", "id=c1") + "\n- [Old todo](mk:todo)\n");
    const QStringList before = noteRows();
    database().exec("CREATE TRIGGER refuse BEFORE INSERT ON todos "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_THROW(upsert("n.md", "# New\n" + cardLink("R", "id=c2") + "\n- [New](mk:todo)\n"),
                 MkSqliteException);
    EXPECT_EQ(noteRows(), before);
}

TEST_F(SearchIndexContentTest, BatchWritesEveryNoteInOneTransactionInListOrder)
{
    const QString markdown = "- [A](mk:todo)\n";
    index().upsertMarkdownContentBatch(
        {{"# One", kModified, note("a.md"), root(), 5}, {markdown, kModified, note("b.md"), root(), 5}},
        {{note("b.md"), MkMarkdownSemanticSnapshot(markdown, 1, std::nullopt,
                                                   QList<TodoItem>{TodoItem(
                                                       "x", 0, "From snapshot", "", std::nullopt,
                                                       std::nullopt, TodoStatus::todo)})}});
    EXPECT_EQ(tableRows("SELECT id, path FROM search_entries ORDER BY id;"),
              (QStringList{"1|a.md", "2|b.md"}));
    EXPECT_EQ(tableRows("SELECT title FROM todos;"), QStringList{"From snapshot"});
    index().upsertMarkdownContentBatch({});
}

TEST_F(SearchIndexContentTest, ANoteWrittenTwiceInOneBatchKeepsOnlyItsLastText)
{
    index().upsertMarkdownContentBatch({{"# First\nold words", kModified, note("n.md"), root(), 5},
                                        {"# Other\nkept", kModified, note("o.md"), root(), 5},
                                        {"# Second\nnew words", kModified, note("n.md"), root(), 5}});
    // n.md keeps id 1 from its first place in the list, yet has just the rows of its last text.
    EXPECT_EQ(noteRows(), (QStringList{"entry|n.md|file", "entry|o.md|file",
                                       "fts|1|entry|Second|", "fts|1|block|Second|new words",
                                       "fts|2|entry|Other|", "fts|2|block|Other|kept"}));
    EXPECT_TRUE(index().query("old").isEmpty());
    EXPECT_EQ(index().query("new").size(), 1);
}

TEST_F(SearchIndexContentTest, AFailedBatchLeavesNoRowsAndLendsNoneToTheNextBatch)
{
    // The exception passes through runBulkWrite to the caller, and the note and folder written
    // before it are undone.
    EXPECT_THROW(SearchIndexWriteAccess::runBulkWrite(index(), [&] {
                     index().upsertMarkdownContent("# Lost\ngone", kModified, note("lost.md"),
                                                   root(), 5);
                     index().upsertFolder(note("d"), kModified, 0, root());
                     throw MkStateException(QStringLiteral("walk failed"));
                 }),
                 MkStateException);
    EXPECT_TRUE(noteRows().isEmpty());
    index().upsertMarkdownContentBatch({{"# Kept\nhere", kModified, note("kept.md"), root(), 5}});
    // kept.md gets id 1 and no row of lost.md or d turns up beside it, so the failed batch left
    // nothing waiting to be written.
    EXPECT_EQ(noteRows(), (QStringList{"entry|kept.md|file", "fts|1|entry|Kept|",
                                       "fts|1|block|Kept|here"}));
    EXPECT_TRUE(index().query("gone").isEmpty());
}

TEST_F(SearchIndexContentTest, RowsWrittenInABulkWriteAreThereWhenItCommits)
{
    SearchIndexWriteAccess::runBulkWrite(index(), [&] {
        index().upsertFolder(note("d"), kModified, 0, root());
        index().upsertMarkdownContent("# Note\nalpha", kModified, note("d/a.md"), root(), 5);
        index().upsertMarkdownContent("beta", kModified, note("b.md"), root(), 5);
    });
    // Ids follow the order of the calls. The folder has an entry row with empty text and no block,
    // and b.md has no heading, so its name stands in.
    EXPECT_EQ(noteRows(), (QStringList{"entry|d|folder", "entry|d/a.md|file", "entry|b.md|file",
                                       "fts|1|entry||", "fts|2|entry|Note|",
                                       "fts|2|block|Note|alpha", "fts|3|entry|b|",
                                       "fts|3|block||beta"}));
    EXPECT_EQ(index().query("alpha").size(), 1);
    EXPECT_EQ(index().query("beta").size(), 1);
}

TEST_F(SearchIndexContentTest, FoldersAndOtherFilesHaveTheirOwnRows)
{
    index().upsertFolder(note("d"), kModified, 0, root());
    index().upsertFolder(note("d"), kModified, 0, root());
    index().upsertFileEntry(note("d/p.png"), kModified, 10, root());
    // The repeated folder has one row. The image is listed as a file but has no full-text row.
    EXPECT_EQ(noteRows(), (QStringList{"entry|d|folder", "entry|d/p.png|file", "fts|1|entry||"}));
}

TEST_F(SearchIndexContentTest, RemovalTakesEveryTableAndRecursiveRemovalGoesPathByPath)
{
    upsert("a/x.md", cardLink("Q", "id=c1") + "\n- [T](mk:todo)\n");
    upsert("a/b/y.md", "text\n");
    upsert("a.md", "keep\n");
    index().upsertFolder(note("a"), kModified, 0, root());
    // Takes the path relative to the root, unlike removePath. This note was written first and so
    // has entry id 1, which the full-text check below relies on.
    index().removeEntry("a/x.md");
    EXPECT_TRUE(tableRows("SELECT 1 FROM srs_cards;").isEmpty());
    EXPECT_TRUE(tableRows("SELECT 1 FROM todos;").isEmpty());
    EXPECT_TRUE(tableRows("SELECT 1 FROM search_entries_fts WHERE entry_id = 1;").isEmpty());

    // The folder's own removal fails; the deeper paths, removed first, stay removed.
    upsert("a/x.md", "again\n");
    database().exec("CREATE TRIGGER refuse BEFORE DELETE ON search_entries "
                    "WHEN old.path = 'a' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_THROW(index().removePath(note("a"), root(), true), MkSqliteException);
    // a/x.md and a/b/y.md stay gone although the call failed, so their removal did not depend on
    // the folder's. a.md remains because its name merely begins like the folder's and it isn't
    // inside it.
    EXPECT_EQ(tableRows("SELECT path FROM search_entries ORDER BY path;"),
              (QStringList{"a", "a.md"}));
    database().exec("DROP TRIGGER refuse;");
    index().removePath(note("a.md"), root(), false);
    EXPECT_EQ(tableRows("SELECT path FROM search_entries;"), QStringList{"a"});
}

TEST_F(SearchIndexContentTest, ANoteReadFromDiskIsDecodedAndIndexed)
{
    QTemporaryDir workspace;
    QFile file(workspace.filePath("n.md"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A byte order mark of 3 bytes, 5 bytes up to the f, 2 for the accented letter and 1 for the
    // newline make 11, the size expected below. The mark counts towards the size but must not
    // reach the heading text.
    file.write("\xEF\xBB\xBF# Caf\xC3\xA9\n");
    file.close();
    SearchIndexWriteAccess::upsertMarkdownFileSync(index(), file.fileName(), workspace.path());
    EXPECT_EQ(tableRows("SELECT path, size FROM search_entries;"), QStringList{"n.md|11"});
    EXPECT_EQ(tableRows("SELECT block_text FROM search_entries_fts WHERE row_kind = 'entry';"),
              QStringList{"Caf\u00e9"});
}

// Cards ---------------------------------------------------------------------------------------

TEST_F(SearchIndexContentTest, DueCardsFollowTheLocalDayAndTheOlderModelsCap)
{
    // Noon in Berlin on 10 May 2024 is 10:00 UTC, and 100 calendar days earlier is 31 January.
    const MkDateTime now = clock().now();
    const MkDateTime reviewed = now.addCalendarDays(-100).toUtc();
    upsert("a.md",
           cardLink("today", "id=t,due=2024-05-10") + "\n\n" +
           cardLink("later today", "id=l,due=2024-05-10T20:00:00.000Z") + "\n\n" +
           cardLink("tomorrow", "id=m,due=2024-05-11") + "\n\n" +
           cardLink("capped", "id=c,model=1.3,due=2030-01-01T00:00:00.000Z,at=" +
                                  reviewed.toIso8601String() + ",state=3:0:60") + "\n\n" +
           cardLink("fsrs", "id=f,model=6.0,due=2030-01-01T00:00:00.000Z,at=" +
                                reviewed.toIso8601String() + ",state=3:1:2:3") + "\n\n" +
           cardLink("new", "id=n") + "\n");
    upsert("b.md", cardLink("new too", "id=n2") + "\n");
    const QList<SrsCard> due = index().loadDueSrsCards();
    // New cards come first, then the rest by due time. A bare date means local midnight, so
    // 2024-05-10 becomes 22:00 UTC on the 9th. The card due at 20:00 UTC, 22:00 in Berlin, counts
    // because it still falls on the local day. The model 1.3 card is brought forward from 2030 to
    // 60 days after its review, 31 March, and so is due; the model 6.0 card with the same dates is
    // left out.
    EXPECT_EQ(cardSummaries(due),
              (QStringList{"a.md:10 new", "b.md:0 new",
                           "a.md:6 " + reviewed.addSeconds(60 * 86'400).toIso8601String(),
                           "a.md:0 2024-05-09T22:00:00.000Z", "a.md:2 2024-05-10T20:00:00.000Z"}));
    EXPECT_EQ(index().loadSrsCardStats(), (SrsCardCacheStats{7, 5}));
    // All cards carry the capped due too; the row keeps the link's.
    EXPECT_EQ(cardSummaries(index().loadAllSrsCards()).at(3),
              "a.md:6 " + reviewed.addSeconds(60 * 86'400).toIso8601String());
    // The earlier date is worked out for the loaded card, so the database still holds the date
    // written in the note.
    EXPECT_EQ(tableRows("SELECT due_date FROM srs_cards WHERE card_id = 'c';"),
              QStringList{"2030-01-01T00:00:00.000Z"});
}

TEST_F(SearchIndexContentTest, PerFileCountsCountNewAndOverdueCards)
{
    upsert("f.md", cardLink("new", "id=a") + "\n\n" +
                       cardLink("yesterday", "id=b,model=1.3,due=2024-05-09") + "\n\n" +
                       cardLink("next week", "id=c,model=6.0,due=2024-05-17") + "\n");
    // Of the three cards, the new one and yesterday's are due; next week's adds to the total
    // alone.
    EXPECT_EQ(index().loadSrsCardFiles(), (QList<SrsCardFileStat>{{"f.md", 3, 2}}));
    EXPECT_EQ(index().loadSrsCardStats(), (SrsCardCacheStats{3, 2}));
}

TEST_F(SearchIndexContentTest, EmptyCardTableCountsZero)
{
    // In SQL a SUM over no rows gives NULL, so an empty table is a case of its own: the counts
    // have to come back as 0.
    EXPECT_EQ(index().loadSrsCardStats(), (SrsCardCacheStats{0, 0}));
    EXPECT_TRUE(index().loadSrsCardFiles().isEmpty());
    EXPECT_EQ(index().loadTodoStats(), TodoStats{});
}

TEST_F(SearchIndexContentTest, CollisionsNeedOneIdOnTwoCards)
{
    upsert("a.md", cardLink("one", "id=dup") + "\n\n" + cardLink("two", "id=dup") + "\n\n" +
                       cardLink("single", "id=once") + "\n\n" + cardLink("none", "") + "\n");
    upsert("b.md", cardLink("other", "id=x") + "\n\n" + cardLink("blank", "id=") + "\n");
    upsert("c.md", cardLink("blank too", "id=") + "\n");
    // dup stands twice in a.md, so one file is enough for a collision. b.md and c.md each have a
    // card with an empty id, and empty ids don't collide.
    EXPECT_TRUE(index().hasSrsCardIdCollisionForFile(note("a.md"), root()));
    EXPECT_FALSE(index().hasSrsCardIdCollisionForFile(note("b.md"), root()));
    EXPECT_FALSE(index().hasSrsCardIdCollisionForFile(note("c.md"), root()));
    const QList<SrsCardIdCollision> collisions = index().loadSrsCardIdCollisions();
    ASSERT_EQ(collisions.size(), 1);
    EXPECT_EQ(collisions.first().cardId, QStringLiteral("dup"));
    EXPECT_EQ(cardSummaries(collisions.first().occurrences), (QStringList{"a.md:0 new", "a.md:2 new"}));

    // Replaces the cards of b.md. The id once now stands in both a.md and b.md, which makes a
    // second collision beside dup.
    upsert("b.md", cardLink("moved", "id=once") + "\n");
    EXPECT_TRUE(index().hasSrsCardIdCollisionForFile(note("b.md"), root()));
    EXPECT_EQ(index().loadSrsCardIdCollisions().size(), 2);
}

TEST_F(SearchIndexContentTest, ReviewsCarriedByLinksBecomeEventsOnce)
{
    const QString markdown =
        cardLink("Q", "id=r1,model=1.3,due=2024-05-14T08:00:00.000Z,at=2024-05-10T08:00:00.000Z,"
                      "offset=0,state=3:0:4") + "\nA\n\n" +
        cardLink("unreviewed", "id=r2") + "\n\n" +
        cardLink("unrated", "id=r3,model=1.3,due=2024-05-14T08:00:00.000Z,"
                            "at=2024-05-10T08:00:00.000Z,state=0:0:0") + "\n";
    upsert("d/n.md", markdown);
    const QStringList events = searchReviewEventRows(database());
    // r2 has no review and gives no event; r3 has a review time but the state 0:0:0, and gives
    // none either. The state 3:0:4 of r1 is stored as [3.0,0.0,4.0].
    EXPECT_EQ(events, QStringList{"r1|d/n.md|2024-05-10T08:00:00.000Z|2024-05-14T08:00:00.000Z|0|"
                                  "1.3|[3.0,0.0,4.0]"});
    // The unrated link is still a card.
    EXPECT_EQ(index().loadAllSrsCards().size(), 3);
    upsert("d/n.md", markdown);
    EXPECT_EQ(searchReviewEventRows(database()), events);
}

} // namespace
