/*
 * Drives the open file monitor through opening, outside changes, writes, reloads and closing, and
 * checks the state, the accepted and pending texts and the number of notifications after each. A
 * scripted backing plays the disk: a test puts a text or a read result into it, with or without a
 * signal, and can hold reads and writes to look at the monitor halfway through an operation.
 * Timers run on a manual clock, so the 150 ms between a signal and its read is stepped exactly.
 * Tasks are either awaited with mkWaitFor or kept as started tasks while the test acts around
 * them. The last test uses a local file backing to check which paths count as monitored.
 */
#include "editor/note_editor/backing/mk_open_file_monitor.h"

#include "editor/note_editor/backing/mk_local_document_backing.h"
#include "editor/note_editor/mk_scripted_document_backing.h"
#include "editor/note_editor/mk_started_task.h"
#include "filesystem/mk_file_test_support.h"
#include "foundation/mk_async.h"
#include "foundation/mk_manual_timer_factory.h"
#include "platform/directory_watch/mk_fake_directory_watch_platform.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using Snapshot = MkDocumentBackingSnapshot;
using State = MkOpenFileState;

class MkOpenFileMonitorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Connected before any document is opened, so notifications raised by opening would be
        // counted too. Tests that care only about a later step set the counter back to zero first.
        QObject::connect(&m_monitor, &MkOpenFileMonitor::changed, [this] { ++m_notifications; });
    }

    // The snapshot is what the monitor takes as accepted; it is not compared with the backing
    // here. Callers pass the text the backing already holds, so that the first verification finds
    // no difference.
    void open(const std::shared_ptr<MkScriptedDocumentBacking> &backing, const QString &text)
    {
        mkWaitFor(m_monitor.openBacking(backing, Snapshot::ofText(text)));
    }

    // An outside change: the backing stores `text` and signals it.
    void changeOutside(const QString &text)
    {
        // The text must be in place before the signal, so that whatever read the signal causes
        // finds it. Settling delivers the signal but leaves the clock alone, so the read comes
        // only when the test advances the timers.
        m_backing->store(text);
        m_backing->signalChange();
        mkSettleEvents();
    }

    // The placeholder keeps "nothing pending" apart from a pending text that is empty, and lets
    // tests compare one string instead of checking the optional first.
    QString pendingSource() const
    {
        const auto pending = m_monitor.pendingDiskSnapshot();
        return pending ? pending->source() : QStringLiteral("<none>");
    }

    // The order of these members matters: the clock initializes the timer factory and the factory
    // initializes the monitor, so each must be constructed before the one built from it and is
    // destroyed after it.
    MkManualClock m_clock;
    MkManualTimerFactory m_timers {m_clock};
    MkOpenFileMonitor m_monitor {m_timers};
    // Shared ownership lets a test go on reading the counters and emitting signals after the
    // monitor has closed this backing or moved on to another.
    std::shared_ptr<MkScriptedDocumentBacking> m_backing =
        std::make_shared<MkScriptedDocumentBacking>(QStringLiteral("a.md"), QStringLiteral("v1"));
    int m_notifications = 0;
};

TEST_F(MkOpenFileMonitorTest, OpeningAdoptsTheSnapshotAndStartsWatching)
{
    open(m_backing, QStringLiteral("v1"));

    EXPECT_EQ(m_monitor.state(), State::synchronized);
    EXPECT_EQ(m_monitor.backing(), m_backing);
    EXPECT_EQ(m_monitor.acceptedSnapshot(), Snapshot::ofText(QStringLiteral("v1")));
    EXPECT_FALSE(m_monitor.pendingDiskSnapshot());
    EXPECT_EQ(m_backing->startWatchingCount(), 1);
    // The snapshot handed to openBacking is adopted as it is, so opening costs no read.
    EXPECT_EQ(m_backing->readCount(), 0);
}

// Each signal restarts the 150 ms wait. The signals fall at 0, 11, 22 and so on up to 99 ms, so
// the single read is due at 99 + 150 = 249 ms.
TEST_F(MkOpenFileMonitorTest, TenSignalsWithinAHundredMillisecondsCauseOneRead150AfterTheLast)
{
    open(m_backing, QStringLiteral("v1"));
    for (int signal = 0; signal < 10; ++signal) {
        m_backing->signalChange();
        mkSettleEvents();
        // No step follows the last signal, so the clock stands at 9 * 11 = 99 ms and the waits
        // below count from that signal.
        if (signal < 9) {
            m_timers.advance(11ms);
        }
    }
    // This brings the clock to 248 ms. A wait counted from the first signal would have ended at
    // 150 ms and shown up here as a read.
    m_timers.advance(149ms);
    EXPECT_EQ(m_backing->readCount(), 0);
    m_timers.advance(1ms);
    EXPECT_EQ(m_backing->readCount(), 1);
    // Shows that the earlier signals left no timers of their own behind.
    m_timers.advance(1000ms);
    EXPECT_EQ(m_backing->readCount(), 1);
}

TEST_F(MkOpenFileMonitorTest, OutsideChangeIsPendingAndChangingBackSynchronizes)
{
    open(m_backing, QStringLiteral("v1"));
    changeOutside(QStringLiteral("v2"));
    m_timers.advance(150ms);
    EXPECT_EQ(m_monitor.state(), State::changedOnDisk);
    EXPECT_EQ(pendingSource(), QStringLiteral("v2"));

    // The disk holds the accepted text again. The state follows from comparing contents, so the
    // difference disappears without anything being accepted or written.
    changeOutside(QStringLiteral("v1"));
    m_timers.advance(150ms);
    EXPECT_EQ(m_monitor.state(), State::synchronized);
    EXPECT_FALSE(m_monitor.pendingDiskSnapshot());
    // The counter was not reset after opening: one notification for v2, one for the return to v1,
    // and none from opening itself.
    EXPECT_EQ(m_notifications, 2);
}

TEST_F(MkOpenFileMonitorTest, TwoDifferentOutsideChangesNotifyTwiceTheSameOneOnce)
{
    open(m_backing, QStringLiteral("v1"));
    m_notifications = 0;
    changeOutside(QStringLiteral("v2"));
    m_timers.advance(150ms);
    EXPECT_EQ(m_notifications, 1);

    // The same text signalled again is read again, which makes two reads, but it equals the
    // pending snapshot and so raises no notification.
    changeOutside(QStringLiteral("v2"));
    m_timers.advance(150ms);
    EXPECT_EQ(m_notifications, 1);
    EXPECT_EQ(m_backing->readCount(), 2);

    changeOutside(QStringLiteral("v3"));
    m_timers.advance(150ms);
    // The state was changedOnDisk before and after, so a new pending text alone is enough to
    // notify.
    EXPECT_EQ(m_notifications, 2);
    EXPECT_EQ(m_monitor.state(), State::changedOnDisk);
    EXPECT_EQ(pendingSource(), QStringLiteral("v3"));
}

TEST_F(MkOpenFileMonitorTest, DiskStatesFollowWhatTheReadFinds)
{
    open(m_backing, QStringLiteral("v1"));
    m_backing->storeResult(MkDocumentBackingReadResult::missing());
    // verifyNow reads at once; the clock is not advanced anywhere in this test.
    mkWaitFor(m_monitor.verifyNow());
    EXPECT_EQ(m_monitor.state(), State::deletedOnDisk);

    // Goes from one failure state straight to another, with no successful read between them.
    m_backing->storeResult(MkDocumentBackingReadResult::unavailable());
    mkWaitFor(m_monitor.verifyNow());
    EXPECT_EQ(m_monitor.state(), State::unavailable);
    EXPECT_FALSE(m_monitor.pendingDiskSnapshot());

    // Neither failure touched the accepted snapshot, so finding v1 again is enough to be
    // synchronized.
    m_backing->store(QStringLiteral("v1"));
    mkWaitFor(m_monitor.verifyNow());
    EXPECT_EQ(m_monitor.state(), State::synchronized);
}

// A request made during a pass cannot rely on that pass, because its read may have begun before
// the change the caller wants to see. All such requests share one further pass.
TEST_F(MkOpenFileMonitorTest, VerifyNowDuringARunWaitsForItAndExactlyOneMorePass)
{
    open(m_backing, QStringLiteral("v1"));
    m_backing->holdReads(true);
    // The started task runs up to the held read at once, which is why the count is already 1 on
    // the next line.
    MkStartedTask<void> first(m_monitor.verifyNow());
    ASSERT_EQ(m_backing->readCount(), 1);
    MkStartedTask<void> second(m_monitor.verifyNow());
    MkStartedTask<void> third(m_monitor.verifyNow());
    EXPECT_EQ(m_backing->readCount(), 1);

    // Lets only the waiting read go. Reads are still held, so the second pass stops at its own
    // read and can be observed there.
    m_backing->releaseReads();
    mkSettleEvents();
    // The requests made during the first pass cause one more, and the joined callers wait for it.
    EXPECT_EQ(m_backing->readCount(), 2);
    EXPECT_FALSE(second.done());
    EXPECT_FALSE(third.done());

    m_backing->releaseReads();
    mkSettleEvents();
    // The test does not fix whether the first caller returns after its own pass or after the
    // second; it only requires that it is done by now.
    EXPECT_TRUE(first.done());
    EXPECT_TRUE(second.done());
    EXPECT_TRUE(third.done());
    EXPECT_EQ(m_backing->readCount(), 2);
    // No read is left waiting, so the two joined requests did not start a third pass.
    EXPECT_EQ(m_backing->waitingReads(), 0);
}

TEST_F(MkOpenFileMonitorTest, VerificationRequestedDuringAWriteRunsOnceAfterIt)
{
    open(m_backing, QStringLiteral("v1"));
    m_backing->holdWrites(true);
    MkStartedTask<bool> write(m_monitor.writeIfUnchanged(QStringLiteral("v2")));
    ASSERT_EQ(m_backing->writeCount(), 1);
    // The count is taken here instead of assumed to be zero, because writeIfUnchanged verifies the
    // disk before it hands the text to the backing.
    const int readsBefore = m_backing->readCount();

    MkStartedTask<void> requested(m_monitor.verifyNow());
    MkStartedTask<void> requestedAgain(m_monitor.verifyNow());
    EXPECT_TRUE(requested.done()); // only noted; the write runs it
    EXPECT_TRUE(requestedAgain.done());
    // Reading in the middle of a write could see either text, so the requests must not reach the
    // backing yet.
    EXPECT_EQ(m_backing->readCount(), readsBefore);

    m_backing->releaseWrites();
    mkSettleEvents();
    ASSERT_TRUE(write.done());
    EXPECT_TRUE(write.value());
    // The two requests noted during the write are merged into one read after it.
    EXPECT_EQ(m_backing->readCount(), readsBefore + 1);
    // The deferred read is compared with the text the write has just made accepted. Compared with
    // v1, the monitor's own write would look like an outside change.
    EXPECT_EQ(m_monitor.state(), State::synchronized);
}

TEST_F(MkOpenFileMonitorTest, OpeningAnotherDocumentWhileAVerificationReadsDropsItsResult)
{
    open(m_backing, QStringLiteral("v1"));
    // Stored without a signal, so this text can reach the monitor only through the held read,
    // whose result would be changedOnDisk if it were still applied.
    m_backing->store(QStringLiteral("changed"));
    m_backing->holdReads(true);
    MkStartedTask<void> verification(m_monitor.verifyNow());
    ASSERT_EQ(m_backing->readCount(), 1);

    const auto next = std::make_shared<MkScriptedDocumentBacking>(QStringLiteral("b.md"),
                                                                  QStringLiteral("b1"));
    // Opening completes although a read of the old backing is still waiting, so it must not wait
    // for that read.
    open(next, QStringLiteral("b1"));
    // Reset after the opening, so that the count below covers only what the late result does.
    m_notifications = 0;
    m_backing->releaseReads();
    mkSettleEvents();

    EXPECT_TRUE(verification.done());
    EXPECT_EQ(m_monitor.backing(), next);
    EXPECT_EQ(m_monitor.state(), State::synchronized);
    EXPECT_FALSE(m_monitor.pendingDiskSnapshot());
    EXPECT_EQ(m_notifications, 0);
    // Opening another document closes the backing it replaces.
    EXPECT_TRUE(m_backing->isClosed());
}

TEST_F(MkOpenFileMonitorTest, SignalsOfAPreviousBackingAreIgnored)
{
    open(m_backing, QStringLiteral("v1"));
    const auto next = std::make_shared<MkScriptedDocumentBacking>(QStringLiteral("b.md"),
                                                                  QStringLiteral("b1"));
    open(next, QStringLiteral("b1"));
    // Even a signal that the old backing raised past its closing must not cause a read.
    m_backing->store(QStringLiteral("v2"));
    Q_EMIT m_backing->changeSignals();
    mkSettleEvents();
    // Well past the 150 ms wait, so a timer started by the stray signal would have fired and read
    // one of the two backings.
    m_timers.advance(500ms);
    EXPECT_EQ(next->readCount(), 0);
    EXPECT_EQ(m_backing->readCount(), 0);
}

TEST_F(MkOpenFileMonitorTest, NoReadsWhileSuspendedAndOneOnResume)
{
    open(m_backing, QStringLiteral("v1"));
    // This signal has already started its wait when the suspension comes, so suspending must also
    // stop a running timer.
    m_backing->signalChange();
    mkSettleEvents();
    m_monitor.suspendVerification();
    // Suspending twice needs only one resume below; the calls are not counted.
    m_monitor.suspendVerification();
    changeOutside(QStringLiteral("v2"));
    changeOutside(QStringLiteral("v3"));
    // While suspended, verifyNow finishes without reading, so callers awaiting it are not blocked
    // until the resume.
    mkWaitFor(m_monitor.verifyNow());
    m_timers.advance(1000ms);
    EXPECT_EQ(m_backing->readCount(), 0);

    mkWaitFor(m_monitor.resumeAndVerify());
    // The signals and the explicit request made during the suspension are all covered by this one
    // read.
    EXPECT_EQ(m_backing->readCount(), 1);
    EXPECT_EQ(m_monitor.state(), State::changedOnDisk);
    // The signals received while suspended must not leave a timer that reads again after the
    // resume.
    m_timers.advance(1000ms);
    EXPECT_EQ(m_backing->readCount(), 1);
}

// The resume reads unconditionally, so a change that raised no signal during the suspension is
// found as well.
TEST_F(MkOpenFileMonitorTest, ResumeVerifiesOnceEvenWithoutASignal)
{
    open(m_backing, QStringLiteral("v1"));
    m_monitor.suspendVerification();
    mkWaitFor(m_monitor.resumeAndVerify());
    EXPECT_EQ(m_backing->readCount(), 1);
}

// One row scripts what the backing answers to a write and lists what the monitor must show
// afterwards, starting from an open, synchronized v1.
struct WriteOutcomeCase
{
    // Becomes the suffix of the generated test name, so it has to be unique within the table and
    // made of letters, digits or underscores.
    const char *name;
    MkDocumentBackingWriteStatus status;
    // Filled for the statuses that come with a text: the one saved, or the one found in its place
    // on a conflict.
    std::optional<QString> snapshot;
    // What writeIfUnchanged returns; true only for the saved row.
    bool written;
    State state;
    QString pending;  // "<none>" when none
    QString accepted; // the accepted source afterwards
    // Counted from after the opening.
    int notifications;
};

class MkOpenFileMonitorWriteOutcomeTest : public MkOpenFileMonitorTest,
                                          public testing::WithParamInterface<WriteOutcomeCase>
{
};

TEST_P(MkOpenFileMonitorWriteOutcomeTest, StatusOfTheWriteDecidesTheState)
{
    const WriteOutcomeCase &outcome = GetParam();
    open(m_backing, QStringLiteral("v1"));
    m_notifications = 0;
    MkDocumentBackingWriteResult result;
    result.status = outcome.status;
    if (outcome.snapshot) {
        result.snapshot = Snapshot::ofText(*outcome.snapshot);
    }
    m_backing->setNextWriteResult(result);

    EXPECT_EQ(mkWaitFor(m_monitor.writeIfUnchanged(QStringLiteral("new"))), outcome.written);
    // The backing is told which revision the write is based on, namely that of the accepted
    // snapshot. With this backing a revision reads the same as its text.
    EXPECT_EQ(m_backing->lastExpectedRevision(), QStringLiteral("v1"));
    EXPECT_EQ(m_monitor.state(), outcome.state);
    EXPECT_EQ(pendingSource(), outcome.pending);
    // Dereferenced without a check because no outcome, not even a missing or unavailable file,
    // drops the accepted snapshot.
    EXPECT_EQ(m_monitor.acceptedSnapshot()->source(), outcome.accepted);
    EXPECT_EQ(m_notifications, outcome.notifications);
}

// Notifications follow the visible state, not the result of the write. Saved replaces the accepted
// text but stays synchronized, so it counts 0; ReadOnly returns false yet says nothing about the
// disk text, so it counts 0 too. Conflict keeps v1 as accepted and offers "theirs" as pending,
// which counts 1.
INSTANTIATE_TEST_SUITE_P(
    Statuses, MkOpenFileMonitorWriteOutcomeTest,
    testing::Values(
        WriteOutcomeCase {"Saved", MkDocumentBackingWriteStatus::saved, QStringLiteral("new"), true,
                          State::synchronized, QStringLiteral("<none>"), QStringLiteral("new"), 0},
        WriteOutcomeCase {"Conflict", MkDocumentBackingWriteStatus::conflict,
                          QStringLiteral("theirs"), false, State::changedOnDisk,
                          QStringLiteral("theirs"), QStringLiteral("v1"), 1},
        WriteOutcomeCase {"ReadOnly", MkDocumentBackingWriteStatus::readOnly, std::nullopt, false,
                          State::synchronized, QStringLiteral("<none>"), QStringLiteral("v1"), 0},
        WriteOutcomeCase {"Missing", MkDocumentBackingWriteStatus::missing, std::nullopt, false,
                          State::deletedOnDisk, QStringLiteral("<none>"), QStringLiteral("v1"), 1},
        WriteOutcomeCase {"Unavailable", MkDocumentBackingWriteStatus::unavailable, std::nullopt,
                          false, State::unavailable, QStringLiteral("<none>"),
                          QStringLiteral("v1"), 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MkOpenFileMonitorTest, WriteIsRefusedUntilTheDiskVersionIsAccepted)
{
    open(m_backing, QStringLiteral("v1"));
    changeOutside(QStringLiteral("v2"));
    m_timers.advance(150ms);
    ASSERT_EQ(m_monitor.state(), State::changedOnDisk);

    EXPECT_FALSE(mkWaitFor(m_monitor.writeIfUnchanged(QStringLiteral("mine"))));
    // The refusal comes from the monitor; the backing is not even asked to write.
    EXPECT_EQ(m_backing->writeCount(), 0);

    // The disk still holds v2, the version that was pending, so accepting succeeds and makes it
    // the base of the next write.
    EXPECT_TRUE(mkWaitFor(m_monitor.acceptPendingDiskVersion()));
    EXPECT_EQ(m_monitor.state(), State::synchronized);
    EXPECT_EQ(m_monitor.acceptedSnapshot()->source(), QStringLiteral("v2"));

    EXPECT_TRUE(mkWaitFor(m_monitor.writeIfUnchanged(QStringLiteral("mine"))));
    EXPECT_EQ(m_backing->lastExpectedRevision(), QStringLiteral("v2"));
    EXPECT_EQ(m_monitor.acceptedSnapshot()->source(), QStringLiteral("mine"));
}

TEST_F(MkOpenFileMonitorTest, WriteIsRefusedWhenSomethingWasAcceptedMeanwhileOrTheBackingNeverWrites)
{
    open(m_backing, QStringLiteral("v1"));
    m_backing->holdReads(true);
    // Stops at the held read that precedes the write, with v1 as the accepted version at that
    // moment.
    MkStartedTask<bool> write(m_monitor.writeIfUnchanged(QStringLiteral("mine")));
    // Affects only reads that start from now on. The write's read stays held until releaseReads,
    // so the reload below can overtake it.
    m_backing->holdReads(false);
    // A reload lands while the write's own verification still reads.
    m_backing->store(QStringLiteral("v2"));
    EXPECT_EQ(mkWaitFor(m_monitor.readAndAcceptCurrent()), QStringLiteral("v2"));
    m_backing->releaseReads();
    mkSettleEvents();
    ASSERT_TRUE(write.done());
    // The caller's text was based on v1, but v2 is accepted by now. Writing it would overwrite a
    // version that the caller had not seen when asking.
    EXPECT_FALSE(write.value());
    EXPECT_EQ(m_backing->writeCount(), 0);

    // The monitor is synchronized on v2 at this point, so only the backing's inability to write
    // can cause the second refusal.
    m_backing->setCanWrite(false);
    EXPECT_FALSE(mkWaitFor(m_monitor.writeIfUnchanged(QStringLiteral("mine"))));
    EXPECT_EQ(m_backing->writeCount(), 0);
}

TEST_F(MkOpenFileMonitorTest, AcceptingThePendingVersionRechecksTheDisk)
{
    open(m_backing, QStringLiteral("v1"));
    EXPECT_FALSE(mkWaitFor(m_monitor.acceptPendingDiskVersion())); // nothing pending
    EXPECT_EQ(m_backing->readCount(), 0);

    changeOutside(QStringLiteral("v2"));
    m_timers.advance(150ms);
    m_notifications = 0;
    // Stored without a signal, so only the read made while accepting can notice that v2 is out of
    // date.
    m_backing->store(QStringLiteral("v3"));
    // The caller agreed to v2, not to v3. The newer text becomes pending and has to be accepted by
    // another call.
    EXPECT_FALSE(mkWaitFor(m_monitor.acceptPendingDiskVersion()));
    EXPECT_EQ(m_monitor.state(), State::changedOnDisk);
    EXPECT_EQ(pendingSource(), QStringLiteral("v3"));
    EXPECT_EQ(m_notifications, 1); // forced, the state stayed the same
    EXPECT_EQ(m_monitor.acceptedSnapshot()->source(), QStringLiteral("v1"));

    m_backing->storeResult(MkDocumentBackingReadResult::missing());
    EXPECT_FALSE(mkWaitFor(m_monitor.acceptPendingDiskVersion()));
    EXPECT_EQ(m_monitor.state(), State::deletedOnDisk);
    // With the file gone, v3 can no longer be accepted either, so it is not kept as pending.
    EXPECT_FALSE(m_monitor.pendingDiskSnapshot());
}

// Unlike accepting a pending version, this takes whatever the read returns, without a pending
// snapshot or a synchronized state beforehand.
TEST_F(MkOpenFileMonitorTest, ReadAndAcceptCurrentReloadsWhateverTheState)
{
    open(m_backing, QStringLiteral("v1"));
    m_backing->storeResult(MkDocumentBackingReadResult::missing());
    EXPECT_EQ(mkWaitFor(m_monitor.readAndAcceptCurrent()), std::nullopt);
    EXPECT_EQ(m_monitor.state(), State::deletedOnDisk);

    m_backing->storeResult(MkDocumentBackingReadResult::unavailable());
    EXPECT_EQ(mkWaitFor(m_monitor.readAndAcceptCurrent()), std::nullopt);
    EXPECT_EQ(m_monitor.state(), State::unavailable);

    // Recovers directly from unavailable: a successful read replaces the accepted text and clears
    // the state in one step.
    m_backing->store(QStringLiteral("v9"));
    EXPECT_EQ(mkWaitFor(m_monitor.readAndAcceptCurrent()), QStringLiteral("v9"));
    EXPECT_EQ(m_monitor.state(), State::synchronized);
    EXPECT_EQ(m_monitor.acceptedSnapshot()->source(), QStringLiteral("v9"));

    mkWaitFor(m_monitor.close());
    // Without a backing there is nothing to read, and the answer is the same empty value as for a
    // failed read.
    EXPECT_EQ(mkWaitFor(m_monitor.readAndAcceptCurrent()), std::nullopt);
}

TEST_F(MkOpenFileMonitorTest, BackingErrorReachesTheWriterAfterTheDeferredVerification)
{
    open(m_backing, QStringLiteral("v1"));
    m_backing->holdWrites(true);
    m_backing->failNextWrite();
    MkStartedTask<bool> write(m_monitor.writeIfUnchanged(QStringLiteral("v2")));
    const int readsBefore = m_backing->readCount();
    // Noted while the write is held, so it has to run even though that write is going to fail.
    MkStartedTask<void> requested(m_monitor.verifyNow());
    m_backing->releaseWrites();
    mkSettleEvents();

    ASSERT_TRUE(write.done());
    // The error is passed on to the caller instead of being turned into a false result.
    EXPECT_TRUE(write.failed());
    EXPECT_EQ(m_backing->readCount(), readsBefore + 1);
    EXPECT_EQ(m_monitor.state(), State::synchronized);
    // The writing flag is cleared: the next write goes through.
    m_backing->holdWrites(false);
    EXPECT_TRUE(mkWaitFor(m_monitor.writeIfUnchanged(QStringLiteral("v2"))));
}

TEST_F(MkOpenFileMonitorTest, WriteThatOutlivesItsDocumentDoesNotTouchTheNextOne)
{
    open(m_backing, QStringLiteral("v1"));
    m_backing->holdWrites(true);
    MkStartedTask<bool> write(m_monitor.writeIfUnchanged(QStringLiteral("v2")));
    ASSERT_EQ(m_backing->writeCount(), 1);
    const auto next = std::make_shared<MkScriptedDocumentBacking>(QStringLiteral("b.md"),
                                                                  QStringLiteral("b1"));
    // Opening does not wait for the held write, so that write finishes when another document is
    // current.
    open(next, QStringLiteral("b1"));
    m_backing->releaseWrites();
    mkSettleEvents();

    ASSERT_TRUE(write.done());
    EXPECT_TRUE(write.value()); // the old file was written
    EXPECT_EQ(m_monitor.backing(), next);
    // The late result carries v2. Applied to the current document, it would replace b1 as the
    // accepted text and make b.md look changed.
    EXPECT_EQ(m_monitor.acceptedSnapshot()->source(), QStringLiteral("b1"));
    EXPECT_EQ(m_monitor.state(), State::synchronized);
}

TEST_F(MkOpenFileMonitorTest, FailingStartWatchingLeavesTheDocumentOpenAndSubscribed)
{
    // The failure stays inside openBacking, and the monitor listens to the backing's signals
    // whether or not watching could start.
    m_backing->failStartWatching();
    open(m_backing, QStringLiteral("v1"));
    EXPECT_EQ(m_monitor.backing(), m_backing);
    changeOutside(QStringLiteral("v2"));
    m_timers.advance(150ms);
    EXPECT_EQ(m_monitor.state(), State::changedOnDisk);
}

TEST_F(MkOpenFileMonitorTest, WithoutADocumentVerificationDoesNothing)
{
    mkWaitFor(m_monitor.verifyNow());
    // Synchronized is also the state of a monitor that has no document.
    EXPECT_EQ(m_monitor.state(), State::synchronized);
    EXPECT_FALSE(mkWaitFor(m_monitor.writeIfUnchanged(QStringLiteral("x"))));
    EXPECT_EQ(mkWaitFor(m_monitor.readAndAcceptCurrent()), std::nullopt);
    EXPECT_EQ(m_notifications, 0);
}

TEST_F(MkOpenFileMonitorTest, CloseForgetsTheDocumentAndEndsItsSignals)
{
    open(m_backing, QStringLiteral("v1"));
    changeOutside(QStringLiteral("v2"));
    m_timers.advance(150ms);
    ASSERT_EQ(m_monitor.state(), State::changedOnDisk);
    // Leaves a wait running when close is called; close has to cancel it.
    m_backing->signalChange();
    mkSettleEvents();

    mkWaitFor(m_monitor.close());
    EXPECT_EQ(m_monitor.state(), State::synchronized);
    EXPECT_EQ(m_monitor.backing(), nullptr);
    EXPECT_FALSE(m_monitor.acceptedSnapshot());
    EXPECT_FALSE(m_monitor.pendingDiskSnapshot());
    EXPECT_TRUE(m_backing->isClosed());
    // The outside change above was already read, so the later check compares with this count and
    // not with zero.
    const int reads = m_backing->readCount();
    m_timers.advance(500ms); // the timer of the signal before close was cancelled
    EXPECT_EQ(m_backing->readCount(), reads);
}

TEST_F(MkOpenFileMonitorTest, DisposeClosesTheBackingAndPublishesNothingMore)
{
    open(m_backing, QStringLiteral("v1"));
    m_backing->signalChange();
    mkSettleEvents();
    m_monitor.dispose();
    // A second dispose must do nothing, which the close count of 1 below confirms.
    m_monitor.dispose();
    // dispose is not awaited, so settling gives the closing of the backing time to finish.
    mkSettleEvents();
    EXPECT_TRUE(m_monitor.isDisposed());
    EXPECT_EQ(m_backing->closeCount(), 1);
    m_notifications = 0;
    m_timers.advance(500ms);
    // Must still complete after disposal, without reading, so that a late caller does not hang.
    mkWaitFor(m_monitor.verifyNow());
    EXPECT_EQ(m_backing->readCount(), 0);
    EXPECT_EQ(m_notifications, 0);
}

TEST(MkOpenFileMonitorPathTest, MonitorsOnlyTheOpenLocalFileAndNothingAfterClose)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Note.md"));
    // The same text as the snapshot passed below, so the document opens without a difference from
    // the disk.
    mkWriteBytes(path, "text");
    MkFakeDirectoryWatchPlatform platform;
    SharedDirectoryWatchRegistry registry(platform);
    MkManualClock clock;
    MkManualTimerFactory timers(clock);
    MkOpenFileMonitor monitor(timers);

    EXPECT_FALSE(monitor.monitorsPath(path));
    mkWaitFor(monitor.openBacking(
        std::make_shared<MkLocalDocumentBacking>(path, MkSafeFileOperations::instance(), registry),
        Snapshot::ofText(QStringLiteral("text"))));
    EXPECT_TRUE(monitor.monitorsPath(path));
    // Matches although no folder "sub" was created, so the path is cleaned up as text and not
    // looked up on the disk.
    EXPECT_TRUE(monitor.monitorsPath(folder.path() + QStringLiteral("/./sub/../Note.md")));
    // Linux names two files here.
    EXPECT_FALSE(monitor.monitorsPath(folder.filePath(QStringLiteral("note.md"))));
    EXPECT_EQ(registry.watchCount(), 1);

    mkWaitFor(monitor.close());
    EXPECT_EQ(monitor.state(), State::synchronized);
    EXPECT_FALSE(monitor.monitorsPath(path));
    EXPECT_FALSE(monitor.monitorsPath(folder.filePath(QStringLiteral("note.md"))));
    // Closing the document gives back the folder watch, and with it the platform subscription
    // checked next.
    EXPECT_EQ(registry.watchCount(), 0);
    EXPECT_EQ(platform.liveSubscriptionCount(), 0);

    // A backing of another kind is never a monitored path.
    mkWaitFor(monitor.openBacking(std::make_shared<MkScriptedDocumentBacking>(path),
                                  Snapshot::ofText(QString())));
    // The path is the same string that matched above, so the kind of backing makes the difference.
    EXPECT_FALSE(monitor.monitorsPath(path));
}

} // namespace
