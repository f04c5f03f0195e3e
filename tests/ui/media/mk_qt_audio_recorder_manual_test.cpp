#include "ui/media/mk_qt_audio_recorder.h"

#include "foundation/mk_async.h"

#include <QFileInfo>
#include <QTimer>

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace {

QCoro::Task<std::optional<QString>> mkRecordFor(MkQtAudioRecorder &recorder, QString path,
                                                std::chrono::milliseconds length)
{
    co_await recorder.start(MkAudioRecordingConfig{}, path);
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(length);
    co_await timer;
    co_return co_await recorder.stop();
}

} // namespace

// A real recording through the machine's default microphone, for a check by hand (for example
// with a PulseAudio null source and ffprobe): runs only when MK_MANUAL_RECORDING_PATH names the
// file to write.
TEST(MkQtAudioRecorderManual, RecordsThreeSecondsFromTheDefaultMicrophone)
{
    const QString path = qEnvironmentVariable("MK_MANUAL_RECORDING_PATH");
    if (path.isEmpty()) {
        GTEST_SKIP() << "set MK_MANUAL_RECORDING_PATH to record";
    }
    MkQtAudioRecorder recorder;
    const std::optional<QString> written =
        mkWaitFor(mkRecordFor(recorder, path, std::chrono::seconds(3)));
    ASSERT_TRUE(written);
    EXPECT_GT(QFileInfo(*written).size(), 0);
    recorder.dispose();
}
