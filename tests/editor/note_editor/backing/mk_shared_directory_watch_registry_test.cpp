/*
 * Checks how document backings in one folder share a single folder watch and a single platform
 * subscription, from the first start to the last close. A backing asks the registry for a lease,
 * the registry finds or makes the folder's watch, and the watch passes platform events to its
 * listeners, where the backing turns those about its own file into signals. The fake platform
 * counts subscriptions, delivers events on request and can hold cancellations, which opens the gap
 * between closing and starting that several tests need. Two tests use the registry directly,
 * without backings.
 */
#include "editor/note_editor/backing/mk_shared_directory_watch_registry.h"

#include "editor/note_editor/backing/mk_local_document_backing.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "platform/directory_watch/mk_fake_directory_watch_platform.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Paths need not exist: the fake platform watches names.
const QString kFolder = QStringLiteral("/notes");
const QString kFirst = QStringLiteral("/notes/a.md");
const QString kSecond = QStringLiteral("/notes/b.md");

class MkSharedDirectoryWatchTest : public testing::Test
{
protected:
    // The backings of a test are built on the same registry, without which they could not share a
    // watch. The unique_ptr also lets a test destroy a backing without closing it.
    std::unique_ptr<MkLocalDocumentBacking> makeBacking(const QString &path)
    {
        return std::make_unique<MkLocalDocumentBacking>(path, MkSafeFileOperations::instance(),
                                                        m_registry);
    }

    // Settles afterwards because backings raise their signals later, from the event loop. Tests
    // that need the moment before that call the platform themselves.
    void deliver(MkDirectoryEventKind kind, const QString &path,
                 std::optional<QString> destination = std::nullopt)
    {
        m_platform.deliver(kFolder, {kind, path, std::move(destination)});
        mkSettleEvents();
    }

    // The registry is built from the platform, so the platform has to be declared first.
    MkFakeDirectoryWatchPlatform m_platform;
    SharedDirectoryWatchRegistry m_registry {m_platform};
};

TEST_F(MkSharedDirectoryWatchTest, BackingsOfOneFolderShareOneSubscriptionUntilTheLastCloses)
{
    const auto first = makeBacking(kFirst);
    const auto second = makeBacking(kSecond);
    mkWaitFor(first->startWatching());
    mkWaitFor(second->startWatching());
    mkWaitFor(second->startWatching()); // a second call keeps the one lease

    EXPECT_EQ(m_platform.liveSubscriptionCount(kFolder), 1);
    EXPECT_EQ(m_platform.subscriptionsMade(), 1);
    // The platform is told which files matter in the folder. This list grows and shrinks with the
    // listeners while the subscription count stays at 1.
    EXPECT_EQ(m_platform.watchedFiles(kFolder), (QStringList {kFirst, kSecond}));
    ASSERT_EQ(m_registry.watchCount(), 1);
    EXPECT_EQ(m_registry.watchFor(kFolder)->listenerCount(), 2);

    mkWaitFor(first->close());
    // The first close removes only its own listener; the subscription is still needed by the
    // second backing.
    EXPECT_EQ(m_platform.liveSubscriptionCount(kFolder), 1);
    EXPECT_EQ(m_platform.watchedFiles(kFolder), QStringList {kSecond});
    EXPECT_EQ(m_registry.watchCount(), 1);

    mkWaitFor(second->close());
    EXPECT_EQ(m_platform.liveSubscriptionCount(), 0);
    // The watch leaves the registry with its last listener, so folders no longer in use do not
    // pile up.
    EXPECT_EQ(m_registry.watchCount(), 0);
}

TEST_F(MkSharedDirectoryWatchTest, OnlyEventsOfTheFilesOwnPathRaiseASignal)
{
    const auto first = makeBacking(kFirst);
    const auto second = makeBacking(kSecond);
    mkWaitFor(first->startWatching());
    mkWaitFor(second->startWatching());
    QSignalSpy firstSignals(first.get(), &MkOpenDocumentBacking::changeSignals);
    QSignalSpy secondSignals(second.get(), &MkOpenDocumentBacking::changeSignals);

    deliver(MkDirectoryEventKind::modified, kFirst);
    // Two events give two signals: merging bursts is not done at this level.
    deliver(MkDirectoryEventKind::modified, kFirst);
    deliver(MkDirectoryEventKind::created, QStringLiteral("/notes/other.md"));
    // Only the event's own path counts, not where a move went.
    deliver(MkDirectoryEventKind::moved, QStringLiteral("/notes/.tmp"), kSecond);
    // Matches b.md although it is spelled with "./", so paths are normalized before they are
    // compared. This is the only signal the second backing gets; the move onto b.md above gives
    // none.
    deliver(MkDirectoryEventKind::removed, QStringLiteral("/notes/./b.md"));

    EXPECT_EQ(firstSignals.count(), 2);
    EXPECT_EQ(secondSignals.count(), 1);
}

TEST_F(MkSharedDirectoryWatchTest, SignalsAreDeliveredLaterAndNeverAfterClose)
{
    const auto backing = makeBacking(kFirst);
    mkWaitFor(backing->startWatching());
    QSignalSpy signals(backing.get(), &MkOpenDocumentBacking::changeSignals);
    // Goes to the platform directly, because the fixture's deliver would settle events and hide
    // the delay being checked.
    m_platform.deliver(kFolder, {MkDirectoryEventKind::modified, kFirst, std::nullopt});
    EXPECT_EQ(signals.count(), 0); // not from inside the code that noticed the event
    mkSettleEvents();
    EXPECT_EQ(signals.count(), 1);

    // Queued before the close, due after it: dropped.
    m_platform.deliver(kFolder, {MkDirectoryEventKind::modified, kFirst, std::nullopt});
    mkWaitFor(backing->close());
    mkSettleEvents();
    EXPECT_EQ(signals.count(), 1);
}

// The two paths differ only in the case of the folder, and each gets its own watch, its own
// subscription and its own identity.
TEST_F(MkSharedDirectoryWatchTest, CaseOfTheFolderNamesAnotherWatchOnLinux)
{
    const auto lower = makeBacking(QStringLiteral("/notes/a.md"));
    const auto upper = makeBacking(QStringLiteral("/Notes/a.md"));
    mkWaitFor(lower->startWatching());
    mkWaitFor(upper->startWatching());
    EXPECT_EQ(m_registry.watchCount(), 2);
    EXPECT_EQ(m_platform.liveSubscriptionCount(), 2);
    EXPECT_NE(lower->identity(), upper->identity());
    mkWaitFor(lower->close());
    mkWaitFor(upper->close());
}

TEST_F(MkSharedDirectoryWatchTest, SpellingsOfOneFolderShareAWatchUnderWindowsRules)
{
    const MkPathRules windows(MkPathStyle::windows);
    // A second registry on the same platform, with Windows rules passed in, so the behaviour can
    // be checked on any system.
    SharedDirectoryWatchRegistry registry(m_platform, windows);
    SharedDirectoryWatchListener listener;
    listener.onEvent = [](const MkDirectoryEvent &) {};
    const auto first = mkWaitFor(registry.watch(QStringLiteral("C:\\Notes"), listener));
    // Differs from the first spelling in case, in the direction of the slashes and in the trailing
    // slash, yet has to find the same watch.
    const auto second = mkWaitFor(registry.watch(QStringLiteral("c:/notes/"), listener));
    EXPECT_EQ(registry.watchCount(), 1);
    EXPECT_EQ(m_platform.subscriptionsMade(), 1);
    EXPECT_EQ(registry.watchFor(QStringLiteral("c:\\NOTES"))->folderPath(),
              QStringLiteral("C:\\Notes")); // the case as first given
    // Both calls gave a lease of their own, even with the same listener, so both have to be
    // cancelled before the watch goes away.
    mkWaitFor(first->cancel());
    mkWaitFor(second->cancel());
    EXPECT_EQ(registry.watchCount(), 0);
}

TEST_F(MkSharedDirectoryWatchTest, WatchStartedDuringAPendingCancellationWorksAfterIt)
{
    const auto first = makeBacking(kFirst);
    mkWaitFor(first->startWatching());
    // Kept to show further down that the same watch object serves the second backing.
    const std::shared_ptr<SharedDirectoryWatch> watch = m_registry.watchFor(kFolder);
    // Freezes the platform's cancellation halfway, which leaves the folder between its old
    // subscription and a new one.
    m_platform.holdCancellations(true);
    MkStartedTask<void> closing(first->close());
    ASSERT_EQ(m_platform.pendingCancellationCount(), 1);
    EXPECT_FALSE(closing.done());

    const auto second = makeBacking(kSecond);
    MkStartedTask<void> starting(second->startWatching());
    mkSettleEvents();
    EXPECT_FALSE(starting.done()); // waits for the cancellation
    // The new start must not subscribe while the old subscription is still being cancelled.
    EXPECT_EQ(m_platform.subscriptionsMade(), 1);

    // Ends the holding for later cancellations, which the awaited close at the end needs; the call
    // after it lets the one already waiting finish.
    m_platform.holdCancellations(false);
    m_platform.releaseCancellations();
    mkSettleEvents();
    ASSERT_TRUE(closing.done());
    ASSERT_TRUE(starting.done());
    EXPECT_FALSE(starting.failed());
    EXPECT_TRUE(second->isWatching());
    // The old subscription was really given up, so the second backing needed a new one; the
    // cancellation is not taken back.
    EXPECT_EQ(m_platform.subscriptionsMade(), 2);
    EXPECT_EQ(m_platform.liveSubscriptionCount(kFolder), 1); // never two at once
    EXPECT_EQ(m_platform.watchedFiles(kFolder), QStringList {kSecond});
    EXPECT_EQ(m_registry.watchFor(kFolder), watch); // the watch had a listener all along

    QSignalSpy signals(second.get(), &MkOpenDocumentBacking::changeSignals);
    deliver(MkDirectoryEventKind::modified, kSecond);
    EXPECT_EQ(signals.count(), 1);
    mkWaitFor(second->close());
    EXPECT_EQ(m_registry.watchCount(), 0);
}

TEST_F(MkSharedDirectoryWatchTest, UnregisteredWatchIsNeverReused)
{
    const auto first = makeBacking(kFirst);
    mkWaitFor(first->startWatching());
    // Holding the old watch keeps its address occupied, so the comparison below cannot be misled
    // by a new watch placed at the same address.
    const std::shared_ptr<SharedDirectoryWatch> old = m_registry.watchFor(kFolder);
    mkWaitFor(first->close());
    const auto second = makeBacking(kSecond);
    mkWaitFor(second->startWatching());
    EXPECT_NE(m_registry.watchFor(kFolder), old);
    // Someone may still hold a watch after it has left the registry, but it no longer has a
    // platform subscription.
    EXPECT_FALSE(old->hasNativeSubscription());
    EXPECT_EQ(m_platform.subscriptionsMade(), 2);
    mkWaitFor(second->close());
}

TEST_F(MkSharedDirectoryWatchTest, CloseTwiceOrDuringStartWatchingLeavesNoLease)
{
    const auto twice = makeBacking(kFirst);
    mkWaitFor(twice->startWatching());
    mkWaitFor(twice->close());
    // Closing again must complete without giving back a second time what is already gone.
    mkWaitFor(twice->close());
    EXPECT_TRUE(twice->isClosed());
    EXPECT_EQ(m_registry.watchCount(), 0);

    // A start that must wait (for a cancellation of the folder's watch) is closed meanwhile.
    const auto leaving = makeBacking(kSecond);
    mkWaitFor(leaving->startWatching());
    m_platform.holdCancellations(true);
    // Held open to make the folder busy, so the start below has something to wait for.
    MkStartedTask<void> leavingClosed(leaving->close());
    const auto late = makeBacking(kFirst);
    MkStartedTask<void> starting(late->startWatching());
    MkStartedTask<void> startingAgain(late->startWatching()); // joins the same start
    // The close waits for the start still under way, so that a lease arriving late is given back
    // instead of leaking.
    MkStartedTask<void> closing(late->close());
    EXPECT_FALSE(closing.done());

    m_platform.holdCancellations(false);
    m_platform.releaseCancellations();
    mkSettleEvents();
    // Both starts complete normally although the backing was closed meanwhile; the outcome shows
    // in isWatching, not in an error.
    ASSERT_TRUE(starting.done());
    ASSERT_TRUE(startingAgain.done());
    ASSERT_TRUE(closing.done());
    ASSERT_TRUE(leavingClosed.done());
    EXPECT_FALSE(late->isWatching());
    EXPECT_EQ(m_registry.watchCount(), 0);
    EXPECT_EQ(m_platform.liveSubscriptionCount(), 0);

    mkWaitFor(late->startWatching()); // closed for good
    EXPECT_FALSE(late->isWatching());
    EXPECT_EQ(m_registry.watchCount(), 0);
}

TEST_F(MkSharedDirectoryWatchTest, FolderThatCannotBeWatchedLeavesTheBackingOpenAndReadable)
{
    m_platform.failFolder(kFolder);
    const auto backing = makeBacking(kFirst);
    // Awaited like any other start: the failure does not reach the caller and shows only in
    // isWatching.
    mkWaitFor(backing->startWatching());
    EXPECT_FALSE(backing->isWatching());
    EXPECT_FALSE(backing->isClosed());
    // The failed listener is gone again, so the registry keeps nothing for the folder.
    EXPECT_EQ(m_registry.watchCount(), 0);
    // Reading goes on without a watch. The answer is missing because there is no such file on the
    // disk, not because the folder could not be watched.
    EXPECT_EQ(mkWaitFor(backing->read()).status, MkDocumentBackingReadStatus::missing);
    mkWaitFor(backing->close());
}

TEST_F(MkSharedDirectoryWatchTest, ListenerRemovedDuringDeliveryStillGetsThatEvent)
{
    // Declared before the listeners because the first one captures it by reference. It is empty
    // until the second watch call returns, so no event may be delivered before that.
    std::shared_ptr<SharedDirectoryWatchLease> second;
    int firstEvents = 0;
    int secondEvents = 0;
    SharedDirectoryWatchListener firstListener {kFirst, [&](const MkDirectoryEvent &) {
                                                    ++firstEvents;
                                                    // Cancels the other listener in the middle of a
                                                    // delivery. The call is not awaited, and the next
                                                    // event, which calls it again, no longer reaches
                                                    // that listener.
                                                    second->cancel();
                                                }};
    SharedDirectoryWatchListener secondListener {kSecond,
                                                 [&](const MkDirectoryEvent &) { ++secondEvents; }};
    const auto first = mkWaitFor(m_registry.watch(kFolder, firstListener));
    second = mkWaitFor(m_registry.watch(kFolder, secondListener));
    // Both listeners get this event although it concerns only the first one's file; sorting by
    // file is left to the backings. The first event makes the counts 1 and 1, the second 2 and 1.
    deliver(MkDirectoryEventKind::modified, kFirst);
    deliver(MkDirectoryEventKind::modified, kFirst);
    EXPECT_EQ(firstEvents, 2);
    EXPECT_EQ(secondEvents, 1);
    mkWaitFor(first->cancel());
    EXPECT_EQ(m_registry.watchCount(), 0);
}

TEST_F(MkSharedDirectoryWatchTest, BackingDestroyedWithoutCloseReleasesItsListener)
{
    auto backing = makeBacking(kFirst);
    mkWaitFor(backing->startWatching());
    backing.reset();
    // A destructor cannot wait for the cancellation, so it finishes from the event loop after the
    // backing is gone.
    mkSettleEvents();
    EXPECT_EQ(m_registry.watchCount(), 0);
    EXPECT_EQ(m_platform.liveSubscriptionCount(), 0);
    // Delivered after the backing is destroyed. A listener left behind would be called with a
    // dangling backing, so getting past this line is the check.
    m_platform.deliver(kFolder, {MkDirectoryEventKind::modified, kFirst, std::nullopt});
}

} // namespace
