/*
 * Checks how an installation gets its review client id and keeps it in one small file. The store
 * reads the file if it holds a valid id and otherwise writes a new one, under a lease that other
 * processes respect. The tests cover stored content of several kinds, the shared load that
 * remembers its result, and two kinds of competition: a lease held by hand inside this process,
 * and real child processes that run this same test binary and report their id on standard output.
 */
#include "srs/review_events/mk_review_event_client_id_store.h"

#include "coordination/mk_cross_process_lease_service.h"
#include "filesystem/mk_file_test_support.h"
#include "foundation/mk_async.h"
#include "srs/review_events/mk_review_event_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Set only for child processes; its presence makes the last test act as a child, and its value is
// the folder they share.
constexpr const char *kChildRootVariable = "MK_REVIEW_CLIENT_ID_CHILD_ROOT";
constexpr const char *kClientIdMarker = "client-id ";

class MkReviewEventClientIdStoreTest : public testing::Test
{
protected:
    QTemporaryDir scratch;
    // Not yet there: the store creates the folder with its parents.
    QString roaming = scratch.path() + QStringLiteral("/roaming/tervolk/Mnemark");
    // The lambda reads `roaming` when it is called, not when the store is built.
    MkReviewEventClientIdStore store {[this] { return roaming; }};

    QString idFile() const { return roaming + QStringLiteral("/review-client-id"); }
    void writeIdFile(const QByteArray &bytes)
    {
        ASSERT_TRUE(QDir().mkpath(roaming));
        mkWriteBytes(idFile(), bytes);
    }
};

} // namespace

TEST_F(MkReviewEventClientIdStoreTest, CreatesAnIdOnceAndKeepsIt)
{
    const QString id = mkWaitFor(store.loadOrCreate());
    EXPECT_TRUE(MkReviewEventClientIdStore::isClientId(id)) << id.toStdString();
    EXPECT_EQ(mkReadBytes(idFile()), id.toUtf8() + '\n');
    EXPECT_EQ(mkWaitFor(store.loadOrCreate()), id);
    // A new store has nothing in memory, so an equal id must come from the file. Another folder
    // has its own file and gets another id.
    EXPECT_EQ(mkWaitFor(MkReviewEventClientIdStore([this] { return roaming; }).loadOrCreate()), id);
    EXPECT_NE(mkWaitFor(MkReviewEventClientIdStore([this] { return scratch.path(); }).loadOrCreate()),
              id);
}

TEST_F(MkReviewEventClientIdStoreTest, TrimsBlanksAndLineEndsAroundTheId)
{
    const QByteArray stored = "  \tc1_0123456789abcdef0123456789abcdef \r\n";
    writeIdFile(stored);
    EXPECT_EQ(mkWaitFor(store.loadOrCreate()), QStringLiteral("c1_0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(mkReadBytes(idFile()), stored) << "an id that reads is never rewritten";
}

TEST_F(MkReviewEventClientIdStoreTest, ReplacesContentThatIsNoId)
{
    // In order: upper-case hex digits, 31 digits instead of 32, an empty file, bytes that are no
    // UTF-8, and a valid id with more text after it.
    const QList<QByteArray> contents {"c1_0123456789ABCDEF0123456789abcdef\n",
                                      "c1_0123456789abcdef0123456789abcde\n", "", "\xff\xfe garbage",
                                      "c1_0123456789abcdef0123456789abcdef c1_0\n"};
    for (const QByteArray &content : contents) {
        writeIdFile(content);
        // One store serves all rounds, so this also shows that `loadOrCreate` looks at the file on
        // each call.
        const QString id = mkWaitFor(store.loadOrCreate());
        EXPECT_TRUE(MkReviewEventClientIdStore::isClientId(id)) << content.toStdString();
        EXPECT_EQ(mkReadBytes(idFile()), id.toUtf8() + '\n') << content.toStdString();
    }
}

TEST_F(MkReviewEventClientIdStoreTest, SharedLoadGivesOneResultAndRetriesAfterAFailure)
{
    // A regular file where the folder should be: the first attempt cannot create it.
    const QString blocked = scratch.path() + QStringLiteral("/blocked");
    mkWriteBytes(blocked, "file");
    QString root = blocked + QStringLiteral("/inside");
    // Captures `root` by reference, so the assignment further down sends the same store to a
    // usable folder. The failed attempt must not be remembered, or the second load would fail too.
    MkReviewEventClientIdStore shared([&root] { return root; });
    EXPECT_THROW(mkWaitFor(shared.loadShared()), MkFileSystemException);

    root = roaming;
    const QString first = mkWaitFor(shared.loadShared());
    EXPECT_EQ(mkReadBytes(idFile()), first.toUtf8() + '\n');
    // Once loaded, the file is not read again.
    writeIdFile("c1_ffffffffffffffffffffffffffffffff\n");
    EXPECT_EQ(mkWaitFor(shared.loadShared()), first);
    // Unlike the shared load, this call goes back to the file and finds the replaced id.
    EXPECT_EQ(mkWaitFor(shared.loadOrCreate()), QStringLiteral("c1_ffffffffffffffffffffffffffffffff"));
}

// Another process creating the id holds the file's lease for longer than a lease wait: this one
// adopts that id instead of failing.
TEST_F(MkReviewEventClientIdStoreTest, AnIdWrittenUnderALeaseHeldLongerThanAWaitIsAdopted)
{
    ASSERT_TRUE(QDir().mkpath(roaming));
    const QByteArray other = "c1_0123456789abcdef0123456789abcdef\n";
    // Takes the lease on the path of the id file, the one a writer of that file has to hold.
    MkLeaseHandle held = MkLeaseHandle::open(
        MkCrossProcessLeaseService::instance().pathResources({idFile()}).first());
    ASSERT_TRUE(held.tryLock());
    // The other writer's file lands before the first wait ends; its lease goes after that.
    bool released = false;
    // Serves as context for both timers. It is declared after the lease, the bytes and the flag
    // they refer to, so it is destroyed first and cancels a pending timer before those are gone.
    QObject timers;
    QTimer::singleShot(100, &timers, [this, &other] { mkWriteBytes(idFile(), other); });
    QTimer::singleShot(500, &timers, [&held, &released] {
        held.release();
        released = true;
    });

    EXPECT_EQ(mkWaitFor(store.loadOrCreate()), QString::fromLatin1(other.trimmed()));
    EXPECT_EQ(mkReadBytes(idFile()), other);
    // The id may be adopted before the 500 ms are over. Events are processed for up to 10 seconds
    // more, so that the timer can release the lease before the test ends.
    QElapsedTimer waited;
    waited.start();
    while (!released && waited.elapsed() < 10'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(released);
}

// Several processes that start at once, before any id exists, all end with the one id that the
// file holds.
TEST_F(MkReviewEventClientIdStoreTest, ProcessesStartingTogetherEndWithTheSameId)
{
    // Parent and children run this same body; the children take this branch and never reach the
    // checks below.
    if (qEnvironmentVariableIsSet(kChildRootVariable)) {
        const QString childRoot = qEnvironmentVariable(kChildRootVariable);
        // The children race for the file together.
        awaitReviewEventChildrenStart(childRoot);
        MkReviewEventClientIdStore child([childRoot] { return childRoot + QStringLiteral("/roaming"); });
        const QString id = mkWaitFor(child.loadShared());
        std::printf("%s%s\n", kClientIdMarker, qPrintable(id));
        // `_Exit` runs no destructors and need not flush buffered output, so without this flush
        // the printed id could be lost.
        std::fflush(stdout);
        std::_Exit(0);
    }
    const QString childRoot = scratch.path();
    // The name must match this test's suite and name, so a rename has to change the string as
    // well.
    const QList<QByteArray> outputs = runReviewEventChildrenTogether(
        "MkReviewEventClientIdStoreTest.ProcessesStartingTogetherEndWithTheSameId", 4, childRoot,
        {{QString::fromLatin1(kChildRootVariable), childRoot}});

    const QByteArray stored = mkReadBytes(childRoot + QStringLiteral("/roaming/review-client-id"));
    ASSERT_TRUE(stored.endsWith('\n'));
    const QByteArray id = stored.chopped(1);
    ASSERT_TRUE(MkReviewEventClientIdStore::isClientId(QString::fromLatin1(id)));
    ASSERT_EQ(outputs.size(), 4);
    // Each child is compared with the file, not with its siblings, so an id that was printed but
    // then overwritten is noticed.
    for (const QByteArray &output : outputs) {
        // The child's own line among gtest's.
        const qsizetype marker = output.indexOf(kClientIdMarker);
        ASSERT_GE(marker, 0) << output.toStdString();
        EXPECT_EQ(output.mid(marker).split('\n').first(), kClientIdMarker + id);
    }
}
