/*
 * Checks the log writer against real files in a temporary folder: file modes, compaction at the
 * size limit, lock contention, redaction and the handling of messages. Tests prepare a log, call
 * the writer directly on their own thread and compare the file afterwards. Because the clock
 * stands still and the process and session ids are fixed, the expected bytes can be built with the
 * formatter itself and compared exactly.
 */
#include "logging/mk_app_log_writer.h"

#include "mk_app_log_test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The part before the hyphen is 42 in hexadecimal, the process id used in the start record, and
// the whole has the form the log parser demands.
const QString kSession = QStringLiteral("2a-00112233aabb");

class AppLogWriterTest : public testing::Test
{
protected:
    // Small values for the two sizes let a test reach compaction with a log of a few hundred
    // bytes: the first is the limit, the second the length of the tail that may be kept.
    MkAppLogWriterStartRecord record(qint64 maxLogBytes = MkAppLogWriterStartRecord::kDefaultMaxLogBytes,
                                     qint64 retainedLogBytes = 500) const
    {
        MkAppLogWriterStartRecord result;
        result.maxLogBytes = maxLogBytes;
        result.path = m_folder.filePath(QStringLiteral("logs/mnemark.log"));
        result.processId = 42;
        result.retainedLogBytes = retainedLogBytes;
        result.sessionId = kSession;
        return result;
    }

    QString logPath() const { return m_folder.filePath(QStringLiteral("logs/mnemark.log")); }

    // The folder has to be made first, since opening a file does not create it. The file is closed
    // on return, so its bytes are on disk before a writer looks at them. A failed assertion leaves
    // only this helper, not the calling test.
    void writeLog(const QByteArray &bytes) const
    {
        QDir().mkpath(m_folder.filePath(QStringLiteral("logs")));
        QFile file(logPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    static MkAppLogEntry entry(const QString &message)
    {
        MkAppLogEntry result;
        result.area = QStringLiteral("test");
        result.message = message;
        return result;
    }

    // The bytes the writer produces for an entry with the manual clock standing still.
    QByteArray formatted(const MkAppLogEntry &logEntry) const
    {
        // Process id, session and clock must match what the writer was given, or every exact
        // comparison fails. The uptime is 0 because no time passes after the writer is built.
        return mkFormatAppLogEntry({m_clock.now().toLocal(), 42, kSession, 0}, logEntry);
    }

    // Rebuilds the entries the writer adds on its own account, such as the compaction notice.
    static MkAppLogEntry info(const QString &message, const QString &details)
    {
        MkAppLogEntry result;
        result.level = QStringLiteral("INFO");
        result.area = QStringLiteral("logging");
        result.message = message;
        result.details = details;
        return result;
    }

    QTemporaryDir m_folder;
    MkManualClock m_clock{MkDateTime::fromMicrosecondsSinceEpoch(1'710'000'000'000'000, true)};
};

// Looks at the path itself without following a symbolic link. The mask keeps the set-id and sticky
// bits too, so an unexpected one also fails the comparison.
mode_t modeOf(const QString &path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

// Entries carry note names and server answers: whatever the umask, only the owner reads them.
TEST_F(AppLogWriterTest, LogAndItsFolderAreCreatedForTheOwnerOnly)
{
    // With this mask, ordinary creation modes would give 0644 for the file and 0755 for the
    // folder, so the strict modes expected below must come from the writer. The mask belongs to
    // the whole process and is put back before the checks.
    const mode_t previousMask = ::umask(022);
    MkAppLogWriter writer(record(), m_clock);
    writer.writeEntry(entry(QStringLiteral("first")), true);
    ::umask(previousMask);

    EXPECT_EQ(modeOf(logPath()), 0600u);
    EXPECT_EQ(modeOf(m_folder.filePath(QStringLiteral("logs"))), 0700u);
}

TEST_F(AppLogWriterTest, ALogLeftReadableByOthersIsNarrowedToItsOwner)
{
    writeLog("---\nold entry\n");
    ASSERT_EQ(::chmod(QFile::encodeName(logPath()).constData(), 0644), 0);
    MkAppLogWriter writer(record(), m_clock);
    writer.writeEntry(entry(QStringLiteral("next")), true);
    EXPECT_EQ(modeOf(logPath()), 0600u);
    // The old text is 14 bytes long, so a larger file points to an append and not a fresh start.
    EXPECT_TRUE(QFile(logPath()).size() > 14);
}

TEST_F(AppLogWriterTest, CompactsExactlyWhenTheEntryWouldPassTheLimit)
{
    const MkAppLogEntry next = entry(QStringLiteral("next"));
    const qint64 incoming = formatted(next).size();
    const qint64 limit = 1000;
    // Tries both sides of the boundary: the first size brings the log to exactly 1000 bytes, which
    // is still allowed, and the second to 1001, which compacts.
    for (const qint64 existing : {limit - incoming, limit - incoming + 1}) {
        const QByteArray before(existing, 'x');
        writeLog(before);
        MkAppLogWriter writer(record(limit, 500), m_clock);
        writer.writeEntry(next, true);
        if (existing == limit - incoming) {
            EXPECT_EQ(readLogFile(logPath()), before + formatted(next));
        } else {
            // No entry start in the tail: nothing of it is kept.
            const QByteArray notice = formatted(info(
                QStringLiteral("Older log entries were compacted"),
                QStringLiteral("previousBytes=%1 retainedBytes=0").arg(existing)));
            EXPECT_EQ(readLogFile(logPath()), notice + formatted(next));
        }
    }
}

TEST_F(AppLogWriterTest, CompactionKeepsTheTailFromItsFirstWholeEntry)
{
    // Every log below is at the limit, so the next entry compacts it; the tail is 500 bytes.
    const QByteArray laterEntry = "---\nz\n";
    const QByteArray tailStart = "---\n" + QByteArray(10, 'y') + "\n";
    const QByteArray wholeTail = "---\n" + QByteArray(496, 'w');
    // The filler brings the tail to exactly 500 bytes: 15 for the opening entry, 6 for the later
    // one and 479 of padding.
    const QByteArray tailBeginningAtEntry =
        tailStart + laterEntry + QByteArray(500 - tailStart.size() - laterEntry.size(), 'z');
    ASSERT_EQ(tailBeginningAtEntry.size(), 500);
    // In the first log the tail opens with a separator but has another after a line feed, and is
    // kept from that one: 485 bytes. In the second there is no later separator, so all 500 stay.
    // In the third the tail opens with a line feed, which is dropped, leaving 499. The fourth is
    // shorter than the tail and has no separator, so nothing stays.
    const struct
    {
        QByteArray log;
        QByteArray kept;
    } examples[] = {
        {QByteArray(300, 'a') + tailBeginningAtEntry, tailBeginningAtEntry.mid(tailStart.size())},
        {QByteArray(300, 'a') + wholeTail, wholeTail},
        {QByteArray(300, 'a') + "\n---\n" + QByteArray(495, 'b'),
         "---\n" + QByteArray(495, 'b')},
        {QByteArray(20, 'c'), QByteArray()},
    };
    for (const auto &example : examples) {
        writeLog(example.log);
        MkAppLogWriter writer(record(example.log.size(), 500), m_clock);
        const MkAppLogEntry next = entry(QStringLiteral("next"));
        writer.writeEntry(next, true);
        const QByteArray notice = formatted(
            info(QStringLiteral("Older log entries were compacted"),
                 QStringLiteral("previousBytes=%1 retainedBytes=%2")
                     .arg(QString::number(example.log.size()),
                          QString::number(example.kept.size()))));
        // The notice takes the place of the removed part, so the kept entries still stand before
        // the new one.
        EXPECT_EQ(readLogFile(logPath()), notice + example.kept + formatted(next))
            << example.log.left(40).toStdString();
    }
}

TEST_F(AppLogWriterTest, RecoveryEntryPrecedesTheFirstEntryAfterLockContention)
{
    writeLog({});
    MkAppLogWriter writer(record(), m_clock);
    const QByteArray path = QFile::encodeName(logPath());
    // A flock lock belongs to the open file description, so this second descriptor shuts the
    // writer out even though both are in one process.
    const int holder = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    // The entry is not kept for later: it is only counted, and the log stays empty.
    writer.handleMessage(entry(QStringLiteral("lost while locked")).toMessage());
    EXPECT_EQ(writer.droppedCount(), 1);
    EXPECT_EQ(readLogFile(logPath()), QByteArray());

    ::flock(holder, LOCK_UN);
    ::close(holder);
    // The first write that gets the lock reports the loss ahead of its own entry and sets the
    // count back to zero.
    writer.handleMessage(entry(QStringLiteral("after release")).toMessage());
    EXPECT_EQ(writer.droppedCount(), 0);

    const auto entries = parseLogEntries(readLogFile(logPath()));
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 2);
    EXPECT_EQ(entries->at(0).message,
              QStringLiteral("Recovered after dropping log entries during lock contention"));
    EXPECT_EQ(entries->at(0).details, std::optional<QString>(QStringLiteral("droppedCount=1")));
    EXPECT_EQ(entries->at(0).level, QStringLiteral("INFO"));
    EXPECT_EQ(entries->at(0).area, QStringLiteral("logging"));
    EXPECT_EQ(entries->at(1).message, QStringLiteral("after release"));
}

TEST_F(AppLogWriterTest, RedactsSecretsInEveryTextOfAnEntry)
{
    MkAppLogWriter writer(record(), m_clock);
    MkAppLogEntry secret = entry(QStringLiteral("GET /t?access_token=abc"));
    secret.details = QStringLiteral("Authorization: Bearer xyz");
    secret.error = QStringLiteral(R"({"password":"pw"})");
    secret.stackTrace = QStringLiteral("#0 f(code=123)");
    writer.handleMessage(secret.toMessage());
    const QByteArray log = readLogFile(logPath());
    // Each text field carries a different form of secret, and the count of four below means one
    // replacement per field. The still clock keeps changing digits out of the log, so 123 cannot
    // turn up by chance in a timestamp.
    for (const char *gone : {"abc", "xyz", "\"pw\"", "123"}) {
        EXPECT_FALSE(log.contains(gone)) << gone;
    }
    EXPECT_EQ(log.count("[redacted]"), 4);
}

TEST_F(AppLogWriterTest, IgnoresOtherMessagesAndAnswersTheStopMessage)
{
    MkAppLogWriter writer(record(), m_clock);
    // The result tells the caller whether to go on receiving: true even for messages that are
    // ignored, false once the stop message has been handled.
    EXPECT_TRUE(writer.handleMessage(QStringLiteral("not a map")));
    EXPECT_TRUE(writer.handleMessage(QVariantMap{{QStringLiteral("type"), QStringLiteral("other")}}));
    EXPECT_FALSE(QFile::exists(logPath()));

    const MkAppLogPortHandle reply = MkAppLogPort::create();
    EXPECT_FALSE(writer.handleMessage(QVariantMap{{QStringLiteral("type"), QStringLiteral("shutdown")},
                                                  {QStringLiteral("replyPort"), QVariant::fromValue(reply)}}));
    // A wait of zero suffices because the answer is sent before the handler returns.
    EXPECT_TRUE(reply->receive(std::chrono::milliseconds(0)).has_value());
    const auto entries = parseLogEntries(readLogFile(logPath()));
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(logMessages(*entries), QStringList{QStringLiteral("Log session ended")});
}

} // namespace
