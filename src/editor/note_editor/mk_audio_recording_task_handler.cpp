/*
 * Runs one recording from onStart to onDestroy and reports on it through the message sink. Signals
 * of the recorder feed onStateChanged, which keeps the tally of recorded time, while a stop or
 * cancel command leads to finish, which runs at most once. The handler may be destroyed while
 * onStart or finish waits, so both check a QPointer before they touch members again. m_completed
 * carries the outcome to onDestroy, which cancels a recording that was not kept.
 */
#include "editor/note_editor/mk_audio_recording_task_handler.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString kCouldNotStartRecording = QStringLiteral("Could not start recording");
const QString kRecordingInterrupted = QStringLiteral("Audio recording was interrupted");
const QString kCouldNotFinishRecording = QStringLiteral("Could not finish recording");

} // namespace

MkAudioRecordingTaskHandler::MkAudioRecordingTaskHandler(MkAudioRecorderFactory recorders,
                                                         MessageSink send, const MkClock &clock,
                                                         QObject *parent)
    : QObject(parent), m_recorders(std::move(recorders)), m_send(std::move(send)), m_clock(clock)
{
}

MkAudioRecordingTaskHandler::~MkAudioRecordingTaskHandler()
{
    // Disconnecting must happen before the members go: m_recorder is destroyed after this body,
    // and a signal from it then would reach a half-destroyed handler.
    unfollowRecorder();
}

qint64 MkAudioRecordingTaskHandler::elapsedSeconds() const
{
    // Stretches are summed in microseconds and divided only at the end, so fractions are not lost:
    // 1,600,000 from earlier stretches plus 700,000 of the running one gives 2 seconds, not 1.
    qint64 microseconds = m_elapsedMicroseconds;
    if (m_state == MkAudioRecorderState::record && m_stretchStartMicroseconds) {
        microseconds += m_clock.monotonicMicroseconds() - *m_stretchStartMicroseconds;
    }
    return microseconds / 1'000'000;
}

QCoro::Task<void> MkAudioRecordingTaskHandler::onStart()
{
    QPointer<MkAudioRecordingTaskHandler> self(this);
    try {
        // The path is set before the recorder exists, so the failure branch knows which file to
        // delete whichever later step throws.
        m_path = mkAudioRecordingPath(m_clock);
        m_recorder = m_recorders();
        m_stateConnection = connect(m_recorder.get(), &MkAudioRecorder::stateChanged, this,
                                    &MkAudioRecordingTaskHandler::onStateChanged);
        m_failureConnection = connect(m_recorder.get(), &MkAudioRecorder::failed, this,
                                      [this](const QString &) { sendError(kRecordingInterrupted); });
        MkAudioRecordingConfig config;
        config.pauseOnInterruption = true;
        // This copy lives in the coroutine frame and so outlasts the handler, should that be
        // destroyed while the start is pending.
        const QString path = *m_path;
        co_await m_recorder->start(config, path);
        if (!self) {
            co_return;
        }
        // The recorder may already have signalled the record state during start; reporting it
        // again would send a second message.
        if (m_state != MkAudioRecorderState::record) {
            onStateChanged(MkAudioRecorderState::record);
        }
        co_return;
    } catch (...) {
        // Below: a coroutine cannot wait inside a handler.
    }
    if (!self) {
        co_return;
    }
    // Unfollows the recorder before cancelling it, so the interface gets the error below without
    // state messages from the cleanup.
    co_await discardRecorder();
    if (self) {
        sendError(kCouldNotStartRecording);
    }
}

// Leaving the record state adds the running stretch to the total, and entering it opens a new one.
// Recording at 1,000,000 and pausing at 3,500,000 adds 2,500,000 microseconds, sent as 2 seconds.
// A repeated record state leaves the open stretch as it is.
void MkAudioRecordingTaskHandler::onStateChanged(MkAudioRecorderState state)
{
    const qint64 now = m_clock.monotonicMicroseconds();
    if (m_state == MkAudioRecorderState::record && state != MkAudioRecorderState::record) {
        if (m_stretchStartMicroseconds) {
            m_elapsedMicroseconds += now - *m_stretchStartMicroseconds;
        }
        m_stretchStartMicroseconds.reset();
    } else if (state == MkAudioRecorderState::record && m_state != MkAudioRecorderState::record) {
        m_stretchStartMicroseconds = now;
    }
    // Updated before sending, so a sink that reads state() sees the state named in the message.
    m_state = state;
    if (m_send) {
        m_send(QVariantMap{{QStringLiteral("type"), QStringLiteral("state")},
                           {QStringLiteral("state"), toCode(state)},
                           {QStringLiteral("elapsedSeconds"), elapsedSeconds()}});
    }
}

void MkAudioRecordingTaskHandler::sendError(const QString &message)
{
    if (m_send) {
        m_send(QVariantMap{{QStringLiteral("type"), QStringLiteral("error")},
                           {QStringLiteral("message"), message}});
    }
}

QCoro::Task<void> MkAudioRecordingTaskHandler::onReceiveData(QVariantMap data)
{
    // finish sets this flag before its first wait, so a command that arrives while another is
    // being carried out is dropped. The flag stays set, also after a failure.
    if (m_finishing) {
        co_return;
    }
    const QString command = data.value(QStringLiteral("command")).toString();
    if (command == QLatin1String("stop")) {
        co_await finish(true);
    } else if (command == QLatin1String("cancel")) {
        co_await finish(false);
    }
}

QCoro::Task<void> MkAudioRecordingTaskHandler::finish(bool keep)
{
    m_finishing = true;
    QPointer<MkAudioRecordingTaskHandler> self(this);
    bool failed = false;
    try {
        if (keep) {
            std::optional<QString> path;
            if (m_recorder) {
                path = co_await m_recorder->stop();
            }
            if (!self) {
                co_return;
            }
            // When stop gives no path, the one chosen in onStart stands. The message carries an
            // invalid QVariant only if that is unset too.
            if (!path) {
                path = m_path;
            }
            // Marked before the message goes out, so an onDestroy that follows it does not cancel
            // the recording just kept.
            m_completed = path.has_value();
            if (m_send) {
                m_send(QVariantMap{{QStringLiteral("type"), QStringLiteral("completed")},
                                   {QStringLiteral("path"), path ? QVariant(*path) : QVariant()}});
            }
        } else {
            if (m_recorder) {
                co_await m_recorder->cancel();
            }
            if (!self) {
                co_return;
            }
            deleteTemporaryFile();
            if (m_send) {
                m_send(QVariantMap{{QStringLiteral("type"), QStringLiteral("cancelled")}});
            }
        }
    } catch (...) {
        failed = true;
    }
    if (failed && self) {
        // A failed stop leaves the file in place here; a failed cancel still deletes it, since the
        // recording was not wanted.
        if (!keep) {
            deleteTemporaryFile();
        }
        sendError(kCouldNotFinishRecording);
    }
}

QCoro::Task<void> MkAudioRecordingTaskHandler::onDestroy()
{
    unfollowRecorder();
    // Moving the recorder into the coroutine keeps it alive through the wait and makes a second
    // call return at once.
    std::unique_ptr<MkAudioRecorder> recorder = std::move(m_recorder);
    if (!recorder) {
        co_return;
    }
    if (!m_completed) {
        bool cancelFailed = false;
        try {
            co_await recorder->cancel();
        } catch (...) {
            cancelFailed = true;
        }
        // The file is deleted here only when the recorder's own cancel threw.
        if (cancelFailed) {
            deleteTemporaryFile();
        }
    }
    recorder->dispose();
}

QCoro::Task<void> MkAudioRecordingTaskHandler::discardRecorder()
{
    unfollowRecorder();
    std::unique_ptr<MkAudioRecorder> recorder = std::move(m_recorder);
    // No recorder means the path or the factory failed, so there is nothing to cancel.
    if (!recorder) {
        deleteTemporaryFile();
        co_return;
    }
    try {
        co_await recorder->cancel();
    } catch (...) {
        // The file goes below either way.
    }
    // A failed start may have left a partial file that the recorder does not know of.
    deleteTemporaryFile();
    recorder->dispose();
}

void MkAudioRecordingTaskHandler::unfollowRecorder()
{
    disconnect(m_stateConnection);
    disconnect(m_failureConnection);
}

void MkAudioRecordingTaskHandler::deleteTemporaryFile()
{
    // m_path is unset when choosing the path itself threw.
    if (m_path && QFileInfo::exists(*m_path)) {
        QFile::remove(*m_path);
    }
}
