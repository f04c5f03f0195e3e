/*
 * Checks the life of the hot key that brings the window to the front: registering it, retrying,
 * storing it and letting it go. A fake service stands for the system-wide keys and can be told to
 * refuse, and a manual clock drives the retry timer, so no test waits real seconds for a retry.
 * Keys of system scope go to that service, while in-app keys become a shortcut object on the
 * window. Because retries and writes run as tasks, the tests settle events or poll before they
 * check the result.
 */
#include "workspace/actions/mk_summon_hot_key_actions.h"

#include "config/mk_app_config_store.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "foundation/mk_manual_timer_factory.h"
#include "persistence/mk_app_storage_paths.h"
#include "platform/global_hot_keys/mk_fake_global_hot_key_service.h"
#include "search/mk_search_log_capture.h"
#include "workspace/support/mk_temporary_storage_roots.h"

#include <QApplication>
#include <QShortcut>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The key id 109 with control and alt is the combination that the in-app test sees as Ctrl+Alt+M.
// The scope is left at its default, which is stored as system.
MkHotKey summonTestHotKey()
{
    MkHotKey key;
    key.identifier = QStringLiteral("summon");
    key.keyId = 109;
    key.modifiers = QList<MkHotKeyModifier>{MkHotKeyModifier::control, MkHotKeyModifier::alt};
    return key;
}

class SummonHotKeyActionsTest : public testing::Test
{
protected:
    SummonHotKeyActionsTest()
    {
        SummonHotKeyActionsDependencies dependencies;
        dependencies.configStore = &store;
        dependencies.changed = [this] { ++changes; };
        dependencies.window = [this] { return &window; };
        dependencies.service = &service;
        dependencies.timers = &timers;
        actions = std::make_unique<SummonHotKeyActions>(std::move(dependencies));
    }

    MkAppConfigLocations locations() const
    {
        return MkAppConfigLocations::fixed(storage.executableFolder(),
                                           MkAppStoragePaths::roamingDataRootSync());
    }

    // Reads through a new store each time, so the result comes from what was written to storage
    // and not from the state of the store under test.
    std::optional<MkJson> storedHotKey()
    {
        MkAppConfigStore reader(locations());
        return mkWaitFor(reader.load()).summonHotKey();
    }

    void apply(std::optional<MkHotKey> key, bool persist)
    {
        mkWaitFor(actions->applyHotKey(std::move(key), persist));
    }

    // The order of the fields matters: the store takes its locations from the storage roots, and
    // the timers take the clock. The actions come last, so they are destroyed before the window,
    // service and timers they point to.
    MkTemporaryStorageRoots storage;
    MkAppConfigStore store{locations()};
    MkManualClock clock;
    MkManualTimerFactory timers{clock};
    MkFakeGlobalHotKeyService service;
    QWidget window;
    int changes = 0;
    std::unique_ptr<SummonHotKeyActions> actions;
};

TEST_F(SummonHotKeyActionsTest, ARegisteredKeyBringsTheWindowToTheFront)
{
    apply(summonTestHotKey(), false);
    EXPECT_TRUE(actions->isRegistered());
    EXPECT_FALSE(actions->isRetrying());
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(service.registeredKeys(), QList<MkHotKey>{summonTestHotKey()});

    window.showMinimized();
    // A minimized window may never be exposed, so either state is accepted as the starting point.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window) || window.isMinimized());
    EXPECT_EQ(service.press(QStringLiteral("summon")), 1);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

TEST_F(SummonHotKeyActionsTest, AFailingRegistrationIsRetriedEveryThreeSecondsUntilItSucceeds)
{
    // The service refuses the key as if another program held it. That can pass, so the actions
    // keep trying.
    service.heldElsewhere = true;
    apply(summonTestHotKey(), false);
    EXPECT_FALSE(actions->isRegistered());
    EXPECT_TRUE(actions->isRetrying());
    EXPECT_EQ(service.registrationAttempts, 1);

    // Tests the edge of the interval: at 2999 ms there is still one attempt, and one more
    // millisecond brings the second. The next follows a full three seconds later, so the timer is
    // armed again after each failure.
    timers.advance(std::chrono::milliseconds(2999));
    mkSettleEvents();
    EXPECT_EQ(service.registrationAttempts, 1);
    timers.advance(std::chrono::milliseconds(1));
    mkSettleEvents();
    EXPECT_EQ(service.registrationAttempts, 2);
    timers.advance(std::chrono::seconds(3));
    mkSettleEvents();
    EXPECT_EQ(service.registrationAttempts, 3);

    service.heldElsewhere = false;
    timers.advance(std::chrono::seconds(3));
    mkSettleEvents();
    EXPECT_EQ(service.registrationAttempts, 4);
    EXPECT_TRUE(actions->isRegistered());
    EXPECT_FALSE(actions->isRetrying());
    // Thirty seconds would hold ten more attempts if the timer were still running.
    timers.advance(std::chrono::seconds(30));
    mkSettleEvents();
    EXPECT_EQ(service.registrationAttempts, 4) << "no retry once registered";
    EXPECT_EQ(timers.activeTimerCount(), 0);
}

TEST_F(SummonHotKeyActionsTest, WithoutAWindowSystemNothingIsRetriedAndTheLogSaysSoOnce)
{
    SearchLogCapture log;
    // Unlike a key held elsewhere, a missing window system will not be cured by waiting, so no
    // timer may be started.
    service.windowSystemMissing = true;
    apply(summonTestHotKey(), false);
    EXPECT_FALSE(actions->isRegistered());
    EXPECT_TRUE(actions->isWithoutWindowSystem());
    EXPECT_FALSE(actions->isRetrying());
    timers.advance(std::chrono::seconds(30));
    mkSettleEvents();
    EXPECT_EQ(timers.activeTimerCount(), 0);
    // The second failure must add no second log entry, which the comparison with a list of one
    // message checks.
    apply(summonTestHotKey(), false);
    EXPECT_FALSE(actions->isRetrying());

    const QStringList messages = logMessages(log.errors());
    EXPECT_EQ(messages, QStringList{QStringLiteral(
                            "The summon hot key is not registered: there is no X11 display to "
                            "take global keys from")});
}

TEST_F(SummonHotKeyActionsTest, ApplyingNoneStopsTheRetriesAndUnregistersAll)
{
    service.heldElsewhere = true;
    apply(summonTestHotKey(), false);
    ASSERT_TRUE(actions->isRetrying());
    const int unregisters = service.unregisterAllCalls;

    apply(std::nullopt, false);
    EXPECT_FALSE(actions->isRetrying());
    EXPECT_FALSE(actions->hotKey());
    EXPECT_GT(service.unregisterAllCalls, unregisters);
    // The key is made free on purpose: a retry left over by mistake would now succeed and show up
    // in the registered keys.
    service.heldElsewhere = false;
    timers.advance(std::chrono::seconds(10));
    mkSettleEvents();
    EXPECT_EQ(service.registrationAttempts, 1);
    EXPECT_TRUE(service.registeredKeys().isEmpty());
}

TEST_F(SummonHotKeyActionsTest, PersistingWritesTheStoredFormOrNull)
{
    apply(summonTestHotKey(), true);
    // The write may finish after applying has returned, so the stored value is polled for up to
    // five seconds.
    ASSERT_TRUE(QTest::qWaitFor([this] { return storedHotKey().has_value(); }, 5000));
    EXPECT_EQ(mkJsonCompact(*storedHotKey()),
              QByteArray(R"({"identifier":"summon","key":{"keyId":109},)"
                         R"("modifiers":["control","alt"],"scope":"system"})"));

    // Storing no key must clear the earlier value; otherwise the old key would come back at the
    // next load.
    apply(std::nullopt, true);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !storedHotKey().has_value(); }, 5000));

    // Applying a loaded key writes nothing.
    apply(summonTestHotKey(), false);
    mkSettleEvents();
    // The stored value was empty before this key was applied, so a write by mistake would be
    // visible here.
    EXPECT_FALSE(storedHotKey().has_value());
}

TEST_F(SummonHotKeyActionsTest, AnInAppKeyIsAnApplicationShortcutOfTheWindow)
{
    MkHotKey inApp = summonTestHotKey();
    inApp.scope = MkHotKeyScope::inapp;
    apply(inApp, false);
    EXPECT_TRUE(actions->isRegistered());
    EXPECT_TRUE(service.registeredKeys().isEmpty()) << "not a system-wide key";
    const QList<QShortcut *> shortcuts = window.findChildren<QShortcut *>();
    ASSERT_EQ(shortcuts.size(), 1);
    // The application context lets the shortcut work while another window of the program has the
    // focus, which the key press on the second window then tries out.
    EXPECT_EQ(shortcuts.front()->context(), Qt::ApplicationShortcut);
    EXPECT_EQ(shortcuts.front()->key(), QKeySequence(QStringLiteral("Ctrl+Alt+M")));

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    window.showMinimized();
    QTest::keyClick(&other, Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_FALSE(window.isMinimized());

    apply(std::nullopt, false);
    // The shortcut object may be deleted only once events are processed, so this has to come
    // before the search for it.
    mkSettleEvents();
    EXPECT_TRUE(window.findChildren<QShortcut *>().isEmpty());

    // CapsLock and fn cannot be typed to the program's windows.
    inApp.modifiers->append(MkHotKeyModifier::capsLock);
    apply(inApp, false);
    // Such a key counts as a failed registration and is retried like one, although it never
    // reaches the service as a system-wide key.
    EXPECT_FALSE(actions->isRegistered());
    EXPECT_TRUE(actions->isRetrying());
}

TEST_F(SummonHotKeyActionsTest, DisposingUnregisters)
{
    apply(summonTestHotKey(), false);
    ASSERT_FALSE(service.registeredKeys().isEmpty());
    mkWaitFor(actions->dispose());
    EXPECT_TRUE(service.registeredKeys().isEmpty());
    EXPECT_FALSE(actions->isRegistered());
}

TEST_F(SummonHotKeyActionsTest, DisposingStopsTheRetries)
{
    service.heldElsewhere = true;
    apply(summonTestHotKey(), false);
    ASSERT_TRUE(actions->isRetrying());
    const int unregisters = service.unregisterAllCalls;
    mkWaitFor(actions->dispose());
    EXPECT_FALSE(actions->isRetrying());
    // Disposing unregisters exactly once, even though the key was never registered.
    EXPECT_EQ(service.unregisterAllCalls, unregisters + 1);
    service.heldElsewhere = false;
    // As when no key is applied, the key is free by now, so a retry that survived would raise the
    // count of attempts above 1.
    timers.advance(std::chrono::seconds(10));
    mkSettleEvents();
    EXPECT_EQ(service.registrationAttempts, 1);
    EXPECT_TRUE(service.registeredKeys().isEmpty());
}

} // namespace
