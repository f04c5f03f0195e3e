/*
 * Checks how card ids shared by several notes or lines are resolved, and how headings are filled
 * in for card rows that lack them. A resolution starts from the collisions in the index, takes one
 * owner per id and rewrites the other copies with child ids; the suggester proposes such owners
 * from review events. Resolutions, claims and the heading backfill all turn stored paths into
 * files, so the last fixture plants rows whose paths lead out of the workspace and checks that the
 * files there stay untouched. The backfill is guarded by a metadata marker per workspace root.
 */
#include "search/cards/mk_srs_card_id_normalizer.h"
#include "search/cards/mk_srs_card_id_test_support.h"
#include "search/cards/mk_srs_card_identity_owner_suggester.h"
#include "search/index/mk_search_paths.h"

#include "srs/review_events/mk_srs_review_event.h"

namespace {

// The id is fixed, so all occurrences built here belong to one collision.
SrsCard occurrence(const QString &filePath, qsizetype line, const QString &front = "Q")
{
    return SrsCard(QStringLiteral("lqu5m2o0"), filePath, front, {}, line, std::nullopt, 1, false,
                   false, {});
}

SrsReviewEvent eventIn(const QString &filePath, int minute)
{
    // `minute` has to stay within 0 to 59, since the result of `utc` is dereferenced directly.
    const MkDateTime at = *MkDateTime::utc(2024, 5, 1, 8, minute);
    return SrsReviewEvent(QStringLiteral("lqu5m2o0"), filePath, at, at.addSeconds(86400), 0,
                          QStringLiteral("6.0"), {3, 1, 2});
}

// Bridges the suggester's ordered map and the hash that a resolution takes. The order is lost,
// which does not matter for owners looked up by id.
QHash<QString, SrsCard> asHash(const MkInsertionOrderedMap<SrsCard> &owners)
{
    QHash<QString, SrsCard> hash;
    for (const QString &id : owners.keys()) {
        hash.insert(id, owners.value(id));
    }
    return hash;
}

TEST(SrsCardIdentityOwnerSuggesterTest, MostEventsWinAndTiesGoByOccurrenceOrder)
{
    struct Case
    {
        const char *name;
        int eventsInX;
        int eventsInY;
        const char *suggested;
    };
    const QList<Case> cases{
        {"no events: capitals sort first", 0, 0, "A/y.md"},
        {"five beat three", 5, 3, "b/x.md"},
        {"three lose to five", 3, 5, "A/y.md"},
        {"equal counts", 2, 2, "A/y.md"},
    };
    // `b/x.md` is listed first on purpose: a suggester that simply took the first entry on a tie
    // would fail, as `A/y.md` comes first in occurrence order.
    const SrsCardIdCollision collision{
        QStringLiteral("lqu5m2o0"), {occurrence("b/x.md", 0), occurrence("A/y.md", 4)}};
    for (const Case &entry : cases) {
        QList<SrsReviewEvent> events;
        for (int index = 0; index < entry.eventsInX; ++index) {
            events.append(eventIn("b/x.md", index));
        }
        for (int index = 0; index < entry.eventsInY; ++index) {
            // Starting at minute 30 makes these events later than those in `b/x.md`. When five
            // events there beat three here, the number of events has won over the more recent
            // ones.
            events.append(eventIn("A/y.md", 30 + index));
        }
        const MkInsertionOrderedMap<SrsCard> suggested =
            SrsCardIdentityOwnerSuggester().suggest({collision}, events);
        EXPECT_EQ(suggested.keys(), QStringList{"lqu5m2o0"}) << entry.name;
        EXPECT_EQ(suggested.value("lqu5m2o0").filePath(), entry.suggested) << entry.name;
    }
}

class SrsCardIdNormalizerTest : public SrsCardIdWorkspaceTest
{
protected:
    SrsCardIdResolutionResult resolve(const QHash<QString, SrsCard> &owners)
    {
        return index().resolveSrsCardIdCollisions(root(), owners);
    }
    // Fetches the card as the index holds it now, so a chosen owner matches in all its fields.
    // Only cards that are part of a collision can be found, and the line counts from 0.
    SrsCard currentOccurrence(const QString &filePath, qsizetype line)
    {
        for (const SrsCardIdCollision &collision : index().loadSrsCardIdCollisions()) {
            for (const SrsCard &card : collision.occurrences) {
                if (card.filePath() == filePath && card.lineIndex() == line) {
                    return card;
                }
            }
        }
        // `ASSERT_*` macros cannot be used in a function that returns a value, so the failure is
        // recorded and the test goes on with an empty card.
        ADD_FAILURE() << "no occurrence at " << filePath.toStdString() << ":" << line;
        return {};
    }
};

TEST_F(SrsCardIdNormalizerTest, TheAcceptedSuggestionKeepsTheIdAndTheOtherCopyGetsChildZero)
{
    put("b/x.md", card("Lower", kId));
    put("A/y.md", card("Upper", kId));
    // Without review events the occurrence order decides, so `A/y.md` is suggested although
    // `b/x.md` was indexed first.
    const MkInsertionOrderedMap<SrsCard> suggested =
        SrsCardIdentityOwnerSuggester().suggest(index().loadSrsCardIdCollisions(), {});

    const SrsCardIdResolutionResult result = resolve(asHash(suggested));

    EXPECT_EQ(read("A/y.md"), card("Upper", kId));
    EXPECT_EQ(read("b/x.md"), card("Lower", kId + ".0"));
    EXPECT_EQ(result.resolvedIdCount(), 1);
    EXPECT_EQ(result.appliedIdCount(), 1);
    EXPECT_EQ(result.changedPaths(), QStringList{"b/x.md"});
    EXPECT_EQ(documentsOf(result.documents()), QStringList{"b/x.md applied"});
    EXPECT_FALSE(result.hasUnresolvedChanges());
    EXPECT_TRUE(index().loadSrsCardIdCollisions().isEmpty());
}

TEST_F(SrsCardIdNormalizerTest, ThreeCopiesInOneNoteAroundTheMiddleOwnerAreRenumberedInOneRewrite)
{
    const QString gap = "\n\n\n\n";
    put("n.md", card("First", kId) + gap + card("Middle", kId) + gap + card("Third", kId) + "\n");

    const SrsCardIdResolutionResult result = resolve({{kId, currentOccurrence("n.md", 4)}});

    EXPECT_EQ(read("n.md"), card("First", kId + ".0") + gap + card("Middle", kId) + gap
                                + card("Third", kId + ".1") + "\n");
    EXPECT_EQ(result.changedPaths(), QStringList{"n.md"});
    // The two counts differ here: one id was resolved, and two copies were given a new id for it.
    EXPECT_EQ(result.resolvedIdCount(), 1);
    EXPECT_EQ(result.appliedIdCount(), 2);
    EXPECT_EQ(documentsOf(result.documents()), QStringList{"n.md applied"});
}

TEST_F(SrsCardIdNormalizerTest, AnOwnerWhoseLineMovedLeavesItsIdUnresolvedAndItsCopiesUntouched)
{
    put("a.md", card("Owner", kId));
    put("b.md", card("Copy", kId));
    const SrsCard chosen = currentOccurrence("a.md", 0);
    write("a.md", "Intro\n\n" + card("Owner", kId));

    const SrsCardIdResolutionResult result = resolve({{kId, chosen}});

    EXPECT_EQ(read("a.md"), "Intro\n\n" + card("Owner", kId));
    EXPECT_EQ(read("b.md"), card("Copy", kId));
    // The chosen position matches no current card. Renumbering `b.md` anyway would settle the id
    // without a confirmed owner, so both notes keep it.
    EXPECT_EQ(idsOf(result.unresolvedIds()), QStringList{kId});
    EXPECT_TRUE(result.hasUnresolvedChanges());
    EXPECT_EQ(result.resolvedIdCount(), 0);
    EXPECT_EQ(result.appliedIdCount(), 0);
    // The resolution re-read the edited note first.
    EXPECT_EQ(cardRows(), (QStringList{"a.md|2|lqu5m2o0|Owner", "b.md|0|lqu5m2o0|Copy"}));
}

TEST_F(SrsCardIdNormalizerTest, ACollisionWithoutAChosenOwnerGoesToItsFirstOccurrence)
{
    put("a.md", card("First", kId));
    put("b.md", card("Second", kId));

    const SrsCardIdPlan plan = index().planSrsCardIdCollisionResolution({});
    EXPECT_EQ(plan.owners().value(kId).filePath(), "a.md");
    // The change holds the line, the old id, the new id and the expected front. The extra
    // parentheses keep the preprocessor from splitting the macro argument at the commas inside the
    // braces.
    EXPECT_EQ(plan.changesByPath().value("b.md"),
              QList<SrsCardIdChange>{(SrsCardIdChange{0, kId, kId + ".0", "Second"})});
    // Planning writes nothing.
    EXPECT_EQ(read("b.md"), card("Second", kId));
}

TEST_F(SrsCardIdNormalizerTest, NoCollisionsGiveAnEmptyPlanAndZeroCounts)
{
    put("a.md", card("Alone", kId));

    EXPECT_TRUE(index().planSrsCardIdCollisionResolution({}).isEmpty());
    const SrsCardIdResolutionResult result = resolve({});
    EXPECT_EQ(result.resolvedIdCount(), 0);
    EXPECT_EQ(result.appliedIdCount(), 0);
    EXPECT_TRUE(result.changedPaths().isEmpty());
    EXPECT_TRUE(result.documents().isEmpty());
    EXPECT_FALSE(result.hasUnresolvedChanges());
}

class SrsCardHeadingBackfillTest : public SrsCardIdWorkspaceTest
{
protected:
    // Indexing stores the headings, so they are set back to NULL afterwards. The notes on disk
    // keep theirs, which is what a backfill has to find again. The two ids differ, so no collision
    // plays a part.
    SrsCardHeadingBackfillTest()
    {
        put("a.md", "# Biology\n" + card("Q1", kId) + "\n");
        put("b.md", "## Chemistry\n" + card("Q2", "lqu5m2o9") + "\n");
        // Rows written before cards carried headings.
        database().exec("UPDATE srs_cards SET heading = NULL;");
    }
    QStringList headings()
    {
        return searchQueryRows(database(),
                               "SELECT file_path, heading FROM srs_cards ORDER BY file_path;");
    }
};

TEST_F(SrsCardHeadingBackfillTest, RunsOnceAndSetsTheMarker)
{
    const QString key = srsHeadingBackfillKey(root());
    // A marker that says `started` does not count as finished, so the backfill still has to run.
    index().setMetadataValue(key, "started");

    index().backfillSrsCardHeadingsIfNeeded(root());

    EXPECT_EQ(headings(), (QStringList{"a.md|Biology", "b.md|Chemistry"}));
    EXPECT_EQ(index().metadataValue(key), "done");
}

TEST_F(SrsCardHeadingBackfillTest, TheDoneMarkerReadsNothing)
{
    index().setMetadataValue(srsHeadingBackfillKey(root()), "done");

    index().backfillSrsCardHeadingsIfNeeded(root());

    // Both notes have headings on disk, so rows that are still NULL show that the backfill stopped
    // at the marker.
    EXPECT_EQ(headings(), (QStringList{"a.md|NULL", "b.md|NULL"}));
}

TEST_F(SrsCardHeadingBackfillTest, TwoSpellingsOfOneRootShareTheMarker)
{
    // `/./` names the same folder as the plain root, so both spellings have to lead to one
    // metadata key. Otherwise the second call would find no marker and run again.
    index().backfillSrsCardHeadingsIfNeeded(root() + "/./");
    // Cleared once more so that a second run would show up in the rows.
    database().exec("UPDATE srs_cards SET heading = NULL;");

    index().backfillSrsCardHeadingsIfNeeded(root());

    EXPECT_EQ(headings(), (QStringList{"a.md|NULL", "b.md|NULL"}));
}

TEST_F(SrsCardHeadingBackfillTest, MissingAndUnreadableNotesAreSkipped)
{
    ASSERT_TRUE(QFile::remove(path("a.md")));
    QFile broken(path("b.md"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The heading itself is readable, but 0xff makes the note invalid UTF-8, so not even `Changed`
    // may be taken over.
    broken.write("## Changed\n\xff\n");
    broken.close();
    // A good note beside the two bad ones shows that skipping them does not end the run.
    put("c.md", "# Physics\n" + card("Q3", "lqu5m2oa") + "\n");
    database().exec("UPDATE srs_cards SET heading = NULL;");

    index().backfillSrsCardHeadingsIfNeeded(root());

    EXPECT_EQ(headings(), (QStringList{"a.md|NULL", "b.md|NULL", "c.md|Physics"}));
    // The marker is set although two notes were skipped, so a later call does not try them again.
    EXPECT_EQ(index().metadataValue(srsHeadingBackfillKey(root())), "done");
}

// Rows as a damaged or foreign database could hold them, naming files outside the workspace.
class SrsCardIdPathGuardTest : public SrsCardIdWorkspaceTest
{
protected:
    struct OutsideFile
    {
        QString file;
        QByteArray bytes;
        QDateTime modified;
    };

    SrsCardIdPathGuardTest()
    {
        put("a.md", card("Inside", kId));
        // One path climbs out directly, one is absolute, and one climbs out after entering a
        // subfolder, so looking only at the start of a path would not catch them all.
        for (const QString &stored : {QStringLiteral("../outside.md"),
                                      QStringLiteral("/elsewhere/x.md"),
                                      QStringLiteral("a/../../x.md")}) {
            insertForeignRow(stored);
        }
        // The root is `ws` inside `folder()`, so `../outside.md` and `a/../../x.md` joined to it
        // name exactly these two files. Following such a path would find a real note with the
        // colliding card.
        for (const QString &name : {QStringLiteral("outside.md"), QStringLiteral("x.md")}) {
            const QString file = folder() + u'/' + name;
            writeFile(file, card("Outside", kId) + "\n");
            QFile handle(file);
            handle.open(QIODevice::ReadWrite);
            // A fixed time in the past makes a rewrite visible even if it puts back the same
            // bytes.
            handle.setFileTime(QDateTime::fromSecsSinceEpoch(1'600'000'000),
                               QFileDevice::FileModificationTime);
            handle.close();
            // The time is read back from the file, since a file system may store it with less
            // precision than it was given.
            m_outside.append({file, card("Outside", kId).toUtf8() + "\n",
                              QFileInfo(file).lastModified()});
        }
    }

    void insertForeignRow(const QString &stored)
    {
        MkSqliteStatement entry = database().prepare(
            "INSERT INTO search_entries(type, path, parent_path, entry_name, extension) "
            "VALUES ('file', ?, '', 'x.md', '.md');");
        entry.bindText(1, stored);
        entry.run();
        // `last_insert_rowid()` ties the card to the entry inserted just above, so no other insert
        // may come between the two runs.
        MkSqliteStatement row = database().prepare(
            "INSERT INTO srs_cards(entry_id, card_id, file_path, line_index, front, back) "
            "VALUES (last_insert_rowid(), ?, ?, 0, 'Outside', '');");
        row.bindText(1, kId);
        row.bindText(2, stored);
        row.run();
    }

    // The bytes show a changed note, and the modification time a rewrite with equal content.
    void expectOutsideUntouched()
    {
        for (const OutsideFile &outside : m_outside) {
            QFile file(outside.file);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), outside.bytes) << outside.file.toStdString();
            EXPECT_EQ(QFileInfo(outside.file).lastModified(), outside.modified);
        }
    }

    // Listed in path order by character code: `.` comes before `/`, and `/` before `a`. Two of
    // these files do exist on disk, yet they are to be reported as missing.
    const QStringList kMissing{"../outside.md missing", "/elsewhere/x.md missing",
                               "a/../../x.md missing"};

private:
    QList<OutsideFile> m_outside;
};

TEST_F(SrsCardIdPathGuardTest, AClaimNeverTouchesFilesOutsideTheWorkspace)
{
    // The planted rows have to collide with `a.md`; without a collision the claim would end early
    // and the path check would never be reached.
    ASSERT_TRUE(index().hasSrsCardIdCollisionForFile(path("a.md"), root()));

    const SrsCardEditIdResult result = index().claimSrsCardIdsForEditedFile(path("a.md"), root());

    EXPECT_EQ(documentsOf(result.documents()), kMissing);
    EXPECT_EQ(read("a.md"), card("Inside", kId));
    expectOutsideUntouched();
}

TEST_F(SrsCardIdPathGuardTest, AResolutionNeverTouchesFilesOutsideTheWorkspace)
{
    // The owner has to be the card inside the workspace, so that the three planted rows are the
    // copies a resolution would rewrite.
    SrsCard inside;
    const QList<SrsCardIdCollision> collisions = index().loadSrsCardIdCollisions();
    // All four rows share one id and so form a single collision; `first()` below also needs the
    // list not to be empty.
    ASSERT_EQ(collisions.size(), 1);
    for (const SrsCard &occurrence : collisions.first().occurrences) {
        if (occurrence.filePath() == "a.md") {
            inside = occurrence;
        }
    }

    const SrsCardIdResolutionResult result =
        index().resolveSrsCardIdCollisions(root(), {{kId, inside}});

    EXPECT_EQ(documentsOf(result.documents()), kMissing);
    EXPECT_EQ(idsOf(result.unresolvedIds()), QStringList{kId});
    EXPECT_EQ(read("a.md"), card("Inside", kId));
    expectOutsideUntouched();
}

TEST_F(SrsCardIdPathGuardTest, TheBackfillNeverReadsFilesOutsideTheWorkspace)
{
    index().backfillSrsCardHeadingsIfNeeded(root());

    // The planted rows stay with the front they were inserted with; the backfill neither refreshes
    // nor deletes them.
    EXPECT_EQ(searchQueryRows(database(), "SELECT file_path, front FROM srs_cards "
                                          "WHERE file_path <> 'a.md' ORDER BY file_path;"),
              (QStringList{"../outside.md|Outside", "/elsewhere/x.md|Outside",
                           "a/../../x.md|Outside"}));
    EXPECT_EQ(index().metadataValue(srsHeadingBackfillKey(root())), "done");
    expectOutsideUntouched();
}

} // namespace
