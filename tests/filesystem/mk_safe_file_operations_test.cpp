/*
 * Drives MkSafeFileOperations against real files in a temporary folder and checks contents,
 * permission bits, times and leftover temporary siblings after each operation. Most tests replace
 * one destination, a.md, through the awaitable or the blocking variant, while fixtures derived
 * from MkSafeFileOperationsTest add parameters or a private trash. Where a move must fail in a
 * chosen way, a test builds its own operations object around the scripted m_fake, and where times
 * matter it passes a manual clock. Errors are caught by fileSystemErrorOf and then taken apart
 * with fileSystemCauseOf. The last groups cover restoring a sibling, recognising sibling names and
 * moving paths to the trash.
 */
#include "filesystem/mk_safe_file_operations.h"

#include "filesystem/mk_file_test_support.h"
#include "platform/file_replacement/mk_fake_file_replacement_platform.h"
#include "foundation/mk_async.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QCoroTask>
#include <QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Fake = MkFakeFileReplacementPlatform;

// Runs `run` and gives the file-system error it raised; a test failure when it raised none.
std::optional<MkFileSystemException> fileSystemErrorOf(const std::function<void()> &run)
{
    // Exceptions of other types pass through, so an unexpected kind of failure ends the test
    // instead of being taken for the expected one.
    try {
        run();
    } catch (const MkFileSystemException &error) {
        return error;
    }
    // ADD_FAILURE does not stop the test, so callers assert that the optional is filled before
    // they dereference it.
    ADD_FAILURE() << "no file-system error was raised";
    return std::nullopt;
}

// The text of the cause that the final error carries.
QString causeMessage(const MkFileSystemException &error)
{
    return mkExceptionText(error.cause());
}

// The file-system error that the final error carries as its cause.
std::optional<MkFileSystemException> fileSystemCauseOf(const MkFileSystemException &error)
{
    // Rethrowing a null exception pointer is undefined behaviour, so an error without a cause has
    // to leave here.
    if (!error.cause()) {
        return std::nullopt;
    }
    try {
        // The type behind an exception_ptr can be seen only by throwing it again. A cause of
        // another type is swallowed below and gives nullopt, which callers treat as a failed
        // assertion.
        std::rethrow_exception(error.cause());
    } catch (const MkFileSystemException &cause) {
        return cause;
    } catch (...) {
    }
    return std::nullopt;
}

// Shared by most tests here: every test gets a fresh folder and a destination path inside it. The
// destination is not created, so a test that needs old content writes it first.
class MkSafeFileOperationsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_destination = m_folder.filePath(QStringLiteral("a.md"));
    }

    QString path(const QString &name) const { return m_folder.filePath(name); }

    // Blocks until the awaitable variant is done, and an exception from the task comes out of this
    // call, which is what lets fileSystemErrorOf wrap it. Without a verify argument an empty
    // callback is passed on.
    bool replace(const MkSafeFileOperations &operations, const QByteArray &bytes,
                 MkVerifyBeforeReplace verify = {}) const
    {
        return mkWaitFor(operations.replaceBytes(m_destination, bytes, std::move(verify)));
    }

    // The file-system error that replacing the destination by "new" raises, through the
    // asynchronous or the blocking variant.
    std::optional<MkFileSystemException> replacementErrorOf(bool synchronous) const
    {
        // The boolean result is dropped, since these callers expect an exception. A call that
        // returns normally is reported by fileSystemErrorOf.
        return fileSystemErrorOf([&] {
            if (synchronous) {
                MkSafeFileOperations::instance().replaceStringSync(m_destination,
                                                                   QStringLiteral("new"));
            } else {
                replace(MkSafeFileOperations::instance(), "new");
            }
        });
    }

    // Temporary siblings left in the folder.
    QStringList leftovers() const { return mkTemporarySiblingNames(m_folder.path()); }

    QTemporaryDir m_folder;
    QString m_destination;
    // Has an effect only in tests that pass it to their own operations object; the shared
    // instance() does not use it.
    Fake m_fake;
};

TEST_F(MkSafeFileOperationsTest, ReplacesExistingFileKeepingItsPermissionBits)
{
    // The old content is longer than the new, so a write over it in place without truncation would
    // leave a visible tail.
    mkWriteBytes(m_destination, "old content that is longer", 0600);

    EXPECT_TRUE(replace(MkSafeFileOperations::instance(), "new"));

    EXPECT_EQ(mkReadBytes(m_destination), QByteArray("new"));
    EXPECT_EQ(mkStatOf(m_destination).st_mode & 07777, 0600u);
    EXPECT_EQ(mkFolderEntries(m_folder.path()), QStringList {QStringLiteral("a.md")});
}

TEST_F(MkSafeFileOperationsTest, CreatesMissingFileWithTheUmaskPermissions)
{
    // The mask belongs to the whole process, so it is put back before the expectations. A new file
    // starts from 0666, and 0666 with the bits of 027 cleared gives the 0640 expected below.
    const mode_t previousMask = ::umask(027);
    const bool replaced = replace(MkSafeFileOperations::instance(), "fresh");
    ::umask(previousMask);

    EXPECT_TRUE(replaced);
    EXPECT_EQ(mkReadBytes(m_destination), QByteArray("fresh"));
    EXPECT_EQ(mkStatOf(m_destination).st_mode & 07777, 0640u);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(MkSafeFileOperationsTest, StringVariantsWriteUtf8)
{
    // The text mixes one-, two- and three-byte characters: its 8 UTF-16 units become 12 bytes in
    // UTF-8, so a Latin-1 or truncated write would not match.
    const QString text = QStringLiteral("Gr\u00fc\u00dfe \u2603\n");
    EXPECT_TRUE(mkWaitFor(MkSafeFileOperations::instance().replaceString(m_destination, text)));
    EXPECT_EQ(mkReadBytes(m_destination), text.toUtf8());

    const QString other = QStringLiteral("\u00e9t\u00e9");
    EXPECT_TRUE(MkSafeFileOperations::instance().replaceStringSync(m_destination, other));
    EXPECT_EQ(mkReadBytes(m_destination), other.toUtf8());
    EXPECT_TRUE(leftovers().isEmpty());
}

// The answer serves twice: the verify callback gives it, and the replacement must return the same
// value.
struct VerifyCase
{
    const char *name;
    bool answer;
    bool synchronous;
};

// Lets GoogleTest show the case name in failure output rather than a dump of the struct.
void PrintTo(const VerifyCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class MkSafeFileVerifyTest : public MkSafeFileOperationsTest,
                             public testing::WithParamInterface<VerifyCase>
{
};

TEST_P(MkSafeFileVerifyTest, OnlyATrueAnswerReplaces)
{
    const VerifyCase &testCase = GetParam();
    mkWriteBytes(m_destination, "old", 0644);
    // The arguments are access time, then modification time. The two differ, so a mix-up between
    // them would show when a refused replacement is compared with the earlier status.
    mkSetTimes(m_destination, 1'000'000'000, 1'100'000'000);
    const struct stat before = mkStatOf(m_destination);

    int calls = 0;
    bool leaseHeldDuringVerify = false;
    // Tries to take the same lease with an empty task. A false result means that the lease is
    // already held, hence the negation. A try is needed here, because waiting for the lease inside
    // the callback would block on the very replacement that is running it.
    const auto checkLeaseIsHeld = [&] {
        ++calls;
        // The verify callback runs under the destination's lease.
        leaseHeldDuringVerify = !mkWaitFor(
            MkCrossProcessLeaseService::instance().tryWithPathLeases(
                {m_destination}, []() -> QCoro::Task<void> { co_return; }));
    };
    bool result = false;
    if (testCase.synchronous) {
        result = MkSafeFileOperations::instance().replaceStringSync(
            m_destination, QStringLiteral("new"), [&] {
                checkLeaseIsHeld();
                return testCase.answer;
            });
    } else {
        result = replace(MkSafeFileOperations::instance(), "new",
                         [&]() -> QCoro::Task<bool> {
                             checkLeaseIsHeld();
                             co_return testCase.answer;
                         });
    }

    EXPECT_EQ(result, testCase.answer);
    // Exactly one call, so the answer that decided the outcome is the one given under the lease.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(leaseHeldDuringVerify);
    EXPECT_TRUE(leftovers().isEmpty());
    if (testCase.answer) {
        EXPECT_EQ(mkReadBytes(m_destination), QByteArray("new"));
    } else {
        // The status is taken before the bytes are read, because reading may itself move the
        // access time that is compared below.
        const struct stat after = mkStatOf(m_destination);
        EXPECT_EQ(mkReadBytes(m_destination), QByteArray("old"));
        EXPECT_EQ(mkNanoseconds(after.st_mtim), mkNanoseconds(before.st_mtim));
        EXPECT_EQ(mkNanoseconds(after.st_atim), mkNanoseconds(before.st_atim));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, MkSafeFileVerifyTest,
                         testing::Values(VerifyCase {"AsyncFalse", false, false},
                                         VerifyCase {"AsyncTrue", true, false},
                                         VerifyCase {"SyncFalse", false, true},
                                         VerifyCase {"SyncTrue", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The first writer takes the lease, reads "old" and pauses; the second has to wait for the lease.
// When its own check runs the file holds "first", so it answers false and writes nothing.
TEST_F(MkSafeFileOperationsTest, CheckThenReplaceIsAtomicBetweenConcurrentWriters)
{
    mkWriteBytes(m_destination, "old");
    const QString destination = m_destination;
    // Each writer replaces only the content it read; the pause lets the other writer run.
    const auto stillOld = [destination]() -> QCoro::Task<bool> {
        // The read comes before the pause. If the lease did not cover both the check and the
        // replacement, the two writers would each read "old" within the 30 ms and both would
        // replace the file.
        const bool unchanged = mkReadBytes(destination) == QByteArray("old");
        co_await QCoro::sleepFor(std::chrono::milliseconds(30));
        co_return unchanged;
    };
    const MkSafeFileOperations &operations = MkSafeFileOperations::instance();
    // A QCoro task starts running when it is created, so both replacements are under way before
    // either is awaited, and the first one created reaches the lease first.
    QCoro::Task<bool> first = operations.replaceBytes(m_destination, "first", stillOld);
    QCoro::Task<bool> second = operations.replaceBytes(m_destination, "second", stillOld);

    // The tasks are handed over as parameters rather than captures: parameters live in the
    // coroutine's frame, whereas captures would die with the temporary lambda object.
    const QList<bool> results = mkWaitFor(
        [](QCoro::Task<bool> a, QCoro::Task<bool> b) -> QCoro::Task<QList<bool>> {
            const bool firstResult = co_await a;
            const bool secondResult = co_await b;
            co_return QList<bool> {firstResult, secondResult};
        }(std::move(first), std::move(second)));

    EXPECT_EQ(results, (QList<bool> {true, false}));
    EXPECT_EQ(mkReadBytes(m_destination), QByteArray("first"));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(MkSafeFileOperationsTest, VerifyErrorBecomesTheRecognisableCause)
{
    mkWriteBytes(m_destination, "old");

    const auto error = fileSystemErrorOf([&] {
        replace(MkSafeFileOperations::instance(), "new", []() -> QCoro::Task<bool> {
            // An exception from the callback is not the same as the answer false: it ends in an
            // error for the caller, not in a plain false result.
            throw MkFormatException(QStringLiteral("Unsupported version"));
            // Never reached, but its presence makes the lambda a coroutine, so the exception is
            // stored in the task and appears when the task is awaited, not when the callback is
            // called.
            co_return true;
        });
    });

    ASSERT_TRUE(error);
    // Nothing stands between the colon and the semicolon: the list of recovery files is empty
    // because no temporary file is kept when the check fails.
    EXPECT_EQ(error->message(), QStringLiteral("Safe replacement failed; recovery file(s): ; "
                                               "cause: Unsupported version"));
    EXPECT_EQ(error->path(), m_destination);
    // The original type must stay reachable beneath the file-system error, so callers can still
    // tell a format problem from a disk problem.
    EXPECT_NE(error->findInChain<MkFormatException>(), nullptr);
    EXPECT_EQ(mkReadBytes(m_destination), QByteArray("old"));
    EXPECT_TRUE(leftovers().isEmpty());
}

// The cause text is compared twice, as the tail of the outer message and as the full message of
// the nested error.
struct RefusedDestinationCase
{
    const char *name;
    bool symbolicLink;
    const char *cause;
};

void PrintTo(const RefusedDestinationCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class MkSafeFileRefusedDestinationTest : public MkSafeFileOperationsTest,
                                         public testing::WithParamInterface<RefusedDestinationCase>
{
};

TEST_P(MkSafeFileRefusedDestinationTest, FailsWithTheRefusalAsCauseAndNoRecoveryFile)
{
    const RefusedDestinationCase &testCase = GetParam();
    const QString target = path(QStringLiteral("target.md"));
    // Written in both cases, though only the link points to it. Its bytes show at the end that the
    // replacement did not follow the link and write through it.
    mkWriteBytes(target, "target");
    if (testCase.symbolicLink) {
        ASSERT_TRUE(QFile::link(target, m_destination));
    } else {
        ASSERT_TRUE(QDir().mkdir(m_destination));
    }

    // Both variants run against the same destination, so the second pass also depends on the first
    // refusal having left the link or folder in place.
    for (const bool synchronous : {false, true}) {
        const auto error = replacementErrorOf(synchronous);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(),
                  QStringLiteral("Safe replacement failed; recovery file(s): ; cause: ")
                      + QString::fromUtf8(testCase.cause));
        EXPECT_EQ(error->path(), m_destination);
        const auto cause = fileSystemCauseOf(*error);
        ASSERT_TRUE(cause);
        EXPECT_EQ(cause->message(), QString::fromUtf8(testCase.cause));
        EXPECT_EQ(cause->path(), m_destination);
    }
    EXPECT_EQ(QFileInfo(m_destination).isSymLink(), testCase.symbolicLink);
    EXPECT_EQ(mkReadBytes(target), QByteArray("target"));
    EXPECT_TRUE(leftovers().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MkSafeFileRefusedDestinationTest,
    testing::Values(
        RefusedDestinationCase {"SymbolicLink", true, "Refusing to replace a symbolic link"},
        RefusedDestinationCase {"Folder", false, "Replacement destination is not a regular file"}),
    [](const auto &info) { return std::string(info.param.name); });

struct ReadOnlyDestinationCase
{
    const char *name;
    mode_t mode;
    // Whether the superuser may still write it: a file with any write bit is writable for root.
    bool writableForSuperuser;
};

void PrintTo(const ReadOnlyDestinationCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class MkSafeFileReadOnlyDestinationTest
    : public MkSafeFileOperationsTest,
      public testing::WithParamInterface<ReadOnlyDestinationCase>
{
};

// The rename would need only the folder: a file the user may not write must stay as it is.
TEST_P(MkSafeFileReadOnlyDestinationTest, IsNotReplacedAndKeepsItsBytesAndMode)
{
    const ReadOnlyDestinationCase &testCase = GetParam();
    // Cases without this flag run for root too and still expect the refusal, so the outcome for
    // 0444 and 0400 must not depend on who runs the test.
    if (testCase.writableForSuperuser && ::geteuid() == 0) {
        GTEST_SKIP() << "the superuser may write a file with a write bit";
    }
    mkWriteBytes(m_destination, "kept", testCase.mode);
    mkSetTimes(m_destination, 1'000'000, 2'000'000);

    for (const bool synchronous : {false, true}) {
        SCOPED_TRACE(synchronous ? "synchronous" : "asynchronous");
        const auto error = replacementErrorOf(synchronous);
        ASSERT_TRUE(error);
        // Only the beginning is compared, which leaves room for a system error text after it. The
        // exact message is checked on the nested error below.
        EXPECT_TRUE(error->message().startsWith(
            QStringLiteral("Safe replacement failed; recovery file(s): ; cause: Replacement "
                           "destination is read-only")))
            << error->message().toStdString();
        const auto cause = fileSystemCauseOf(*error);
        ASSERT_TRUE(cause);
        EXPECT_EQ(cause->message(), QStringLiteral("Replacement destination is read-only"));
        // The refusal carries the code that a failed attempt to write the file would give, so
        // callers can treat it as a permission error.
        EXPECT_EQ(cause->osErrorCode(), EACCES);
        EXPECT_EQ(cause->path(), m_destination);
    }
    EXPECT_EQ(mkReadBytes(m_destination), QByteArray("kept"));
    const struct stat status = mkStatOf(m_destination);
    EXPECT_EQ(status.st_mode & 07777, testCase.mode);
    EXPECT_EQ(status.st_mtim.tv_sec, 2'000'000);
    // The complete folder listing also rules out a temporary file left by either of the two
    // attempts.
    EXPECT_EQ(mkFolderEntries(m_folder.path()), QStringList{QStringLiteral("a.md")});
}

// In 0466 the owner may only read while group and others may write. It shows that a write bit
// somewhere in the mode is not enough: what counts is whether the current user may write.
INSTANTIATE_TEST_SUITE_P(
    Modes, MkSafeFileReadOnlyDestinationTest,
    testing::Values(ReadOnlyDestinationCase{"NoWriteBit", 0444, false},
                    ReadOnlyDestinationCase{"OwnerOnlyReads", 0400, false},
                    ReadOnlyDestinationCase{"OthersMayWriteButNotTheOwner", 0466, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The clock stands one microsecond before the old modification time, so using it directly would
// move the file's time backwards. The result must be the old time plus two seconds, 1'700'000'002,
// with no fraction.
TEST_F(MkSafeFileOperationsTest, ModificationTimeAdvancesEvenWhenTheClockIsBehind)
{
    constexpr qint64 oldModified = 1'700'000'000;
    constexpr qint64 oldAccessed = 1'600'000'000;
    mkWriteBytes(m_destination, "old");
    mkSetTimes(m_destination, oldAccessed, oldModified);
    MkManualClock behind(MkDateTime::fromMicrosecondsSinceEpoch(oldModified * 1'000'000 - 1, true));
    const MkSafeFileOperations operations(MkCrossProcessLeaseService::instance(),
                                          MkFileReplacementPlatform::system(), behind);

    EXPECT_TRUE(replace(operations, "new"));

    const struct stat after = mkStatOf(m_destination);
    EXPECT_EQ(mkNanoseconds(after.st_mtim), (oldModified + 2) * 1'000'000'000);
    // The access time is carried over from the old file exactly, although the modification time is
    // set anew.
    EXPECT_EQ(mkNanoseconds(after.st_atim), oldAccessed * 1'000'000'000);
}

TEST_F(MkSafeFileOperationsTest, ModificationTimeIsTheClockWhenItIsLater)
{
    constexpr qint64 oldModified = 1'700'000'000;
    mkWriteBytes(m_destination, "old");
    mkSetTimes(m_destination, oldModified, oldModified);
    // Sixty seconds and 123'456 microseconds past the old time. The fraction shows that the
    // clock's value is stored to the microsecond and not rounded to seconds.
    const qint64 clockMicroseconds = (oldModified + 60) * 1'000'000 + 123'456;
    MkManualClock later(MkDateTime::fromMicrosecondsSinceEpoch(clockMicroseconds, true));
    const MkSafeFileOperations operations(MkCrossProcessLeaseService::instance(),
                                          MkFileReplacementPlatform::system(), later);

    EXPECT_TRUE(operations.replaceStringSync(m_destination, QStringLiteral("new")));

    // One microsecond is 1000 nanoseconds, the unit in which the file's time is compared.
    EXPECT_EQ(mkNanoseconds(mkStatOf(m_destination).st_mtim), clockMicroseconds * 1000);
}

// The name is built from the destination's name, the process id, the clock's microseconds and an
// attempt number. With the clock fixed, all of it can be predicted, and the error message then
// reveals which attempt was used.
TEST_F(MkSafeFileOperationsTest, TemporaryNameCarriesProcessTimeAndFirstFreeAttempt)
{
    mkWriteBytes(m_destination, "old");
    const qint64 microseconds = 1'712'345'678'901'234;
    MkManualClock clock(MkDateTime::fromMicrosecondsSinceEpoch(microseconds, true));
    const QString prefix = QStringLiteral(".a.md.mnemark_%1_%2_")
                               .arg(QCoreApplication::applicationPid())
                               .arg(microseconds);
    // Attempt 0 is taken by someone else, so the replacement must use attempt 1.
    mkWriteBytes(path(prefix + QStringLiteral("0.tmp")), "someone else's");
    // The move has to fail here: after a success the temporary file would be gone and its name
    // could not be observed.
    m_fake.failAlwaysWith(5);
    const MkSafeFileOperations operations(MkCrossProcessLeaseService::instance(), m_fake, clock);

    const auto error = fileSystemErrorOf([&] { replace(operations, "new"); });

    ASSERT_TRUE(error);
    const QString expectedTemporary = path(prefix + QStringLiteral("1.tmp"));
    EXPECT_EQ(error->message(), QStringLiteral("Safe replacement failed; recovery file(s): ")
                                    + expectedTemporary
                                    + QStringLiteral("; cause: Could not replace file while "
                                                     "preserving Windows metadata: ReplaceFileW "
                                                     "failed (error 5)"));
    // The file that held attempt 0 must be skipped, neither overwritten nor cleaned up, even
    // though its name matches the pattern.
    EXPECT_EQ(mkReadBytes(path(prefix + QStringLiteral("0.tmp"))), QByteArray("someone else's"));
}

// Error 5 ends the replacement after a single call, unlike the sharing errors 32 and 33 in the
// tests below. The caller is then told where the complete new content lies.
TEST_F(MkSafeFileOperationsTest, AccessDeniedIsNotRetriedAndKeepsTheCompleteTemporaryFile)
{
    mkWriteBytes(m_destination, "old");
    m_fake.failAlwaysWith(5);
    const MkSafeFileOperations operations(MkCrossProcessLeaseService::instance(), m_fake);

    const auto error = fileSystemErrorOf([&] { replace(operations, "new"); });

    ASSERT_TRUE(error);
    EXPECT_EQ(m_fake.calls().size(), 1);
    const auto cause = fileSystemCauseOf(*error);
    ASSERT_TRUE(cause);
    // The helper that reads the text of the cause and the one that recovers its type must agree on
    // the same nested error.
    EXPECT_EQ(causeMessage(*error), cause->message());
    EXPECT_EQ(cause->osErrorCode(), 5);
    EXPECT_TRUE(cause->osError().contains(QStringLiteral("ReplaceFileW failed")));
    EXPECT_EQ(mkReadBytes(m_destination), QByteArray("old"));
    // The destination still holds the old content, so the complete new one is kept for recovery.
    const QStringList left = leftovers();
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(error->message().contains(path(left.first())));
    EXPECT_EQ(mkReadBytes(path(left.first())), QByteArray("new"));
    // The way back from the kept file to its destination works from the name alone, which is what
    // a later restore relies on.
    EXPECT_EQ(*mkSaveTemporaryDestinationPath(path(left.first())), m_destination);
}

// Error 32 counts as temporary: one first call and six retries, each after a wait, make seven
// calls. With at least 12 ms per wait, a replacement that fails for good takes 72 ms or more.
TEST_F(MkSafeFileOperationsTest, SharingViolationIsRetriedSevenTimesWithSixWaits)
{
    mkWriteBytes(m_destination, "old");
    m_fake.failAlwaysWith(32);
    const MkSafeFileOperations operations(MkCrossProcessLeaseService::instance(), m_fake);

    for (const bool synchronous : {false, true}) {
        m_fake.failAlwaysWith(32);
        // The fake keeps one growing list of calls over both passes, so the calls of this pass are
        // those after the current size.
        const qsizetype callsBefore = m_fake.calls().size();
        const auto error = fileSystemErrorOf([&] {
            if (synchronous) {
                operations.replaceStringSync(m_destination, QStringLiteral("new"));
            } else {
                replace(operations, "new");
            }
        });
        ASSERT_TRUE(error);
        const QList<Fake::Call> calls = m_fake.calls().mid(callsBefore);
        ASSERT_EQ(calls.size(), 7);
        for (qsizetype index = 1; index < calls.size(); ++index) {
            // Starts from the second call, because seven calls have six gaps. Only a lower bound
            // is checked, as a loaded machine may stretch a wait.
            EXPECT_GE(calls[index].monotonicMicroseconds - calls[index - 1].monotonicMicroseconds,
                      12'000)
                << "wait " << index;
        }
        const auto cause = fileSystemCauseOf(*error);
        ASSERT_TRUE(cause);
        EXPECT_EQ(cause->osErrorCode(), 32);
        EXPECT_EQ(mkReadBytes(m_destination), QByteArray("old"));
    }
}

TEST_F(MkSafeFileOperationsTest, SharingViolationThatPassesEndsInAReplacement)
{
    mkWriteBytes(m_destination, "old");
    // Two scripted failures, 32 and then 33, use up the first two calls, and the third goes
    // through. This makes three calls in all and shows that both codes are retried.
    m_fake.setAnswers({{32}, {33}});
    const MkSafeFileOperations operations(MkCrossProcessLeaseService::instance(), m_fake);

    EXPECT_TRUE(replace(operations, "new"));

    EXPECT_EQ(m_fake.calls().size(), 3);
    EXPECT_EQ(mkReadBytes(m_destination), QByteArray("new"));
    EXPECT_TRUE(leftovers().isEmpty());
}

// The effect is what the fake does to the files on disk while it still reports an error.
struct RecoveryCase
{
    const char *name;
    Fake::Effect effect;
};

void PrintTo(const RecoveryCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class MkSafeFileRecoveryTest : public MkSafeFileOperationsTest,
                               public testing::WithParamInterface<RecoveryCase>
{
};

// A move that reported failure but left the new content in place, or left no destination at
// all, still ends with the destination holding the new bytes.
TEST_P(MkSafeFileRecoveryTest, FailedMoveIsRecovered)
{
    mkWriteBytes(m_destination, "old", 0640);
    // Error 5 with the old content left in place raises an exception in the earlier test. Here the
    // call succeeds with the same code, so the outcome must depend on what is found on disk after
    // the failed move.
    m_fake.setAnswers({{5, GetParam().effect}});
    const MkSafeFileOperations operations(MkCrossProcessLeaseService::instance(), m_fake);

    EXPECT_TRUE(replace(operations, "new"));

    EXPECT_EQ(mkReadBytes(m_destination), QByteArray("new"));
    // When the destination was removed there is no old file left to ask, so its 0640 must have
    // been read or applied before the move.
    EXPECT_EQ(mkStatOf(m_destination).st_mode & 07777, 0640u);
    EXPECT_TRUE(leftovers().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Effects, MkSafeFileRecoveryTest,
    testing::Values(RecoveryCase {"ReplacedAnyway", Fake::Effect::replaceAnyway},
                    RecoveryCase {"DestinationRemoved", Fake::Effect::removeDestination}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MkSafeFileOperationsTest, BusyLeaseRaisesTheTimeoutAndLeavesNothingBehind)
{
    mkWriteBytes(m_destination, "old");
    // Takes the destination's lease through a separate handle, so the replacement meets a holder
    // that does not let go while it waits.
    MkLeaseHandle held = MkLeaseHandle::open(MkCrossProcessLeaseResource::path(m_destination));
    ASSERT_TRUE(held.tryLock());

    // The time-out comes out as its own type, which lets callers tell a busy file from a failed
    // write and try again.
    EXPECT_THROW(replace(MkSafeFileOperations::instance(), "new"),
                 MkCrossProcessLeaseTimeoutException);
    held.release();

    EXPECT_EQ(mkReadBytes(m_destination), QByteArray("old"));
    EXPECT_TRUE(leftovers().isEmpty());
}

// The sibling's bytes win but the destination's permission bits stay: the sibling has 0600, the
// destination 0640, and 0640 is expected afterwards.
TEST_F(MkSafeFileOperationsTest, RestoreMovesTheSiblingOntoAnExistingDestination)
{
    mkWriteBytes(m_destination, "old", 0640);
    // An old date makes it visible that a restore counts as a change: the modification time must
    // move forward, not stay or be lost.
    mkSetTimes(m_destination, 1'700'000'000, 1'700'000'000);
    const QString sibling = path(QStringLiteral(".a.md.mnemark_12_345_6.tmp"));
    mkWriteBytes(sibling, "recovered content", 0600);

    mkWaitFor(MkSafeFileOperations::instance().restoreTemporaryFile(sibling));

    EXPECT_EQ(mkReadBytes(m_destination), QByteArray("recovered content"));
    EXPECT_FALSE(QFileInfo::exists(sibling));
    const struct stat after = mkStatOf(m_destination);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_GT(mkNanoseconds(after.st_mtim), 1'700'000'000LL * 1'000'000'000);
}

// With no destination there is nothing to replace and no permission bits to carry over, so the
// sibling simply takes the name. The folder listing proves both that a.md exists and that the
// sibling is gone.
TEST_F(MkSafeFileOperationsTest, RestoreCreatesAMissingDestination)
{
    const QString sibling = path(QStringLiteral(".a.md.mnemark_1_2_0.tmp"));
    mkWriteBytes(sibling, "content", 0600);

    mkWaitFor(MkSafeFileOperations::instance().restoreTemporaryFile(sibling));

    EXPECT_EQ(mkReadBytes(m_destination), QByteArray("content"));
    EXPECT_EQ(mkFolderEntries(m_folder.path()), QStringList {QStringLiteral("a.md")});
}

// The three flags set up the obstacle before the call. The last field tells which path the error
// must carry: the destination if true, the sibling if false.
struct RestoreRefusalCase
{
    const char *name;
    const char *siblingName;
    bool siblingIsFolder;
    bool destinationIsFolder;
    bool destinationIsLink;
    const char *message;
    bool pathIsDestination;
};

void PrintTo(const RestoreRefusalCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class MkSafeFileRestoreRefusalTest : public MkSafeFileOperationsTest,
                                     public testing::WithParamInterface<RestoreRefusalCase>
{
};

TEST_P(MkSafeFileRestoreRefusalTest, RefusesAndChangesNothing)
{
    const RestoreRefusalCase &testCase = GetParam();
    const QString sibling = path(QString::fromUtf8(testCase.siblingName));
    if (testCase.siblingIsFolder) {
        ASSERT_TRUE(QDir().mkdir(sibling));
    } else {
        mkWriteBytes(sibling, "sibling");
    }
    // Present in every case so that the final check is uniform, but it matters for the link: a
    // restore that followed the link would overwrite it.
    const QString target = path(QStringLiteral("target.md"));
    mkWriteBytes(target, "target");
    if (testCase.destinationIsFolder) {
        ASSERT_TRUE(QDir().mkdir(m_destination));
    } else if (testCase.destinationIsLink) {
        ASSERT_TRUE(QFile::link(target, m_destination));
    }

    // Unlike a failed replacement, a refused restore raises its message directly, without the
    // "Safe replacement failed" wrapper, so the whole text is compared.
    const auto error = fileSystemErrorOf(
        [&] { mkWaitFor(MkSafeFileOperations::instance().restoreTemporaryFile(sibling)); });

    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QString::fromUtf8(testCase.message));
    EXPECT_EQ(error->path(), testCase.pathIsDestination ? m_destination : sibling);
    // A refused restore must not consume the sibling, since it may be the last place where the new
    // content exists.
    EXPECT_TRUE(QFileInfo::exists(sibling));
    EXPECT_EQ(mkReadBytes(target), QByteArray("target"));
}

// The first two rows are refused because of the sibling, its name or its kind, and the last two
// because of the destination. In the first two rows a.md does not exist, so the refusal cannot
// come from there.
INSTANTIATE_TEST_SUITE_P(
    Refusals, MkSafeFileRestoreRefusalTest,
    testing::Values(
        RestoreRefusalCase {"UnrecognisedName", "a.md.tmp", false, false, false,
                            "Not a recognized Mnemark save temporary file", false},
        RestoreRefusalCase {"SiblingIsFolder", ".a.md.mnemark_1_2_3.tmp", true, false, false,
                            "Save temporary path is not a regular file", false},
        RestoreRefusalCase {"DestinationIsFolder", ".a.md.mnemark_1_2_3.tmp", false, true, false,
                            "Restore destination is not a replaceable file", true},
        RestoreRefusalCase {"DestinationIsLink", ".a.md.mnemark_1_2_3.tmp", false, false, true,
                            "Restore destination is not a replaceable file", true}),
    [](const auto &info) { return std::string(info.param.name); });

// An empty destination means that the path must be rejected.
struct TemporaryNameCase
{
    const char *name;
    const char *path;
    std::optional<const char *> destination;
};

void PrintTo(const TemporaryNameCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class MkSaveTemporaryDestinationPathTest : public testing::TestWithParam<TemporaryNameCase>
{
};

// The paths are plain text and their folders need not exist, so the answer follows from the name
// and not from the disk.
TEST_P(MkSaveTemporaryDestinationPathTest, RecognisesOnlySiblingNames)
{
    const TemporaryNameCase &testCase = GetParam();
    const std::optional<QString> destination =
        mkSaveTemporaryDestinationPath(QString::fromUtf8(testCase.path));
    if (testCase.destination) {
        ASSERT_TRUE(destination);
        EXPECT_EQ(*destination, QString::fromUtf8(*testCase.destination));
    } else {
        // The streamed text is evaluated only when the expectation fails, that is, when there is a
        // value to dereference.
        EXPECT_FALSE(destination) << destination->toStdString();
    }
}

// One leading dot and the last suffix are taken off, and the rest is the name: "..x.y" plus suffix
// gives ".x.y", and a name that itself ends in a suffix keeps its inner one. A rest that is empty,
// "." or ".." is refused because it names no file, while "..." is an ordinary name. Numbers must
// be ASCII digits, and a newline within or after the name is refused.
INSTANTIATE_TEST_SUITE_P(
    Names, MkSaveTemporaryDestinationPathTest,
    testing::Values(
        TemporaryNameCase {"Sibling", "/notes/.a.md.mnemark_12_345_6.tmp", "/notes/a.md"},
        TemporaryNameCase {"DotsInName", "/n/..x.y.mnemark_1_2_3.tmp", "/n/.x.y"},
        TemporaryNameCase {"GreedyName", "/n/.a.mnemark_1_2_3.tmp.mnemark_4_5_6.tmp",
                           "/n/a.mnemark_1_2_3.tmp"},
        TemporaryNameCase {"Relative", ".a.md.mnemark_1_2_3.tmp", "./a.md"},
        TemporaryNameCase {"EmptyGroup", "/n/..mnemark_1_2_3.tmp", std::nullopt},
        TemporaryNameCase {"GroupIsDot", "/n/...mnemark_1_2_3.tmp", std::nullopt},
        TemporaryNameCase {"GroupIsDotDot", "/n/....mnemark_1_2_3.tmp", std::nullopt},
        TemporaryNameCase {"GroupOfThreeDots", "/n/.....mnemark_1_2_3.tmp", "/n/..."},
        TemporaryNameCase {"NoLeadingDot", "/n/a.md.mnemark_1_2_3.tmp", std::nullopt},
        TemporaryNameCase {"MissingNumber", "/n/.a.md.mnemark_1_2.tmp", std::nullopt},
        TemporaryNameCase {"UpperCase", "/n/.a.md.MNEMARK_1_2_3.tmp", std::nullopt},
        TemporaryNameCase {"FinalNewline", "/n/.a.md.mnemark_1_2_3.tmp\n", std::nullopt},
        TemporaryNameCase {"NewlineInName", "/n/.a\nb.mnemark_1_2_3.tmp", std::nullopt},
        TemporaryNameCase {"ArabicDigits", "/n/.a.md.mnemark_\u0661_2_3.tmp", std::nullopt},
        TemporaryNameCase {"OrdinaryNote", "/n/a.md", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// Points the environment at the test folder so that nothing reaches the user's real trash. The
// variables belong to the whole process, hence the restore in TearDown.
class MkSafeFileTrashTest : public MkSafeFileOperationsTest
{
protected:
    void SetUp() override
    {
        // Has to run first, since the paths set below are built from the folder that it checks.
        MkSafeFileOperationsTest::SetUp();
        // The trash of the home folder's file system, kept inside the test folder.
        m_savedHome = qgetenv("HOME");
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", QFile::encodeName(m_folder.path()));
        ASSERT_TRUE(QDir().mkdir(path(QStringLiteral("data"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("data"))));
    }

    void TearDown() override
    {
        qputenv("HOME", m_savedHome);
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing. Writing back an empty value would turn "unset" into "set", so the two are kept
        // apart.
        if (m_savedDataHome.isNull()) {
            qunsetenv("XDG_DATA_HOME");
        } else {
            qputenv("XDG_DATA_HOME", m_savedDataHome);
        }
    }

    QByteArray m_savedHome;
    QByteArray m_savedDataHome;
};

TEST_F(MkSafeFileTrashTest, MovesFilesAndFoldersAndListsWhatRemains)
{
    mkWriteBytes(m_destination, "note");
    const QString folder = path(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    mkWriteBytes(folder + QStringLiteral("/inner.md"), "inner");
    // A kernel file cannot be renamed into any trash.
    const QString unmovable = QStringLiteral("/proc/self/status");
    const QString missing = path(QStringLiteral("missing.md"));

    // The path that cannot be moved stands second, so the folder at the end shows that one failure
    // does not stop the rest.
    const MkTrashResult result = mkWaitFor(MkSafeFileOperations::instance().moveToTrash(
        {m_destination, unmovable, missing, folder}));

    // The missing file is not listed: a path that is already gone does not count as remaining.
    EXPECT_EQ(result.remainingPaths, QStringList {unmovable});
    EXPECT_FALSE(result.allMoved());
    EXPECT_FALSE(QFileInfo::exists(m_destination));
    EXPECT_FALSE(QFileInfo::exists(folder));
    // In the trash layout used on Linux desktops, the moved items lie below Trash/files in the
    // data folder, under their own names.
    EXPECT_EQ(mkReadBytes(path(QStringLiteral("data/Trash/files/a.md"))), QByteArray("note"));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("data/Trash/files/folder/inner.md"))));
}

TEST_F(MkSafeFileTrashTest, RelativePathsAreReportedAbsoluteAndEmptyListMovesNothing)
{
    // With nothing to move nothing can remain, so an empty list counts as complete success.
    const MkTrashResult empty = mkWaitFor(MkSafeFileOperations::instance().moveToTrash({}));
    EXPECT_TRUE(empty.allMoved());

    // The working folder is shared by the whole process, so it is put back before the expectation.
    // The relative path therefore has to be resolved while /proc is still current, and
    // "self/status" comes back as "/proc/self/status".
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral("/proc")));
    const MkTrashResult result = mkWaitFor(
        MkSafeFileOperations::instance().moveToTrash({QStringLiteral("self/status")}));
    QDir::setCurrent(previous);

    EXPECT_EQ(result.remainingPaths, QStringList {QStringLiteral("/proc/self/status")});
}

} // namespace
