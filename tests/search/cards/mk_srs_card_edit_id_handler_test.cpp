/*
 * Checks how a card id that a just-saved note shares with other notes is settled: the saved note
 * keeps the id, and the copies elsewhere are rewritten on disk with child ids such as
 * `lqu5m2o0.0`. The tests write and index small notes through the workspace fixture, run a claim,
 * and then compare file text, index rows and reported document statuses. `claim` uses the index's
 * own entry point, while `claimWith` builds a handler directly, so that a test can slip in another
 * writer or shorten the lease wait. An id that could not be settled has to be reported as
 * unresolved, with its notes left as they were.
 */
#include "search/cards/mk_srs_card_edit_id_handler.h"
#include "search/cards/mk_srs_card_id_test_support.h"

#include "coordination/mk_cross_process_lease_service.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"
#include "srs/review_events/mk_srs_review_event.h"

#include <chrono>

namespace {

class SrsCardEditIdHandlerTest : public SrsCardIdWorkspaceTest
{
protected:
    SrsCardEditIdResult claim(const QString &name)
    {
        return index().claimSrsCardIdsForEditedFile(path(name), root());
    }

    // A handler like the index's own, with the given file updater and re-index step, so a test
    // can change notes at the points where another window could.
    SrsCardEditIdResult claimWith(
        const QString &name, const SrsCardIdFileUpdater &files,
        const SrsCardIdFileUpdater::Reindex &reindex,
        std::chrono::milliseconds leaseTimeout = SrsCardEditIdHandler::kLeaseTimeout)
    {
        // The review event ids come through a callback, so the handler reads them when it needs
        // them and not when it is built. The handler is a local, so it ends before the fixture
        // that the callback captures.
        SrsCardEditIdHandler handler(SearchIndexWriteAccess::srsCards(index()), files, reindex,
                                     [this] { return index().loadSrsReviewEventCardIds(); },
                                     SrsCardEditIdPlanner(), MkPathRules::host(),
                                     MkCrossProcessLeaseService::instance(), leaseTimeout);
        // The lease paths come from the index itself, so this handler competes for the same leases
        // as `claim`. With paths of its own it would never meet the lease that the time-out test
        // holds.
        return handler.claimIdsForEditedFile(
            path(name), SearchIndexWriteAccess::cardIdentityLeasePaths(index()), root());
    }

    // The unnamed second argument is dropped because the fixture's `reindex` supplies its own
    // root.
    SrsCardIdFileUpdater::Reindex indexReindex()
    {
        return [this](const QString &file, const QString &) { reindex(file); };
    }

    // A file updater whose first `races` replacements find that another writer appended a line
    // between the read and the replacement; `replacements` counts them all.
    SrsCardIdFileUpdater updaterRacedBy(int &replacements, int races)
    {
        // `replacements` is captured by reference, so the caller's counter has to outlive the
        // returned updater; `races` is copied.
        return SrsCardIdFileUpdater(
            SrsCardIdMarkdownUpdater(), indexReindex(),
            [&replacements, races](const QString &file, const QString &text,
                                   const MkVerifyBeforeReplaceSync &verify) {
                // The call is counted before the comparison: with `races` at 1, call 1 appends a
                // line and call 2 leaves the file alone.
                if (++replacements <= races) {
                    writeFile(file, readFile(file) + "more\n");
                }
                // Handing `verify` on lets the replacement notice the line appended just above.
                // Without it, text computed from the older read would overwrite that line.
                return MkSafeFileOperations::instance().replaceStringSync(file, text, verify);
            });
    }
};

TEST_F(SrsCardEditIdHandlerTest, SavedNoteKeepsItsIdAndTheOtherCopyGetsTheFirstChildId)
{
    put("a.md", "# A\n" + card("Q1", kId) + "\n");
    // These fields follow the id directly inside the link and have to survive the rewrite
    // character for character.
    const QString otherFields = ",model=6.0,due=2024-03-05,offset=2,state=3:4.5";
    put("b.md", card("Q2", kId, otherFields) + "\nanswer\n");

    const SrsCardEditIdResult result = claim("a.md");

    EXPECT_EQ(read("a.md"), "# A\n" + card("Q1", kId) + "\n");
    EXPECT_EQ(read("b.md"), card("Q2", kId + ".0", otherFields) + "\nanswer\n");
    // The new id is in the rows as well, so the claim re-indexed the note it rewrote. Lines count
    // from 0, which puts the card below the heading of `a.md` at 1.
    EXPECT_EQ(cardRows(), (QStringList{"a.md|1|lqu5m2o0|Q1", "b.md|0|lqu5m2o0.0|Q2"}));
    EXPECT_TRUE(result.unresolvedIds().isEmpty());
    EXPECT_EQ(documentsOf(result.documents()), QStringList{"b.md applied"});
    EXPECT_FALSE(result.hasUnresolvedChanges());
}

TEST_F(SrsCardEditIdHandlerTest, OtherCopiesGetChildIdsInPathOrder)
{
    // The notes are indexed in the order m, z, c. Numbering by insertion would give `z.md` the
    // first child id; by path, `c/x.md` comes first and takes `.0`.
    put("m.md", card("Saved", kId));
    put("z.md", card("Last", kId));
    put("c/x.md", card("First", kId));

    const SrsCardEditIdResult result = claim("m.md");

    EXPECT_EQ(read("c/x.md"), card("First", kId + ".0"));
    EXPECT_EQ(read("z.md"), card("Last", kId + ".1"));
    EXPECT_EQ(read("m.md"), card("Saved", kId));
    EXPECT_EQ(documentsOf(result.documents()), (QStringList{"c/x.md applied", "z.md applied"}));
}

TEST_F(SrsCardEditIdHandlerTest, ChildIdsUsedByCardsOrReviewEventsAreSkipped)
{
    put("a.md", card("Saved", kId));
    put("b.md", card("Copy", kId));
    put("c.md", card("Child", kId + ".0"));
    const MkDateTime at = MkDateTime::fromMillisecondsSinceEpoch(1'700'000'000'000, true);
    // No card holds `.1`, only this review event of a note that is never created here. Handing the
    // id out again would tie that history to a different card. With `.0` held by `c.md` and `.1`
    // by the event, the copy gets `.2`.
    index().recordSrsReviewEvent(SrsReviewEvent(kId + ".1", "gone.md", at, at.addSeconds(86400),
                                                0, "1.3", {3, 0, 4}));

    const SrsCardEditIdResult result = claim("a.md");

    EXPECT_EQ(read("b.md"), card("Copy", kId + ".2"));
    EXPECT_EQ(read("c.md"), card("Child", kId + ".0"));
    EXPECT_FALSE(result.hasUnresolvedChanges());
}

TEST_F(SrsCardEditIdHandlerTest, TwoCopiesInsideTheSavedNoteWriteNothing)
{
    // With both copies in the saved note, the save does not single out an owner. The whole id is
    // therefore left alone, and even the copy in `b.md` keeps it.
    const QString saved = card("One", kId) + "\n\n\n\n" + card("Two", kId) + "\n";
    put("a.md", saved);
    put("b.md", card("Elsewhere", kId));

    const SrsCardEditIdResult result = claim("a.md");

    EXPECT_EQ(read("a.md"), saved);
    EXPECT_EQ(read("b.md"), card("Elsewhere", kId));
    EXPECT_EQ(idsOf(result.unresolvedIds()), QStringList{kId});
    // No document was attempted, yet the result counts as unresolved: an unresolved id is enough
    // for that.
    EXPECT_TRUE(result.documents().isEmpty());
    EXPECT_TRUE(result.hasUnresolvedChanges());
}

TEST_F(SrsCardEditIdHandlerTest, CollisionsWithoutACopyInTheSavedNoteAreLeftOut)
{
    put("a.md", card("Saved", kId));
    put("b.md", card("Copy", kId));
    put("c.md", card("Other", "lqu5m2o9"));
    put("d.md", card("Other too", "lqu5m2o9"));

    // Two ids collide here, but `lqu5m2o9` is shared only by `c.md` and `d.md`, which this save
    // did not touch. Just the change for `b.md` may enter the plan.
    const SrsCardIdPlan plan = index().planSrsCardIdsForEditedFile(path("a.md"), root());
    EXPECT_EQ(idsOf(plan.collisionIds()), QStringList{kId});
    EXPECT_EQ(plan.changesByPath().keys(), QStringList{"b.md"});

    claim("a.md");
    EXPECT_EQ(read("c.md"), card("Other", "lqu5m2o9"));
    EXPECT_EQ(read("d.md"), card("Other too", "lqu5m2o9"));
}

TEST_F(SrsCardEditIdHandlerTest, AFileWithoutCollidingIdsGivesTheEmptyResultWithoutALease)
{
    put("a.md", card("Alone", kId));
    put("b.md", card("Other", "lqu5m2o9"));
    // The resource name has to match the one the claim locks, the database path plus
    // `.card-identity`. Under another name the held lease would block nothing, and the test would
    // pass without showing anything.
    MkLeaseHandle held = MkLeaseHandle::open(MkCrossProcessLeaseService::instance()
                                                 .pathResources({index().databasePath()
                                                                 + ".card-identity"})
                                                 .first());
    ASSERT_TRUE(held.tryLock());

    // A claim that tried the held lease would raise its time-out here.
    const SrsCardEditIdResult result = claim("a.md");

    EXPECT_TRUE(result.unresolvedIds().isEmpty());
    EXPECT_TRUE(result.documents().isEmpty());
    held.release();
}

TEST_F(SrsCardEditIdHandlerTest, AHeldCardIdentityLeaseTimesOutBeforeAnythingIsReadOrWritten)
{
    put("a.md", card("Saved", kId));
    put("b.md", card("Copy", kId));
    // Changed on disk after indexing: a claim that read it would re-index the new front.
    write("b.md", card("Copy changed", kId));
    MkLeaseHandle held = MkLeaseHandle::open(MkCrossProcessLeaseService::instance()
                                                 .pathResources({index().databasePath()
                                                                 + ".card-identity"})
                                                 .first());
    ASSERT_TRUE(held.tryLock());

    // A shorter wait than the index's own handler's 2.5 s, over the same leases.
    const SrsCardIdFileUpdater files(SrsCardIdMarkdownUpdater(), indexReindex());
    EXPECT_THROW(claimWith("a.md", files, indexReindex(), std::chrono::milliseconds(150)),
                 MkCrossProcessLeaseTimeoutException);

    EXPECT_EQ(read("b.md"), card("Copy changed", kId));
    // Had the claim re-indexed `b.md`, its row would now read `Copy changed`.
    EXPECT_EQ(cardRows(), (QStringList{"a.md|0|lqu5m2o0|Saved", "b.md|0|lqu5m2o0|Copy"}));
    // The lease has to go before the next claim, which would otherwise run into the time-out as
    // well.
    held.release();
    // The full-sync lease was taken first and released again.
    EXPECT_FALSE(claim("a.md").hasUnresolvedChanges());
}

TEST_F(SrsCardEditIdHandlerTest, AnOtherNoteEditedAfterPlanningIsAConflictAndLeftUntouched)
{
    put("a.md", card("Saved", kId));
    put("b.md", card("Copy", kId));
    const SrsCardIdFileUpdater files(SrsCardIdMarkdownUpdater(), indexReindex());
    int savedNoteReindexes = 0;
    const QString edited = card("Copy, edited elsewhere", kId) + "\n";
    const SrsCardEditIdResult result =
        claimWith("a.md", files, [&](const QString &file, const QString &) {
            reindex(file);
            // The last re-index before planning: the other window saves right after it.
            if (file == path("a.md") && ++savedNoteReindexes == 2) {
                write("b.md", edited);
            }
        });

    EXPECT_EQ(read("b.md"), edited);
    // The edited line still carries the planned id; the different front alone is enough to refuse
    // the change.
    EXPECT_EQ(documentsOf(result.documents()), QStringList{"b.md conflict"});
    EXPECT_EQ(idsOf(result.unresolvedIds()), QStringList{kId});
    EXPECT_TRUE(result.hasUnresolvedChanges());
}

TEST_F(SrsCardEditIdHandlerTest, ADeletedOtherNoteIsMissing)
{
    put("a.md", card("Saved", kId));
    put("b.md", card("Copy", kId));
    // Only the file goes. Its row stays in the index, so the collision is still found and the note
    // is reported instead of dropping out.
    ASSERT_TRUE(QFile::remove(path("b.md")));

    const SrsCardEditIdResult result = claim("a.md");

    EXPECT_EQ(documentsOf(result.documents()), QStringList{"b.md missing"});
    EXPECT_EQ(idsOf(result.unresolvedIds()), QStringList{kId});
    EXPECT_TRUE(result.hasUnresolvedChanges());
}

TEST_F(SrsCardEditIdHandlerTest, AnInvalidUtf8OtherNoteIsAConflict)
{
    put("a.md", card("Saved", kId));
    // The bytes 0xff and 0xfe never occur in valid UTF-8. Decoding the note and writing it back
    // would lose them, so it has to stay byte for byte as it is.
    const QByteArray bytes = card("Copy", kId).toUtf8() + "\n\xff\xfe broken\n";
    QFile file(path("b.md"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    reindex(path("b.md"));

    const SrsCardEditIdResult result = claim("a.md");

    EXPECT_EQ(documentsOf(result.documents()), QStringList{"b.md conflict"});
    // Compared as raw bytes, because `read` decodes UTF-8 and could hide a change to the broken
    // ones.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

TEST_F(SrsCardEditIdHandlerTest, RewritesKeepCrLfAndTurnMixedEndingsIntoCrLf)
{
    struct Case
    {
        QString before;
        QString after;
    };
    // In the second case the first line ends in CRLF and the next two in LF; after the rewrite all
    // three end in CRLF. The pure LF note shows that CRLF is not forced on notes without it.
    const QList<Case> cases{
        {card("Q", kId) + "\r\nanswer\r\n", card("Q", kId + ".0") + "\r\nanswer\r\n"},
        {card("Q", kId) + "\r\nanswer\nmore\n", card("Q", kId + ".0") + "\r\nanswer\r\nmore\r\n"},
        {card("Q", kId) + "\nanswer\n", card("Q", kId + ".0") + "\nanswer\n"},
    };
    put("a.md", card("Saved", kId));
    for (const Case &entry : cases) {
        put("b.md", entry.before);
        claim("a.md");
        EXPECT_EQ(read("b.md"), entry.after) << entry.before.toStdString();
        // Emptying the note clears its card from the index, so no `.0` from this round pushes the
        // next case on to `.1`.
        put("b.md", "");
    }
}

TEST_F(SrsCardEditIdHandlerTest, AFileThatKeepsChangingFailsAfterThreeAttempts)
{
    put("a.md", card("Saved", kId));
    put("b.md", card("Copy", kId) + "\n");
    int replacements = 0;
    const SrsCardIdFileUpdater files = updaterRacedBy(replacements, 3);

    // Caught by hand instead of with `EXPECT_THROW`, since the message and the path are checked
    // too.
    try {
        claimWith("a.md", files, indexReindex());
        ADD_FAILURE() << "nothing raised";
    } catch (const MkFileSystemException &error) {
        EXPECT_EQ(error.message(), "The card source kept changing while IDs were updated");
        EXPECT_EQ(error.path(), path("b.md"));
    }
    // The count has to be exactly 3: a fourth replacement would have met no other writer and gone
    // through.
    EXPECT_EQ(replacements, 3);
    EXPECT_EQ(read("b.md"), card("Copy", kId) + "\nmore\nmore\nmore\n");
}

TEST_F(SrsCardEditIdHandlerTest, AFileChangedOnceIsWrittenInTheSecondAttempt)
{
    put("a.md", card("Saved", kId));
    put("b.md", card("Copy", kId) + "\n");
    int replacements = 0;
    const SrsCardIdFileUpdater files = updaterRacedBy(replacements, 1);

    const SrsCardEditIdResult result = claimWith("a.md", files, indexReindex());

    // The first replacement is refused after `more` was appended. The second attempt starts from a
    // fresh read, so the result holds both the new id and the other writer's line.
    EXPECT_EQ(read("b.md"), card("Copy", kId + ".0") + "\nmore\n");
    EXPECT_EQ(documentsOf(result.documents()), QStringList{"b.md applied"});
}

} // namespace
