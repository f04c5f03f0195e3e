/*
 * Tests an observer that watches the shared configuration file and hands changed settings to a
 * callback. The fixture opens two stores on the same temporary folder: the observer reads through
 * one and the tests write through the other, so a change reaches the observer only by way of the
 * disk. Each test starts the observer with a loaded configuration as its baseline, provokes a
 * check by refresh, folder event or poll, and then looks at the recorded callbacks, the number of
 * checks started, or both. The observer is closed while the fixture is alive, because the callback
 * appends to the fixture's list.
 */
#include "config/mk_app_config_observer.h"

#include "config/mk_app_config_store.h"
#include "coordination/mk_cross_process_lease_service.h"
#include "foundation/mk_async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Writes straight to the path, past the store and its lock. A failed ASSERT_TRUE ends only this
// helper, not the test that called it.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class AppConfigObserverTest : public testing::Test
{
protected:
    AppConfigObserverTest()
        : m_store(MkAppConfigLocations::fixed(m_root.filePath(QStringLiteral("exe")), folder())),
          m_writer(MkAppConfigLocations::fixed(m_root.filePath(QStringLiteral("exe")), folder()))
    {
        QDir().mkpath(folder());
    }

    QString folder() const { return m_root.filePath(QStringLiteral("roaming")); }
    QString file() const { return folder() + QStringLiteral("/config.json"); }

    // An observer whose callback records what it was given.
    std::unique_ptr<MkAppConfigObserver> makeObserver(std::chrono::milliseconds poll = 60s,
                                                      std::chrono::milliseconds debounce = 200ms)
    {
        // The default poll of 60 s is longer than the waits in these tests, so with it checks come
        // from refreshes and folder events alone.
        return std::make_unique<MkAppConfigObserver>(
            m_store,
            [this](MkAppConfig config) -> QCoro::Task<void> {
                m_seen.append(config);
                co_return;
            },
            poll, debounce);
    }

    // Another writer of the same file, as another process would be.
    void setThemeElsewhere(MkAppThemeMode mode)
    {
        mkWaitFor(m_writer.update(
            [mode](const MkAppConfig &config) { return config.copyWith({.themeMode = mode}); }));
    }

    // Must stay declared before the stores: their initializers build paths from it, and members
    // are initialized in declaration order.
    QTemporaryDir m_root;
    MkAppConfigStore m_store;
    MkAppConfigStore m_writer;
    QList<MkAppConfig> m_seen;
};

TEST_F(AppConfigObserverTest, RefreshCallsBackOnlyWhenTheContentChanged)
{
    setThemeElsewhere(MkAppThemeMode::light);
    auto observer = makeObserver();
    observer->start(mkWaitFor(m_store.load()));

    mkWaitFor(observer->refreshNow());
    EXPECT_TRUE(m_seen.isEmpty());

    setThemeElsewhere(MkAppThemeMode::black);
    mkWaitFor(observer->refreshNow());
    ASSERT_EQ(m_seen.size(), 1);
    EXPECT_EQ(m_seen.first().themeMode(), MkAppThemeMode::black);

    // The reported settings have become the new baseline, so a second refresh of the same file
    // stays silent.
    mkWaitFor(observer->refreshNow());
    EXPECT_EQ(m_seen.size(), 1);
    mkWaitFor(observer->close());
}

TEST_F(AppConfigObserverTest, RewritingTheSameSettingsInAnotherFormIsNoChange)
{
    setThemeElsewhere(MkAppThemeMode::black);
    auto observer = makeObserver();
    const MkAppConfig loaded = mkWaitFor(m_store.load());
    observer->start(loaded);
    // The layout of the JSON changes while the decoded settings stay equal. The single started
    // check below shows that the file was really looked at and the callback was withheld because
    // of its content.
    writeBytes(file(), mkJsonCompact(loaded.toJson()));
    mkWaitFor(observer->refreshNow());
    EXPECT_TRUE(m_seen.isEmpty());
    EXPECT_EQ(observer->checksStarted(), 1);
    mkWaitFor(observer->close());
}

TEST_F(AppConfigObserverTest, ChangeByAnotherWriterArrivesThroughTheFolderWatch)
{
    setThemeElsewhere(MkAppThemeMode::light);
    // With a poll of 60 s and a wait of at most 5 s, polling cannot be what delivers this change.
    auto observer = makeObserver(60s, 50ms);
    observer->start(mkWaitFor(m_store.load()));
    setThemeElsewhere(MkAppThemeMode::black);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_seen.isEmpty(); }, 5000));
    ASSERT_EQ(m_seen.size(), 1);
    EXPECT_EQ(m_seen.first().themeMode(), MkAppThemeMode::black);
    mkWaitFor(observer->close());
}

TEST_F(AppConfigObserverTest, BurstOfFolderEventsLeadsToOneForcedCheck)
{
    setThemeElsewhere(MkAppThemeMode::light);
    auto observer = makeObserver(60s, 200ms);
    observer->start(mkWaitFor(m_store.load()));
    // The writes are about 30 ms apart, well within the 200 ms debounce, so the three events must
    // collapse into one check.
    for (int index = 0; index < 3; ++index) {
        writeBytes(folder() + QStringLiteral("/unrelated-%1.txt").arg(index), "x");
        QTest::qWait(30);
    }
    // The configuration file itself is unchanged, so only a forced check reads it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return observer->checksStarted() > 0; }, 3000));
    // Waits for more than two further debounce periods, so that a surplus second check would show
    // up in the count.
    QTest::qWait(500);
    EXPECT_EQ(observer->checksStarted(), 1);
    EXPECT_TRUE(m_seen.isEmpty());
    mkWaitFor(observer->close());
}

TEST_F(AppConfigObserverTest, PollNoticesAnInPlaceEditAndSkipsAnUnchangedStamp)
{
    setThemeElsewhere(MkAppThemeMode::light);
    // The roles are swapped here: polls come every 100 ms, while the 10 s debounce keeps folder
    // events from starting a check within the test's waits.
    auto observer = makeObserver(100ms, 10s);
    observer->start(mkWaitFor(m_store.load()));
    QTest::qWait(350);
    EXPECT_EQ(observer->checksStarted(), 1); // the first poll reads; later ones see the same stamp

    QFile inPlace(file());
    ASSERT_TRUE(inPlace.open(QIODevice::ReadWrite));
    // Both words have five letters, so writing from offset 0 covers the old text exactly and needs
    // no truncation.
    const QByteArray text = inPlace.readAll().replace("\"light\"", "\"black\"");
    inPlace.seek(0);
    inPlace.write(text);
    inPlace.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_seen.isEmpty(); }, 3000));
    ASSERT_EQ(m_seen.size(), 1);
    EXPECT_EQ(m_seen.first().themeMode(), MkAppThemeMode::black);
    mkWaitFor(observer->close());
}

TEST_F(AppConfigObserverTest, RequestsDuringACheckAreFoldedIntoOneMorePass)
{
    setThemeElsewhere(MkAppThemeMode::light);
    auto observer = makeObserver();
    observer->start(mkWaitFor(m_store.load()));
    // Holding the lock keeps the first check loading.
    MkLeaseHandle held = MkLeaseHandle::open(MkCrossProcessLeaseResource::explicitLockFile(
        file() + QStringLiteral(".lock"), file()));
    ASSERT_TRUE(held.tryLock());
    QTimer::singleShot(300, [&] { held.release(); });
    // The first call starts a check that blocks on the lock. The second and third arrive while it
    // runs and share one further pass, which gives 1 + 1 = 2 checks for three requests.
    QCoro::Task<void> first = observer->refreshNow();
    QCoro::Task<void> second = observer->refreshNow();
    QCoro::Task<void> third = observer->refreshNow();
    mkWaitFor(std::move(first));
    mkWaitFor(std::move(second));
    mkWaitFor(std::move(third));
    EXPECT_EQ(observer->checksStarted(), 2);
    mkWaitFor(observer->close());
}

TEST_F(AppConfigObserverTest, CloseWaitsForTheCheckInFlightWhichThenCallsNothing)
{
    setThemeElsewhere(MkAppThemeMode::light);
    auto observer = makeObserver();
    observer->start(mkWaitFor(m_store.load()));
    setThemeElsewhere(MkAppThemeMode::black);
    MkLeaseHandle held = MkLeaseHandle::open(MkCrossProcessLeaseResource::explicitLockFile(
        file() + QStringLiteral(".lock"), file()));
    ASSERT_TRUE(held.tryLock());
    bool checkEnded = false;
    // The observer and the flag are passed as parameters because the coroutine frame keeps those.
    // Captures would live in the temporary lambda, which is gone before the coroutine resumes.
    QCoro::Task<void> check = [](MkAppConfigObserver &observer, bool &ended) -> QCoro::Task<void> {
        co_await observer.refreshNow();
        ended = true;
    }(*observer, checkEnded);
    QTimer::singleShot(300, [&] { held.release(); });
    mkWaitFor(observer->close());
    EXPECT_TRUE(checkEnded);
    EXPECT_EQ(observer->checksStarted(), 1);
    EXPECT_TRUE(m_seen.isEmpty());

    // Closed for good: neither a refresh nor a new start checks again.
    mkWaitFor(observer->refreshNow());
    observer->start(MkAppConfig());
    EXPECT_EQ(observer->checksStarted(), 1);
    mkWaitFor(std::move(check));
}

} // namespace
