/*
 * Checks leases that let one holder at a time work on a path, across coroutines, threads and
 * processes. A path is normalised to a key, and the hash of the key names a lock file in the lock
 * folder; a set of resources is freed of repeats and sorted by key before it is locked. withLeases
 * waits up to a time limit, tryWithLeases gives up at once, and withLeasesSync blocks the calling
 * thread. Further tests cover the permissions of the lock folder, and the last one starts this
 * program twice to let two processes compete.
 */
#include "coordination/mk_cross_process_lease_service.h"
#include "foundation/mk_async.h"
#include "persistence/mk_app_storage_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// GoogleTest builds a new fixture for each test, so every test has its own temporary folder and
// meets no lock files of another. The service itself is one shared instance.
class LeaseTest : public testing::Test
{
protected:
    MkCrossProcessLeaseResource resource(const QString &name) const
    {
        // The lock files go to a "locks" folder beside the resources and not to the default lock
        // folder of the user.
        return MkCrossProcessLeaseResource::path(m_folder.filePath(name), MkPathRules::host(),
                                                 m_folder.filePath(QStringLiteral("locks")));
    }

    QTemporaryDir m_folder;
    const MkCrossProcessLeaseService &m_service = MkCrossProcessLeaseService::instance();
};

TEST(MkLeaseNameTest, HashFollowsFnv1a64AsSignedHex)
{
    // The FNV-1a value of "a" is 0xaf63dc4c8601ec8c. Its top bit is set, so as a signed number it
    // is negative and is written as a minus sign with the magnitude 509c23b379fe1374.
    EXPECT_EQ(MkCrossProcessLeaseResource::hashKey(QStringLiteral("a")),
              QStringLiteral("-509c23b379fe1374"));
    const MkPathRules windows(MkPathStyle::windows, [] { return QStringLiteral("C:\\"); });
    const auto resource = MkCrossProcessLeaseResource::path(QStringLiteral("c:\\w\\a.md"), windows,
                                                            QStringLiteral("/locks"));
    EXPECT_EQ(resource.key, QStringLiteral("c:\\w\\a.md"));
    // The file name comes from the key alone. Processes that disagree on this text would lock
    // different files and no longer exclude each other.
    EXPECT_EQ(resource.lockFilePath, QStringLiteral("/locks/6f381bfdeba886ad.lock"));
    EXPECT_EQ(resource.description, QStringLiteral("c:\\w\\a.md"));
}

TEST(MkLeaseNameTest, FormatPadsMagnitudesToSixteenCharacters)
{
    struct Case
    {
        quint64 hash;
        const char *text;
    };
    // The padding goes in front of the whole text, sign included: all bits set means -1, written
    // as fourteen zeros and then "-1". The lowest signed value needs sixteen digits and a sign, so
    // its text is seventeen characters long and is not cut.
    const Case cases[] = {
        {0x1ULL, "0000000000000001"},
        {0x7fffffffffffffffULL, "7fffffffffffffff"},
        {0xffffffffffffffffULL, "00000000000000-1"},
        {0xfff0000000000000ULL, "-10000000000000"}, // 14 digits: "-" and zeros before it
        {0x8000000000000000ULL, "-8000000000000000"},
    };
    for (const Case &c : cases) {
        QString expected = QString::fromUtf8(c.text);
        // Applies to the fourth entry alone, which has a sign and fourteen digits and so lacks one
        // character.
        if (expected.size() < 16) {
            expected = expected.rightJustified(16, u'0');
        }
        EXPECT_EQ(MkCrossProcessLeaseResource::formatHash(c.hash), expected) << c.text;
    }
    // States the padded text literally, so this case does not rest on the padding done in the
    // loop.
    EXPECT_EQ(MkCrossProcessLeaseResource::formatHash(0xfff0000000000000ULL),
              QStringLiteral("0-10000000000000"));
}

// The first two spellings share the key c:\w\a.md, so three resources become two. Without this a
// caller naming a path twice would wait for a lease that it holds itself.
TEST(MkLeaseNameTest, SamePathInAnotherFormTakesOneLease)
{
    const MkPathRules windows(MkPathStyle::windows, [] { return QStringLiteral("C:\\"); });
    const QList<MkCrossProcessLeaseResource> resources = {
        MkCrossProcessLeaseResource::path(QStringLiteral("C:\\W\\a.md"), windows, QStringLiteral("/l")),
        MkCrossProcessLeaseResource::path(QStringLiteral("c:/w/./A.md"), windows, QStringLiteral("/l")),
        MkCrossProcessLeaseResource::path(QStringLiteral("c:\\b.md"), windows, QStringLiteral("/l")),
    };
    const auto ordered = MkCrossProcessLeaseService::orderedResources(resources);
    ASSERT_EQ(ordered.size(), 2);
    // The result is sorted by key, not by the order given: b.md was last and comes first. A common
    // order keeps two holders from each waiting for the other.
    EXPECT_EQ(ordered[0].key, QStringLiteral("c:\\b.md"));
    // The last resource of a key is the one used.
    EXPECT_EQ(ordered[1].description, QStringLiteral("c:/w/./A.md"));
}

TEST_F(LeaseTest, HeldResourceTimesOutWithItsDescription)
{
    const auto held = resource(QStringLiteral("note.md"));
    std::exception_ptr nestedError;
    mkWaitFor(m_service.withLeases(
        {held},
        [&]() -> QCoro::Task<> {
            // Braced lists inside a co_await expression trip GCC 12; name the list first.
            const QList<MkCrossProcessLeaseResource> again {held};
            // The error is carried out of the coroutine and examined afterwards. A fatal ASSERT
            // macro could not be used here, because it contains a plain return, which a coroutine
            // does not allow.
            try {
                co_await m_service.withLeases(again, []() -> QCoro::Task<> { co_return; }, 30ms);
            } catch (...) {
                nestedError = std::current_exception();
            }
        },
        1s));
    // A nested lease on a held resource is refused like one from another process.
    ASSERT_TRUE(nestedError);
    // Any other exception type passes this handler and fails the test.
    try {
        std::rethrow_exception(nestedError);
    } catch (const MkCrossProcessLeaseTimeoutException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Timed out waiting for cross-process lease"));
        EXPECT_EQ(error.path(), held.description);
    }
}

TEST_F(LeaseTest, ZeroTimeOutStillTakesAFreeLease)
{
    // Even with no time to wait, one attempt must be made before the limit counts.
    const int result = mkWaitFor(m_service.withLeases(
        {resource(QStringLiteral("a"))}, []() -> QCoro::Task<int> { co_return 7; }, 0ms));
    EXPECT_EQ(result, 7);
}

TEST_F(LeaseTest, FailingActionReleasesEveryLeaseBeforeTheErrorArrives)
{
    const QList<MkCrossProcessLeaseResource> both = {resource(QStringLiteral("a")),
                                                     resource(QStringLiteral("b"))};
    EXPECT_THROW(mkWaitFor(m_service.withLeases(
                     both,
                     []() -> QCoro::Task<> {
                         // The throw happens inside a coroutine only because of the co_return
                         // after it. Without that line the lambda would be a plain function and
                         // would throw when called, not when its task is awaited.
                         throw MkStateException(QString::fromUtf8("boom"));
                         co_return;
                     },
                     100ms)),
                 MkStateException);
    // Succeeds only if both resources are free, so a lease left behind by the failed action would
    // show here.
    EXPECT_TRUE(mkWaitFor(m_service.tryWithLeases(both, []() -> QCoro::Task<> { co_return; })));
}

TEST_F(LeaseTest, TryOnABusyResourceRunsNothingAndHoldsNothing)
{
    const auto a = resource(QStringLiteral("a"));
    const auto b = resource(QStringLiteral("b"));
    // Takes the lock of b through a handle of its own, standing in for another holder that the
    // service call runs into.
    MkLeaseHandle holder = MkLeaseHandle::open(b);
    ASSERT_TRUE(holder.tryLock());
    bool ran = false;
    // Sorted by key, a is locked first and b is then found busy. The result is false, and the
    // action must not have started.
    EXPECT_FALSE(mkWaitFor(m_service.tryWithLeases({a, b}, [&]() -> QCoro::Task<> {
        ran = true;
        co_return;
    })));
    EXPECT_FALSE(ran);
    // "a" was taken first and must have been let go again.
    MkLeaseHandle probe = MkLeaseHandle::open(a);
    EXPECT_TRUE(probe.tryLock());
    holder.release();
}

TEST_F(LeaseTest, BlockingVariantExcludesAnotherThread)
{
    const auto shared = resource(QStringLiteral("shared"));
    int counter = 0;
    // Reading, sleeping and writing back leaves a gap in which the other thread could read the
    // same count. The lease is all that closes it: two threads of 50 rounds reach 100 only if no
    // update is lost.
    auto work = [&] {
        for (int round = 0; round < 50; ++round) {
            m_service.withLeasesSync({shared}, [&] {
                const int seen = counter;
                std::this_thread::sleep_for(50us);
                counter = seen + 1;
            }, 5s);
        }
    };
    std::thread other(work);
    work();
    // The counter is a plain int, so it may be read only after the other thread has ended.
    other.join();
    EXPECT_EQ(counter, 100);
}

mode_t modeOf(const QString &path)
{
    // lstat looks at a link itself and not at its target. The mask removes the file type and keeps
    // the permission bits, so a private folder gives 0700.
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

// Under the local data root every process of the user finds the same folder, inside the login
// session or not, and no other user can create it first.
TEST_F(LeaseTest, LockFolderIsAPrivateFolderUnderTheLocalDataRoot)
{
    const QString folder = MkCrossProcessLeaseService::defaultLockFolder();
    EXPECT_EQ(folder, MkAppStoragePaths::localDataRootSync() + QStringLiteral("/locks"));
    const QFileInfo info(folder);
    // isDir() follows links and would accept a link to a folder, so isSymLink() has to be asked as
    // well.
    EXPECT_TRUE(info.isDir());
    EXPECT_FALSE(info.isSymLink());
    EXPECT_EQ(modeOf(folder), 0700u);

    // None of these nested folders exists yet, so the call must create the parents along with the
    // lock folder.
    const QString root = m_folder.filePath(QStringLiteral("local/tervolk/Mnemark"));
    EXPECT_EQ(MkCrossProcessLeaseService::lockFolderUnder(root), root + QStringLiteral("/locks"));
    EXPECT_EQ(modeOf(root + QStringLiteral("/locks")), 0700u);
}

TEST_F(LeaseTest, LockFolderThatIsALinkOrNotAFolderIsRefused)
{
    const QString target = m_folder.filePath(QStringLiteral("target"));
    ASSERT_TRUE(QDir().mkpath(target));
    // The target gets the very mode that a lock folder should have, so the refusal can only come
    // from the link.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0700), 0);
    const QString linked = m_folder.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QDir().mkpath(linked));
    ASSERT_TRUE(QFile::link(target, linked + QStringLiteral("/locks")));
    const QString file = m_folder.filePath(QStringLiteral("file"));
    ASSERT_TRUE(QDir().mkpath(file));
    // For the second root an ordinary file occupies the place of the folder.
    QFile plain(file + QStringLiteral("/locks"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    for (const QString &root : {linked, file}) {
        try {
            MkCrossProcessLeaseService::lockFolderUnder(root);
            // Reached only when the call returns normally, which would mean that the path was
            // accepted.
            ADD_FAILURE() << root.toStdString();
        } catch (const MkFileSystemException &error) {
            EXPECT_EQ(error.message(),
                      QStringLiteral("Lock folder is not a private folder of this user"));
            EXPECT_EQ(error.path(), root + QStringLiteral("/locks"));
        }
    }
}

TEST_F(LeaseTest, OwnLockFolderThatOthersMayEnterIsNarrowed)
{
    const QString root = m_folder.filePath(QStringLiteral("local"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/locks")));
    // chmod sets the mode exactly, whereas the mode from mkpath depends on the umask. Unlike a
    // link or a file, a folder of this user that is too open is corrected and used.
    ASSERT_EQ(::chmod(QFile::encodeName(root + QStringLiteral("/locks")).constData(), 0777), 0);
    MkCrossProcessLeaseService::lockFolderUnder(root);
    EXPECT_EQ(modeOf(root + QStringLiteral("/locks")), 0700u);
}

// Run as a child process by OpposedOrdersInTwoProcessesNeverTimeOut.
TEST(MkLeaseChild, DISABLED_LoopOverLeases)
{
    // The parent passes the shared folder and the order through the environment. The DISABLED_
    // prefix keeps a normal run from starting this loop without them.
    const QString folder = qEnvironmentVariable("MK_LEASE_CHILD_FOLDER");
    const bool reversed = qEnvironmentVariable("MK_LEASE_CHILD_ORDER") == QLatin1String("ba");
    ASSERT_FALSE(folder.isEmpty());
    auto make = [&](const char *name) {
        return MkCrossProcessLeaseResource::path(folder + u'/' + QLatin1String(name),
                                                 MkPathRules::host(), folder + QStringLiteral("/locks"));
    };
    QList<MkCrossProcessLeaseResource> set = {make("a"), make("b")};
    if (reversed) {
        // One process asks for a then b, the other for b then a. Locked in the order given, each
        // could hold one and wait for the other until the 3 s limit throws and the child fails.
        std::reverse(set.begin(), set.end());
    }
    const auto &service = MkCrossProcessLeaseService::instance();
    for (int round = 0; round < 150; ++round) {
        mkWaitFor(service.withLeases(set, []() -> QCoro::Task<> {
            co_await QCoro::sleepFor(1ms);
        }, 3s));
        // A random pause of 0 to 1999 microseconds shifts the two processes against each other, so
        // they meet at different points of the loop.
        QThread::usleep(QRandomGenerator::global()->bounded(2000));
    }
}

TEST_F(LeaseTest, OpposedOrdersInTwoProcessesNeverTimeOut)
{
    QList<QProcess *> children;
    for (const char *order : {"ab", "ba"}) {
        auto *child = new QProcess();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MK_LEASE_CHILD_FOLDER"), m_folder.path());
        environment.insert(QStringLiteral("MK_LEASE_CHILD_ORDER"), QString::fromUtf8(order));
        child->setProcessEnvironment(environment);
        // Joins standard error to standard output, so that readAll() below returns the whole
        // report of a failed child.
        child->setProcessChannelMode(QProcess::MergedChannels);
        // Starts this same test program again. The filter selects the child loop alone, and the
        // other switch is needed because a disabled test is skipped even when the filter names it.
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_also_run_disabled_tests"),
                      QStringLiteral("--gtest_filter=MkLeaseChild.DISABLED_LoopOverLeases")});
        children.append(child);
    }
    // Both children are already running before the first wait; waiting inside the loop above would
    // run them one after the other, with no competition.
    for (QProcess *child : children) {
        ASSERT_TRUE(child->waitForFinished(60000));
        // A GoogleTest program ends with a nonzero code when a test fails, so a lease timeout in a
        // child arrives here along with its output.
        EXPECT_EQ(child->exitCode(), 0) << child->readAll().toStdString();
        delete child;
    }
}

} // namespace
