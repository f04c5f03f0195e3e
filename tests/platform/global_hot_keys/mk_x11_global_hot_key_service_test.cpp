#include "platform/global_hot_keys/mk_x11_global_hot_key_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Each test grabs its own combination, so a test never takes another's key.
MkHotKey x11TestHotKey(char letter)
{
    MkHotKey key;
    key.identifier = QStringLiteral("summon");
    key.keyId = qint64(letter);
    key.modifiers = QList<MkHotKeyModifier>{MkHotKeyModifier::control, MkHotKeyModifier::alt};
    return key;
}

// Xvfb now and then refuses a connection while many clients connect at once (a reset, or a full
// backlog); a client it refused has sent nothing, so it may connect again.
constexpr int kX11ConnectMilliseconds = 10'000;

bool x11XdotoolKey(const QString &keys)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
        if (!xdotool.waitForFinished(5000) || xdotool.exitStatus() != QProcess::NormalExit) {
            return false;
        }
        if (xdotool.exitCode() == 0) {
            return true;
        }
        const QByteArray error = xdotool.readAllStandardError();
        if (!error.contains("Can't open display") || timer.elapsed() > kX11ConnectMilliseconds) {
            return false;
        }
        QThread::msleep(50);
    }
}

std::unique_ptr<MkX11GlobalHotKeyService> x11ConnectedService()
{
    QElapsedTimer timer;
    timer.start();
    auto service = std::make_unique<MkX11GlobalHotKeyService>();
    while (!service->isConnected() && timer.elapsed() < kX11ConnectMilliseconds) {
        QThread::msleep(50);
        service = std::make_unique<MkX11GlobalHotKeyService>();
    }
    return service;
}

bool x11EventuallyTrue(const std::function<bool()> &condition, int milliseconds = 3000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class MkX11GlobalHotKeyServiceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qgetenv("DISPLAY").isEmpty()) {
            GTEST_SKIP() << "needs an X display";
        }
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            GTEST_SKIP() << "needs xdotool";
        }
        // The keyboard's state is the server's, not a client's: an xdotool of a test running
        // beside this one that lets Control go between this one's presses leaves a plain key
        // that no grab matches. One test at a time presses keys on a display.
        QString display = QString::fromLocal8Bit(qgetenv("DISPLAY"));
        display.replace(u'/', u'_');
        m_keyboard = std::make_unique<QLockFile>(
            QDir(QDir::tempPath()).filePath(QStringLiteral("mk-x11-keyboard-%1.lock").arg(display)));
        // Held only as long as its holder lives; a holder that died leaves it to the next.
        m_keyboard->setStaleLockTime(0);
        ASSERT_TRUE(m_keyboard->tryLock(120'000)) << "the keyboard of " << qPrintable(display);
    }

private:
    std::unique_ptr<QLockFile> m_keyboard;
};

TEST_F(MkX11GlobalHotKeyServiceTest, TheGrabbedKeyRunsItsActionAlsoWithNumLockOn)
{
    const std::unique_ptr<MkX11GlobalHotKeyService> connected = x11ConnectedService();
    ASSERT_TRUE(connected->isConnected());
    MkX11GlobalHotKeyService &service = *connected;
    int presses = 0;
    ASSERT_TRUE(service.registerHotKey(x11TestHotKey('m'), [&presses] { ++presses; }));

    ASSERT_TRUE(x11XdotoolKey(QStringLiteral("ctrl+alt+m")));
    EXPECT_TRUE(x11EventuallyTrue([&] { return presses == 1; })) << presses;

    // NumLock on: the grab made with its modifier still catches the key.
    ASSERT_TRUE(x11XdotoolKey(QStringLiteral("Num_Lock")));
    const bool fired = x11XdotoolKey(QStringLiteral("ctrl+alt+m")) &&
                       x11EventuallyTrue([&] { return presses == 2; });
    ASSERT_TRUE(x11XdotoolKey(QStringLiteral("Num_Lock")));
    EXPECT_TRUE(fired) << presses;

    // Let go: the key no longer reaches the action.
    service.unregisterAll();
    ASSERT_TRUE(x11XdotoolKey(QStringLiteral("ctrl+alt+m")));
    x11EventuallyTrue([] { return false; }, 200);
    EXPECT_EQ(presses, 2);
}

TEST_F(MkX11GlobalHotKeyServiceTest, AKeyThatAnotherClientHoldsFailsUntilItLetsGo)
{
    std::unique_ptr<MkX11GlobalHotKeyService> holder = x11ConnectedService();
    ASSERT_TRUE(holder->registerHotKey(x11TestHotKey('k'), [] {}));

    const std::unique_ptr<MkX11GlobalHotKeyService> connected = x11ConnectedService();
    ASSERT_TRUE(connected->isConnected());
    MkX11GlobalHotKeyService &service = *connected;
    int presses = 0;
    EXPECT_FALSE(service.registerHotKey(x11TestHotKey('k'), [&presses] { ++presses; }));

    holder.reset();
    ASSERT_TRUE(service.registerHotKey(x11TestHotKey('k'), [&presses] { ++presses; }));
    ASSERT_TRUE(x11XdotoolKey(QStringLiteral("ctrl+alt+k")));
    EXPECT_TRUE(x11EventuallyTrue([&] { return presses == 1; })) << presses;
}

TEST(MkX11GlobalHotKeyServiceOfflineTest, WithoutADisplayOrForFnEveryRegistrationFails)
{
    MkX11GlobalHotKeyService offline(QByteArray{});
    EXPECT_FALSE(offline.isConnected());
    EXPECT_FALSE(offline.registerHotKey(x11TestHotKey('m'), [] {}));
    offline.unregisterAll();

    MkX11GlobalHotKeyService unreachable(QByteArrayLiteral(":4711"));
    EXPECT_FALSE(unreachable.isConnected());

    MkHotKey fn = x11TestHotKey('m');
    fn.modifiers->append(MkHotKeyModifier::fn);
    MkX11GlobalHotKeyService service;
    EXPECT_FALSE(service.registerHotKey(fn, [] {}));
}

TEST(MkX11GlobalHotKeyServiceOfflineTest, KeysMapToTheirKeysyms)
{
    EXPECT_EQ(MkX11GlobalHotKeyService::keysymOf(x11TestHotKey('m')), 0x6dU);
    MkHotKey f1;
    f1.keyId = MkHotKey::namedKeyId(MkNamedKey::f1);
    EXPECT_EQ(MkX11GlobalHotKeyService::keysymOf(f1), 0xffbeU);
    f1.keyId = MkHotKey::namedKeyId(MkNamedKey::f12);
    EXPECT_EQ(MkX11GlobalHotKeyService::keysymOf(f1), 0xffc9U);
    MkHotKey physical;
    physical.usageCode = 0x70010;
    EXPECT_EQ(MkX11GlobalHotKeyService::keysymOf(physical), 0x6dU);
    MkHotKey cyrillic;
    cyrillic.keyId = 0x0436; // "ж"
    EXPECT_EQ(MkX11GlobalHotKeyService::keysymOf(cyrillic), 0x01000436U);
}

} // namespace
