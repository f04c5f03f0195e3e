/*
 * Records through a Qt capture session that ties an audio input to a media recorder. Each start
 * builds these three objects afresh, and they stay alive after stop so that its result can still
 * be read, until dispose or the next start removes them. Starting and stopping are coroutines that
 * wait on the recorder's signals with a time limit, while state changes and errors are also passed
 * on as this object's own signals. stop and cancel share stopAndWait and differ in what they do
 * with the file.
 */
#include "ui/media/mk_qt_audio_recorder.h"

#include "foundation/mk_exceptions.h"

#include <QAudioInput>
#include <QFile>
#include <QMediaCaptureSession>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QTimer>
#include <QUrl>

#include <QCoroSignal>

#include <chrono>

namespace {

MkAudioRecorderState mkRecorderStateOf(QMediaRecorder::RecorderState state)
{
    switch (state) {
    case QMediaRecorder::RecordingState:
        return MkAudioRecorderState::record;
    case QMediaRecorder::PausedState:
        return MkAudioRecorderState::pause;
    case QMediaRecorder::StoppedState:
        return MkAudioRecorderState::stop;
    }
    // Reached only by a value outside the enumerators above, which then counts as stopped.
    return MkAudioRecorderState::stop;
}

// How long the encoder may take to start or to finish the file.
constexpr std::chrono::seconds kRecorderStateTimeout{10};

} // namespace

MkQtAudioRecorder::MkQtAudioRecorder(QObject *parent) : MkAudioRecorder(parent)
{
    // GStreamer ranks the libav AAC encoder too low for Qt to offer AAC, which then records MP3
    // into the .m4a file. Effective only before the first multimedia object of the process.
    if (qEnvironmentVariableIsEmpty("GST_PLUGIN_FEATURE_RANK")) {
        qputenv("GST_PLUGIN_FEATURE_RANK", "avenc_aac:MAX");
    }
}

MkQtAudioRecorder::~MkQtAudioRecorder()
{
    dispose();
}

QCoro::Task<bool> MkQtAudioRecorder::hasPermission()
{
    co_return true;
}

// Completes once the recorder reports recording and has had its chance to report a first duration.
// Throws MkStateException when recording fails to begin. A recording still in progress is ended
// first by dispose, without a stateChanged for it.
QCoro::Task<void> MkQtAudioRecorder::start(MkAudioRecordingConfig config, QString path)
{
    dispose();
    m_session = std::make_unique<QMediaCaptureSession>();
    m_input = std::make_unique<QAudioInput>();
    m_recorder = std::make_unique<QMediaRecorder>();
    m_session->setAudioInput(m_input.get());
    m_session->setRecorder(m_recorder.get());

    QMediaFormat format(QMediaFormat::Mpeg4Audio);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    m_recorder->setMediaFormat(format);
    m_recorder->setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
    m_recorder->setAudioBitRate(config.bitRate);
    m_recorder->setAudioSampleRate(config.sampleRate);
    m_recorder->setAudioChannelCount(config.channels);
    m_recorder->setOutputLocation(QUrl::fromLocalFile(path));
    m_path = path;

    // Connected before record() so that the first state change and an early error reach the
    // listeners too.
    QMediaRecorder *const recorder = m_recorder.get();
    connect(recorder, &QMediaRecorder::recorderStateChanged, this,
            [this](QMediaRecorder::RecorderState state) {
                Q_EMIT stateChanged(mkRecorderStateOf(state));
            });
    connect(recorder, &QMediaRecorder::errorOccurred, this,
            [this](QMediaRecorder::Error, const QString &message) { Q_EMIT failed(message); });

    recorder->record();
    // An error raised directly by record() ends the start here instead of waiting out the time
    // limit.
    if (recorder->error() != QMediaRecorder::NoError) {
        throw MkStateException(recorder->errorString());
    }
    if (recorder->recorderState() != QMediaRecorder::RecordingState) {
        const auto changed =
            co_await qCoro(recorder, &QMediaRecorder::recorderStateChanged, kRecorderStateTimeout);
        // The result is empty on a timeout. A signal alone proves nothing either, since it may
        // announce another state, so the error and the state are read again.
        if (!changed || recorder->error() != QMediaRecorder::NoError
            || recorder->recorderState() != QMediaRecorder::RecordingState) {
            const QString reason = recorder->errorString();
            throw MkStateException(reason.isEmpty() ? QStringLiteral("The recording did not start")
                                                    : reason);
        }
    }
    // The pipeline reports recording before the microphone's first samples arrive; the time
    // counted from here should be time recorded.
    if (recorder->duration() <= 0) {
        // The result is ignored: if no duration arrives in time, the start still succeeds.
        co_await qCoro(recorder, &QMediaRecorder::durationChanged, kRecorderStateTimeout);
    }
}

// Returns at once when there is no recorder or it is already stopped. A timeout is not reported to
// the caller.
QCoro::Task<void> MkQtAudioRecorder::stopAndWait()
{
    QMediaRecorder *const recorder = m_recorder.get();
    if (!recorder || recorder->recorderState() == QMediaRecorder::StoppedState) {
        co_return;
    }
    recorder->stop();
    if (recorder->recorderState() != QMediaRecorder::StoppedState) {
        co_await qCoro(recorder, &QMediaRecorder::recorderStateChanged, kRecorderStateTimeout);
    }
}

// Gives the path the recorder really wrote to, or nothing without a recorder or a local file. A
// recorder error becomes an exception.
QCoro::Task<std::optional<QString>> MkQtAudioRecorder::stop()
{
    co_await stopAndWait();
    if (!m_recorder) {
        co_return std::nullopt;
    }
    if (m_recorder->error() != QMediaRecorder::NoError) {
        throw MkStateException(m_recorder->errorString());
    }
    const QString written = m_recorder->actualLocation().toLocalFile();
    co_return written.isEmpty() ? std::optional<QString>() : std::optional<QString>(written);
}

QCoro::Task<void> MkQtAudioRecorder::cancel()
{
    co_await stopAndWait();
    // The recorder may have written to another location than the one requested, so both paths are
    // removed.
    const QString written =
        m_recorder ? m_recorder->actualLocation().toLocalFile() : QString();
    if (!written.isEmpty()) {
        QFile::remove(written);
    }
    if (!m_path.isEmpty()) {
        QFile::remove(m_path);
    }
}

bool MkQtAudioRecorder::isRecording() const
{
    return m_recorder && m_recorder->recorderState() == QMediaRecorder::RecordingState;
}

void MkQtAudioRecorder::dispose()
{
    if (m_recorder) {
        // Disconnecting before the stop keeps it from emitting stateChanged or failed, which
        // matters when the destructor is the caller.
        disconnect(m_recorder.get(), nullptr, this, nullptr);
        m_recorder->stop();
    }
    if (m_session) {
        // The session holds plain pointers to both objects, so it lets go of them before they are
        // destroyed.
        m_session->setRecorder(nullptr);
        m_session->setAudioInput(nullptr);
    }
    m_recorder.reset();
    m_input.reset();
    m_session.reset();
}
