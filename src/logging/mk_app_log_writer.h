#pragma once

#include "foundation/mk_time.h"
#include "logging/mk_app_log_entry.h"
#include "logging/mk_app_log_port.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

// What a log writer is started with.
struct MkAppLogWriterStartRecord
{
    static constexpr qint64 kDefaultMaxLogBytes = 1'048'576;
    static constexpr qint64 kDefaultRetainedLogBytes = 655'360;

    qint64 maxLogBytes = kDefaultMaxLogBytes;
    QString path;
    qint64 processId = 0;
    // The writer answers here once with its own port.
    MkAppLogPortHandle readyPort;
    qint64 retainedLogBytes = kDefaultRetainedLogBytes;
    QString sessionId;
};

// The worker that owns the log file of one process. It handles one message at a time: entry
// messages are formatted, stripped of secrets and appended; a "shutdown" message ends it.
// Every append takes an exclusive lock on the whole file, so the processes of the program that
// share the log never interleave their entries; a busy lock is retried a few times, and entries
// that could not be written are counted and reported by the next successful append.
// Blocking file work and sleeps happen here, never on the thread that logs.
class MkAppLogWriter
{
public:
    static constexpr int kMaxAppendAttempts = 8;
    static inline const QString kArea = QStringLiteral("logging");

    explicit MkAppLogWriter(MkAppLogWriterStartRecord record,
                            const MkClock &clock = MkClock::system());

    // Creates the log's folder (0700, parents as usual) when it is missing. Error texts can carry
    // a user's note names and server answers, so the log is kept to its owner.
    static bool ensureLogFolder(const QString &folder);

    // Runs a writer on a thread of its own; it answers on the record's ready port.
    static void start(MkAppLogWriterStartRecord record);

    // The worker's body on the calling thread: writes "Log session started", sends its port to
    // the ready port, then handles messages until a stop message arrives or its port closes.
    void run();
    // Handles one message as the worker does; false when it was the stop message.
    bool handleMessage(const QVariant &message);
    // Writes one of the writer's own entries (or any entry), with the recovery entry in front
    // when earlier entries were dropped.
    void writeEntry(const MkAppLogEntry &entry, bool flush);

    qint64 droppedCount() const { return m_droppedCount; }

private:
    MkAppLogEntryHeader header() const;
    QByteArray format(const MkAppLogEntry &entry) const;
    bool append(const QByteArray &batch, bool flush);
    bool appendOnce(const QByteArray &batch, bool flush, bool &locked, int &descriptor);
    enum class Compaction { notNeeded, written, failed };
    // Compacts when the batch would take the log, `length` bytes under the lock, past its limit,
    // writing the batch with it.
    Compaction compactIfNeeded(int descriptor, qint64 length, const QByteArray &batch);

    MkAppLogWriterStartRecord m_record;
    const MkClock &m_clock;
    qint64 m_startMonotonicMicroseconds = 0;
    qint64 m_droppedCount = 0;
};
