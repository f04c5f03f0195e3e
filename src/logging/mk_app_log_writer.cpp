#include "logging/mk_app_log_writer.h"

#include "logging/mk_app_log_redaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kSessionStarted = QStringLiteral("Log session started");
const QString kSessionEnded = QStringLiteral("Log session ended");
const QString kCompacted = QStringLiteral("Older log entries were compacted");
const QString kRecovered =
    QStringLiteral("Recovered after dropping log entries during lock contention");

MkAppLogEntry ownEntry(const QString &message, std::optional<QString> details = std::nullopt)
{
    MkAppLogEntry entry;
    entry.level = MkAppLogEntry::kInfoLevel;
    entry.area = MkAppLogWriter::kArea;
    entry.message = message;
    entry.details = std::move(details);
    return entry;
}

bool writeAll(int descriptor, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype remaining = bytes.size();
    while (remaining > 0) {
        const ssize_t written = ::write(descriptor, data, static_cast<size_t>(remaining));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        remaining -= written;
    }
    return true;
}

bool readAt(int descriptor, qint64 offset, QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::pread(descriptor, bytes.data() + done,
                                      static_cast<size_t>(bytes.size() - done), offset + done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        done += count;
    }
    return true;
}

// The kept part of a compacted log starts at an entry, never in the middle of one.
QByteArray keptPartOfTail(const QByteArray &tail)
{
    const qsizetype boundary = tail.indexOf("\n---\n");
    if (boundary >= 0) {
        return tail.mid(boundary + 1);
    }
    if (tail.size() >= 4 && tail.startsWith("---\n")) {
        return tail;
    }
    return {};
}

} // namespace

bool MkAppLogWriter::ensureLogFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isDir()) {
        return true;
    }
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !QDir().mkpath(parent)) {
        return false;
    }
    return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || errno == EEXIST;
}

MkAppLogWriter::MkAppLogWriter(MkAppLogWriterStartRecord record, const MkClock &clock)
    : m_record(std::move(record)), m_clock(clock),
      m_startMonotonicMicroseconds(clock.monotonicMicroseconds())
{
    m_record.retainedLogBytes = std::clamp<qint64>(m_record.retainedLogBytes, 0,
                                                   qMax<qint64>(0, m_record.maxLogBytes));
}

void MkAppLogWriter::start(MkAppLogWriterStartRecord record)
{
    // Detached: a writer that never answers its stop message is left behind, and a thread the
    // process still holds at exit must not abort it.
    std::thread([record = std::move(record)]() mutable {
        const MkAppLogPortHandle readyPort = record.readyPort;
        try {
            MkAppLogWriter writer(std::move(record));
            writer.run();
        } catch (...) {
            // Nothing may escape a thread; an answer that is not a port means "no writer".
            if (readyPort) {
                readyPort->send(QStringLiteral("Log writer failed"));
            }
        }
    }).detach();
}

void MkAppLogWriter::run()
{
    const MkAppLogPortHandle port = MkAppLogPort::create();
    m_startMonotonicMicroseconds = m_clock.monotonicMicroseconds();
    m_droppedCount = 0;
    writeEntry(ownEntry(kSessionStarted), true);
    if (m_record.readyPort) {
        m_record.readyPort->send(QVariant::fromValue(port));
    }
    while (const std::optional<QVariant> message = port->receive()) {
        if (!handleMessage(*message)) {
            break;
        }
    }
    port->close();
}

bool MkAppLogWriter::handleMessage(const QVariant &message)
{
    if (message.metaType() != QMetaType::fromType<QVariantMap>()) {
        return true;
    }
    const QVariantMap map = message.toMap();
    const QString type = map.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("entry")) {
        MkAppLogEntry entry = MkAppLogEntry::fromMessage(map);
        entry.message = mkRedactLogSecrets(entry.message);
        for (std::optional<QString> *text : {&entry.details, &entry.error, &entry.stackTrace}) {
            if (*text) {
                **text = mkRedactLogSecrets(**text);
            }
        }
        writeEntry(entry, MkAppLogEntry::flushRequested(map));
        return true;
    }
    if (type == QLatin1String("shutdown")) {
        writeEntry(ownEntry(kSessionEnded), true);
        const QVariant replyPort = map.value(QStringLiteral("replyPort"));
        if (replyPort.metaType() == QMetaType::fromType<MkAppLogPortHandle>()) {
            if (const MkAppLogPortHandle reply = replyPort.value<MkAppLogPortHandle>()) {
                reply->send(QVariant());
            }
        }
        return false;
    }
    return true;
}

void MkAppLogWriter::writeEntry(const MkAppLogEntry &entry, bool flush)
{
    QByteArray batch;
    if (m_droppedCount > 0) {
        batch += format(ownEntry(kRecovered, QStringLiteral("droppedCount=")
                                                 + QString::number(m_droppedCount)));
    }
    batch += format(entry);
    if (append(batch, flush)) {
        m_droppedCount = 0;
    } else {
        ++m_droppedCount;
    }
}

MkAppLogEntryHeader MkAppLogWriter::header() const
{
    return MkAppLogEntryHeader{
        m_clock.now().toLocal(), m_record.processId, m_record.sessionId,
        (m_clock.monotonicMicroseconds() - m_startMonotonicMicroseconds) / 1000};
}

QByteArray MkAppLogWriter::format(const MkAppLogEntry &entry) const
{
    return mkFormatAppLogEntry(header(), entry);
}

bool MkAppLogWriter::append(const QByteArray &batch, bool flush)
{
    for (int attempt = 1; attempt <= kMaxAppendAttempts; ++attempt) {
        bool locked = false;
        int descriptor = -1;
        const bool written = appendOnce(batch, flush, locked, descriptor);
        // Errors of unlocking and closing change nothing about what was written.
        if (descriptor >= 0) {
            if (locked) {
                ::flock(descriptor, LOCK_UN);
            }
            ::close(descriptor);
        }
        if (written) {
            return true;
        }
        if (attempt < kMaxAppendAttempts) {
            // Another process holds the lock for one short append; a random pause keeps two
            // waiting writers from retrying in step.
            const int pause = 4 + static_cast<int>(QRandomGenerator::global()->bounded(13));
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        }
    }
    return false;
}

bool MkAppLogWriter::appendOnce(const QByteArray &batch, bool flush, bool &locked, int &descriptor)
{
    if (!ensureLogFolder(QFileInfo(m_record.path).absolutePath())) {
        return false;
    }
    const QByteArray path = QFile::encodeName(m_record.path);
    descriptor = ::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return false;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    locked = true;
    // Compaction puts a new file in place; a lock on the one it replaced guards nothing.
    struct stat status {};
    struct stat atPath {};
    if (::fstat(descriptor, &status) != 0 || ::stat(path.constData(), &atPath) != 0
        || status.st_dev != atPath.st_dev || status.st_ino != atPath.st_ino) {
        return false;
    }
    // A log that an earlier version created readable by everyone is narrowed to its owner.
    if (status.st_uid == ::getuid() && (status.st_mode & 077) != 0) {
        ::fchmod(descriptor, status.st_mode & 0700);
    }
    switch (compactIfNeeded(descriptor, status.st_size, batch)) {
    case Compaction::notNeeded:
        break;
    case Compaction::written:
        return true;
    case Compaction::failed:
        return false;
    }
    // O_APPEND puts every write at the end, also after another process appended.
    if (!writeAll(descriptor, batch)) {
        return false;
    }
    return !flush || ::fsync(descriptor) == 0;
}

MkAppLogWriter::Compaction MkAppLogWriter::compactIfNeeded(int descriptor, qint64 length,
                                                           const QByteArray &batch)
{
    if (length + batch.size() <= m_record.maxLogBytes) {
        return Compaction::notNeeded;
    }
    const qint64 tailLength = qMin(m_record.retainedLogBytes, length);
    QByteArray tail(static_cast<qsizetype>(tailLength), Qt::Uninitialized);
    if (!readAt(descriptor, length - tail.size(), tail)) {
        return Compaction::failed;
    }
    const QByteArray kept = keptPartOfTail(tail);
    const QByteArray notice = format(ownEntry(
        kCompacted, QStringLiteral("previousBytes=") + QString::number(length)
                        + QStringLiteral(" retainedBytes=") + QString::number(kept.size())));
    // The compacted log is written beside the log and renamed over it: a process killed on the
    // way (one that exits while its writer is still busy is) leaves the old log or the new one,
    // never an emptied one. Only the holder of the lock on the current log compacts it, so one
    // name for the new file is enough; a leftover of a killed writer is written over.
    const QByteArray path = QFile::encodeName(m_record.path);
    const QByteArray compactedPath = path + ".compacting";
    const int compacted =
        ::open(compactedPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (compacted < 0) {
        return Compaction::failed;
    }
    const bool written = writeAll(compacted, notice + kept + batch) && ::fsync(compacted) == 0;
    ::close(compacted);
    if (!written || ::rename(compactedPath.constData(), path.constData()) != 0) {
        ::unlink(compactedPath.constData());
        return Compaction::failed;
    }
    return Compaction::written;
}
