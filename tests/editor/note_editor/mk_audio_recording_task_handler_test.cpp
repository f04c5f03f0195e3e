/*
 * Drives MkAudioRecordingTaskHandler with a fake recorder and a manual clock, so elapsed time
 * moves only when a test advances it. The fixture gives the handler a factory for the recorder and
 * a callback that collects its outgoing messages. A test starts the handler with onStart, then
 * acts on it through onReceiveData and onDestroy, or on the recorder directly. Results are read
 * from the collected messages, the shared call counters and the recording file on disk.
 */
#include "editor/note_editor/mk_audio_recording_task_handler.h"

#include "foundation/mk_async.h"
#include "platform/audio_recording/mk_fake_audio_recorder.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class MkAudioRecordingTaskHandlerTest : public testing::Test
{
protected:
    MkAudioRecordingTaskHandler handler{
        [this] {
            auto fake = std::make_unique<MkFakeAudioRecorder>();
            configure(*fake);
            recorder = fake.get();
            calls = fake->calls;
            return std::unique_ptr<MkAudioRecorder>(std::move(fake));
        },
        [this](const QVariantMap &message) { messages.append(message); }, clock};

    // Does nothing by default. A test that needs a failing recorder must replace it before
    // onStart, because the factory applies it before the handler gets the recorder.
    std::function<void(MkFakeAudioRecorder &)> configure = [](MkFakeAudioRecorder &) {};
    // Valid while the handler holds the recorder; `calls` outlives it.
    MkFakeAudioRecorder *recorder = nullptr;
    std::shared_ptr<MkFakeAudioRecorder::Calls> calls;
    QList<QVariantMap> messages;
    MkManualClock clock;

    // Reduces the messages to their types in order of arrival, so that one comparison also catches
    // an extra or misplaced message.
    QStringList types() const
    {
        QStringList list;
        for (const QVariantMap &message : messages) {
            list.append(message.value(QStringLiteral("type")).toString());
        }
        return list;
    }

    static QVariantMap command(const QString &name)
    {
        return {{QStringLiteral("command"), name}};
    }
};

TEST_F(MkAudioRecordingTaskHandlerTest, StopKeepsTheRecordingAndALaterCancelIsIgnored)
{
    mkWaitFor(handler.onStart());
    ASSERT_TRUE(recorder);
    EXPECT_EQ(handler.state(), MkAudioRecorderState::record);
    const QString path = *handler.path();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("mk_recording_")));
    EXPECT_TRUE(path.endsWith(QStringLiteral(".m4a")));
    EXPECT_TRUE(recorder->startedConfig.pauseOnInterruption);

    // Only time in the record state counts: 3500 ms, then 10000 ms paused, then 1600 ms give 5100
    // ms, reported as 5. Cutting each stretch to whole seconds first would give 3 + 1 = 4.
    clock.advanceMilliseconds(3500);
    recorder->changeState(MkAudioRecorderState::pause);
    clock.advanceMilliseconds(10000);
    recorder->changeState(MkAudioRecorderState::record);
    clock.advanceMilliseconds(1600);
    EXPECT_EQ(handler.elapsedSeconds(), 5);
    // Message 0 comes from the start, so the pause is message 1. Its 3500 ms are reported as 3
    // whole seconds.
    EXPECT_EQ(messages.at(1).value(QStringLiteral("state")), QStringLiteral("pause"));
    EXPECT_EQ(messages.at(1).value(QStringLiteral("elapsedSeconds")).toLongLong(), 3);

    mkWaitFor(handler.onReceiveData(command(QStringLiteral("stop"))));
    mkWaitFor(handler.onReceiveData(command(QStringLiteral("cancel"))));
    // Start, pause, resume and stop give one state message each, then comes completed. The late
    // cancel adds nothing.
    EXPECT_EQ(types(), (QStringList{QStringLiteral("state"), QStringLiteral("state"),
                                    QStringLiteral("state"), QStringLiteral("state"),
                                    QStringLiteral("completed")}));
    EXPECT_EQ(messages.last().value(QStringLiteral("path")).toString(), path);
    EXPECT_TRUE(handler.isCompleted());

    // A completed recording is not cancelled when the service goes.
    mkWaitFor(handler.onDestroy());
    EXPECT_EQ(calls->cancels, 0);
    EXPECT_EQ(calls->disposals, 1);
    EXPECT_TRUE(QFileInfo::exists(path));
    // The handler leaves a completed file in place, so the test has to remove it.
    QFile::remove(path);
}

TEST_F(MkAudioRecordingTaskHandlerTest, CancelDiscardsTheFile)
{
    mkWaitFor(handler.onStart());
    const QString path = *handler.path();
    ASSERT_TRUE(QFileInfo::exists(path));
    mkWaitFor(handler.onReceiveData(command(QStringLiteral("cancel"))));
    // The reverse order of the test above: once cancelled, a stop must not reach the recorder, so
    // its counter stays at 0.
    mkWaitFor(handler.onReceiveData(command(QStringLiteral("stop"))));
    EXPECT_EQ(types().last(), QStringLiteral("cancelled"));
    EXPECT_EQ(calls->stops, 0);
    EXPECT_FALSE(QFileInfo::exists(path));
    // Anything but the two commands is ignored.
    mkWaitFor(handler.onReceiveData({{QStringLiteral("command"), QStringLiteral("pause")}}));
    EXPECT_EQ(types().last(), QStringLiteral("cancelled"));
}

TEST_F(MkAudioRecordingTaskHandlerTest, AFailedStartDiscardsTheRecorderAndItsFile)
{
    // With both calls failing, the handler must still try the cancel once, dispose of the recorder
    // and get rid of the file.
    configure = [](MkFakeAudioRecorder &fake) {
        fake.failsStart = true;
        fake.failsCancel = true;
    };
    mkWaitFor(handler.onStart());
    ASSERT_TRUE(calls);
    EXPECT_EQ(calls->cancels, 1);
    EXPECT_EQ(calls->disposals, 1);
    // The path stays readable after a failed start, which is what lets the test look for the file.
    EXPECT_FALSE(QFileInfo::exists(*handler.path()));
    EXPECT_EQ(types(), QStringList{QStringLiteral("error")});
    EXPECT_EQ(messages.last().value(QStringLiteral("message")),
              QStringLiteral("Could not start recording"));
}

TEST_F(MkAudioRecordingTaskHandlerTest, ErrorsAreReportedWithTheirOwnMessages)
{
    configure = [](MkFakeAudioRecorder &fake) {
        fake.reportsRecordingOnStart = false;
        fake.failsCancel = true;
    };
    mkWaitFor(handler.onStart());
    // A start that did not report the recording state counts as one.
    EXPECT_EQ(handler.state(), MkAudioRecorderState::record);
    ASSERT_EQ(types(), QStringList{QStringLiteral("state")});
    recorder->breakOff(QStringLiteral("device gone"));
    // The recorder's own text, "device gone", is replaced by the handler's message.
    EXPECT_EQ(messages.last().value(QStringLiteral("message")),
              QStringLiteral("Audio recording was interrupted"));

    const QString path = *handler.path();
    mkWaitFor(handler.onReceiveData(command(QStringLiteral("cancel"))));
    EXPECT_EQ(messages.last().value(QStringLiteral("message")),
              QStringLiteral("Could not finish recording"));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(MkAudioRecordingTaskHandlerTest, DestroyWithoutACompletedRecordingCancelsIt)
{
    mkWaitFor(handler.onStart());
    const QString path = *handler.path();
    // Set on the recorder the handler already holds. A failing cancel must not keep onDestroy from
    // disposing of it and removing the file.
    recorder->failsCancel = true;
    mkWaitFor(handler.onDestroy());
    EXPECT_EQ(calls->cancels, 1);
    EXPECT_EQ(calls->disposals, 1);
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
