/*
 * Checks the memory of files already flushed to disk, which is recorded and asked by file status,
 * so the path plays no part. The parameterised test records a file, makes one change and asks
 * again. The others fill the list past its limit and look for the files that safe replacements
 * recorded in the instance shared by the process.
 */
#include "filesystem/mk_flushed_files.h"

#include "filesystem/mk_file_test_support.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_async.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include <unistd.h>

namespace {

// One change and whether the file still counts as flushed after it. The name becomes part of the
// test name, so it may hold only letters, digits and underscores.
struct FlushedCase
{
    const char *name;
    // Done to the recorded file (or beside it) before asking; answers the file then asked for.
    std::function<QString(const QString &file)> change;
    bool held;
};

void PrintTo(const FlushedCase &flushedCase, std::ostream *out)
{
    *out << flushedCase.name;
}

class MkFlushedFilesTest : public testing::TestWithParam<FlushedCase>
{
protected:
    // A fatal failure here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QTemporaryDir m_folder;
};

TEST_P(MkFlushedFilesTest, OnlyTheFileAsRecordedIsHeld)
{
    const QString file = m_folder.filePath(QStringLiteral("snapshot.md"));
    mkWriteBytes(file, "flushed content\n");
    // A fixed time lets the cases below repeat it or differ from it exactly.
    mkSetTimes(file, 2'000, 2'000);
    MkFlushedFiles files;
    files.record(mkStatOf(file));

    // Must come after record, which then knows only the state before the change.
    const QString asked = GetParam().change(file);

    EXPECT_EQ(files.holds(mkStatOf(asked)), GetParam().held);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, MkFlushedFilesTest,
    testing::Values(
        FlushedCase {"Unchanged", [](const QString &file) { return file; }, true},
        FlushedCase {"ASecondName",
                     [](const QString &file) {
                         // A hard link leads to the same file with the same length and
                         // modification time, so it is held although the path is new.
                         const QString second = file + QStringLiteral(".link");
                         EXPECT_EQ(::link(QFile::encodeName(file).constData(),
                                          QFile::encodeName(second).constData()),
                                   0);
                         return second;
                     },
                     true},
        FlushedCase {"WrittenToAnotherLength",
                     [](const QString &file) {
                         // The file closes when the lambda returns, so the four bytes are written
                         // before the test asks for the status.
                         QFile opened(file);
                         EXPECT_TRUE(opened.open(QIODevice::Append));
                         EXPECT_EQ(opened.write("more"), 4);
                         return file;
                     },
                     false},
        FlushedCase {"ModifiedAtAnotherTime",
                     [](const QString &file) {
                         // Content and length stay; the modification time alone moves, from 2000
                         // to 3000 seconds.
                         mkSetTimes(file, 2'000, 3'000);
                         return file;
                     },
                     false},
        FlushedCase {"AnotherFileOfTheSameLengthAndTime",
                     [](const QString &file) {
                         // Both files exist at once and agree in bytes, length and times, so only
                         // the identity of the file can tell them apart.
                         const QString other = file + QStringLiteral(".other");
                         mkWriteBytes(other, "flushed content\n");
                         mkSetTimes(other, 2'000, 2'000);
                         return other;
                     },
                     false}),
    [](const testing::TestParamInfo<FlushedCase> &info) { return std::string(info.param.name); });

TEST(MkFlushedFilesListTest, TheOldestIsForgottenOnceTheListIsFull)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    MkFlushedFiles files;
    QStringList paths;
    // The bound is inclusive, so one file more than kRemembered is recorded: the first drops out
    // and the second is now the oldest one held.
    for (std::size_t index = 0; index <= MkFlushedFiles::kRemembered; ++index) {
        paths.append(folder.filePath(QStringLiteral("file-%1").arg(index)));
        mkWriteBytes(paths.last(), "bytes");
        files.record(mkStatOf(paths.last()));
    }

    EXPECT_FALSE(files.holds(mkStatOf(paths.first())));
    EXPECT_TRUE(files.holds(mkStatOf(paths.at(1))));
    EXPECT_TRUE(files.holds(mkStatOf(paths.last())));
}

TEST(MkFlushedFilesProcessTest, ASafeReplacementRecordsTheFileItFlushed)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString created = folder.filePath(QStringLiteral("new.md"));
    const QString replaced = folder.filePath(QStringLiteral("old.md"));
    mkWriteBytes(replaced, "old");
    const MkSafeFileOperations &operations = MkSafeFileOperations::instance();

    // Each replacement is waited for, because the status read below must be that of the finished
    // file.
    ASSERT_TRUE(mkWaitFor(operations.replaceBytes(created, "created")));
    ASSERT_TRUE(mkWaitFor(operations.replaceBytes(replaced, "replaced")));

    EXPECT_TRUE(MkFlushedFiles::ofProcess().holds(mkStatOf(created)));
    // An existing file gets its new modification time after the flush, so a second name for it
    // is flushed again.
    EXPECT_EQ(mkReadBytes(replaced), QByteArray("replaced"));
    EXPECT_FALSE(MkFlushedFiles::ofProcess().holds(mkStatOf(replaced)));
}

} // namespace
