#pragma once

#include "foundation/mk_time.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// What an audio recorder is doing.
enum class MkAudioRecorderState {
    record,
    pause,
    stop,
};

// "record", "pause" or "stop".
QString toCode(MkAudioRecorderState state);

// How a recording is encoded: AAC-LC in an ".m4a" file at a constant bit rate, with the
// microphone's own processing off.
struct MkAudioRecordingConfig
{
    int bitRate = 128000;
    int sampleRate = 44100;
    int channels = 2;
    bool autoGain = false;
    bool echoCancel = false;
    bool noiseSuppress = false;
    // Pause while other audio interrupts the recording and resume afterwards.
    bool pauseOnInterruption = true;
};

// The platform's audio recorder over the microphone. One recording at a time; interface thread.
class MkAudioRecorder : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QCoro::Task<bool> hasPermission() = 0;
    // Starts recording into `path`; raises when the recording cannot start.
    virtual QCoro::Task<void> start(MkAudioRecordingConfig config, QString path) = 0;
    // Ends the recording; the file it was written to, or none when it reports none.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;
    // Ends the recording and deletes its file.
    virtual QCoro::Task<void> cancel() = 0;
    virtual bool isRecording() const = 0;
    // Releases the device; idempotent.
    virtual void dispose() = 0;

Q_SIGNALS:
    void stateChanged(MkAudioRecorderState state);
    // The recording broke off (the device went away, the encoder failed).
    void failed(const QString &message);
};

using MkAudioRecorderFactory = std::function<std::unique_ptr<MkAudioRecorder>()>;

// A new recording's file: "mk_recording_<milliseconds since the epoch>.m4a" in this process's own
// temporary folder, which no other user can write to.
QString mkAudioRecordingPath(const MkClock &clock = MkClock::system());
