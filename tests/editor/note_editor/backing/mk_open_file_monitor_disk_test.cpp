/*
 * Runs the monitor of an open note against real files and the system's own folder watching. The
 * monitor gets a backing and the text accepted as the note's content; an outside change arrives
 * through the watch and ends as a state, with differing text kept as the pending snapshot. Saves
 * go the other way and succeed only while the disk still holds the accepted text. The tests change
 * the file at chosen moments, some of them in the middle of a save, and the last one lets two
 * processes save at once.
 */
#include "editor/note_editor/backing/mk_open_file_monitor.h"

#include "editor/note_editor/backing/mk_local_document_backing.h"
#include "editor/note_editor/mk_started_task.h"
#include "filesystem/mk_file_test_support.h"
#include "foundation/mk_async.h"
#include "platform/file_replacement/mk_fake_file_replacement_platform.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using DiskState = MkOpenFileState;

// Counts every read, the one inside a conditional write included.
class MkCountingLocalBacking : public MkLocalDocumentBacking
{
public:
    using MkLocalDocumentBacking::MkLocalDocumentBacking;

    QCoro::Task<MkDocumentBackingReadResult> read() override
    {
        // Counted before the base class runs, so a read that throws counts too.
        ++m_reads;
        co_return co_await MkLocalDocumentBacking::read();
    }

    int reads() const { return m_reads; }

private:
    int m_reads = 0;
};

// Overwrites from the start and keeps any bytes beyond: "abc" over "accepted" would leave
// "abcepted". The new text therefore has to be at least as long as the old. A failing ASSERT_
// leaves only this helper, and the calling test goes on.
void writeInPlace(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)); // neither truncated nor replaced
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The file is empty for a moment, which the watch may report, so a test has to wait for the final
// text and not just for a changed state.
void truncateThenWrite(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_TRUE(file.flush());
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void renameOnto(const QString &path, const QByteArray &bytes)
{
    const QString temporary = path + QStringLiteral(".incoming");
    mkWriteBytes(temporary, bytes);
    // The C function replaces an existing target, which QFile::rename() refuses to do. Afterwards
    // the path names a different file, and a watch bound to the old one no longer follows the
    // note.
    ASSERT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()),
              0);
}

// The real folder watching of this machine, real files and real timers.
class MkOpenFileMonitorDiskTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_path = m_folder.filePath(QStringLiteral("note.md"));
        mkWriteBytes(m_path, "accepted");
    }

    // Closing is awaited here, while the folder and the registry still exist.
    void TearDown() override { mkWaitFor(m_monitor.close()); }

    // The accepted text is handed over and not read, so reads() is still 0 afterwards. It has to
    // equal what SetUp() wrote, or a verification would find a difference at once.
    std::shared_ptr<MkCountingLocalBacking> openNote(
        const MkSafeFileOperations &safeFiles = MkSafeFileOperations::instance())
    {
        auto backing = std::make_shared<MkCountingLocalBacking>(m_path, safeFiles, m_registry);
        mkWaitFor(m_monitor.openBacking(backing, MkDocumentBackingSnapshot::ofText(
                                                     QStringLiteral("accepted"))));
        return backing;
    }

    // Runs the event loop until the state is reached, for at most 10 seconds. If an earlier change
    // has already led to changedOnDisk, the state alone would end the wait at once, so the pending
    // text has to match too: first "second", then "SECOND". An empty text is not checked.
    bool waitForState(DiskState state, const QString &pending = {})
    {
        return QTest::qWaitFor(
            [&] {
                if (m_monitor.state() != state) {
                    return false;
                }
                return pending.isEmpty()
                       || (m_monitor.pendingDiskSnapshot()
                           && m_monitor.pendingDiskSnapshot()->source() == pending);
            },
            10000);
    }

    QTemporaryDir m_folder;
    QString m_path;
    SharedDirectoryWatchRegistry m_registry {MkDirectoryWatchPlatform::system()};
    // Declared last and so destroyed first, before the registry its backing was built with.
    MkOpenFileMonitor m_monitor;
};

struct OutsideChangeCase
{
    const char *name;
    std::function<void(const QString &)> change;
    DiskState state;
    QString pending;
};

class MkOpenFileMonitorOutsideChangeTest : public MkOpenFileMonitorDiskTest,
                                           public testing::WithParamInterface<OutsideChangeCase>
{
};

TEST_P(MkOpenFileMonitorOutsideChangeTest, ChangeOnDiskBecomesTheState)
{
    openNote();
    GetParam().change(m_path);
    EXPECT_TRUE(waitForState(GetParam().state, GetParam().pending))
        << "state " << static_cast<int>(m_monitor.state());
}

// The three ways of writing differ for a watch: the same file changed, another file put in its
// place, a file emptied and filled again. All have to end in the same state. Renaming the note
// away counts as deleting it, because only its path is followed, and 0xC3 0x28 is not UTF-8, so
// there is no text to offer.
INSTANTIATE_TEST_SUITE_P(
    Changes, MkOpenFileMonitorOutsideChangeTest,
    testing::Values(
        OutsideChangeCase {"WriteInPlace",
                           [](const QString &path) { writeInPlace(path, "ACCEPTED"); },
                           DiskState::changedOnDisk, QStringLiteral("ACCEPTED")},
        OutsideChangeCase {"TemporaryRenamedOnto",
                           [](const QString &path) { renameOnto(path, "renamed"); },
                           DiskState::changedOnDisk, QStringLiteral("renamed")},
        OutsideChangeCase {"TruncateThenWrite",
                           [](const QString &path) { truncateThenWrite(path, "rewritten"); },
                           DiskState::changedOnDisk, QStringLiteral("rewritten")},
        OutsideChangeCase {"Deleted", [](const QString &path) { ASSERT_TRUE(QFile::remove(path)); },
                           DiskState::deletedOnDisk, QString()},
        OutsideChangeCase {"RenamedAway",
                           [](const QString &path) {
                               ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".old")));
                           },
                           DiskState::deletedOnDisk, QString()},
        OutsideChangeCase {"NotUtf8", [](const QString &path) { truncateThenWrite(path, "\xC3\x28"); },
                           DiskState::unavailable, QString()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MkOpenFileMonitorDiskTest, WritingTheAcceptedTextBackSynchronizes)
{
    openNote();
    writeInPlace(m_path, "ACCEPTED");
    ASSERT_TRUE(waitForState(DiskState::changedOnDisk, QStringLiteral("ACCEPTED")));
    // The state follows the content: once the disk holds the accepted text again, the pending text
    // has to go as well.
    writeInPlace(m_path, "accepted");
    EXPECT_TRUE(waitForState(DiskState::synchronized));
    EXPECT_FALSE(m_monitor.pendingDiskSnapshot());
}

TEST_F(MkOpenFileMonitorDiskTest, WriteInPlaceAfterARenameReplaceIsStillSeen)
{
    openNote();
    renameOnto(m_path, "second");
    ASSERT_TRUE(waitForState(DiskState::changedOnDisk, QStringLiteral("second")));
    // Only the watch on the new file sees this: folder watching misses writes in place.
    writeInPlace(m_path, "SECOND");
    EXPECT_TRUE(waitForState(DiskState::changedOnDisk, QStringLiteral("SECOND")));
}

TEST_F(MkOpenFileMonitorDiskTest, DeletedAndCreatedAgainIsWatchedAgain)
{
    openNote();
    ASSERT_TRUE(QFile::remove(m_path));
    // Keeps the two steps apart. Removed and created at once, the file could pass for a replaced
    // one and the deleted state might not be seen.
    ASSERT_TRUE(waitForState(DiskState::deletedOnDisk));
    mkWriteBytes(m_path, "back");
    ASSERT_TRUE(waitForState(DiskState::changedOnDisk, QStringLiteral("back")));
    writeInPlace(m_path, "BACK");
    EXPECT_TRUE(waitForState(DiskState::changedOnDisk, QStringLiteral("BACK")));
}

TEST_F(MkOpenFileMonitorDiskTest, ChangingAnotherFileOfTheFolderSignalsNothing)
{
    const QString other = m_folder.filePath(QStringLiteral("other.md"));
    mkWriteBytes(other, "other");
    const auto backing = openNote();
    QSignalSpy signals(backing.get(), &MkOpenDocumentBacking::changeSignals);
    writeInPlace(other, "OTHER");
    truncateThenWrite(other, "changed");
    renameOnto(other, "renamed");
    mkWriteBytes(m_folder.filePath(QStringLiteral("new.md")), "new");
    // No event marks the absence of a signal, so a fixed time is given for a stray one to arrive.
    // Zero reads also rules out a silent check of the note.
    QTest::qWait(400);
    EXPECT_EQ(signals.count(), 0);
    EXPECT_EQ(backing->reads(), 0);
    EXPECT_EQ(m_monitor.state(), DiskState::synchronized);
}

TEST_F(MkOpenFileMonitorDiskTest, OwnSaveLeavesTheStateSynchronized)
{
    openNote();
    ASSERT_TRUE(mkWaitFor(m_monitor.writeIfUnchanged(QStringLiteral("saved"))));
    EXPECT_EQ(mkReadBytes(m_path), QByteArray("saved"));
    // The watch sees the replacement; verifying it finds the accepted text.
    QTest::qWait(400);
    EXPECT_EQ(m_monitor.state(), DiskState::synchronized);
    // A save moves the accepted text on, so the next one is compared with "saved" and no longer
    // with "accepted".
    EXPECT_EQ(m_monitor.acceptedSnapshot()->source(), QStringLiteral("saved"));
}

TEST_F(MkOpenFileMonitorDiskTest, OutsideWriteJustBeforeTheVerificationReadIsAConflict)
{
    const auto backing = openNote();
    // The hook runs inside writeIfUnchanged(), right before it reads the file, so the state still
    // says synchronized when the save begins. "OUTSIDE!" has the same 8 bytes as "accepted", so
    // the size does not give the change away.
    backing->setBeforeVerificationRead([this] { writeInPlace(m_path, "OUTSIDE!"); });
    QSignalSpy notifications(&m_monitor, &MkOpenFileMonitor::changed);

    EXPECT_FALSE(mkWaitFor(m_monitor.writeIfUnchanged(QStringLiteral("mine"))));
    EXPECT_EQ(mkReadBytes(m_path), QByteArray("OUTSIDE!"));
    EXPECT_EQ(m_monitor.state(), DiskState::changedOnDisk);
    ASSERT_TRUE(m_monitor.pendingDiskSnapshot());
    EXPECT_EQ(m_monitor.pendingDiskSnapshot()->source(), QStringLiteral("OUTSIDE!"));
    EXPECT_EQ(notifications.count(), 1);
    EXPECT_EQ(mkTemporarySiblingNames(m_folder.path()), QStringList());
}

// Encoded bytes come from a caller that has just verified the file: only the check under the
// lease runs, which still finds an outside write made since.
TEST_F(MkOpenFileMonitorDiskTest, EncodedWriteChecksOnlyUnderTheLeaseAndStillRefusesAnOutsideWrite)
{
    const auto backing = openNote();
    const MkEncodedDocumentText first {QStringLiteral("first"), QByteArray("first"), std::nullopt};

    ASSERT_TRUE(mkWaitFor(m_monitor.writeEncodedIfUnchanged(first)));
    EXPECT_EQ(mkReadBytes(m_path), QByteArray("first"));
    // The unchanged file is found unchanged under the lease without a read.
    EXPECT_EQ(backing->reads(), 0);
    EXPECT_EQ(m_monitor.state(), DiskState::synchronized);

    // Written before the watch is heard, so the state still says synchronized.
    writeInPlace(m_path, "OUTSIDE");
    const MkEncodedDocumentText second {QStringLiteral("second"), QByteArray("second"), std::nullopt};
    // No read comes ahead of this write, so the check under the lease has to refuse it and also
    // supply the text for the pending snapshot.
    EXPECT_FALSE(mkWaitFor(m_monitor.writeEncodedIfUnchanged(second)));
    EXPECT_EQ(mkReadBytes(m_path), QByteArray("OUTSIDE"));
    EXPECT_EQ(m_monitor.state(), DiskState::changedOnDisk);
    ASSERT_TRUE(m_monitor.pendingDiskSnapshot());
    EXPECT_EQ(m_monitor.pendingDiskSnapshot()->source(), QStringLiteral("OUTSIDE"));
    EXPECT_EQ(mkTemporarySiblingNames(m_folder.path()), QStringList());
}

TEST_F(MkOpenFileMonitorDiskTest, FailingReplacementRaisesKeepsTheFileAndRunsTheDeferredVerification)
{
    MkFakeFileReplacementPlatform platform;
    platform.failAlwaysWith(5); // access denied: not worth another attempt
    // The failing platform goes in through the file operations, so only the replacement fails and
    // the checks before it run as usual.
    const MkSafeFileOperations safeFiles(MkCrossProcessLeaseService::instance(), platform);
    const auto backing = openNote(safeFiles);
    // A verification asked for while the write runs.
    backing->setBeforeVerificationRead([this] { m_monitor.verifyNow(); });

    // The hook's verifyNow() comes while the save is under way. It has to be put off until the
    // save has ended, and must still run when the save ends with an exception.
    try {
        mkWaitFor(m_monitor.writeIfUnchanged(QStringLiteral("new")));
        ADD_FAILURE() << "the failed replacement was not raised";
    } catch (const MkFileSystemException &error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Safe replacement failed; recovery file(s): ")))
            << error.message().toStdString();
    }
    EXPECT_EQ(mkReadBytes(m_path), QByteArray("accepted"));
    // The complete new text stays beside the note as the recovery file the error names.
    EXPECT_EQ(mkTemporarySiblingNames(m_folder.path()).size(), 1);
    // The verification before the write and the deferred one; the unchanged file was found
    // unchanged under the lease without a read.
    EXPECT_EQ(backing->reads(), 2);
    // The disk still holds the accepted text, so a failed save is no change on disk and can be
    // tried again.
    EXPECT_EQ(m_monitor.state(), DiskState::synchronized);

    platform.setAnswers({});
    backing->setBeforeVerificationRead({});
    EXPECT_TRUE(mkWaitFor(m_monitor.writeIfUnchanged(QStringLiteral("new"))));
    EXPECT_EQ(mkReadBytes(m_path), QByteArray("new"));
    EXPECT_EQ(mkTemporarySiblingNames(m_folder.path()), QStringList()); // the next save tidies up
}

TEST_F(MkOpenFileMonitorDiskTest, NoteWithAByteOrderMarkStaysSynchronizedAndKeepsItsMark)
{
    // Replaces what SetUp() wrote. The accepted text then comes from a real read, mark included;
    // "title" alone would differ from the disk by U+FEFF and count as a change.
    mkWriteBytes(m_path, "\xEF\xBB\xBFtitle");
    auto backing = std::make_shared<MkLocalDocumentBacking>(m_path, MkSafeFileOperations::instance(),
                                                            m_registry);
    const MkDocumentBackingReadResult read = mkWaitFor(backing->read());
    ASSERT_TRUE(read.snapshot);
    mkWaitFor(m_monitor.openBacking(backing, *read.snapshot));
    mkWaitFor(m_monitor.verifyNow());
    EXPECT_EQ(m_monitor.state(), DiskState::synchronized);
    ASSERT_TRUE(mkWaitFor(m_monitor.writeIfUnchanged(read.snapshot->source() + QStringLiteral("!"))));
    EXPECT_EQ(mkReadBytes(m_path), QByteArray("\xEF\xBB\xBFtitle!"));
}

// Run as a child process by TwoProcessesSavingFromTheSameTextGiveOneSaveAndOneConflict: waits
// for the start signal, then saves its text over the shared accepted text.
TEST(MkOpenFileMonitorChild, DISABLED_SaveOverAcceptedText)
{
    // The values come through the environment. Run by hand without them, the test stops at the
    // empty path.
    const QString path = qEnvironmentVariable("MK_MONITOR_CHILD_NOTE");
    const QString go = qEnvironmentVariable("MK_MONITOR_CHILD_GO");
    const QString text = qEnvironmentVariable("MK_MONITOR_CHILD_TEXT");
    ASSERT_FALSE(path.isEmpty());
    MkOpenFileMonitor monitor;
    // Both children accept the "base" that the parent wrote, so either save is valid until the
    // other has gone through.
    mkWaitFor(monitor.open(path, QStringLiteral("base")));
    std::fputs("ready\n", stdout);
    // Output to a pipe is buffered, so without the flush the parent would not see "ready" and
    // would wait until its time limit.
    std::fflush(stdout);
    // Looks every 0.2 ms, so both children start saving close together.
    while (!QFile::exists(go)) {
        QThread::usleep(200);
    }
    // The repeated texts are 53,248 and 57,344 bytes long, so a file mixed from both writers would
    // show up in the parent's comparison.
    const bool saved = mkWaitFor(monitor.writeIfUnchanged(text.repeated(4096)));
    std::printf("result: %s state %d\n", saved ? "saved" : "refused",
                static_cast<int>(monitor.state()));
    std::fflush(stdout);
    mkWaitFor(monitor.close());
}

TEST(MkOpenFileMonitorProcessTest, TwoProcessesSavingFromTheSameTextGiveOneSaveAndOneConflict)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("shared.md"));
    const QString go = folder.filePath(QStringLiteral("go"));
    mkWriteBytes(path, "base");
    QList<std::shared_ptr<QProcess>> children;
    for (const char *text : {"first-writer ", "second-writer "}) {
        auto child = std::make_shared<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MK_MONITOR_CHILD_NOTE"), path);
        environment.insert(QStringLiteral("MK_MONITOR_CHILD_GO"), go);
        environment.insert(QStringLiteral("MK_MONITOR_CHILD_TEXT"), QString::fromUtf8(text));
        child->setProcessEnvironment(environment);
        // Starts this same test program again, limited to the child test, which runs only with the
        // flag for disabled tests.
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_also_run_disabled_tests"),
                      QStringLiteral("--gtest_filter=MkOpenFileMonitorChild.DISABLED_SaveOverAcceptedText")});
        children.append(child);
    }
    QList<QByteArray> outputs;
    for (const auto &child : children) {
        ASSERT_TRUE(child->waitForStarted(30000));
        QByteArray output;
        // The test framework prints its own lines first.
        const bool ready = QTest::qWaitFor(
            [&] {
                // Reading empties the pipe, so the pieces are collected and kept for the search
                // for the result below. A child that has ended stops the wait early.
                output += child->readAllStandardOutput();
                return output.contains("ready\n") || child->state() == QProcess::NotRunning;
            },
            30000);
        ASSERT_TRUE(ready && output.contains("ready\n")) << output.toStdString();
        outputs.append(output);
    }
    // Created only when both children have the note open; otherwise one could finish saving before
    // the other had accepted "base".
    mkWriteBytes(go, "");
    QStringList results;
    for (qsizetype index = 0; index < children.size(); ++index) {
        const auto &child = children.at(index);
        ASSERT_TRUE(child->waitForFinished(60000));
        const QString output = QString::fromUtf8(outputs.at(index) + child->readAllStandardOutput());
        EXPECT_EQ(child->exitCode(), 0) << output.toStdString()
                                        << child->readAllStandardError().toStdString();
        const qsizetype at = output.indexOf(QStringLiteral("result: "));
        ASSERT_GE(at, 0) << output.toStdString();
        // Cuts out the rest of the line from "result: " on, because the counts below match whole
        // list entries only.
        results.append(output.mid(at).section(u'\n', 0, 0));
    }
    // The loser read the winner's text under the lease: refused, changed on disk.
    const QString changedOnDisk = QString::number(static_cast<int>(DiskState::changedOnDisk));
    const QString synchronized = QString::number(static_cast<int>(DiskState::synchronized));
    EXPECT_EQ(results.count(QStringLiteral("result: saved state ") + synchronized), 1) << results.join(u'|').toStdString();
    EXPECT_EQ(results.count(QStringLiteral("result: refused state ") + changedOnDisk), 1) << results.join(u'|').toStdString();
    // The results are in the order of starting, so entry 0 belongs to "first-writer ". The file
    // has to hold the text of the process that reported the save, whole and unmixed.
    const QByteArray winner = results.at(0).contains(QStringLiteral("saved"))
                                  ? QByteArray("first-writer ").repeated(4096)
                                  : QByteArray("second-writer ").repeated(4096);
    EXPECT_EQ(mkReadBytes(path), winner);
    EXPECT_EQ(mkTemporarySiblingNames(folder.path()), QStringList());
}

} // namespace
