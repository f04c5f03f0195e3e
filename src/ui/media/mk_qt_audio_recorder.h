#pragma once

#include "platform/audio_recording/mk_audio_recorder.h"

#include <memory>

class QAudioInput;
class QMediaCaptureSession;
class QMediaRecorder;

// This machine's recorder: the default microphone through Qt Multimedia into an MPEG-4 audio file
// with AAC at a constant bit rate. Qt 6.4 has no permission API (the microphone is granted here)
// and no switches for gain, echo and noise control or for pausing on interruption; the platform's
// defaults stay.
class MkQtAudioRecorder : public MkAudioRecorder
{
    Q_OBJECT

public:
    explicit MkQtAudioRecorder(QObject *parent = nullptr);
    ~MkQtAudioRecorder() override;

    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<void> start(MkAudioRecordingConfig config, QString path) override;
    QCoro::Task<std::optional<QString>> stop() override;
    QCoro::Task<void> cancel() override;
    bool isRecording() const override;
    void dispose() override;

private:
    QCoro::Task<void> stopAndWait();

    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QAudioInput> m_input;
    std::unique_ptr<QMediaRecorder> m_recorder;
    QString m_path;
};
