#pragma once

#include "platform/audio_recording/mk_audio_recorder.h"

#include <QByteArray>

// A recorder for tests: start writes `recordedBytes` to the path at once, stop answers the path
// (or `stopAnswer` when set), cancel deletes the file. Each can be told to fail.
class MkFakeAudioRecorder : public MkAudioRecorder
{
    Q_OBJECT

public:
    bool permission = true;
    bool failsStart = false;
    bool failsStop = false;
    bool failsCancel = false;
    // Whether start reports the recording state itself.
    bool reportsRecordingOnStart = true;
    QByteArray recordedBytes = QByteArrayLiteral("m4a recording");
    std::optional<std::optional<QString>> stopAnswer;

    // What was asked of the recorder; shared, so a test can read it after the recorder is gone.
    struct Calls
    {
        int starts = 0;
        int stops = 0;
        int cancels = 0;
        int disposals = 0;
    };
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    QString startedPath;
    MkAudioRecordingConfig startedConfig;

    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<void> start(MkAudioRecordingConfig config, QString path) override;
    QCoro::Task<std::optional<QString>> stop() override;
    QCoro::Task<void> cancel() override;
    bool isRecording() const override { return m_state == MkAudioRecorderState::record; }
    void dispose() override { ++calls->disposals; }

    MkAudioRecorderState state() const { return m_state; }
    // Moves to `state` and tells the listeners, as an interruption would.
    void changeState(MkAudioRecorderState state);
    void breakOff(const QString &message) { Q_EMIT failed(message); }

private:
    MkAudioRecorderState m_state = MkAudioRecorderState::stop;
};
