/*
 * Plays a recorder without a microphone. start, stop and cancel count the call first, then fail if
 * told to, and only then touch the file or the state, so failed calls are counted too.
 */
#include "platform/audio_recording/mk_fake_audio_recorder.h"

#include "foundation/mk_exceptions.h"

#include <QFile>

QCoro::Task<bool> MkFakeAudioRecorder::hasPermission()
{
    co_return permission;
}

QCoro::Task<void> MkFakeAudioRecorder::start(MkAudioRecordingConfig config, QString path)
{
    ++calls->starts;
    // Kept even when the start then fails, so a test can see what was asked.
    startedPath = path;
    startedConfig = config;
    if (failsStart) {
        throw MkStateException(QStringLiteral("The microphone is busy"));
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(recordedBytes) != recordedBytes.size()) {
        throw MkFileSystemException(QStringLiteral("Could not write the recording"), path);
    }
    if (reportsRecordingOnStart) {
        changeState(MkAudioRecorderState::record);
    }
    co_return;
}

QCoro::Task<std::optional<QString>> MkFakeAudioRecorder::stop()
{
    ++calls->stops;
    if (failsStop) {
        throw MkStateException(QStringLiteral("The encoder failed"));
    }
    changeState(MkAudioRecorderState::stop);
    // Set but holding none makes stop report no file; unset falls back to the started path.
    if (stopAnswer) {
        const std::optional<QString> answer = *stopAnswer; // a copy, not the member moved out
        co_return answer;
    }
    co_return startedPath.isEmpty() ? std::nullopt : std::optional<QString>(startedPath);
}

QCoro::Task<void> MkFakeAudioRecorder::cancel()
{
    ++calls->cancels;
    // A failing cancel leaves both the state and the file as they were.
    if (failsCancel) {
        throw MkStateException(QStringLiteral("The recorder is gone"));
    }
    changeState(MkAudioRecorderState::stop);
    if (!startedPath.isEmpty()) {
        QFile::remove(startedPath);
    }
    co_return;
}

void MkFakeAudioRecorder::changeState(MkAudioRecorderState state)
{
    // Stored before the signal, so a listener asking isRecording() gets the new answer.
    m_state = state;
    Q_EMIT stateChanged(state);
}
