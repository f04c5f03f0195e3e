/*
 * Exercises replaceBytesWithCopy, which gives a destination new bytes and may share an existing
 * copy instead of writing them again. Each parameterised case lays out a destination and a copy in
 * a temporary folder, runs the replacement, then compares bytes, inode numbers and link counts to
 * tell a shared file from a separate write. A plain replaceBytes on the same destination follows,
 * to show that the copy stays as it was after the link is broken. A separate test refuses in the
 * verify callback and expects both files untouched.
 */
#include "filesystem/mk_safe_file_operations.h"

#include "filesystem/mk_file_test_support.h"
#include "foundation/mk_async.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include <sys/stat.h>

namespace {

enum class CopyHolds { theBytes, otherBytes, nothing };

struct CopyCase
{
    const char *name;
    CopyHolds copy;
    bool destinationExists;
    // Whether the destination ends up as a second name of the copy.
    bool linked;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const CopyCase &copyCase, std::ostream *out)
{
    *out << copyCase.name;
}

class MkSafeFileCopyTest : public testing::TestWithParam<CopyCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_destination = m_folder.filePath(QStringLiteral("a.md"));
        m_copy = m_folder.filePath(QStringLiteral("snapshot.md"));
    }

    QTemporaryDir m_folder;
    QString m_destination;
    QString m_copy;
};

const QByteArray kNewBytes("the new content of the note\n");

TEST_P(MkSafeFileCopyTest, TheDestinationHoldsTheBytesAndTheCopyKeepsItsOwn)
{
    const CopyCase &copyCase = GetParam();
    const QByteArray copyBytes = copyCase.copy == CopyHolds::otherBytes ? QByteArray("stale\n") : kNewBytes;
    if (copyCase.copy != CopyHolds::nothing) {
        mkWriteBytes(m_copy, copyBytes, 0644);
    }
    if (copyCase.destinationExists) {
        mkWriteBytes(m_destination, "old", 0644);
        // Second 1'000 after the epoch lies so far back that a fresh modification time is plainly
        // later, whatever the file system's time resolution.
        mkSetTimes(m_destination, 1'000, 1'000);
    }

    EXPECT_TRUE(mkWaitFor(
        MkSafeFileOperations::instance().replaceBytesWithCopy(m_destination, kNewBytes, m_copy)));

    EXPECT_EQ(mkReadBytes(m_destination), kNewBytes);
    EXPECT_TRUE(mkTemporarySiblingNames(m_folder.path()).isEmpty());
    if (copyCase.destinationExists) {
        EXPECT_GT(mkStatOf(m_destination).st_mtim.tv_sec, 1'000);
    }
    if (copyCase.copy == CopyHolds::nothing) {
        // The missing copy must not be created as a by-product, so the folder lists the
        // destination alone.
        EXPECT_EQ(mkFolderEntries(m_folder.path()), QStringList {QStringLiteral("a.md")});
        return;
    }
    EXPECT_EQ(mkReadBytes(m_copy), copyBytes);
    // Both names lie in one folder and thus on one file system, where equal inode numbers mean one
    // file. Equal bytes would not prove that.
    const bool sameFile = mkStatOf(m_destination).st_ino == mkStatOf(m_copy).st_ino;
    EXPECT_EQ(sameFile, copyCase.linked);
    EXPECT_EQ(mkStatOf(m_copy).st_nlink, copyCase.linked ? 2u : 1u);

    // Every later write replaces the file, so the copy never sees it.
    EXPECT_TRUE(mkWaitFor(MkSafeFileOperations::instance().replaceBytes(m_destination, "later")));
    EXPECT_EQ(mkReadBytes(m_destination), QByteArray("later"));
    EXPECT_EQ(mkReadBytes(m_copy), copyBytes);
    // In the linked cases the count falls from 2 to 1, because the destination's name now leads to
    // a new inode.
    EXPECT_EQ(mkStatOf(m_copy).st_nlink, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, MkSafeFileCopyTest,
    testing::Values(CopyCase {"LinkedOverAnExistingFile", CopyHolds::theBytes, true, true},
                    CopyCase {"LinkedAsANewFile", CopyHolds::theBytes, false, true},
                    CopyCase {"ACopyOfOtherBytesIsWrittenOver", CopyHolds::otherBytes, true, false},
                    CopyCase {"AMissingCopyIsWrittenOver", CopyHolds::nothing, true, false}),
    [](const testing::TestParamInfo<CopyCase> &info) { return std::string(info.param.name); });

TEST(MkSafeFileCopyRefusalTest, ARefusedVerifyLeavesBothFilesAndNoSecondName)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString destination = folder.filePath(QStringLiteral("a.md"));
    const QString copy = folder.filePath(QStringLiteral("snapshot.md"));
    mkWriteBytes(destination, "old", 0644);
    mkWriteBytes(copy, kNewBytes, 0644);
    MkVerifyBeforeReplace refuse = []() -> QCoro::Task<bool> { co_return false; };

    EXPECT_FALSE(mkWaitFor(MkSafeFileOperations::instance().replaceBytesWithCopy(
        destination, kNewBytes, copy, std::move(refuse))));

    EXPECT_EQ(mkReadBytes(destination), QByteArray("old"));
    EXPECT_EQ(mkReadBytes(copy), kNewBytes);
    // A count of 1 shows that no link to the copy outlived the refusal, under the destination's
    // name or a temporary one.
    EXPECT_EQ(mkStatOf(copy).st_nlink, 1u);
    EXPECT_TRUE(mkTemporarySiblingNames(folder.path()).isEmpty());
}

} // namespace
