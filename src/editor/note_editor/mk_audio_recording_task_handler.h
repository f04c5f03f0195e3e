#pragma once

#include "foundation/mk_time.h"
#include "platform/audio_recording/mk_audio_recorder.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// The handler of a recording that runs in a foreground service: it talks to the interface only by
// messages, string-keyed maps. It sends {"type": "state", "state", "elapsedSeconds"} after every
// state change, {"type": "completed", "path"} after a stop that keeps the recording,
// {"type": "cancelled"} after a cancel and {"type": "error", "message"}; it accepts
// {"command": "stop"} and {"command": "cancel"} until finishing has begun.
class MkAudioRecordingTaskHandler : public QObject
{
    Q_OBJECT

public:
    using MessageSink = std::function<void(const QVariantMap &message)>;

    MkAudioRecordingTaskHandler(MkAudioRecorderFactory recorders, MessageSink send,
                                const MkClock &clock = MkClock::system(),
                                QObject *parent = nullptr);
    ~MkAudioRecordingTaskHandler() override;

    QCoro::Task<void> onStart();
    QCoro::Task<void> onReceiveData(QVariantMap data);
    QCoro::Task<void> onDestroy();

    MkAudioRecorderState state() const { return m_state; }
    // Whole seconds recorded so far, the running stretch included.
    qint64 elapsedSeconds() const;
    const std::optional<QString> &path() const { return m_path; }
    bool isFinishing() const { return m_finishing; }
    bool isCompleted() const { return m_completed; }

private:
    void onStateChanged(MkAudioRecorderState state);
    void sendError(const QString &message);
    QCoro::Task<void> finish(bool keep);
    QCoro::Task<void> discardRecorder();
    void unfollowRecorder();
    void deleteTemporaryFile();

    MkAudioRecorderFactory m_recorders;
    MessageSink m_send;
    const MkClock &m_clock;
    std::unique_ptr<MkAudioRecorder> m_recorder;
    QMetaObject::Connection m_stateConnection;
    QMetaObject::Connection m_failureConnection;
    MkAudioRecorderState m_state = MkAudioRecorderState::stop;
    std::optional<qint64> m_stretchStartMicroseconds;
    qint64 m_elapsedMicroseconds = 0;
    std::optional<QString> m_path;
    bool m_finishing = false;
    bool m_completed = false;
};
