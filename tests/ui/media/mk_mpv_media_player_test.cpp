/*
 * Writes a short silent WAV file and drives a real mpv-backed player with it: opening, seeking,
 * playing, stopping, disposing, and opening a file that is not there. The player's state follows
 * its commands with a delay, so the tests poll state() while the Qt event loop runs instead of
 * reading it straight after a call. The fixture gives each test a fresh folder and file.
 */
#include "ui/media/mk_mpv_media_player.h"

#include "foundation/mk_async.h"

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <clocale>

namespace {

// Silence as 16-bit mono PCM at 8 kHz, `seconds` long.
QByteArray mpvTestWave(int seconds)
{
    const quint32 sampleRate = 8000;
    // One channel of two-byte samples: three seconds give 8000 * 2 * 3 = 48000 bytes.
    const quint32 dataBytes = sampleRate * 2 * quint32(seconds);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own eight-byte header: 4 for WAVE, 24 for the format chunk and
    // 8 for the data chunk's header make 36, so three seconds give 48036.
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << sampleRate << quint32(sampleRate * 2)
        << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    bytes.append(QByteArray(int(dataBytes), '\0'));
    return bytes;
}

class MkMpvMediaPlayerTest : public ::testing::Test
{
protected:
    // libmpv needs the C numeric locale when a player is created, so this has to run before a test
    // body constructs one.
    void SetUp() override
    {
        // What the media playback start-up does before the first player.
        std::setlocale(LC_NUMERIC, "C");
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("three seconds.wav"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(mpvTestWave(3));
    }

    QTemporaryDir dir;
    QString path;
};

TEST_F(MkMpvMediaPlayerTest, OpensPausedSeeksAndStopsAtTheStart)
{
    MkMpvMediaPlayer player(MkMpvMediaPlayer::Options{QStringLiteral("null")});
    ASSERT_TRUE(player.isAvailable());
    QList<std::chrono::microseconds> durations;
    QObject::connect(
        &player, &MkMediaPlayer::durationChanged,
        [&durations](std::chrono::microseconds duration) { durations.append(duration); });

    mkWaitFor(player.open(path));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player.state().duration > std::chrono::microseconds(0); }, 10000));
    EXPECT_NEAR(double(player.state().duration.count()) / 1e6, 3.0, 0.01);
    EXPECT_FALSE(durations.isEmpty());
    EXPECT_FALSE(player.state().playing);

    player.seek(std::chrono::milliseconds(1500));
    // A position between 1.45 and 1.55 seconds counts as arrived.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::abs(player.state().position.count() - 1500000) < 50000; }, 10000));

    player.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.state().playing; }, 10000));
    player.stop();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !player.state().playing
                && player.state().position < std::chrono::milliseconds(50);
        },
        10000));
    // mpv's reports settle on the start, not on where playback was.
    QTest::qWait(200);
    EXPECT_FALSE(player.state().playing);
    EXPECT_LT(player.state().position, std::chrono::milliseconds(50));
    EXPECT_NEAR(double(player.state().duration.count()) / 1e6, 3.0, 0.01);
}

TEST_F(MkMpvMediaPlayerTest, ADisposedPlayerIgnoresItsControls)
{
    MkMpvMediaPlayer player(MkMpvMediaPlayer::Options{QStringLiteral("null")});
    player.dispose();
    // Disposing twice has to be as good as disposing once.
    player.dispose();
    EXPECT_FALSE(player.isAvailable());
    mkWaitFor(player.open(path));
    player.play();
    player.seek(std::chrono::milliseconds(500));
    EXPECT_FALSE(player.state().playing);
    EXPECT_EQ(player.state().position, std::chrono::microseconds(0));
}

TEST_F(MkMpvMediaPlayerTest, AMissingFileLeavesNoDuration)
{
    MkMpvMediaPlayer player(MkMpvMediaPlayer::Options{QStringLiteral("null")});
    mkWaitFor(player.open(dir.filePath(QStringLiteral("missing.wav"))));
    // A failed open brings no state change to wait for, so a fixed pause gives late reports time
    // to arrive.
    QTest::qWait(300);
    EXPECT_EQ(player.state().duration, std::chrono::microseconds(0));
    EXPECT_FALSE(player.state().playing);
}

} // namespace
