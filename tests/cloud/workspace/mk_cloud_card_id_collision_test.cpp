/*
 * Exercises how the cloud index controller repairs card ids that occur in more than one note. The
 * tests put notes into a fake remote tree, index them, and then either save B.md and claim its ids
 * or resolve the collisions of the whole index. The outcome is read from the per-document statuses
 * and from the saves that the fake runtime recorded. Both operations wait for a card-identity
 * lease next to the index database, which some tests hold on purpose to change a cached note
 * during the wait or to let the wait run out.
 */
#include "coordination/mk_cross_process_lease_service.h"
#include "search/mk_search_log_capture.h"
#include "support/mk_cloud_index_test_fixture.h"
#include "support/mk_test_paths.h"
#include "support/mk_test_process.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <chrono>

namespace {

// Adds note, save, claim and resolve steps to the shared cloud index fixture. B.md is the edited
// note throughout, and a claim normally follows a saveB that has recorded its new content.
class MkCloudCardIdCollisionTest : public CloudIndexTest
{
protected:
    // Gives one line of Markdown: card("A", "k1") is "[A](mk:card:id=k1)" and a line break.
    // Results can be joined to make a note with several cards.
    static QByteArray card(const char *front, const char *id)
    {
        return QByteArray("[") + front + "](mk:card:id=" + id + ")\n";
    }
    // Puts the notes into the remote tree and indexes them.
    void putNotes(const QList<std::pair<QString, QByteArray>> &notes)
    {
        for (const auto &[path, bytes] : notes) {
            // Item id and eTag are derived from the path, for example "item-A.md" and "e-A.md",
            // which is why tests can name an item without looking it up.
            runtime->putFile(path, QStringLiteral("item-") + path, bytes, QStringLiteral("e-") + path);
        }
        runPass();
    }
    // Saving B: the editor's save indexes it without restarting, and reports the collision.
    bool saveB(const QByteArray &bytes)
    {
        // The remote tree, the cached copy and the item reported to the controller all get the
        // same bytes and the new eTag "e-B2", so that they agree on one version of B.
        runtime->putFile(QStringLiteral("B.md"), QStringLiteral("item-B.md"), bytes,
                         QStringLiteral("e-B2"));
        runtime->writeCachedCopy(QStringLiteral("B.md"), bytes);
        MkCloudProviderItem item;
        item.id = QStringLiteral("item-B.md");
        item.name = QStringLiteral("B.md");
        item.eTag = QStringLiteral("e-B2");
        item.size = bytes.size();
        return mkWaitFor(controller->recordUploadedMarkdown(item, QString::fromUtf8(bytes), referenceB(),
                                                           MkCloudUploadIndexing {std::nullopt, false, true}));
    }
    // Must name the same item id and path as saveB, since the claim is made for the note recorded
    // there.
    static MkCloudDocumentReference referenceB()
    {
        return {QStringLiteral("w1"), std::nullopt, QStringLiteral("item-B.md"), QStringLiteral("B.md"), QStringLiteral("B.md"),
                std::nullopt, {}, std::nullopt};
    }
    SrsCardEditIdResult claim(MkCloudIndexController::DocumentOpenTest isOpen = {})
    {
        // With no test given, every note counts as closed and may be rewritten.
        if (!isOpen) {
            isOpen = [](const QString &) { return false; };
        }
        SrsCardEditIdResult result =
            mkWaitFor(controller->claimCardIdsForEditedDocument(isOpen, referenceB()));
        // The result is handed back only after settling, so the checks on saves and scan requests
        // come after the follow-up work.
        settle();
        return result;
    }
    // Choices map a card id to the card that is to keep it. Without a choice the first occurrence
    // keeps the id.
    SrsCardIdResolutionResult resolve(QHash<QString, SrsCard> choices = {})
    {
        SrsCardIdResolutionResult result = mkWaitFor(controller->resolveCardIdCollisions(
            std::move(choices), [](const QString &) { return false; }));
        settle();
        return result;
    }
    // Holds the card-identity lease of the index in this process until `release` runs.
    MkLeaseHandle holdCardIdentityLease()
    {
        // The lease is identified by the database path plus ".card-identity"; a different name
        // would not hold up the controller.
        MkLeaseHandle held = MkLeaseHandle::open(
            MkCrossProcessLeaseService::instance()
                .pathResources({index->databasePath() + QStringLiteral(".card-identity")})
                .first());
        EXPECT_TRUE(held.tryLock());
        return held;
    }
    // The lists are compared in order, so expected entries have to follow the order in which
    // documents are reported.
    static QList<SrsCardIdDocumentUpdateResult>
    results(std::initializer_list<std::pair<const char *, SrsCardIdDocumentUpdateStatus>> expected)
    {
        QList<SrsCardIdDocumentUpdateResult> list;
        for (const auto &[path, status] : expected) {
            list.append({QString::fromUtf8(path), status});
        }
        return list;
    }
};

using Status = SrsCardIdDocumentUpdateStatus;

TEST_F(MkCloudCardIdCollisionTest, SavingANoteThatRepeatsAnIdRewritesTheOtherNote)
{
    const QByteArray a = card("A", "k1");
    putNotes({{QStringLiteral("A.md"), a}, {QStringLiteral("B.md"), card("Other", "k2")}});
    ASSERT_TRUE(saveB(card("B", "k1")));

    const SrsCardEditIdResult result = claim();
    EXPECT_TRUE(result.unresolvedIds().isEmpty());
    // The saved note B keeps k1 and the older holder A is changed, its id becoming "k1.0". B
    // itself is not listed, because it needs no rewrite.
    EXPECT_EQ(result.documents(), results({{"A.md", Status::queued}}));
    EXPECT_FALSE(result.hasUnresolvedChanges());
    ASSERT_EQ(runtime->saves().size(), 1);
    const MkFakeCloudRuntimeClient::Save &save = runtime->saves().first();
    EXPECT_EQ(save.state, MkFakeCloudRuntimeClient::SaveState::background);
    EXPECT_EQ(save.remotePath, QStringLiteral("A.md"));
    // The save carries the bytes the rewrite was based on, next to the new ones.
    EXPECT_EQ(save.expectedBytes, a);
    EXPECT_EQ(save.bytes, card("A", "k1.0"));
    EXPECT_TRUE(index->loadSrsCardIdCollisions().isEmpty());
    // The claim restarted indexing.
    EXPECT_EQ(runtime->requestCount(QStringLiteral("scanIndex")), 2);
}

TEST_F(MkCloudCardIdCollisionTest, AnOpenNoteIsNotRewritten)
{
    putNotes({{QStringLiteral("A.md"), card("A", "k1")}});
    ASSERT_TRUE(saveB(card("B", "k1")));
    // A is the only other holder of k1. While it is open it is reported as a conflict and k1 stays
    // unresolved, so nothing is written underneath an editor.
    const SrsCardEditIdResult result =
        claim([](const QString &itemId) { return itemId == QStringLiteral("item-A.md"); });
    EXPECT_EQ(result.documents(), results({{"A.md", Status::conflict}}));
    EXPECT_EQ(result.unresolvedIds().values(), QStringList {QStringLiteral("k1")});
    EXPECT_TRUE(result.hasUnresolvedChanges());
    EXPECT_TRUE(runtime->saves().isEmpty());
}

TEST_F(MkCloudCardIdCollisionTest, TwoCardsOfTheSavedNoteSharingAnIdStayUnresolved)
{
    putNotes({{QStringLiteral("A.md"), card("A", "k1")}});
    ASSERT_TRUE(saveB(card("B", "k1") + card("C", "k1")));
    const SrsCardEditIdResult result = claim();
    // Both cards are in B, so saving B does not say which of them owns k1. A is then left alone
    // too, and no document is reported.
    EXPECT_EQ(result.unresolvedIds().values(), QStringList {QStringLiteral("k1")});
    EXPECT_TRUE(result.documents().isEmpty());
    EXPECT_TRUE(runtime->saves().isEmpty());
}

TEST_F(MkCloudCardIdCollisionTest, AClaimReportsOnlyTheNoteWhoseCacheChanged)
{
    putNotes({{QStringLiteral("A.md"), card("A", "k1")}, {QStringLiteral("C.md"), card("C", "k2")}});
    ASSERT_TRUE(saveB(card("B", "k1") + card("D", "k2")));
    // Taken before the claim starts, so the claim has to wait. The timer fires during that wait,
    // changes A's cached copy and then releases the lease, in that order, so the change is in
    // place when the claim goes on.
    MkLeaseHandle held = holdCardIdentityLease();
    QTimer::singleShot(50, [&] {
        runtime->writeCachedCopy(QStringLiteral("A.md"), card("A changed", "k1"));
        held.release();
    });
    const SrsCardEditIdResult result = claim();
    // Two separate ids collide here, k1 with A and k2 with C. A no longer has its indexed content
    // and is refused, but that does not hold back the rewrite of C.
    EXPECT_EQ(result.documents(), results({{"A.md", Status::conflict}, {"C.md", Status::queued}}));
    ASSERT_EQ(runtime->saves().size(), 1);
    EXPECT_EQ(runtime->saves().first().remotePath, QStringLiteral("C.md"));
}

TEST_F(MkCloudCardIdCollisionTest, AResolutionStopsAtTheFirstChangedCacheAndRewritesNothing)
{
    putNotes({{QStringLiteral("A.md"), card("A", "k1")},
              {QStringLiteral("B.md"), card("B", "k1")},
              {QStringLiteral("C.md"), card("C", "k1")}});
    MkLeaseHandle held = holdCardIdentityLease();
    QTimer::singleShot(50, [&] {
        runtime->writeCachedCopy(QStringLiteral("A.md"), card("A changed", "k1"));
        held.release();
    });
    const SrsCardIdResolutionResult result = resolve();
    // B and C did not change, yet they are refused along with A: unlike a claim, a resolution
    // applies all of its rewrites or none.
    EXPECT_EQ(result.documents(), results({{"A.md", Status::conflict},
                                           {"B.md", Status::conflict},
                                           {"C.md", Status::conflict}}));
    EXPECT_EQ(result.appliedIdCount(), 0);
    EXPECT_TRUE(runtime->saves().isEmpty());
}

TEST_F(MkCloudCardIdCollisionTest, AResolutionWithTheChosenOwnerRewritesTheOthers)
{
    putNotes({{QStringLiteral("A.md"), card("A", "k1")}, {QStringLiteral("B.md"), card("B", "k1")}});
    const QList<SrsCardIdCollision> collisions = index->loadSrsCardIdCollisions();
    ASSERT_EQ(collisions.size(), 1);
    SrsCard owner;
    // The choice has to be a card the index knows, so it is picked from the recorded occurrences.
    // Choosing B turns the default around, by which A, the first occurrence, would keep k1.
    for (const SrsCard &occurrence : collisions.first().occurrences) {
        if (occurrence.filePath() == QStringLiteral("B.md")) {
            owner = occurrence;
        }
    }
    const SrsCardIdResolutionResult result = resolve({{QStringLiteral("k1"), owner}});
    EXPECT_EQ(result.documents(), results({{"A.md", Status::queued}}));
    EXPECT_EQ(result.resolvedIdCount(), 1);
    EXPECT_EQ(result.appliedIdCount(), 1);
    EXPECT_EQ(result.changedPaths(), QStringList {QStringLiteral("A.md")});
    EXPECT_FALSE(result.hasUnresolvedChanges());
    ASSERT_EQ(runtime->saves().size(), 1);
    EXPECT_EQ(runtime->saves().first().bytes, card("A", "k1.0"));
}

TEST_F(MkCloudCardIdCollisionTest, AnOwnerChoiceMatchingNothingRewritesNothing)
{
    putNotes({{QStringLiteral("A.md"), card("A", "k1") + card("A2", "k2")},
              {QStringLiteral("B.md"), card("B", "k1") + card("B2", "k2")}});
    // k2 alone could be resolved (B's copy would change), but k1's choice matches no card.
    const SrsCardIdResolutionResult result =
        resolve({{QStringLiteral("k1"), SrsCard().withFilePath(QStringLiteral("nowhere.md"))}});
    EXPECT_TRUE(result.unresolvedIds().contains(QStringLiteral("k1")));
    // B.md is listed because the k2 rewrite would have changed it, and as a conflict because that
    // rewrite was withheld.
    EXPECT_EQ(result.documents(), results({{"B.md", Status::conflict}}));
    EXPECT_EQ(result.appliedIdCount(), 0);
    EXPECT_TRUE(runtime->saves().isEmpty());
}

TEST_F(MkCloudCardIdCollisionTest, ALeaseHeldByAnotherProcessGivesUpAfterItsTimeout)
{
    EXPECT_EQ(MkCloudIndexEnvironment().cardIdentityLeaseTimeout, std::chrono::milliseconds(2500));
    // The same give-up after a shorter wait, so the test does not sit through 2.5 s.
    constexpr std::chrono::milliseconds timeout{300};
    // The controller is replaced before any note is indexed, so the whole test runs with the short
    // timeout.
    makeController(MkCloudIndexEnvironment {&clock, &MkTimerFactory::system(), timeout});
    putNotes({{QStringLiteral("A.md"), card("A", "k1")}});
    ASSERT_TRUE(saveB(card("B", "k1")));
    QProcess peer;
    peer.start(mkTestBinaryPath(QStringLiteral("tests/mk_cloud_peer")),
               {folder.path(), folder.path(), QStringLiteral("lease"),
                index->databasePath() + QStringLiteral(".card-identity")});
    ASSERT_TRUE(peer.waitForStarted(10000));
    ASSERT_TRUE(peer.waitForReadyRead(10000));
    // The peer's line "held" says that it has the lease. Starting the claim earlier could let the
    // claim win it.
    ASSERT_EQ(peer.readLine().trimmed(), QByteArray("held"));

    QList<ParsedLogEntry> errors;
    QElapsedTimer elapsed;
    SrsCardEditIdResult result;
    {
        // The capture spans only the claim, and the entries are copied out before it ends, so the
        // single expected error is the claim's own.
        SearchLogCapture log;
        elapsed.start();
        result = claim();
        errors = log.errors();
    }
    // The peer has to keep the lease during the whole claim, so its input is closed only now,
    // before waiting for it to end.
    peer.closeWriteChannel();
    EXPECT_TRUE(mkChildEnded(peer, 10000));

    EXPECT_GE(elapsed.elapsed(), timeout.count());
    EXPECT_EQ(result.documents(), results({{"A.md", Status::conflict}}));
    EXPECT_TRUE(runtime->saves().isEmpty());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().message, QStringLiteral("Could not coordinate cloud card identities"));
    EXPECT_EQ(errors.first().details, QStringLiteral("workspace=w1 file=B.md"));
    // Giving up on the lease rewrites nothing, but indexing is still restarted: one scan from
    // putNotes and one after the claim.
    EXPECT_EQ(runtime->requestCount(QStringLiteral("scanIndex")), 2);
}

TEST_F(MkCloudCardIdCollisionTest, ACollidingCardWhoseFileLeftTheManifestIsMissing)
{
    putNotes({{QStringLiteral("A.md"), card("A", "k1")}, {QStringLiteral("B.md"), card("B", "k1")}});
    CloudManifest recorded = manifest();
    recorded.remove(QStringLiteral("A.md"));
    // The shortened manifest is written through a second connection to the same database. A's
    // cards stay in the index while its file entry is gone, which is the state under test.
    const std::unique_ptr<SearchIndex> other = SearchIndex::openAtPath(index->databasePath());
    other->setMetadataValue(MkCloudIndexController::kManifestKey, encodeCloudManifest(recorded));
    other->dispose();
    // The owner-less resolution: A is the planner's first occurrence, B is rewritten, but A
    // cannot be read, so nothing is.
    runtime->setScanComplete(false);
    const SrsCardIdResolutionResult result = resolve();
    EXPECT_EQ(result.documents(), results({{"A.md", Status::missing}, {"B.md", Status::conflict}}));
    EXPECT_TRUE(runtime->saves().isEmpty());
}

} // namespace
