/*
 * Checks what a cloud provider must do, first as parameterised tests that run against a subject,
 * then as plain tests of the in-memory provider's own features. A contract test opens its provider
 * through the subject and reads the subject's flags wherever providers may differ, such as case
 * folding or deletions reported by path. The in-memory tests cover scripted faults, logs, the
 * request runner and shared state. Calls are asynchronous and run to completion through mkWaitFor,
 * which also lets their exceptions reach the test. A session has to be attached before the calls,
 * and eTags are passed from one write to the next.
 */
#include "cloud/runtime/mk_in_memory_cloud_provider.h"
#include "foundation/mk_async.h"
#include "support/mk_cloud_provider_contract.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The provider contract suite, and the in-memory provider as its first subject.

namespace {

const QString kContractRoot = QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId);

// Times in the in-memory tests count from here, and sessions opened at this time end at 10:00 UTC.
MkDateTime startTime()
{
    return *MkDateTime::utc(2025, 3, 1, 9);
}

std::unique_ptr<MkInMemoryCloudProvider> openInMemoryProvider(MkManualClock &clock,
                                                              MkInMemoryCloudProviderOptions options = {})
{
    // Replaces a clock already set in the options. The provider gets a pointer, so the caller's
    // clock has to outlive it.
    options.clock = &clock;
    auto provider = std::make_unique<MkInMemoryCloudProvider>(std::move(options));
    // The session ends 3600 seconds after the clock's present time, so a test expires it by moving
    // the clock, without waiting.
    provider->attachSession(
        {QStringLiteral("token"), clock.now().addSeconds(3600), QStringLiteral("refresh")});
    return provider;
}

// Turns the expected exception into its kind for comparison. Exceptions of other types pass
// through and fail the test by themselves.
MkCloudProviderErrorKind inMemoryFailureKind(const std::function<void()> &call)
{
    try {
        call();
    } catch (const MkCloudProviderException &error) {
        return error.kind();
    }
    // Recorded here because the returned `other` alone could satisfy a caller that expects that
    // very kind.
    ADD_FAILURE() << "the call did not fail";
    return MkCloudProviderErrorKind::other;
}

// The first eTag is made stale by a replacement, then offered to each guarded write. The item and
// its bytes are compared at the end, since a write could report a refusal and still have taken
// effect.
TEST_P(MkCloudProviderContractTest, AStaleOrMissingETagRefusesReplaceMoveAndDelete)
{
    const auto provider = open();
    const MkCloudProviderItem file = mkWaitFor(
        provider->createFile("one", QStringLiteral("text/markdown"), QStringLiteral("a.md"), root()));
    settle();
    const MkCloudProviderItem replaced =
        mkWaitFor(provider->replaceFileContent("two", file.eTag, file.id));
    // If the eTag had stayed the same, file.eTag would still be current and the refusals below
    // would prove nothing.
    ASSERT_NE(replaced.eTag, file.eTag);

    struct Case
    {
        const char *name;
        std::function<void(std::optional<QString>)> call;
    };
    const QList<Case> cases = {
        {"replace",
         [&](std::optional<QString> eTag) {
             mkWaitFor(provider->replaceFileContent("three", eTag, file.id));
         }},
        {"move",
         [&](std::optional<QString> eTag) {
             mkWaitFor(provider->moveItem(root(), eTag, file.id, QStringLiteral("b.md")));
         }},
        {"delete", [&](std::optional<QString> eTag) { mkWaitFor(provider->deleteItem(eTag, file.id)); }},
    };
    for (const Case &testCase : cases) {
        QList<std::optional<QString>> eTags = {file.eTag};
        // Replace must refuse a missing eTag in any provider, while move and delete must do so
        // just where the subject says so. That makes four refused calls without the flag (two for
        // replace, one each for the others) and six with it.
        if (GetParam().missingETagRefusesMoveAndDelete
            || testCase.name == std::string_view("replace")) {
            eTags.append(std::nullopt);
        }
        for (const std::optional<QString> &eTag : eTags) {
            EXPECT_EQ(failureKind([&] { testCase.call(eTag); }),
                      MkCloudProviderErrorKind::staleRevision)
                << testCase.name;
        }
    }
    // Nothing changed.
    EXPECT_EQ(mkWaitFor(provider->loadItem(file.id)), replaced);
    // Still holding "two" shows that no "three" got through, and that the item was neither moved
    // away nor deleted.
    EXPECT_EQ(mkWaitFor(provider->downloadFile(file.id, 100)), QByteArray("two"));
}

// The clash is tried through each way a name can arise: creating, renaming and copying. "Notes" is
// a folder while some of the newcomers are files, so a conflict does not depend on the two being
// of one kind.
TEST_P(MkCloudProviderContractTest, ANameDifferingOnlyInCaseIsANameConflict)
{
    const auto provider = open();
    const MkCloudProviderItem notes =
        mkWaitFor(provider->createFolder(QStringLiteral("Notes"), root()));
    const MkCloudProviderItem other = mkWaitFor(
        provider->createFile("x", QStringLiteral("text/plain"), QStringLiteral("other.md"), root()));
    const QList<std::pair<const char *, std::function<void()>>> cases = {
        {"create folder", [&] { mkWaitFor(provider->createFolder(QStringLiteral("NOTES"), root())); }},
        {"create file",
         [&] {
             mkWaitFor(provider->createFile("y", QStringLiteral("text/plain"),
                                            QStringLiteral("notes"), root()));
         }},
        {"rename",
         [&] {
             // Passes the current eTag, so that the refusal can come from the name and not from a
             // stale revision.
             mkWaitFor(provider->moveItem(root(), other.eTag, other.id, QStringLiteral("nOtEs")));
         }},
        {"copy", [&] { mkWaitFor(provider->copyItem(root(), other.id, QStringLiteral("notes"))); }},
    };
    // The cases are built but not run for a provider that tells case apart, because there the
    // calls are allowed to succeed.
    if (!GetParam().namesFoldCase) {
        // Both names stay, and the listing that holds them is refused as ambiguous.
        mkWaitFor(provider->createFolder(QStringLiteral("NOTES"), root()));
        EXPECT_EQ(failureKind([&] { mkWaitFor(provider->listChildren(root())); }),
                  MkCloudProviderErrorKind::nameConflict);
        return;
    }
    for (const auto &[name, call] : cases) {
        EXPECT_EQ(failureKind(call), MkCloudProviderErrorKind::nameConflict) << name;
    }
    // The two are the folder and other.md, so none of the refused calls left an item behind.
    EXPECT_EQ(rootListing(*provider).size(), 2);
    // Renaming an item to another case of its own name is no conflict.
    const MkCloudProviderItem renamed =
        mkWaitFor(provider->moveItem(root(), notes.eTag, notes.id, QStringLiteral("notes")));
    // Parent and item are unchanged here, so a provider's search for a clashing name has to leave
    // out the item being renamed.
    EXPECT_EQ(renamed.name, QStringLiteral("notes"));
}

// Each poll passes on the cursor of the poll before it, so a batch holds what happened between the
// two. The create and the delete are therefore seen as one change each.
TEST_P(MkCloudProviderContractTest, LatestChangesOfAnUnchangedWorkspaceGiveACursor)
{
    const auto provider = open();
    // Passing true with no cursor asks for a starting point; the later polls pass false with the
    // cursor they continue from.
    const MkCloudProviderChangeBatch first = mkWaitFor(provider->loadChanges(true, root(), std::nullopt));
    EXPECT_FALSE(first.cursor.isEmpty());
    const MkCloudProviderChangeBatch unchanged =
        mkWaitFor(provider->loadChanges(false, root(), first.cursor));
    EXPECT_TRUE(unchanged.changes.isEmpty());
    // A poll that finds nothing hands back the same cursor, so idle polling does not move the
    // position.
    EXPECT_EQ(unchanged.cursor, first.cursor);

    // Polled between the writes, so that providers comparing listings see the file too.
    const MkCloudProviderItem file = mkWaitFor(
        provider->createFile("a", QStringLiteral("text/plain"), QStringLiteral("a.md"), root()));
    settle();
    const MkCloudProviderChangeBatch created =
        mkWaitFor(provider->loadChanges(false, root(), unchanged.cursor));
    // The change is compared with the item as loaded now, not with the result of createFile, and
    // the delete below uses this eTag too.
    const MkCloudProviderItem current = mkWaitFor(provider->loadItem(file.id));
    // Fatal, because the lines below index the first change and an empty list would be read out of
    // bounds.
    ASSERT_EQ(created.changes.size(), 1);
    EXPECT_EQ(created.changes[0].itemId, file.id);
    EXPECT_FALSE(created.changes[0].deleted);
    EXPECT_EQ(created.changes[0].eTag, current.eTag);
    mkWaitFor(provider->deleteItem(current.eTag, file.id));
    const MkCloudProviderChangeBatch changed =
        mkWaitFor(provider->loadChanges(false, root(), created.cursor));
    ASSERT_EQ(changed.changes.size(), 1);
    // Such a provider knows just that a path has vanished, so a consumer has to find the item by
    // path and must accept an empty id.
    if (GetParam().deletionsNameOnlyThePath) {
        EXPECT_TRUE(changed.changes[0].itemId.isEmpty());
        EXPECT_EQ(changed.changes[0].path, QStringLiteral("a.md"));
    } else {
        EXPECT_EQ(changed.changes[0].itemId, file.id);
    }
    EXPECT_TRUE(changed.changes[0].deleted);
    EXPECT_NE(changed.cursor, created.cursor);

    // Subjects without a way to expire cursors leave this unset and skip the check. The cursor
    // used here was valid a moment ago, so the expiry alone causes the refusal.
    if (GetParam().expireCursors) {
        GetParam().expireCursors(*provider);
        EXPECT_EQ(failureKind([&] {
                      mkWaitFor(provider->loadChanges(false, root(), changed.cursor));
                  }),
                  MkCloudProviderErrorKind::cursorExpired);
    }
    // An unreadable cursor gives the same kind as an expired one, so callers need one recovery for
    // both: start afresh, as the next lines do.
    EXPECT_EQ(failureKind([&] {
                  mkWaitFor(provider->loadChanges(false, root(), QStringLiteral("garbage")));
              }),
              MkCloudProviderErrorKind::cursorExpired);
    const MkCloudProviderChangeBatch fresh = mkWaitFor(provider->loadChanges(true, root(), std::nullopt));
    EXPECT_TRUE(mkWaitFor(provider->loadChanges(false, root(), fresh.cursor)).changes.isEmpty());
}

// One file goes through create, replace, move and copy, and each returned item is compared with a
// fresh load. Callers can thus store what a write returns without loading the item again.
TEST_P(MkCloudProviderContractTest, WrittenItemsComeBackInTheirStateAfterTheWrite)
{
    const auto provider = open();
    const MkCloudProviderItem folder = mkWaitFor(provider->createFolder(QStringLiteral("f"), root()));
    const MkCloudProviderItem created = mkWaitFor(provider->createFile(
        "hello", QStringLiteral("text/markdown"), QStringLiteral("a.md"), folder.id));
    EXPECT_EQ(created, mkWaitFor(provider->loadItem(created.id)));
    // The size counts bytes of content: five for "hello", and eleven for "hello again" below.
    EXPECT_EQ(created.size, 5);
    // A server may add parameters ("; charset=utf-8").
    EXPECT_TRUE(created.mimeType.value_or(QString()).startsWith(QLatin1String("text/markdown")));
    // Without this second, a provider that stamps writes from the manual clock would give both
    // versions the same time, and the strict comparison of modifiedAt would fail.
    m_clock.advanceMilliseconds(1000);
    settle();

    const MkCloudProviderItem replaced =
        mkWaitFor(provider->replaceFileContent("hello again", created.eTag, created.id));
    EXPECT_EQ(replaced, mkWaitFor(provider->loadItem(created.id)));
    EXPECT_EQ(replaced.size, 11);
    EXPECT_GT(replaced.modifiedAt, created.modifiedAt);

    settle();
    const MkCloudProviderItem moved =
        mkWaitFor(provider->moveItem(root(), replaced.eTag, created.id, QStringLiteral("b.md")));
    // Loads by the id the move returned, since an id that is a path changes with the move and
    // created.id may no longer lead anywhere.
    EXPECT_EQ(moved, mkWaitFor(provider->loadItem(moved.id)));
    EXPECT_EQ(moved.name, QStringLiteral("b.md"));

    const MkCloudProviderItem copied =
        mkWaitFor(provider->copyItem(folder.id, moved.id, QStringLiteral("c.md")));
    EXPECT_EQ(copied, mkWaitFor(provider->loadItem(copied.id)));
    EXPECT_NE(copied.id, created.id);
    EXPECT_EQ(mkWaitFor(provider->downloadFile(copied.id, 100)), QByteArray("hello again"));

    // Every version is told apart by its id and eTag; a provider whose ids are paths may keep
    // the eTag of a moved item, never its id.
    const QList<std::pair<QString, std::optional<QString>>> versions = {
        {folder.id, folder.eTag}, {created.id, created.eTag}, {replaced.id, replaced.eTag},
        {moved.id, moved.eTag}, {copied.id, copied.eTag}};
    // Compares each version with those after it, ten pairs for the five versions. A pair counts as
    // equal only if id and eTag both match, so sharing one of them is allowed.
    for (qsizetype a = 0; a < versions.size(); ++a) {
        for (qsizetype b = a + 1; b < versions.size(); ++b) {
            EXPECT_NE(versions[a], versions[b]);
        }
    }
}

TEST_P(MkCloudProviderContractTest, MissingItemsAndOversizedDownloadsFail)
{
    const auto provider = open();
    const MkCloudProviderItem file = mkWaitFor(
        provider->createFile("12345", QStringLiteral("text/plain"), QStringLiteral("a"), root()));
    // The limit is inclusive: five bytes fit a limit of 5 and are too many for a limit of 4.
    EXPECT_EQ(mkWaitFor(provider->downloadFile(file.id, 5)), QByteArray("12345"));
    EXPECT_EQ(failureKind([&] { mkWaitFor(provider->downloadFile(file.id, 4)); }),
              MkCloudProviderErrorKind::responseTooLarge);
    settle();
    mkWaitFor(provider->deleteItem(file.eTag, file.id));
    const QList<std::pair<const char *, std::function<void()>>> cases = {
        {"load", [&] { mkWaitFor(provider->loadItem(file.id)); }},
        {"download", [&] { mkWaitFor(provider->downloadFile(file.id, 5)); }},
        {"delete", [&] { mkWaitFor(provider->deleteItem(file.eTag, file.id)); }},
        {"list", [&] { mkWaitFor(provider->listChildren(file.id)); }},
        {"create in", [&] { mkWaitFor(provider->createFolder(QStringLiteral("x"), file.id)); }},
    };
    for (const auto &[name, call] : cases) {
        // Where folders are mere key prefixes, an id without an item can still be listed or
        // created under, so these two cases are not required to fail.
        if (GetParam().foldersAreKeyPrefixes
            && (name == std::string_view("list") || name == std::string_view("create in"))) {
            continue;
        }
        EXPECT_EQ(failureKind(call), MkCloudProviderErrorKind::notFound) << name;
    }
}

TEST_P(MkCloudProviderContractTest, DeletingAFolderDeletesWhatItHolds)
{
    const auto provider = open();
    const MkCloudProviderItem folder = mkWaitFor(provider->createFolder(QStringLiteral("f"), root()));
    const MkCloudProviderItem file = mkWaitFor(
        provider->createFile("x", QStringLiteral("text/plain"), QStringLiteral("a"), folder.id));
    // A folder's eTag may change with what it holds, so the one read last guards the delete.
    settle();
    mkWaitFor(provider->deleteItem(mkWaitFor(provider->loadItem(folder.id)).eTag, folder.id));
    // The file is looked up by its own id, because an empty root listing would not reveal a child
    // that outlived its folder.
    EXPECT_EQ(failureKind([&] { mkWaitFor(provider->loadItem(file.id)); }),
              MkCloudProviderErrorKind::notFound);
    EXPECT_TRUE(rootListing(*provider).isEmpty());
}

TEST_P(MkCloudProviderContractTest, AnExpiredSessionRequiresAuthenticationWithTheProvidersText)
{
    const auto provider = open();
    mkWaitFor(provider->checkReachability());
    // The session holds up to its expiry, to the microsecond.
    m_clock.setNow(contractStartTime().addSeconds(3600));
    mkWaitFor(provider->checkReachability());
    // At exactly 3600 seconds the call above still passes; one microsecond more and the session is
    // over.
    m_clock.advanceMicroseconds(1);
    try {
        mkWaitFor(provider->listChildren(root()));
        ADD_FAILURE() << "an expired session was accepted";
    } catch (const MkCloudProviderException &error) {
        EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::authenticationRequired);
        EXPECT_EQ(error.message(), mkCloudProviderSessionExpiredMessage(provider->providerId()));
    }
    // Back at the start the session would be valid again, so a refusal after this comes from
    // detaching and not from the expiry.
    m_clock.setNow(contractStartTime());
    provider->detachSession();
    // Some providers keep their session when detached; for them the call has to go on working.
    if (GetParam().detachKeepsSession) {
        mkWaitFor(provider->checkReachability());
        return;
    }
    EXPECT_EQ(failureKind([&] { mkWaitFor(provider->checkReachability()); }),
              MkCloudProviderErrorKind::authenticationRequired);
}

// Runs the contract tests against the in-memory provider. Flags not named here keep the defaults
// of the subject type.
INSTANTIATE_TEST_SUITE_P(
    InMemory, MkCloudProviderContractTest,
    testing::Values(MkCloudProviderContractSubject {
        .name = "InMemory",
        .open = [](MkManualClock &clock) -> std::unique_ptr<MkCloudProviderApi> {
            return openInMemoryProvider(clock);
        },
        .rootItemId = kContractRoot,
        .expireCursors =
            [](MkCloudProviderApi &provider) {
                // The cast to a reference throws std::bad_cast if the hook is ever given another
                // provider, so a wrong pairing cannot pass unnoticed.
                dynamic_cast<MkInMemoryCloudProvider &>(provider).expireCursors();
            },
    }),
    mkCloudProviderContractName);

// Moving a folder changes the path of what it holds as well. The feed therefore names the folder
// and its file under both the old and the new path, four entries in all, each path once although
// "a" was first created and then moved.
TEST(MkInMemoryCloudProviderTest, PathAddressedChangesCarryTheirPaths)
{
    MkInMemoryCloudProviderOptions options;
    options.providerId = QStringLiteral("webdav");
    options.pathAddressed = true;
    MkManualClock clock(startTime());
    const auto provider = openInMemoryProvider(clock, options);
    const QString cursor = mkWaitFor(provider->loadChanges(true, kContractRoot, std::nullopt)).cursor;
    const MkCloudProviderItem folder = mkWaitFor(provider->createFolder(QStringLiteral("a"), kContractRoot));
    const MkCloudProviderItem file = mkWaitFor(
        provider->createFile("x", QStringLiteral("text/plain"), QStringLiteral("n.md"), folder.id));
    mkWaitFor(provider->moveItem(kContractRoot, folder.eTag, folder.id, QStringLiteral("b")));
    QStringList paths;
    for (const MkCloudProviderChange &change :
         mkWaitFor(provider->loadChanges(false, kContractRoot, cursor)).changes) {
        paths.append(change.path.value_or(QStringLiteral("(none)")));
    }
    EXPECT_EQ(paths, QStringList({QStringLiteral("a"), QStringLiteral("a/n.md"), QStringLiteral("b"),
                                  QStringLiteral("b/n.md")}));
    // The file keeps its id although its path changed: here path addressing shapes what the
    // changes report, not the ids.
    EXPECT_EQ(provider->itemAtPath(QStringLiteral("b/n.md"))->id, file.id);

    // A provider that addresses items by id leaves the path out, of a deletion too.
    const auto byId = openInMemoryProvider(clock);
    const QString idCursor = mkWaitFor(byId->loadChanges(true, kContractRoot, std::nullopt)).cursor;
    const MkCloudProviderItem gone = mkWaitFor(
        byId->createFile("x", QStringLiteral("text/plain"), QStringLiteral("g.md"), kContractRoot));
    mkWaitFor(byId->deleteItem(gone.eTag, gone.id));
    const QList<MkCloudProviderChange> idChanges =
        mkWaitFor(byId->loadChanges(false, kContractRoot, idCursor)).changes;
    // The creation and the later deletion stay two entries in order, so the deletion is at index
    // 1.
    ASSERT_EQ(idChanges.size(), 2);
    EXPECT_TRUE(idChanges[1].deleted);
    EXPECT_FALSE(idChanges[1].path.has_value());
}

TEST(MkInMemoryCloudProviderTest, AnExpiredSessionGivesTheTextOfTheConfiguredProvider)
{
    const QList<std::pair<QString, QString>> providers = {
        {QStringLiteral("webdav"), QStringLiteral("The WebDAV session has expired.")},
        {QStringLiteral("google_drive"), QStringLiteral("The Google Drive session has expired.")},
        {QStringLiteral("baidu_pan"), QStringLiteral("The Baidu Pan session has expired.")},
    };
    // One clock serves all three rounds, so each round has to set it back before the next provider
    // opens its session.
    MkManualClock clock(startTime());
    for (const auto &[providerId, text] : providers) {
        MkInMemoryCloudProviderOptions options;
        options.providerId = providerId;
        const auto provider = openInMemoryProvider(clock, options);
        mkWaitFor(provider->checkReachability());
        // This is 3601 seconds, one past the session's end. The product is 3,601,000,000, too
        // large for a 32-bit int, hence the LL.
        clock.advanceMicroseconds(3601LL * 1'000'000);
        try {
            mkWaitFor(provider->listChildren(kContractRoot));
            ADD_FAILURE() << "an expired session was accepted";
        } catch (const MkCloudProviderException &error) {
            EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::authenticationRequired);
            EXPECT_EQ(error.message(), text);
        }
        // Undoes the expiry, so that the refusal below is due to the detached session, and readies
        // the clock for the next round.
        clock.setNow(startTime());
        provider->detachSession();
        EXPECT_EQ(inMemoryFailureKind([&] { mkWaitFor(provider->checkReachability()); }),
                  MkCloudProviderErrorKind::authenticationRequired);
    }
}

TEST(MkInMemoryCloudProviderTest, ScriptedFaultsStrikeAfterTheirCallsForTheirCount)
{
    MkInMemoryCloudProvider provider;
    // No clock was configured for this provider, so the expiry is reckoned from the system clock.
    provider.attachSession({QStringLiteral("t"), MkClock::system().now().addSeconds(3600)});
    MkInMemoryCloudFault limited;
    limited.kind = MkCloudProviderErrorKind::rateLimited;
    limited.retryAfter = std::chrono::seconds(7);
    // One call is let through, then two fail: of four listChildren calls the first and last
    // succeed, and the second and third are rate limited.
    limited.afterCalls = 1;
    limited.count = 2;
    provider.scriptFault(QStringLiteral("listChildren"), limited);
    MkInMemoryCloudFault timeout;
    // Delay and count keep their defaults. The first loadItem throws a timeout, not a provider
    // exception, and the second succeeds.
    timeout.timeout = true;
    provider.scriptFault(QStringLiteral("loadItem"), timeout);

    mkWaitFor(provider.listChildren(kContractRoot));
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            mkWaitFor(provider.listChildren(kContractRoot));
            ADD_FAILURE() << "no scripted failure";
        } catch (const MkCloudProviderException &error) {
            EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::rateLimited);
            EXPECT_EQ(error.retryAfter(), std::chrono::milliseconds(7000));
        }
    }
    mkWaitFor(provider.listChildren(kContractRoot));
    EXPECT_THROW(mkWaitFor(provider.loadItem(kContractRoot)), MkTimeoutException);
    EXPECT_EQ(mkWaitFor(provider.loadItem(kContractRoot)).id, kContractRoot);
    // Calls that a scripted fault made fail are logged like the others: one attach, four listings
    // and two loads.
    EXPECT_EQ(provider.calledMembers(),
              QStringList({QStringLiteral("attachSession"), QStringLiteral("listChildren"),
                           QStringLiteral("listChildren"), QStringLiteral("listChildren"),
                           QStringLiteral("listChildren"), QStringLiteral("loadItem"),
                           QStringLiteral("loadItem")}));
    // Index 0 is attachSession, so index 1 is the first listing, whose one logged argument is the
    // parent's id.
    EXPECT_EQ(provider.callLog()[1].arguments, QStringList({kContractRoot}));
}

// The phase decides what a failed call leaves behind. Struck after the commit, the caller sees an
// error yet the folder exists, as when a reply is lost; with the default phase nothing is created.
TEST(MkInMemoryCloudProviderTest, AFaultAfterCommitKeepsTheChange)
{
    MkInMemoryCloudProvider provider;
    provider.attachSession({QStringLiteral("t"), MkClock::system().now().addSeconds(3600)});
    MkInMemoryCloudFault lostReply;
    lostReply.kind = MkCloudProviderErrorKind::transient;
    lostReply.phase = MkInMemoryCloudFaultPhase::afterCommit;
    lostReply.delay = std::chrono::milliseconds(5);
    provider.scriptFault(QStringLiteral("createFolder"), lostReply);
    EXPECT_THROW(mkWaitFor(provider.createFolder(QStringLiteral("made"), kContractRoot)),
                 MkCloudProviderException);
    EXPECT_TRUE(provider.itemAtPath(QStringLiteral("made")).has_value());

    MkInMemoryCloudFault refused;
    refused.kind = MkCloudProviderErrorKind::other;
    refused.message = QStringLiteral("Refused.");
    provider.scriptFault(QStringLiteral("createFolder"), refused);
    try {
        mkWaitFor(provider.createFolder(QStringLiteral("never"), kContractRoot));
        ADD_FAILURE() << "no scripted failure";
    } catch (const MkCloudProviderException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Refused."));
    }
    EXPECT_FALSE(provider.itemAtPath(QStringLiteral("never")).has_value());
}

// Content and structure go to separate logs. The write log takes the create and the replace with
// their eTags before and after, and the item log takes the create, the move and the removal but
// not the replace.
TEST(MkInMemoryCloudProviderTest, WriteAndItemLogsRecordTheCloudsChanges)
{
    MkInMemoryCloudProvider provider;
    provider.attachSession({QStringLiteral("t"), MkClock::system().now().addSeconds(3600)});
    const MkCloudProviderItem file = mkWaitFor(
        provider.createFile("one", QStringLiteral("text/plain"), QStringLiteral("a"), kContractRoot));
    const MkCloudProviderItem replaced =
        mkWaitFor(provider.replaceFileContent("two", file.eTag, file.id));
    const MkCloudProviderItem moved =
        mkWaitFor(provider.moveItem(kContractRoot, replaced.eTag, file.id, QStringLiteral("b")));
    mkWaitFor(provider.deleteItem(moved.eTag, file.id));
    const auto sha = [](const QByteArray &bytes) {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    };
    // A created file has no earlier eTag, hence the nullopt. The second entry starts from the eTag
    // the first one ended with, so the entries form a chain.
    EXPECT_EQ(provider.writeLog(),
              QList<MkInMemoryCloudWrite>({{file.id, std::nullopt, *file.eTag, sha("one")},
                                           {file.id, file.eTag, *replaced.eTag, sha("two")}}));
    EXPECT_EQ(provider.itemLog(),
              QList<MkInMemoryCloudItemEvent>({{MkInMemoryCloudItemEventKind::create, file.id},
                                               {MkInMemoryCloudItemEventKind::move, file.id},
                                               {MkInMemoryCloudItemEventKind::remove, file.id}}));
}

TEST(MkInMemoryCloudProviderTest, EveryCallRunsThroughTheRequestRunner)
{
    // Shared, so that copies of the runner, which travels through the options into the provider,
    // all count in the same integer.
    auto runs = std::make_shared<int>(0);
    MkInMemoryCloudProviderOptions options;
    options.requestRunner = MkCloudProviderRequestRunner(
        [runs](MkCloudProviderRequestRunner::Request request) -> QCoro::Task<void> {
            // Counts before awaiting, so a request that failed would be counted too.
            ++*runs;
            co_await request();
        });
    MkInMemoryCloudProvider provider(options);
    provider.attachSession({QStringLiteral("t"), MkClock::system().now().addSeconds(3600)});
    mkWaitFor(provider.checkReachability());
    const MkCloudProviderItem folder = mkWaitFor(provider.createFolder(QStringLiteral("f"), kContractRoot));
    mkWaitFor(provider.listChildren(kContractRoot));
    mkWaitFor(provider.deleteItem(folder.eTag, folder.id));
    // The four are the reachability check, create, list and delete. Attaching the session does not
    // go through the runner.
    EXPECT_EQ(*runs, 4);
}

TEST(MkInMemoryCloudProviderTest, ARunnerThatRefusesARequestFailsTheCall)
{
    MkInMemoryCloudProviderOptions options;
    options.requestRunner = MkCloudProviderRequestRunner(
        [](MkCloudProviderRequestRunner::Request) -> QCoro::Task<void> {
            throw MkCloudProviderException(QStringLiteral("Cooling down."),
                                           MkCloudProviderErrorKind::rateLimited);
            // Never reached, but it makes the lambda a coroutine, so the exception is stored in
            // the task and surfaces when that is awaited.
            co_return;
        });
    MkInMemoryCloudProvider provider(options);
    provider.attachSession({QStringLiteral("t"), MkClock::system().now().addSeconds(3600)});
    try {
        mkWaitFor(provider.createFolder(QStringLiteral("f"), kContractRoot));
        ADD_FAILURE() << "the refused request ran";
    } catch (const MkCloudProviderException &error) {
        EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::rateLimited);
    }
    // The refused call is missing from the log, unlike one struck by a scripted fault, because the
    // request itself never ran.
    EXPECT_EQ(provider.calledMembers(), QStringList({QStringLiteral("attachSession")}));
    EXPECT_FALSE(provider.itemAtPath(QStringLiteral("f")).has_value());

    // A runner that finishes without running the request is a fault of the runner.
    options.requestRunner = MkCloudProviderRequestRunner(
        [](MkCloudProviderRequestRunner::Request) -> QCoro::Task<void> { co_return; });
    // Built after the runner was swapped, so this provider gets the one that skips its request.
    // The different exception type keeps such a runner apart from a failure of the cloud.
    MkInMemoryCloudProvider skipping(options);
    skipping.attachSession({QStringLiteral("t"), MkClock::system().now().addSeconds(3600)});
    EXPECT_THROW(mkWaitFor(skipping.loadItem(kContractRoot)), MkStateException);
}

TEST(MkInMemoryCloudProviderTest, ProvidersOnOneStateFileShareOneCloud)
{
    // Declared before the providers and so destroyed after them, which keeps the folder in place
    // while they use the state file.
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    MkInMemoryCloudProviderOptions options;
    options.statePath = directory.filePath(QStringLiteral("cloud.sqlite"));
    MkInMemoryCloudProvider first(options);
    MkInMemoryCloudProvider second(options);
    for (MkInMemoryCloudProvider *provider : {&first, &second}) {
        // Each provider gets a session of its own before the calls; what the two share is the
        // cloud state.
        provider->attachSession({QStringLiteral("t"), MkClock::system().now().addSeconds(3600)});
    }
    const MkCloudProviderItem made = mkWaitFor(
        first.createFile("x", QStringLiteral("text/plain"), QStringLiteral("Shared.md"), kContractRoot));
    EXPECT_EQ(mkWaitFor(second.loadItem(made.id)), made);
    // The name differs from "Shared.md" in case alone, and the clash is with an item that the
    // other provider made.
    EXPECT_THROW(mkWaitFor(second.createFile("y", QStringLiteral("text/plain"),
                                             QStringLiteral("shared.MD"), kContractRoot)),
                 MkCloudProviderException);
    // Read through the second provider, the log holds the first one's write, and the refused
    // create added nothing.
    EXPECT_EQ(second.writeLog().size(), 1);
}

} // namespace
